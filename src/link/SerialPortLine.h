#pragma once
#include "ByteLine.h"
#include <memory>

class QSerialPort;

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
};
