#include "SeriesRuns.h"

#include "SampleStore.h"

#include <string>

// Widens mn .. mx by the samples p[0 .. n) in one tight pass the compiler vectorises. The
// baseline x86-64 instruction set has no packed 32-bit minimum and maximum; on processors
// that have them (SSE4.1, AVX2) a build of its own makes the full-history scans bound by
// memory, not by arithmetic. Not under ThreadSanitizer: the clone picker runs while the
// program is still being loaded, before the sanitizer's runtime, and its instrumented code
// crashes there.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("default", "sse4.1", "avx2")))
#endif
static void
sampleExtremes(const int32_t* p, int32_t n, int32_t& mn, int32_t& mx) {
    int32_t lo = mn;
    int32_t hi = mx;
    for (int32_t i = 0; i < n; ++i) {
        lo = std::min(lo, p[i]);
        hi = std::max(hi, p[i]);
    }
    mn = lo;
    mx = hi;
}

// Callers elsewhere see a plain function: a compiler may refuse to make a function with
// other declarations, used before its definition, into one with clones.
void SampleExtremes(const int32_t* p, int32_t n, int32_t& mn, int32_t& mx) {
    sampleExtremes(p, n, mn, mx);
}

namespace {

// The program's sample store, through its face: the rows published so far.
class StoreSource final : public SampleSource {
public:
    const int32_t* Column(int channel) const override { return SampleStore::Column(channel); }
    int32_t Rows() const override { return SampleStore::PublishedRows(); }
};

} // namespace

const SampleSource& StoreSamples() {
    static const StoreSource store;
    return store;
}

TLineSeries::TLineSeries(int channel, const SampleSource& source, std::function<void()> onChange)
    : d(std::make_unique<Impl>()) {
    if (channel < 0 || channel >= KanalCount)
        throw std::out_of_range("Chart channel " + std::to_string(channel) + " is outside 0 .. " +
                                std::to_string(KanalCount - 1));
    d->source = &source;
    d->channel = channel;
    d->onChange = std::move(onChange);
}

TLineSeries::~TLineSeries() = default;

int TLineSeries::Count() const {
    return d->count;
}

static void checkIndex(int index, int count) {
    if (index < 0 || index >= count)
        throw std::out_of_range("Series point index " + std::to_string(index) +
                                " is outside 0 .. " + std::to_string(count - 1));
}

double TLineSeries::GetxValue(int index) const {
    checkIndex(index, d->count);
    const auto [k, local] = d->locate(index);
    return d->segs[k].x(local);
}

double TLineSeries::GetyValue(int index) const {
    checkIndex(index, d->count);
    const auto [k, local] = d->locate(index);
    return d->segs[k].y(d->samples(), d->channel, local);
}

double TLineSeries::MinYValue() const {
    d->computeRange();
    return d->count == 0 ? 0.0 : d->minY;
}

double TLineSeries::MaxYValue() const {
    d->computeRange();
    return d->count == 0 ? 0.0 : d->maxY;
}

void TLineSeries::ForEachRun(int from, int to,
                             const std::function<void(const int32_t*, int)>& samples,
                             const std::function<void(const double*, int)>& values) const {
    d->forEachSlice(from, to, [&](const Segment& s, int begin, int n) {
        if (s.kind == Segment::Store)
            samples(d->samples() + s.first + begin, n);
        else
            values(s.yData(d->channel) + begin, n);
    });
}

int TLineSeries::CountBelow(double x, bool inclusive) const {
    return d->countBelow(x, inclusive);
}

void TLineSeries::AddPoints(std::shared_ptr<const PointColumns> points) {
    if (!points || points->size() == 0)
        return;
    const size_t n = points->size();
    if (n > size_t(std::numeric_limits<int>::max() - d->count))
        throw std::length_error("Too many points for one series");
    if (d->count == 0 || points->x.front() >= d->lastX()) {
        // The common case (the series was just cleared): the whole file is one run.
        d->segs.push_back(Segment::sharedPoints(points, 0, int32_t(n)));
        d->count += int(n);
        d->rangeValid = false;
    } else {
        const std::vector<double>& ys = points->y[size_t(d->channel)];
        for (size_t i = 0; i < n; ++i) {
            const double x = points->x[i];
            const int pos = x >= d->lastX() ? d->count : d->countBelow(x, true);
            d->insertOwned(pos, x, ys[i]);
        }
    }
    d->changed();
}

bool TLineSeries::HoldsOnlyStoreRows() const {
    return std::all_of(d->segs.begin(), d->segs.end(),
                       [](const Segment& s) { return s.kind == Segment::Store; });
}

void TLineSeries::CopyPoints(int from, int to, double* xs, double* ys) const {
    d->forEachSlice(from, to, [&](const Segment& s, int begin, int n) {
        if (s.kind == Segment::Store) {
            if (xs != nullptr)
                for (int i = 0; i < n; ++i)
                    *xs++ = double(s.first + begin + i);
            if (ys != nullptr) {
                const int32_t* samples = d->samples() + s.first + begin;
                for (int i = 0; i < n; ++i)
                    *ys++ = double(samples[i]);
            }
        } else {
            if (xs != nullptr)
                xs = std::copy_n(s.xData() + begin, n, xs);
            if (ys != nullptr)
                ys = std::copy_n(s.yData(d->channel) + begin, n, ys);
        }
    });
}

std::shared_ptr<const TLineSeries> TLineSeries::Snapshot() const {
    auto copy = std::make_shared<TLineSeries>(d->channel, *d->source);
    *copy->d = *d;
    copy->d->onChange = nullptr;
    // The readers' lookups then only read: they may run on several threads at once.
    copy->d->ensureStarts();
    return copy;
}

void TLineSeries::AddXY(double x, double y) {
    const int pos = (d->count == 0 || x >= d->lastX()) ? d->count : d->countBelow(x, true);
    d->insertOwned(pos, x, y);
    d->changed();
}

void TLineSeries::ReserveAppend(int count) {
    if (count <= 0)
        return;
    if (!d->segs.empty() && d->segs.back().kind == Segment::Owned)
        reserveOwned(d->segs.back(), d->segs.back().xs.size() + size_t(count));
    else
        d->appendRoom = size_t(count);
}

static void checkRows(int32_t firstRow, int32_t endRow, int32_t rows) {
    if (firstRow < 0 || endRow < firstRow || endRow > rows)
        throw std::out_of_range("Store rows " + std::to_string(firstRow) + " .. " +
                                std::to_string(endRow) + " are outside the store of " +
                                std::to_string(rows) + " rows");
}

void TLineSeries::AddStoreRow(int32_t row) {
    checkRows(row, row + 1, d->source->Rows());
    AddStoreRows(row, row + 1);
}

void TLineSeries::AddStoreRows(int32_t firstRow, int32_t endRow) {
    checkRows(firstRow, endRow, d->source->Rows());
    if (firstRow == endRow)
        return;
    // Rows at or beyond the last X are appended as a run of the store; a row that falls
    // among points already held (file points with larger X) goes in at its X like any
    // other point, as a number copied from the store.
    int32_t row = firstRow;
    while (row < endRow && d->count > 0 && double(row) < d->lastX()) {
        d->insertOwned(d->countBelow(double(row), true), double(row), double(d->samples()[row]));
        ++row;
    }
    d->appendStoreRows(row, endRow);
    d->changed();
}

void TLineSeries::Delete(int index) {
    checkIndex(index, d->count);
    const auto [k, local] = d->locate(index);
    Segment& s = d->segs[k];
    d->noteRemoved(s.y(d->samples(), d->channel, local));
    if (s.kind != Segment::Owned) {
        if (local == 0)
            ++s.first;
        else if (local == s.count() - 1)
            --s.end;
        else {
            // Inside a run of rows or shared points: it becomes two runs.
            Segment rest = s.tail(s.first + local + 1);
            s.end = s.first + local;
            d->segs.insert(d->segs.begin() + std::ptrdiff_t(k) + 1, std::move(rest));
        }
    } else if (local == 0) {
        s.dropFront();
    } else {
        const auto at = std::ptrdiff_t(s.offset) + local;
        s.xs.erase(s.xs.begin() + at);
        s.ys.erase(s.ys.begin() + at);
    }
    if (d->segs[k].count() == 0)
        d->removeSegment(k);
    --d->count;
    if (d->count == 0) {
        d->segs.clear();
        d->rangeValid = true;
    }
    d->changed();
}

void TLineSeries::Clear() {
    d->segs.clear();
    d->count = 0;
    d->appendRoom = 0;
    d->rangeValid = true;
    d->changed();
}
