/*
 * Runs the disk sync on a worker thread while the caller keeps writing. Written counts bytes and,
 * once enough have gathered, raises wanted_ and busy_ under mutex_; Run clears wanted_, syncs,
 * then clears busy_. With handle_ at -1 no thread runs and Written returns at once.
 */
#include "DiskFlusher.h"

#include <system_error>

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#define QUILLON_HAS_FDATASYNC 1
#endif

DiskFlusher::DiskFlusher(int handle) : handle_(handle) {
#ifdef QUILLON_HAS_FDATASYNC
    if (handle_ < 0) {
        return;
    }
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        handle_ = -1; // no thread to be had: the writer's own sync does it all
    }
#else
    handle_ = -1;
#endif
}

DiskFlusher::~DiskFlusher() {
    if (!thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void DiskFlusher::Written(int64_t bytes) {
    if (handle_ < 0) {
        return;
    }
    gathered_ += bytes;
    if (gathered_ < FlushBytes) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // gathered_ is kept here, so the first call after the running sync ends starts another at
        // once.
        if (busy_) {
            return; // the bytes wait for the next one
        }
        wanted_ = true;
        busy_ = true;
    }
    gathered_ = 0;
    wake_.notify_one();
}

void DiskFlusher::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return wanted_ || stopping_; });
        // Stopping wins over a wanted flush: one not yet begun is dropped.
        if (stopping_) {
            return;
        }
        wanted_ = false;
        // Unlocked during the sync, so Written never waits for the disk.
        lock.unlock();
#ifdef QUILLON_HAS_FDATASYNC
#ifdef __APPLE__
        ::fsync(handle_);
#else
        ::fdatasync(handle_);
#endif
#endif
        lock.lock();
        busy_ = false;
    }
}
