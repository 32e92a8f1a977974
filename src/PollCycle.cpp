/*
 * Polls the device for one measurement at a time and appends the decoded channels as a row of the
 * shared store. TryAdmit claims FlagOpros and posts the cycle to the worker; finishCycle releases
 * the flag and wakes WaitIdle.
 */
#include "PollCycle.h"

#include "Frames.h"
#include "Functions.h"
#include "Uperemen.h"

PollOutcome StoreMeasurement(const uint8_t* reply) {
    // Relaxed is enough while rows are appended by one thread at a time, which the admission flag
    // ensures for polls.
    const int32_t index = KolDataGraph.load(std::memory_order_relaxed);
    if (index >= DataGraphCapacity) {
        return PollOutcome::StoreFull;
    }
    const int32_t shift = PorazryadniySdvig.load(std::memory_order_relaxed);
    for (int channel = 0; channel < KanalCount; ++channel) {
        DataGraph[channel][index] = DecodeReading(reply, channel, shift);
    }
    // Published after all channels are written: a reader that loads the count with acquire sees
    // complete rows below it.
    KolDataGraph.store(index + 1, std::memory_order_release);
    return PollOutcome::Stored;
}

PollOutcome RunPollCycle() {
    uint8_t reply[MeasurementReplyLength] = {};
    const auto address = static_cast<uint8_t>(AdrPribor.load() | ReadFlag);
    if (!ReadBlock(address, MeasurementRegister, MeasurementCount, reply)) {
        return PollOutcome::Rejected;
    }
    return StoreMeasurement(reply);
}

PollWorker& PollWorker::instance() {
    static PollWorker worker;
    return worker;
}

bool PollWorker::TryAdmit() {
    // The exchange tests and claims in one step, so of two simultaneous callers one is refused;
    // its poll is dropped, not queued.
    if (FlagOpros.exchange(true)) {
        return false;
    }
    worker_.post([this] {
        if (RunPollCycle() == PollOutcome::StoreFull) {
            std::function<void()> handler;
            {
                std::lock_guard lock(mutex_);
                // Copied so that the handler runs without the mutex and may replace itself.
                // FlagOpros is still set then, so a handler must not call WaitIdle.
                handler = storeFull_;
            }
            if (handler) {
                handler();
            }
        }
        finishCycle();
    });
    return true;
}

void PollWorker::finishCycle() {
    {
        std::lock_guard lock(mutex_);
        // Cleared under the mutex so the change cannot fall between WaitIdle's test and its sleep,
        // which would lose the wake-up.
        FlagOpros.store(false);
    }
    idle_.notify_all();
}

void PollWorker::WaitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [] { return !FlagOpros.load(); });
}

void PollWorker::SetStoreFullHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    storeFull_ = std::move(handler);
}

void PollWorker::Shutdown() {
    worker_.stop();
}
