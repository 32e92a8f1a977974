#pragma once
// Hands a file's written bytes to the disk on a thread of its own while more of the file is
// still being made. A large file written at once and synced only at its end waits there for
// all of its bytes; synced now and then while it grows, the last sync finds only the tail.
//
// Only a head start: the sync that makes the file safe is still the writer's own, at its
// end. Errors here are left to that sync and to the writes themselves.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class DiskFlusher {
public:
    // `handle` is the open file's descriptor; -1 (or a system without the call) does nothing.
    explicit DiskFlusher(int handle);
    // Waits for a flush under way.
    ~DiskFlusher();
    DiskFlusher(const DiskFlusher&) = delete;
    DiskFlusher& operator=(const DiskFlusher&) = delete;

    // Tells it that `bytes` more have been written; once enough have gathered since the last
    // flush began, and none is under way, another begins.
    void Written(int64_t bytes);

    // Bytes gathered before a flush is worth starting.
    static constexpr int64_t FlushBytes = int64_t(16) << 20;

private:
    void Run();

    int handle_;
    int64_t gathered_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool wanted_ = false;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
