#pragma once
// The poll cycle: one read of the measurement block, decoded into one row of the store.
// Cycles run on the device link's own thread (DeviceLink::post), in turn with the link's
// other operations, so a poll needs no thread of its own and no hand-over between two
// threads. A tick admits a cycle only when none is in flight (an atomic test-and-set of
// FlagOpros), so ticks that come while the board is slow are dropped, never queued.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "LinkHealth.h"

enum class PollOutcome { Rejected, Stored, StoreFull };

// Stores a good measurement reply (27 bytes) at index KolDataGraph of every row, then
// raises KolDataGraph (release), the row's arrival stamped (RowTimes). With a full store
// nothing is stored.
PollOutcome StoreMeasurement(const uint8_t* reply);

// What one cycle did: what the line showed and what became of the reply.
struct PollResult {
    PollSeen seen = PollSeen::NoReply;
    PollOutcome outcome = PollOutcome::Rejected;
};

// One cycle without the interlock: read, judge, store.
PollResult RunPollCycle();

// The acquisition engine's poll worker (AcquisitionEngine.h owns the one of a program).
class PollWorker {
public:
    // `cycleEnded` is called on the link's thread after every cycle, before the cycle counts
    // as ended; it must be quick and must not wait for the worker.
    explicit PollWorker(std::function<void(const PollResult&)> cycleEnded = {});
    ~PollWorker();
    PollWorker(const PollWorker&) = delete;
    PollWorker& operator=(const PollWorker&) = delete;

    // From the poll tick: starts one cycle unless one is in flight. True when admitted.
    bool TryAdmit();
    // Blocks until no cycle is in flight.
    void WaitIdle();
    // Lets the cycle in flight finish; no cycle is admitted afterwards.
    void Shutdown();

private:
    void finishCycle();

    const std::function<void(const PollResult&)> cycleEnded_;
    std::mutex mutex_;
    std::condition_variable idle_;
    bool ended_ = false; // under mutex_
};
