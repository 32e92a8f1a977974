#include "SerialPortLine.h"

#include <QElapsedTimer>
#include <QSerialPort>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#endif

SerialPortLine::SerialPortLine(QString devicePath) : devicePath_(std::move(devicePath)) {
}

SerialPortLine::~SerialPortLine() {
    close();
}

ByteLine::OpenResult SerialPortLine::open(const LineSettings& settings) {
    close();
    port_ = std::make_unique<QSerialPort>();
    port_->setPortName(devicePath_);
    openFailure_ = {};
    if (!port_->open(QIODevice::ReadWrite)) {
        // The port says "permission" both for a lock another program holds and for a
        // device the user may not use; the node itself tells them apart.
        const QString systemText = port_->errorString();
        const bool lockRefused = port_->error() == QSerialPort::PermissionError &&
                                 systemText.contains(QLatin1String("lock"), Qt::CaseInsensitive);
        const int number = port_->error() == QSerialPort::DeviceNotFoundError
                               ? ENOENT
                               : ErrorNumberOfText(systemText);
        openFailure_ = ClassifyPortOpen(devicePath_, LookAtPortNode(devicePath_), number,
                                        lockRefused, systemText);
        port_.reset();
        return OpenResult::OpenFailed;
    }
    broken_ = false;
    replyAwaited_ = false;
    byteTimeUs_ = settings.BaudRate > 0 ? 10'000'000 / settings.BaudRate : 0; // 10 bits a byte
    const bool configured =
        port_->setBaudRate(settings.BaudRate) && port_->setDataBits(QSerialPort::Data8) &&
        port_->setParity(QSerialPort::NoParity) && port_->setStopBits(QSerialPort::OneStop);
    // DTR and RTS held off. A line without modem lines (a pseudo-terminal) refuses
    // this; that is no failure of the port settings.
    port_->setDataTerminalReady(false);
    port_->setRequestToSend(false);
    port_->clearError();
    return configured ? OpenResult::Ok : OpenResult::SettingsFailed;
}

void SerialPortLine::close() {
    if (port_) {
        port_->close();
        port_.reset();
    }
    broken_ = false;
    replyAwaited_ = false;
}

bool SerialPortLine::isOpen() const {
    return port_ && port_->isOpen();
}

bool SerialPortLine::failed() const {
    if (broken_ || !isOpen()) {
        return true;
    }
    const auto error = port_->error();
    return error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
           error == QSerialPort::WriteError || error == QSerialPort::PermissionError ||
           error == QSerialPort::DeviceNotFoundError;
}

int SerialPortLine::discardInput() {
    if (!isOpen() || broken_) {
        return 0;
    }
#ifdef Q_OS_UNIX
    // Ask the system how much it holds for us instead of taking it in to count it: that
    // would be a look at the line and a purge on every transaction, for nothing as a rule.
    int held = 0;
    if (::ioctl(port_->handle(), FIONREAD, &held) < 0) {
        broken_ = true; // the device vanished: the next read says so at once
        return 0;
    }
    const auto taken = static_cast<int>(port_->bytesAvailable());
    if (held <= 0 && taken <= 0) {
        return 0;
    }
    port_->clear(QSerialPort::Input);
    return std::max(held, 0) + taken;
#else
    // Take in what the system holds for us, so that it is counted before it is dropped.
    if (!port_->waitForReadyRead(0)) {
        if (failed()) {
            broken_ = true; // the device vanished: the next read says so at once
            return 0;
        }
        port_->clearError();
    }
    const auto dropped = static_cast<int>(port_->bytesAvailable());
    port_->clear(QSerialPort::Input);
    return dropped;
#endif
}

void SerialPortLine::write(const uint8_t* data, int length) {
    if (failed()) {
        broken_ = isOpen();
        return;
    }
    port_->write(reinterpret_cast<const char*>(data), length);
    // Without an event loop on this thread the bytes leave only when we wait for them.
    port_->waitForBytesWritten(1000);
    if (failed()) {
        broken_ = true;
        return;
    }
    replyAwaited_ = true;
    requestBytes_ = length;
    requestSentAt_ = std::chrono::steady_clock::now();
}

std::chrono::microseconds ReplyLineWait(int requestBytes, int replyBytes, int64_t byteTimeUs,
                                        std::chrono::microseconds sinceSent) {
    if (byteTimeUs <= 0 || replyBytes <= 0) {
        return std::chrono::microseconds{0};
    }
    // A quarter of a millisecond more, so that a board a little late with its last byte
    // (its own scheduling, not the line's) is still read in the one look rather than woken
    // for once more; no more than that, for a reply is waited for that much longer.
    const int64_t slackUs = 250;
    const int64_t wholeUs = int64_t(std::max(requestBytes, 0) + replyBytes) * byteTimeUs + slackUs;
    return std::max(std::chrono::microseconds{wholeUs} - sinceSent, std::chrono::microseconds{0});
}

int SerialPortLine::read(uint8_t* buffer, int maxBytes, int timeoutMs) {
    if (failed()) {
        broken_ = isOpen();
        return -1;
    }
    QElapsedTimer clock;
    clock.start();
    if (replyAwaited_) {
        // The first look for a reply: it cannot be whole before the line has carried the
        // request and the reply, so sleep that long once instead of waking for its first
        // byte and again for the rest. The bytes wait in the system's buffer meanwhile.
        replyAwaited_ = false;
        const auto sinceSent = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - requestSentAt_);
        const auto wait = std::min<std::chrono::microseconds>(
            ReplyLineWait(requestBytes_, maxBytes, byteTimeUs_, sinceSent),
            std::chrono::milliseconds(std::max(timeoutMs, 0)));
        if (wait.count() > 0) {
            std::this_thread::sleep_for(wait);
        }
    }
    int got = 0;
    for (;;) {
        const qint64 n = port_->read(reinterpret_cast<char*>(buffer) + got, maxBytes - got);
        if (n > 0) {
            got += static_cast<int>(n);
        }
        if (got >= maxBytes) {
            return got;
        }
        // To the nearest millisecond, not in whole ones elapsed: after a sleep of part of a
        // millisecond the whole ones would make every wait that follows up to one too long.
        const qint64 remaining =
            (qint64(timeoutMs) * 1'000'000 - clock.nsecsElapsed() + 500'000) / 1'000'000;
        // Bytes are flowing: the missing ones cannot come faster than the line carries
        // them, so look again only when they can be there, not once per byte.
        if (remaining > 0 && n > 0 && byteTimeUs_ > 0) {
            const qint64 paceUs = qint64(maxBytes - got - 1) * byteTimeUs_;
            if (paceUs > 0) {
                std::this_thread::sleep_for(
                    std::chrono::microseconds(std::min(paceUs, remaining * 1000)));
                continue;
            }
        }
        // Only a wait takes in what the system holds for the port: at the time-out too, so
        // that bytes which came while this thread slept are read, not left for the next look.
        if (!port_->waitForReadyRead(static_cast<int>(std::max<qint64>(remaining, 0)))) {
            if (failed()) {
                // The device vanished: every later read fails at once until reopened.
                broken_ = true;
                return got > 0 ? got : -1;
            }
            port_->clearError();
            const qint64 last = port_->read(reinterpret_cast<char*>(buffer) + got, maxBytes - got);
            return got + static_cast<int>(last > 0 ? last : 0);
        }
        if (remaining <= 0) {
            const qint64 last = port_->read(reinterpret_cast<char*>(buffer) + got, maxBytes - got);
            return got + static_cast<int>(last > 0 ? last : 0);
        }
    }
}
