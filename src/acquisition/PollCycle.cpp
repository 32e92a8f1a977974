#include "PollCycle.h"

#include "BoardProtocol.h"
#include "DeviceLink.h"
#include "Frames.h"
#include "Functions.h"
#include "LinkHealth.h"
#include "RowTimes.h"
#include "Uperemen.h"

#include <algorithm>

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
    const int32_t index = KolDataGraph.load(std::memory_order_relaxed);
    if (index >= DataGraphCapacity) {
        return PollOutcome::StoreFull;
    }
    const int32_t shift = PorazryadniySdvig.load(std::memory_order_relaxed);
    for (int channel = 0; channel < KanalCount; ++channel) {
        DataGraph[channel][index] = DecodeReading(reply, channel, shift);
    }
    RowTimes::instance().Stamp(index); // published with the row
    KolDataGraph.store(index + 1, std::memory_order_release);
    return PollOutcome::Stored;
}

PollOutcome RunPollCycle() {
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
        trailing = std::max(DeviceLink::instance().collectStray(StrayWaitMs(BaudRate.load())), 0);
    }
    counters.NoteSeen(JudgePollReply(reply, seen.received, MeasurementCount, trailing),
                      LinkClockMs());
    if (!good) {
        return PollOutcome::Rejected;
    }
    return StoreMeasurement(reply);
}

PollWorker& PollWorker::instance() {
    static PollWorker worker;
    return worker;
}

bool PollWorker::TryAdmit() {
    if (FlagOpros.exchange(true)) {
        return false;
    }
    worker_.post([this] {
        if (RunPollCycle() == PollOutcome::StoreFull) {
            std::function<void()> handler;
            {
                std::lock_guard lock(mutex_);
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
