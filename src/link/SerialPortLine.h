#pragma once
#include "ByteLine.h"
#include <chrono>
#include <memory>

class QSerialPort;

// How long the first look for a reply may sleep, `sinceSent` after the request of
// `requestBytes` was handed to the line: until the request and a reply of `replyBytes`
// could both have crossed it at `byteTimeUs` a byte, and a little more for a board's own
// lateness. Zero when that time has passed or the speed is unknown.
std::chrono::microseconds ReplyLineWait(int requestBytes, int replyBytes, int64_t byteTimeUs,
                                        std::chrono::microseconds sinceSent);

// A real serial port through QSerialPort. Created, used and destroyed on one thread.
class SerialPortLine final : public ByteLine {
public:
    explicit SerialPortLine(QString devicePath);
    ~SerialPortLine() override;

    OpenResult open(const LineSettings& settings) override;
    PortOpenFailure openFailure() const override { return openFailure_; }
    void close() override;
    bool isOpen() const override;
    int discardInput() override;
    void write(const uint8_t* data, int length) override;
    int read(uint8_t* buffer, int maxBytes, int timeoutMs) override;

private:
    bool failed() const;

    QString devicePath_;
    std::unique_ptr<QSerialPort> port_;
    PortOpenFailure openFailure_;
    bool broken_ = false;
    qint64 byteTimeUs_ = 0; // line time of one byte at the open speed
    // The last request handed to the line and not yet answered by a read: its reply cannot
    // be whole before the request and the reply have both crossed the line.
    bool replyAwaited_ = false;
    int requestBytes_ = 0;
    std::chrono::steady_clock::time_point requestSentAt_;
};
