#include "PollCycle.h"

#include "BoardProtocol.h"
#include "Frames.h"
#include "Functions.h"
#include "LinkHealth.h"
#include "LinkOwner.h"
#include "SampleStore.h"
#include "Uperemen.h"

#include <algorithm>
#include <chrono>

namespace {

// How long a complete reply that fails its checksum is given to show junk after it: three
// and a half byte times (the gap that ends a frame) and a few milliseconds for the
// scheduler. Only spoiled replies wait; junk after a good reply is counted when the next
// read discards it.
int StrayWaitMs(int32_t baud) {
    return int((ByteTimeUs(baud) * 7 / 2 + 999) / 1000) + 5;
}

} // namespace

PollOutcome StoreMeasurement(const uint8_t* reply) {
    const int32_t shift = PorazryadniySdvig.load(std::memory_order_relaxed);
    int32_t row[KanalCount];
    for (int channel = 0; channel < KanalCount; ++channel) {
        row[channel] = DecodeReading(reply, channel, shift);
    }
    return SampleStore::Publish(row) ? PollOutcome::Stored : PollOutcome::StoreFull;
}

PollResult RunPollCycle() {
    LinkCounters& counters = PollLinkCounters();
    counters.NoteAsked(hPort.load());
    uint8_t reply[MeasurementReplyLength] = {};
    const auto address = static_cast<uint8_t>(AdrPribor.load() | ReadFlag);
    BlockReadSeen seen;
    const bool good = ReadBlock(address, MeasurementRegister, MeasurementCount, reply, &seen);
    if (seen.discardedBefore > 0) {
        counters.NoteExtraBytesOfPreviousReply();
    }
    int trailing = 0;
    if (!good && seen.received >= MeasurementReplyLength) {
        trailing =
            std::max(LinkOwner::Current().Link().collectStray(StrayWaitMs(BaudRate.load())), 0);
    }
    PollResult result;
    result.seen = JudgePollReply(reply, seen.received, MeasurementCount, trailing);
    counters.NoteSeen(result.seen, LinkClockMs());
    result.outcome = good ? StoreMeasurement(reply) : PollOutcome::Rejected;
    return result;
}

PollWorker::PollWorker(std::function<void(const PollResult&)> cycleEnded)
    : cycleEnded_(std::move(cycleEnded)) {
}

PollWorker::~PollWorker() {
    Shutdown();
}

bool PollWorker::TryAdmit() {
    {
        std::lock_guard lock(mutex_);
        if (ended_ || FlagOpros.exchange(true)) {
            return false;
        }
    }
    // The request's pause is served before the link's thread is woken for the cycle, so
    // the thread wakes once for it, not for the job and again after the pause.
    const auto due =
        WorkerThread::Clock::now() + std::chrono::milliseconds(std::max(SleepTime.load(), 0));
    LinkOwner::Current().Link().postAt(due, [this] {
        const PollResult result = RunPollCycle();
        if (cycleEnded_) {
            cycleEnded_(result);
        }
        finishCycle();
    });
    return true;
}

void PollWorker::finishCycle() {
    // Signalled under the lock: once a waiter sees the cycle ended it may destroy this
    // worker, and the link's thread must not touch it after that.
    std::lock_guard lock(mutex_);
    FlagOpros.store(false);
    idle_.notify_all();
}

void PollWorker::WaitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [] { return !FlagOpros.load(); });
}

void PollWorker::Shutdown() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    WaitIdle();
}
