/*
 * Wraps each port operation in a job for the link's worker thread, so the line and its read
 * time-out need no lock. The blocking operations hand back the job's result, which is why their
 * lambdas may capture the caller's arguments by reference. An open has to come first: without a
 * line, a transaction collects 0 bytes, while the stray read and the probe report a failure.
 */
#include "DeviceLink.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Room for the bytes that may follow a reply; more than this in one quiet wait is junk
// enough to tell.
constexpr int StrayBufferSize = 64;

void Pause(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

void PauseUntil(WorkerThread::Clock::time_point end) {
    if (end > WorkerThread::Clock::now()) {
        std::this_thread::sleep_until(end);
    }
}

} // namespace

ByteLine::OpenResult DeviceLink::open(const QString& portName, const LineSettings& settings,
                                      int readTimeoutMs, PortOpenFailure* failure) {
    return worker_.call([&] {
        if (line_) {
            line_->close();
        }
        line_ = MakeByteLine(portName);
        readTimeoutMs_ = readTimeoutMs;
        const auto result = line_->open(settings);
        // The reason is read before the line is dropped. After SettingsFailed the line is kept,
        // still open, until a close or the next open.
        if (result == ByteLine::OpenResult::OpenFailed) {
            if (failure != nullptr) {
                *failure = line_->openFailure();
            }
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
    // Captures only `this`, because the caller's locals may be gone when the job runs.
    worker_.post([this] {
        if (line_) {
            line_->close();
            line_.reset();
        }
    });
}

void DeviceLink::waitIdle() {
    worker_.call([] {});
}

int DeviceLink::transact(const uint8_t* request, int requestLength, uint8_t* reply, int expected,
                         int sleepMs, int* discarded) {
    return worker_.call([&] {
        // Time already spent in the queue counts: with sleepMs 20 and a start point 15 ms ago, 5
        // ms remain. Waiting before the discard lets late bytes of an earlier reply be dropped
        // too.
        PauseUntil(worker_.jobPauseFrom() + std::chrono::milliseconds(std::max(sleepMs, 0)));
        // `discarded` stays unwritten on this path, so the caller must set it beforehand.
        if (!line_) {
            return 0;
        }
        const int dropped = line_->discardInput();
        if (discarded != nullptr) {
            *discarded = dropped;
        }
        line_->write(request, requestLength);
        int got = 0;
        // A time-out or a failed read (-1) just uses up an attempt, so the caller sees a short
        // count, never -1. With 8 bytes expected and 5 read, the next read asks for 3 at reply +
        // 5.
        for (int attempt = 0; attempt < ReadAttempts && got < expected && !ending_.load();
             ++attempt) {
            const int n = line_->read(reply + got, expected - got, readTimeoutMs_);
            if (n > 0) {
                got += n;
            }
        }
        return got;
    });
}

int DeviceLink::collectStray(int waitMs) {
    return worker_.call([&] {
        if (!line_) {
            return -1;
        }
        uint8_t stray[StrayBufferSize];
        return line_->read(stray, StrayBufferSize, waitMs);
    });
}

DeviceLink::ProbeResult DeviceLink::probe(const uint8_t* request, int requestLength, uint8_t* reply,
                                          int expected, const ProbeTiming& timing) {
    return worker_.call([&] {
        ProbeResult result;
        Pause(timing.pauseMs);
        if (!line_) {
            result.lineFailed = true;
            return result;
        }
        line_->discardInput();
        line_->write(request, requestLength);
        QElapsedTimer sinceWrite;
        sinceWrite.start();
        int n = line_->read(reply, expected, timing.firstByteMs);
        while (n > 0) {
            result.received += n;
            // The first-byte wait comes out of the same budget: completeMs 50 with 30 ms gone
            // leaves 20.
            const auto left = static_cast<int>(timing.completeMs - sinceWrite.elapsed());
            if (result.received >= expected || left <= 0) {
                break;
            }
            n = line_->read(reply + result.received, expected - result.received, left);
        }
        // Zero is a plain time-out; on a failure, `received` keeps the bytes that came before it.
        if (n < 0) {
            result.lineFailed = true;
            return result;
        }
        if (result.received >= expected) {
            uint8_t stray[StrayBufferSize];
            // A single read, so `trailing` is at most StrayBufferSize.
            const int after = line_->read(stray, StrayBufferSize, timing.quietMs);
            result.lineFailed = after < 0;
            result.trailing = std::max(after, 0);
        }
        return result;
    });
}

void DeviceLink::shutdown() {
    // The close is itself a job, so it must run before the worker stops.
    close();
    worker_.stop();
}
