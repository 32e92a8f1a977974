/*
 * Counts channel values into bins of equal width and computes a normal curve on the same scale.
 * The constructor fixes the bins from figures gathered beforehand; AddSamples and AddValues then
 * raise the counts over as many calls as needed. A number outside the bins lands in the nearest
 * end bin, and without bins both methods do nothing.
 */
#include "ChannelHistogram.h"

#include <algorithm>
#include <cmath>
#include <numbers>

int HistogramBinTarget(int64_t count, int maxBins) {
    if (count <= 0) {
        return 0;
    }
    // 100 values give 2 * 4.64 = 9.28, so 10 bins.
    const double rice = std::ceil(2.0 * std::cbrt(double(count)));
    return int(std::clamp(rice, 1.0, double(std::max(1, maxBins))));
}

HistogramBuilder::HistogramBuilder(const ChannelFigures& figures, int maxBins) {
    const int target = HistogramBinTarget(figures.count, maxBins);
    if (target == 0 || !std::isfinite(figures.Range())) {
        return;
    }
    int bins = 1;
    if (figures.integral) {
        // Every bin holds `width` whole values, the lowest one at its left edge + 0.5.
        const double values = figures.Range() + 1.0;
        // For 0 .. 249 and a target of 100, 250 values give width 3 and 84 bins, the last reaching
        // past the maximum.
        bins_.width = std::ceil(values / target);
        bins = int(std::ceil(values / bins_.width));
        bins_.first = figures.min - 0.5;
    } else if (figures.Range() > 0.0) {
        bins = target;
        bins_.width = figures.Range() / bins;
        bins_.first = figures.min;
    } else {
        // All values are one fraction: a single bin of width 1 is centred on it.
        bins_.first = figures.min - 0.5;
    }
    bins_.counts.assign(size_t(bins), 0);
    lastEdge_ = bins_.first + bins * bins_.width;
}

int HistogramBuilder::BinOf(double value) const {
    const double at = std::floor((value - bins_.first) / bins_.width);
    const int last = int(bins_.counts.size()) - 1;
    // The limits are tested as doubles, before the cast, so a huge quotient never reaches int.
    // With fractional data the maximum falls on the right edge and belongs to the last bin.
    return at <= 0.0 ? 0 : at >= last ? last : int(at);
}

void HistogramBuilder::AddSamples(const int32_t* samples, int count) {
    if (bins_.counts.empty() || count <= 0) {
        return;
    }
    int64_t* counts = bins_.counts.data();
    const double lowest = bins_.first + 0.5;
    if (lowest == std::floor(lowest) && bins_.width == std::floor(bins_.width)) {
        // Whole-number bins without a division per sample: for an offset d below 2^32 from
        // the lowest value and a whole width w, (d + 0.5) / w lies at least 0.5 / w away
        // from a whole number, far more than a product with the rounded 1 / w can be off.
        const auto low = int64_t(lowest);
        const double inverse = 1.0 / bins_.width;
        const auto last = int64_t(bins_.counts.size()) - 1;
        for (int i = 0; i < count; ++i) {
            // The subtraction is in 64 bits because two int32 values can differ by more than int32
            // holds. With low 0 and width 3, sample 2 gives 0.83 (bin 0) and sample 3 gives 1.17
            // (bin 1).
            const double at = (double(int64_t(samples[i]) - low) + 0.5) * inverse;
            ++counts[std::clamp<int64_t>(int64_t(at), 0, last)];
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        ++counts[BinOf(samples[i])];
    }
}

void HistogramBuilder::AddValues(const double* values, int count) {
    if (bins_.counts.empty()) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        ++bins_.counts[size_t(BinOf(values[i]))];
    }
}

CurvePoints NormalCurve(double mean, double sko, int64_t count, double binWidth, double lo,
                        double hi, int points) {
    CurvePoints curve;
    // Written as negations so that NaN is turned away too; two points at least keep the step's
    // divisor above zero.
    if (!(sko > 0.0) || points < 2 || !std::isfinite(sko) || !(hi > lo)) {
        return curve;
    }
    // The histogram's area, count times bin width, replaces the density's area of 1: 1000 values,
    // width 2 and sko 10 peak at about 79.8.
    const double scale =
        double(count) * binWidth / (sko * std::sqrt(2.0 * std::numbers::pi_v<double>));
    curve.x.reserve(size_t(points));
    curve.y.reserve(size_t(points));
    for (int i = 0; i < points; ++i) {
        const double x = lo + (hi - lo) * i / (points - 1);
        const double z = (x - mean) / sko;
        curve.x.push_back(x);
        curve.y.push_back(scale * std::exp(-0.5 * z * z));
    }
    return curve;
}
