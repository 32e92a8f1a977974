#pragma once
// Sample numbers and the times their rows arrived, both ways, and the spells in which the
// board fell silent. The charts keep X as the sample number; a time axis labels it with the
// seconds since the run's start and marks the silent spells, where the seconds jump.
//
// Pure: over an array of stamps (microseconds, never decreasing), which it does not own.

#include <cstdint>
#include <vector>

class RowTimeline {
public:
    RowTimeline() = default;
    // Rows [0, rows) with their stamps in `micros`.
    RowTimeline(const int64_t* micros, int32_t rows) : micros_(micros), rows_(rows) {}

    int32_t Rows() const { return rows_; }
    bool Empty() const { return rows_ == 0 || micros_ == nullptr; }
    // Seconds at sample x: a row's own time, in between the line between its neighbours, and
    // beyond the ends the step of the nearest two rows carried on (one second a sample when
    // there is only one row).
    double SecondsAt(double x) const;
    // The sample at which the time is `seconds`: the inverse of SecondsAt.
    double SampleAt(double seconds) const;

private:
    double secondsOf(int32_t row) const { return double(micros_[row]) * 1e-6; }
    const int64_t* micros_ = nullptr;
    int32_t rows_ = 0;
};

// A silent spell: no row arrived between row `after` and row `after + 1` for `micros`.
struct SilentSpell {
    int32_t after = 0;
    int64_t micros = 0;
    friend bool operator==(const SilentSpell&, const SilentSpell&) = default;
};

// Finds the spells longer than three poll periods among rows as they are added to a run, a
// scan of the new rows only.
class SilentSpellFinder {
public:
    // A new run polled every `periodUs`.
    void Reset(int64_t periodUs);
    // Looks at rows [Scanned(), rows) of `micros`; true when a spell was found among them.
    bool Scan(const int64_t* micros, int32_t rows);
    int32_t Scanned() const { return scanned_; }
    const std::vector<SilentSpell>& Spells() const { return spells_; }

private:
    int64_t periodUs_ = 0;
    int32_t scanned_ = 0;
    std::vector<SilentSpell> spells_;
};
