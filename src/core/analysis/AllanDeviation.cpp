/*
 * Computes an Allan deviation curve from a channel's samples and fits its slope on log-log axes.
 * OverlappingAllan builds the running sums once and reuses them for every averaging length, so
 * each length costs one pass. AllanSlope works on the finished points alone and can take any list
 * of them.
 */
#include "AllanDeviation.h"

#include <algorithm>
#include <cmath>

AllanCurve OverlappingAllan(std::span<const double> samples, double rate, double unitsPerCode) {
    AllanCurve curve;
    const size_t count = samples.size();
    if (count < 3) {
        curve.error = QStringLiteral("мало отсчётов: %1, нужно не меньше 3").arg(count);
        return curve;
    }
    curve.inSeconds = rate > 0;
    // Running sums of the samples less their mean: the sums stay near zero for noise, so
    // their differences keep their digits.
    double mean = 0.0;
    for (const double y : samples) {
        mean += y;
    }
    mean /= double(count);
    std::vector<double> x(count + 1);
    x[0] = 0.0;
    for (size_t k = 0; k < count; ++k) {
        // Removing the mean leaves the result unchanged: it adds a straight line to the sums,
        // which the second difference cancels.
        x[k + 1] = x[k] + (samples[k] - mean);
    }
    bool flat = true;
    // With m at most a third of the count, terms stays positive and the last index read, 2m +
    // terms - 1, is exactly count, the final element of x.
    for (size_t m = 1; m <= count / 3; m *= 2) {
        const size_t terms = count - 2 * m + 1;
        const double* a = x.data();
        const double* b = x.data() + m;
        const double* c = x.data() + 2 * m;
        // Four sums side by side: the additions do not wait for each other.
        double s0 = 0.0;
        double s1 = 0.0;
        double s2 = 0.0;
        double s3 = 0.0;
        size_t k = 0;
        for (; k + 4 <= terms; k += 4) {
            const double d0 = c[k] - 2.0 * b[k] + a[k];
            const double d1 = c[k + 1] - 2.0 * b[k + 1] + a[k + 1];
            const double d2 = c[k + 2] - 2.0 * b[k + 2] + a[k + 2];
            const double d3 = c[k + 3] - 2.0 * b[k + 3] + a[k + 3];
            s0 += d0 * d0;
            s1 += d1 * d1;
            s2 += d2 * d2;
            s3 += d3 * d3;
        }
        for (; k < terms; ++k) {
            const double d = c[k] - 2.0 * b[k] + a[k];
            s0 += d * d;
        }
        // Samples 1, 2, 4 at m = 1 give differences 1 and 2, so the variance is 5 / (2 · 1 · 1 ·
        // 2) = 1.25.
        const double variance = (s0 + s1 + s2 + s3) / (2.0 * double(m) * double(m) * double(terms));
        const double adev = std::sqrt(variance) * unitsPerCode;
        flat = flat && !(adev > 0);
        curve.points.push_back({int(m), curve.inSeconds ? double(m) / rate : double(m), adev});
    }
    // No length showed any deviation, so a reason replaces a row of zeros that has no logarithm.
    if (flat) {
        curve.points.clear();
        curve.error = QStringLiteral("канал постоянен");
    }
    return curve;
}

double AllanSlope(const std::vector<AllanPoint>& points) {
    double sx = 0.0;
    double sy = 0.0;
    double sxx = 0.0;
    double sxy = 0.0;
    int n = 0;
    for (const AllanPoint& point : points) {
        // Zero deviations or times have no logarithm and are left out.
        if (!(point.adev > 0 && point.tau > 0)) {
            continue;
        }
        const double lx = std::log(point.tau);
        const double ly = std::log(point.adev);
        sx += lx;
        sy += ly;
        sxx += lx * lx;
        sxy += lx * ly;
        ++n;
    }
    const double d = n * sxx - sx * sx;
    // Fewer than two points, or all at one τ, define no line and give 0. Points (1, 1) and (4,
    // 0.5) give -0.5.
    return n >= 2 && d > 0 ? (n * sxy - sx * sy) / d : 0.0;
}
