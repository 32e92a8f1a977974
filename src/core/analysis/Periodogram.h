#pragma once
// The spectrum of one channel's record: the record cut into segments (Welch: 50 % overlap),
// each segment's mean taken off and the window applied, the power of each bin averaged over
// the segments.
//
// Powers are scaled so that they add up as the record's own mean squares: the bins of a
// tone's main lobe add up to A²/2 for a sine of amplitude A, and white noise of standard
// deviation σ gives bins that add up to σ² over the band from 0 to half the rate. So a
// figure's power is the sum of its bins whatever the window and the segment length.

#include "AnalysisFigure.h"
#include "TaperWindow.h"

#include <span>
#include <vector>

struct SpectrumOptions {
    WindowKind window = WindowKind::BlackmanHarris;
    // Samples in a segment; 0: one segment of the whole record (its newest samples, as many
    // as make a length of small prime factors: a few at most are left out).
    int segment = 0;
    int shift = 0;     // bits the stored codes were shifted by; sets full scale
    double rate = 0.0; // samples a second; 0: unknown (the axis is in bins)
    // Units of one code (volts once a channel's scale is set); 1: codes.
    double unitsPerCode = 1.0;
};

// Fewest samples a spectrum is made of.
inline constexpr int MinSpectrumSamples = 16;

struct PowerSpectrum {
    QString error; // non-empty: no spectrum, and why
    SpectrumOptions options;
    int segment = 0;           // samples in each segment (the transform's length)
    int segments = 0;          // averaged
    double enbw = 1.0;         // the window's equivalent noise bandwidth, bins
    bool flat = false;         // every segment constant: all powers are 0
    std::vector<double> power; // bins 0 .. segment / 2, codes²

    int LastBin() const { return segment / 2; }
    // Hz a bin spans; 0 when the rate is unknown.
    double BinHz() const { return options.rate > 0 ? options.rate / segment : 0.0; }
    // Amplitude of a full-scale sine: half the code range left after the shift.
    double FullScale() const;
    // The bin's amplitude as a sine's (2|X|/Σw), in dB of full scale; floored at -300.
    double AmplitudeDbfs(int bin) const;
    // Noise density of the bin, units/√Hz; per √bin when the rate is unknown.
    double Density(int bin) const;
};

PowerSpectrum ComputeSpectrum(std::span<const double> samples, const SpectrumOptions& options);

// The lengths a segment can be chosen from: powers of two from 256 up to the record's
// length.
std::vector<int> SegmentChoices(int samples);
