#pragma once
// The tail of the sample store: the rows published since a writer (the run journal, the
// command-line tool's data file) last took them. The journal follows it on a thread of its
// own, woken every few hundred milliseconds and once more after Stop() for the rows
// published last; the tool takes the new rows at each poll tick on its own thread, so it
// has no thread to wake. The poll cycle never waits for either.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class StoreTail {
public:
    struct Rows {
        int32_t first = 0;
        int32_t end = 0; // the rows [first, end) are published and were not taken before
    };
    // The rows published since the last Take (or since row 0, or Follow's `first`), now
    // taken. One thread takes.
    Rows Take();

    // Called with the rows published since its last call, [first, end) (maybe none);
    // `last` on the look after Stop(). False stops the following (a write failed).
    using RowsWriter = std::function<bool(int32_t first, int32_t end, bool last)>;

    // Follows the store from row `first` until Stop() (and one last look) or until `write`
    // refuses; looks every `wakeMs`, and at once after Stop(). Returns the rows handed to
    // `write`.
    int32_t Follow(int32_t first, int wakeMs, const RowsWriter& write);
    // From any thread: take the rows published by now and end.
    void Stop();
    // Before the next Follow: no stop pending, nothing taken.
    void Rearm();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false; // under mutex_
    int32_t taken_ = 0; // the taking thread's own
};
