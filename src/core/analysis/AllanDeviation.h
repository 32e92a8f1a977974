#pragma once
// The overlapping Allan deviation of a channel's samples at octave-spaced averaging times:
// τ = m τ0 for m = 1, 2, 4, … up to a third of the record. For samples y and their running
// sums x (x_0 = 0, x_{k+1} = x_k + y_k),
//     σ²(m) = Σ_{k=0}^{N-2m} (x_{k+2m} - 2 x_{k+m} + x_k)² / (2 m² (N - 2m + 1)),
// the variance of the difference of neighbouring m-sample means, over every start k.
// White noise falls as τ^(-1/2), a random walk rises as τ^(+1/2).

#include "AnalysisFigure.h"

#include <span>
#include <vector>

struct AllanPoint {
    int m = 0;         // samples averaged
    double tau = 0.0;  // seconds; m when the rate is unknown
    double adev = 0.0; // units
};

struct AllanCurve {
    QString error; // non-empty: no curve, and why
    bool inSeconds = false;
    std::vector<AllanPoint> points;
};

// `rate` in samples a second (0: τ in samples); `unitsPerCode` scales the deviation.
AllanCurve OverlappingAllan(std::span<const double> samples, double rate,
                            double unitsPerCode = 1.0);

// The least-squares slope of log adev against log τ over the curve's points.
double AllanSlope(const std::vector<AllanPoint>& points);
