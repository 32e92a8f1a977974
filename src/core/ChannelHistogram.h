#pragma once
// The histogram of one channel's values over a range of chart points, and the normal curve
// of their mean and deviation scaled to it. No widgets; the values arrive run by run, as a
// series hands them out, in a second pass after the statistics gave the extremes.
//
// Whole-number data get bins of a whole number of values each, centred on the values, so
// that no bin catches one value more than its neighbours only because of where the edges
// fall.

#include "ChannelStatistics.h"

#include <cstdint>
#include <vector>

struct HistogramBins {
    double first = 0.0; // left edge of bin 0
    double width = 1.0;
    std::vector<int64_t> counts;

    double Center(int bin) const { return first + (bin + 0.5) * width; }
};

// Bins for `count` values: about 2 * N^(1/3) of them (Rice's rule), at most maxBins.
int HistogramBinTarget(int64_t count, int maxBins);

class HistogramBuilder {
public:
    // Bins that cover figures.min .. figures.max; none when there are no values.
    explicit HistogramBuilder(const ChannelFigures& figures, int maxBins = 100);

    void AddSamples(const int32_t* samples, int count);
    void AddValues(const double* values, int count);
    const HistogramBins& Bins() const { return bins_; }

private:
    int BinOf(double value) const;
    HistogramBins bins_;
    double lastEdge_ = 0.0;
};

struct CurvePoints {
    std::vector<double> x;
    std::vector<double> y;
};

// The normal density of `mean` and `sko`, scaled to counts of bins of `binWidth` over
// `count` values, at `points` evenly spaced X from lo to hi. Empty when sko is not positive.
CurvePoints NormalCurve(double mean, double sko, int64_t count, double binWidth, double lo,
                        double hi, int points);
