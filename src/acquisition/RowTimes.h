#pragma once
// When each row of the sample store arrived: microseconds on the monotonic clock since the
// run's start, one stamp a row, and the wall-clock time of that start.
//
// The cycle that stores a row stamps it just before it raises KolDataGraph (release), so a
// reader that has read KolDataGraph (acquire) finds the stamps of every row below it. A run's
// start (the store just emptied, no cycle in flight) sets the clock's zero. The stamps take
// 8 bytes a row, in zeroed pages the system gives only as rows arrive; a row stored by other
// means than the poll cycle reads as arrived at 0.

#include <QDateTime>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

class RowTimes {
public:
    // The program's stamps, those of the store.
    static RowTimes& instance();

    explicit RowTimes(int32_t capacity);

    // A run starts now: the zero of the clock, and the wall-clock time it is.
    void Start(const QDateTime& wall = QDateTime::currentDateTime());
    // Row `index` arrived now (the poll worker, before the row is published).
    void Stamp(int32_t index) { stamps_[size_t(index)] = Elapsed(); }
    // Microseconds from the run's start to the arrival of row `index` (published).
    int64_t Micros(int32_t index) const { return stamps_[size_t(index)]; }
    double Seconds(int32_t index) const { return double(Micros(index)) * 1e-6; }
    // The stamps of rows [0, capacity), for a reader that keeps to the published ones.
    const int64_t* Data() const { return stamps_.get(); }
    // The wall-clock time of the run's start.
    QDateTime StartWall() const;
    // Whether any run has started since the program did: the stamps describe the store.
    bool Started() const { return started_.load(std::memory_order_acquire); }
    int32_t Capacity() const { return capacity_; }

private:
    int64_t Elapsed() const {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::microseconds>(now).count() -
               zeroUs_.load(std::memory_order_relaxed);
    }

    struct Free {
        void operator()(int64_t* p) const;
    };
    const int32_t capacity_;
    std::unique_ptr<int64_t[], Free> stamps_;
    std::atomic<int64_t> zeroUs_{0};
    std::atomic<bool> started_{false};
    mutable std::mutex mutex_;
    QDateTime wall_; // under mutex_
};
