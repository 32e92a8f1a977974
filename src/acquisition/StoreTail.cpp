/*
 * Cuts the store's growing row count into consecutive ranges: Follow loops over Take on one
 * thread, while Stop ends the loop from another.
 */
#include "StoreTail.h"

#include "SampleStore.h"

#include <chrono>

StoreTail::Rows StoreTail::Take() {
    const int32_t published = SampleStore::PublishedRows();
    // A count below taken_ gives an empty range: taken_ 50 and 10 published yield [50, 50).
    const Rows rows{taken_, published > taken_ ? published : taken_};
    taken_ = rows.end;
    return rows;
}

int32_t StoreTail::Follow(int32_t first, int wakeMs, const RowsWriter& write) {
    taken_ = first;
    for (;;) {
        bool last = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(wakeMs), [this] { return stop_; });
            last = stop_;
        }
        // Taken after stop_ was read, so the last range includes rows published before Stop().
        const Rows rows = Take();
        if (!write(rows.first, rows.end, last)) {
            return rows.first;
        }
        if (last) {
            return rows.end;
        }
    }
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
    taken_ = 0;
}
