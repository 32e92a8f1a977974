/*
 * Gives the stamps zeroed memory from calloc and sets the zero that later stamps are measured
 * from.
 */
#include "RowTimes.h"

#include "Uperemen.h"

#include <cstdlib>
#include <new>

RowTimes& RowTimes::instance() {
    static RowTimes times(DataGraphCapacity);
    return times;
}

void RowTimes::Free::operator()(int64_t* p) const {
    std::free(p);
}

// calloc: the system's zero pages, touched only when a row of them is stamped.
RowTimes::RowTimes(int32_t capacity)
    : capacity_(capacity),
      stamps_(static_cast<int64_t*>(std::calloc(size_t(capacity), sizeof(int64_t)))) {
    if (!stamps_) {
        throw std::bad_alloc();
    }
}

// The steady clock gives the zero, so setting the system time mid-run shifts no stamp. started_ is
// raised last, with release, so a reader that sees it set also sees this zero.
void RowTimes::Start(const QDateTime& wall) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    zeroUs_.store(std::chrono::duration_cast<std::chrono::microseconds>(now).count(),
                  std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        wall_ = wall;
    }
    started_.store(true, std::memory_order_release);
}

QDateTime RowTimes::StartWall() const {
    std::lock_guard lock(mutex_);
    return wall_;
}
