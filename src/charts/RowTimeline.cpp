#include "RowTimeline.h"

#include <algorithm>
#include <cmath>

double RowTimeline::SecondsAt(double x) const {
    if (Empty() || !std::isfinite(x)) {
        return x;
    }
    if (rows_ == 1) {
        return secondsOf(0) + x;
    }
    // The two rows around x, or the nearest two at an end.
    const double clamped = std::clamp(std::floor(x), 0.0, double(rows_ - 2));
    const auto row = int32_t(clamped);
    const double t0 = secondsOf(row);
    const double t1 = secondsOf(row + 1);
    return t0 + (t1 - t0) * (x - double(row));
}

double RowTimeline::SampleAt(double seconds) const {
    if (Empty() || !std::isfinite(seconds)) {
        return seconds;
    }
    if (rows_ == 1) {
        return seconds - secondsOf(0);
    }
    const auto micros = int64_t(std::llround(seconds * 1e6));
    // The first row at or after the time, then the pair around it.
    const int64_t* begin = micros_;
    const int64_t* end = micros_ + rows_;
    const auto at = int32_t(std::lower_bound(begin, end, micros) - begin);
    const int32_t row = std::clamp(at - 1, 0, rows_ - 2);
    const double t0 = secondsOf(row);
    const double t1 = secondsOf(row + 1);
    if (!(t1 > t0)) {
        return double(row); // rows that arrived at once: the first of them
    }
    return double(row) + (seconds - t0) / (t1 - t0);
}

void SilentSpellFinder::Reset(int64_t periodUs) {
    periodUs_ = periodUs;
    scanned_ = 0;
    spells_.clear();
}

bool SilentSpellFinder::Scan(const int64_t* micros, int32_t rows) {
    bool found = false;
    if (rows < scanned_) {
        // The store was emptied under us: a new run that nobody announced.
        Reset(periodUs_);
    }
    const int64_t longest = 3 * periodUs_;
    for (int32_t row = std::max(scanned_, int32_t(1)); row < rows; ++row) {
        const int64_t gap = micros[row] - micros[row - 1];
        if (periodUs_ > 0 && gap > longest) {
            spells_.push_back({row - 1, gap});
            found = true;
        }
    }
    scanned_ = std::max(scanned_, rows);
    return found;
}
