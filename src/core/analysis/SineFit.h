#pragma once
// The four-parameter sine fit: y[n] ≈ A cos(ω n) + B sin(ω n) + C with ω fitted too, by
// Gauss-Newton steps from a first guess of the frequency (the spectrum's fundamental),
// each step a three-parameter fit at the current ω plus the linear term of a change of ω.
// Its effective bits come from the residual's RMS against the fitted sine's own range, so
// on a record of a clean sine they agree with those of the spectrum's SINAD.

#include "AnalysisFigure.h"

#include <span>

struct SineFit {
    QString error;            // non-empty: no fit, and why
    double amplitude = 0.0;   // peak, codes
    double frequency = 0.0;   // cycles a sample
    double phase = 0.0;       // radians, of cos at sample 0
    double offset = 0.0;      // codes
    double residualRms = 0.0; // codes
    int iterations = 0;
    Figure enob; // log2(2 A / (rms √12))
};

// `cyclesPerSample` is the first guess (0 < f < 0.5); within a fraction of a bin of the
// tone the fit converges.
SineFit FitSine(std::span<const double> samples, double cyclesPerSample);
