#pragma once
// The poll cycle: one read of the measurement block, decoded into one row of the store.
// Cycles run on one long-lived worker thread; a tick admits a cycle only when none is
// in flight (an atomic test-and-set of FlagOpros), so ticks that come while the board is
// slow are dropped, never queued.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "WorkerThread.h"

enum class PollOutcome { Rejected, Stored, StoreFull };

// Stores a good measurement reply (27 bytes) at index KolDataGraph of every row, then
// raises KolDataGraph (release), the row's arrival stamped (RowTimes). With a full store
// nothing is stored.
PollOutcome StoreMeasurement(const uint8_t* reply);

// One cycle without the interlock: read, judge, store.
PollOutcome RunPollCycle();

class PollWorker {
public:
    static PollWorker& instance();

    // From the poll tick: starts one cycle unless one is in flight. True when admitted.
    bool TryAdmit();
    // Blocks until no cycle is in flight.
    void WaitIdle();
    // Called on the worker when a good reply finds the store full.
    void SetStoreFullHandler(std::function<void()> handler);
    // Lets the cycle in flight finish and ends the worker thread.
    void Shutdown();

private:
    PollWorker() = default;
    void finishCycle();

    std::mutex mutex_;
    std::condition_variable idle_;
    std::function<void()> storeFull_;
    // Last, so it is destroyed first: a cycle still in flight at exit ends before the
    // mutex and the condition it signals are gone.
    WorkerThread worker_;
};
