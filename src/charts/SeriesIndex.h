/*
 * Forwards PointIndex calls to a TLineSeries, so the zoom functions can read it without a copy; it
 * holds only a reference, so the series must outlive it.
 */
#pragma once
// A series as the navigator's view arithmetic reads it.

#include "ChartSeries.h"
#include "ChartZoom.h"

class SeriesIndex final : public PointIndex {
public:
    explicit SeriesIndex(const TLineSeries& series) : series_(series) {}
    int Count() const override { return series_.Count(); }
    double X(int index) const override { return series_.GetxValue(index); }
    int CountBelow(double x, bool inclusive) const override {
        return series_.CountBelow(x, inclusive);
    }

private:
    const TLineSeries& series_;
};
