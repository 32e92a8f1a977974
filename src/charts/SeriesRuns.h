#pragma once
// The runs a series keeps its points in: the inside of the data side (ChartSeries.cpp and
// SeriesEnvelope.cpp). Not for anyone else: the series' public face is ChartSeries.h.

#include "ChartSeries.h"
#include "DataFile.h"
#include "MemoryHint.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

// A run of points of one series. Points read from the store stay there: a store run is
// the rows [first, end) of the series' channel. Points of a loaded file stay in the
// file's columns, which the eight series share: a shared run is the points [first, end)
// of them. Points given one by one are held in the run's own vectors from `offset` on
// (dropping the oldest point only moves `offset`).
struct Segment {
    enum Kind { Store, Owned, Shared };
    Kind kind = Owned;
    int32_t first = 0;
    int32_t end = 0;
    std::vector<double> xs;
    std::vector<double> ys;
    size_t offset = 0;
    std::shared_ptr<const PointColumns> block;

    static Segment storeRows(int32_t first, int32_t end) {
        Segment s;
        s.kind = Store;
        s.first = first;
        s.end = end;
        return s;
    }
    static Segment sharedPoints(std::shared_ptr<const PointColumns> block, int32_t first,
                                int32_t end) {
        Segment s;
        s.kind = Shared;
        s.block = std::move(block);
        s.first = first;
        s.end = end;
        return s;
    }
    // The same kind of run over [from, end) of this one's store rows or shared points.
    Segment tail(int32_t from) const {
        return kind == Store ? storeRows(from, end) : sharedPoints(block, from, end);
    }
    static Segment ownedPoint(double x, double y) {
        Segment s;
        s.xs.push_back(x);
        s.ys.push_back(y);
        return s;
    }

    int count() const { return kind == Owned ? int(xs.size() - offset) : end - first; }
    // Runs of numbers (own or shared): their X and Y from the run's first point on.
    const double* xData() const {
        return kind == Shared ? block->x.data() + first : xs.data() + offset;
    }
    const double* yData(int channel) const {
        return kind == Shared ? block->y[size_t(channel)].data() + first : ys.data() + offset;
    }
    double x(int i) const { return kind == Store ? double(first + i) : xData()[i]; }
    // `samples` is the series' store column (read by store runs only).
    double y(const int32_t* samples, int channel, int i) const {
        return kind == Store ? double(samples[first + i]) : yData(channel)[i];
    }

    // Number of points of this run with X <= x (inclusive) or X < x.
    int countBelow(double x, bool inclusive) const {
        if (kind == Store) {
            const double lim = inclusive ? std::floor(x) + 1.0 : std::ceil(x);
            const double n = lim - double(first);
            return n <= 0.0 ? 0 : n >= double(count()) ? count() : int(n);
        }
        const double* b = xData();
        const double* e = b + count();
        const double* it = inclusive ? std::upper_bound(b, e, x) : std::lower_bound(b, e, x);
        return int(it - b);
    }

    void dropFront() {
        ++offset;
        // Give the memory of dropped points back once they are the larger half, so a long
        // run of front deletions costs O(1) per point.
        if (offset >= 1024 && offset * 2 >= xs.size()) {
            xs.erase(xs.begin(), xs.begin() + std::ptrdiff_t(offset));
            ys.erase(ys.begin(), ys.begin() + std::ptrdiff_t(offset));
            offset = 0;
        }
    }
};

// Makes room for n numbers in each of an owned run's vectors. Their memory is backed by
// huge pages where the system hands them out on request: the vectors of a loaded file are
// filled front to back, and a page fault per 4 KiB costs more than the filling on virtual
// machines.
inline void reserveOwned(Segment& s, size_t n) {
    s.xs.reserve(n);
    s.ys.reserve(n);
    AdviseHugePages(s.xs.data(), s.xs.capacity() * sizeof(double));
    AdviseHugePages(s.ys.data(), s.ys.capacity() * sizeof(double));
}

// Widens mn .. mx by the samples p[0 .. n) in one tight pass (vectorised where the
// processor allows).
void SampleExtremes(const int32_t* p, int32_t n, int32_t& mn, int32_t& mx);

struct TLineSeries::Impl {
    const SampleSource* source = nullptr;
    int channel = 0;
    std::function<void()> onChange;
    std::deque<Segment> segs;
    int count = 0;
    // Room asked for (ReserveAppend) that the next owned run at the end is to get.
    size_t appendRoom = 0;
    // Bumped by every change of the points; the drawing cache keys on it.
    uint64_t version = 0;

    mutable std::vector<int> starts; // index of each run's first point
    mutable bool startsValid = false;
    mutable bool rangeValid = true;
    mutable double minY = 0.0;
    mutable double maxY = 0.0;

    void changed() {
        ++version;
        startsValid = false;
        if (onChange)
            onChange();
    }

    void ensureStarts() const {
        if (startsValid)
            return;
        starts.resize(segs.size());
        int s = 0;
        for (size_t k = 0; k < segs.size(); ++k) {
            starts[k] = s;
            s += segs[k].count();
        }
        startsValid = true;
    }

    // The run holding point `index` (0 <= index < count) and the index within it.
    std::pair<size_t, int> locate(int index) const {
        const int front = segs.front().count();
        if (index < front)
            return {0, index};
        const int back = segs.back().count();
        if (index >= count - back)
            return {segs.size() - 1, index - (count - back)};
        ensureStarts();
        const auto it = std::upper_bound(starts.begin(), starts.end(), index);
        const size_t k = size_t(it - starts.begin()) - 1;
        return {k, index - starts[k]};
    }

    // The samples of this series' channel that store runs read.
    const int32_t* samples() const { return source->Column(channel); }

    // Calls visit(run, begin, n) for the slices of the runs that hold points [from, to),
    // in order; the indices are clamped to the points held.
    template <class Visit> void forEachSlice(int from, int to, Visit&& visit) const {
        from = std::max(from, 0);
        to = std::min(to, count);
        if (from >= to)
            return;
        const auto [k0, local0] = locate(from);
        int remaining = to - from;
        for (size_t k = k0; k < segs.size() && remaining > 0; ++k) {
            const int begin = k == k0 ? local0 : 0;
            const int n = std::min(segs[k].count() - begin, remaining);
            remaining -= n;
            if (n > 0)
                visit(segs[k], begin, n);
        }
    }

    double lastX() const { return segs.back().x(segs.back().count() - 1); }

    // Number of points with X <= x (inclusive) or X < x: where a point with this X goes,
    // or where the points at or beyond x begin.
    int countBelow(double x, bool inclusive) const {
        if (count == 0)
            return 0;
        if (std::isnan(x))
            return count;
        // The first run whose first X is beyond x; every run before it but the last lies
        // wholly at or below x, and no point of the runs from it on counts.
        ensureStarts();
        size_t lo = 0;
        size_t hi = segs.size();
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            const double fx = segs[mid].x(0);
            if (inclusive ? fx <= x : fx < x)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == 0)
            return 0;
        const size_t k = lo - 1;
        return starts[k] + segs[k].countBelow(x, inclusive);
    }

    void noteAdded(double y) {
        if (std::isnan(y))
            return;
        if (count == 0) {
            minY = maxY = y;
            rangeValid = true;
        } else if (rangeValid) {
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }

    void noteRemoved(double y) {
        if (rangeValid && (y <= minY || y >= maxY))
            rangeValid = false;
    }

    void computeRange() const {
        if (rangeValid)
            return;
        bool any = false;
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const Segment& s : segs) {
            if (s.count() == 0)
                continue;
            if (s.kind == Segment::Store) {
                const int32_t* p = samples() + s.first;
                const int n = s.count();
                int32_t mn = p[0];
                int32_t mx = p[0];
                SampleExtremes(p, n, mn, mx);
                lo = std::min(lo, double(mn));
                hi = std::max(hi, double(mx));
                any = true;
            } else {
                const double* ys = s.yData(channel);
                for (int i = 0; i < s.count(); ++i) {
                    const double v = ys[i];
                    if (v < lo)
                        lo = v;
                    if (v > hi)
                        hi = v;
                    any = any || !std::isnan(v);
                }
            }
        }
        minY = any ? lo : 0.0;
        maxY = any ? hi : 0.0;
        rangeValid = true;
    }

    // Inserts an owned point before the point now at `pos` (at the end for pos == count).
    void insertOwned(int pos, double x, double y) {
        putOwned(pos, x, y);
        // The run starts move with every point put in: a caller that puts in many at once
        // (a file among the points held) must not find the next one by the old starts.
        startsValid = false;
    }

    void putOwned(int pos, double x, double y) {
        noteAdded(y);
        if (pos == count) {
            if (segs.empty() || segs.back().kind != Segment::Owned) {
                segs.push_back(Segment::ownedPoint(x, y));
                if (appendRoom > 0) {
                    reserveOwned(segs.back(), appendRoom);
                    appendRoom = 0;
                }
            } else {
                segs.back().xs.push_back(x);
                segs.back().ys.push_back(y);
            }
            ++count;
            return;
        }
        const auto [k, local] = locate(pos);
        Segment& s = segs[k];
        if (local == 0 && k > 0 && segs[k - 1].kind == Segment::Owned) {
            segs[k - 1].xs.push_back(x);
            segs[k - 1].ys.push_back(y);
        } else if (s.kind == Segment::Owned) {
            if (local == 0 && s.offset > 0) {
                --s.offset;
                s.xs[s.offset] = x;
                s.ys[s.offset] = y;
            } else {
                const auto at = std::ptrdiff_t(s.offset) + local;
                s.xs.insert(s.xs.begin() + at, x);
                s.ys.insert(s.ys.begin() + at, y);
            }
        } else if (local == 0) {
            segs.insert(segs.begin() + std::ptrdiff_t(k), Segment::ownedPoint(x, y));
        } else {
            // Inside a run of store rows or shared points: split it around the new point.
            Segment rest = s.tail(s.first + local);
            s.end = rest.first;
            const auto at = segs.begin() + std::ptrdiff_t(k) + 1;
            segs.insert(at, {Segment::ownedPoint(x, y), std::move(rest)});
        }
        ++count;
    }

    void appendStoreRows(int32_t firstRow, int32_t endRow) {
        if (firstRow == endRow)
            return;
        // A few rows (a live-view tick) keep the known extremes up to date; a long run is
        // scanned when the extremes are next asked for.
        if (count == 0 || !rangeValid || endRow - firstRow > 64)
            rangeValid = false;
        else {
            for (int32_t r = firstRow; r < endRow; ++r)
                noteAdded(double(samples()[r]));
        }
        if (!segs.empty() && segs.back().kind == Segment::Store && segs.back().end == firstRow)
            segs.back().end = endRow;
        else
            segs.push_back(Segment::storeRows(firstRow, endRow));
        count += endRow - firstRow;
    }

    void removeSegment(size_t k) {
        segs.erase(segs.begin() + std::ptrdiff_t(k));
        // Two store runs that met around the removed one become one run again.
        if (k > 0 && k < segs.size() && segs[k - 1].kind == Segment::Store &&
            segs[k].kind == Segment::Store && segs[k - 1].end == segs[k].first) {
            segs[k - 1].end = segs[k].end;
            segs.erase(segs.begin() + std::ptrdiff_t(k));
        }
    }
};
