#pragma once
// The sine-wave test figures of a spectrum: the fundamental (the largest tone away from
// DC), its harmonics 2 to 9 where they land after folding into the band from 0 to half the
// rate, and the noise in every other bin.
//
// Each tone is the sum of the bins of its window's main lobe around its centre; DC's lobe
// counts to nothing. The noise is what is left, scaled up to the whole band for the bins
// that the tones took. A harmonic that folds onto the fundamental's or DC's lobe (or onto
// an earlier harmonic's) adds nothing of its own.

#include "AnalysisFigure.h"
#include "Periodogram.h"

#include <array>

struct Harmonic {
    int order = 0;      // 2 .. 9
    double bin = 0.0;   // where it lands after folding
    double power = 0.0; // codes², the sum of its own bins
    Figure dbc;         // power relative to the fundamental, dB
};

struct SineFigures {
    QString error; // non-empty: no tone (and why); then only the noise density is given
    double fundamentalBin = 0.0; // fractional: the power-weighted centre of its lobe
    Figure fundamentalHz;
    Figure amplitude;     // peak, units
    Figure amplitudeDbfs; // dB of full scale
    Figure snrDb;
    Figure sinadDb;
    Figure thdDb;        // harmonics 2..9 to fundamental, dB (negative)
    Figure sfdrDb;       // fundamental's peak bin over the largest other bin, dB
    Figure enob;         // (SINAD - 1.76) / 6.02
    Figure noiseDensity; // units/√Hz, the mean over the band
    double signalPower = 0.0;
    double noisePower = 0.0;
    double harmonicPower = 0.0;
    std::array<Harmonic, 8> harmonics{};
};

SineFigures MeasureSine(const PowerSpectrum& spectrum);

// The bin of h times a tone at `bin` in a transform of `length` samples, folded into
// 0 .. length / 2.
double FoldedBin(double bin, int h, int length);
