#pragma once
// The tail of the sample store: what a writer of published rows (the run journal, the
// command-line tool's data file) follows on a thread of its own. The writer is woken every
// few hundred milliseconds, or at once by Wake() (the tool wakes it for each row, so each
// row is in its file one poll after it came), and once more after Stop() for the rows
// published last. The poll cycle never waits for it.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class StoreTail {
public:
    // Called with the rows published since its last call, [first, end) (maybe none);
    // `last` on the look after Stop(). False stops the following (a write failed).
    using RowsWriter = std::function<bool(int32_t first, int32_t end, bool last)>;

    // Follows the store from row `first` until Stop() (and one last look) or until `write`
    // refuses; wakes every `wakeMs` at most, or when Wake() is called. Returns the rows
    // handed to `write`.
    int32_t Follow(int32_t first, int wakeMs, const RowsWriter& write);
    // From any thread: rows were published, look now.
    void Wake();
    // From any thread: take the rows published by now and end.
    void Stop();
    // Before the next Follow: no stop pending.
    void Rearm();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;  // under mutex_
    bool woken_ = false; // under mutex_
};
