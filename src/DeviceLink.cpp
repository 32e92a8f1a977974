/*
 * Runs the serial line's operations as jobs of one worker, so line_ and readTimeoutMs_ are touched
 * inside those jobs and need no lock here. Opening replaces the line held before, and transact
 * uses whichever line is held when its job runs.
 */
#include "DeviceLink.h"

#include <chrono>
#include <thread>

DeviceLink& DeviceLink::instance() {
    static DeviceLink link;
    return link;
}

ByteLine::OpenResult DeviceLink::open(const QString& portName, const LineSettings& settings,
                                      int readTimeoutMs) {
    return worker_.call([&] {
        if (line_) {
            line_->close();
        }
        line_ = MakeByteLine(portName);
        readTimeoutMs_ = readTimeoutMs;
        const auto result = line_->open(settings);
        // Only OpenFailed drops the line; after any other result it stays held and transact will
        // use it.
        if (result == ByteLine::OpenResult::OpenFailed) {
            line_.reset();
        }
        return result;
    });
}

void DeviceLink::close() {
    worker_.call([this] {
        if (line_) {
            line_->close();
            line_.reset();
        }
    });
}

void DeviceLink::closeLater() {
    worker_.post([this] {
        if (line_) {
            line_->close();
            line_.reset();
        }
    });
}

void DeviceLink::waitIdle() {
    // The empty job does nothing itself; waiting for it relies on the worker running jobs in
    // order.
    worker_.call([] {});
}

int DeviceLink::transact(const uint8_t* request, int requestLength, uint8_t* reply, int expected,
                         int sleepMs) {
    return worker_.call([&] {
        if (sleepMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
        }
        if (!line_) {
            return 0;
        }
        // Bytes left from an earlier exchange would otherwise be counted as the start of this
        // reply.
        line_->discardInput();
        line_->write(request, requestLength);
        int got = 0;
        // A reply may arrive in pieces: with 8 expected and 5 read, the next attempt asks for 3 at
        // reply + 5. Empty reads use up attempts too, so a short count can be returned.
        for (int attempt = 0; attempt < ReadAttempts && got < expected; ++attempt) {
            const int n = line_->read(reply + got, expected - got, readTimeoutMs_);
            if (n > 0) {
                got += n;
            }
        }
        return got;
    });
}

void DeviceLink::shutdown() {
    close();
    worker_.stop();
}
