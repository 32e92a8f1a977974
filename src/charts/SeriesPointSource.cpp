/*
 * Freezes the points of the chart series at construction, so that a reader keeps getting the same
 * ones while the series change. Two sources do this behind one interface: one holds a snapshot of
 * each series and reads through it on every Copy, the other fills its own columns up front.
 * PointsAsTheyAreNow picks between them. Both take X and the point count from the first series
 * alone, so the series must hold equally many points.
 */
#include "SeriesPointSource.h"

#include "ChartSeries.h"

#include <algorithm>

namespace {

class SeriesPoints final : public DataPointSource {
public:
    explicit SeriesPoints(const std::array<const TLineSeries*, DataChannelCount>& series) {
        for (size_t k = 0; k < series.size(); ++k) {
            snapshots_[k] = series[k]->Snapshot();
        }
    }
    size_t Count() const override { return size_t(snapshots_[0]->Count()); }
    void Copy(size_t from, size_t to, double* x,
              const std::array<double*, DataChannelCount>& y) const override {
        for (size_t k = 0; k < snapshots_.size(); ++k) {
            snapshots_[k]->CopyPoints(int(from), int(to), k == 0 ? x : nullptr, y[k]);
        }
    }

private:
    std::array<std::shared_ptr<const TLineSeries>, DataChannelCount> snapshots_;
};

class CopiedPoints final : public DataPointSource {
public:
    explicit CopiedPoints(const std::array<const TLineSeries*, DataChannelCount>& series) {
        const int count = series[0]->Count();
        points_.x.resize(size_t(count));
        for (size_t k = 0; k < series.size(); ++k) {
            points_.y[k].resize(size_t(count));
            series[k]->CopyPoints(0, count, k == 0 ? points_.x.data() : nullptr,
                                  points_.y[k].data());
        }
    }
    size_t Count() const override { return points_.size(); }
    void Copy(size_t from, size_t to, double* x,
              const std::array<double*, DataChannelCount>& y) const override {
        // The range is half open and lands at the start of the target: from 10 to 15 writes
        // elements 10 to 14 into x[0] to x[4].
        const auto at = [from](const std::vector<double>& column) {
            return column.begin() + std::ptrdiff_t(from);
        };
        std::copy(at(points_.x), at(points_.x) + std::ptrdiff_t(to - from), x);
        for (size_t k = 0; k < y.size(); ++k) {
            std::copy(at(points_.y[k]), at(points_.y[k]) + std::ptrdiff_t(to - from), y[k]);
        }
    }

private:
    PointColumns points_;
};

} // namespace

std::unique_ptr<DataPointSource>
PointsAsTheyAreNow(const std::array<const TLineSeries*, DataChannelCount>& series,
                   bool storeMayBeRewritten) {
    // Snapshots leave store rows in place, so rewriting the store would change what they read; a
    // full copy costs memory but does not depend on it.
    if (storeMayBeRewritten) {
        return std::make_unique<CopiedPoints>(series);
    }
    return std::make_unique<SeriesPoints>(series);
}
