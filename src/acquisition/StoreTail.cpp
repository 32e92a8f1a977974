#include "StoreTail.h"

#include "SampleStore.h"

#include <chrono>

int32_t StoreTail::Follow(int32_t first, int wakeMs, const RowsWriter& write) {
    int32_t written = first;
    for (;;) {
        bool last = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(wakeMs),
                           [this] { return stop_ || woken_; });
            woken_ = false;
            last = stop_;
        }
        const int32_t published = SampleStore::PublishedRows();
        const int32_t end = published > written ? published : written;
        if (!write(written, end, last)) {
            return written;
        }
        written = end;
        if (last) {
            return written;
        }
    }
}

void StoreTail::Wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wake_.notify_all();
}

void StoreTail::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
}

void StoreTail::Rearm() {
    std::lock_guard lock(mutex_);
    stop_ = false;
    woken_ = false;
}
