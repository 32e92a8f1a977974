// The converter test's analysis on the program's largest records.
//
//   spectrum 2^20     one channel of 1,048,576 samples: mean off, window, transform, powers;
//                     floor: FFTW's own execute of the same plan on the same length
//   8 x full store    the spectra of eight channels of 1,200,001 samples each, windowed and
//                     transformed (the whole record, trimmed to 1,200,000: a length of small
//                     prime factors)
//   allan             the overlapping Allan deviation of 1,200,001 samples at every octave τ
//   sine fit          the four-parameter fit of 1,200,001 samples from a first guess a
//                     fraction of a bin off (as the spectrum gives it)
//   live view         all eight channels' analysis (spectrum, figures, fit, Allan) of a live
//                     view of 2,000 points, what the window adds to a live tick before its
//                     repaint
//
// Each figure is the median of several runs; the floor is measured in the same run.

#include "BenchSupport.h"
#include "ChannelAnalysis.h"
#include "FftPlans.h"

#include <QCoreApplication>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

namespace {

std::vector<double> SineRecord(int count, double cycles, double sigma, unsigned seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> gauss(0.0, sigma);
    std::vector<double> samples(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n) {
        samples[size_t(n)] =
            std::round(3e6 * std::cos(2 * std::numbers::pi * cycles * n) +
                       3e2 * std::cos(6 * std::numbers::pi * cycles * n) + gauss(random));
    }
    return samples;
}

void Row(const char* name, double ms, double floorMs, const char* goal) {
    if (floorMs > 0) {
        std::printf("%-36s %10.3f %10.3f %8.2f   %s\n", name, ms, floorMs, ms / floorMs, goal);
    } else {
        std::printf("%-36s %10.3f %10s %8s   %s\n", name, ms, "-", "-", goal);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    constexpr int Runs = 7;
    const auto nothing = [] {};
    constexpr int Full = 1200001;
    constexpr int Pow = 1 << 20;

    const std::vector<double> one = SineRecord(Pow, 0.0123, 20.0, 1);
    std::vector<std::vector<double>> eight;
    for (unsigned c = 0; c < 8; ++c) {
        eight.push_back(SineRecord(Full, 0.001 * (c + 1) + 0.0003, 20.0 + c, c + 2));
    }

    // FFTW alone: the same plan, buffers of its own, already touched.
    const auto fft = RealFftOf(Pow);
    FftBuffer<double> in(static_cast<size_t>(Pow));
    FftBuffer<std::complex<double>> out(static_cast<size_t>(Pow / 2 + 1));
    const double executeMs = MedianMs(
        Runs, [&] { std::copy(one.begin(), one.end(), in.data); },
        [&] { fft->Execute(in.data, out.data); });
    SpectrumOptions options;
    options.rate = 50.0;
    ComputeSpectrum(one, options); // the plan and this thread's buffers, made once
    const double spectrumMs = MedianMs(Runs, nothing, [&] { ComputeSpectrum(one, options); });

    for (const auto& record : eight) {
        ComputeSpectrum(record, options);
    }
    const double eightMs = MedianMs(Runs, nothing, [&] {
        for (const auto& record : eight) {
            ComputeSpectrum(record, options);
        }
    });
    const double allanMs = MedianMs(Runs, nothing, [&] { OverlappingAllan(eight[0], 50.0); });
    const double guess = 0.0013 * (1.0 + 0.3 / (Full * 0.0013));
    const double fitMs = MedianMs(Runs, nothing, [&] { FitSine(eight[0], guess); });
    int iterations = FitSine(eight[0], guess).iterations;

    std::vector<std::vector<double>> live;
    for (const auto& record : eight) {
        live.emplace_back(record.end() - 2000, record.end());
    }
    const double liveMs = MedianMs(Runs * 3, nothing, [&] {
        for (const auto& view : live) {
            AnalyseChannel(view, options);
        }
    });

    std::printf("%-36s %10s %10s %8s   %s\n", "spectrum", "median ms", "floor ms", "ratio", "goal");
    Row("spectrum, 1,048,576 samples", spectrumMs, executeMs, "<= 2 x FFTW execute");
    Row("8 x 1,200,001 windowed + transformed", eightMs, 0, "<= 300 ms");
    Row("allan deviation, 1,200,001", allanMs, 0, "<= 50 ms");
    Row("sine fit, 1,200,001", fitMs, 0, "<= 200 ms");
    std::printf("  (sine fit: %d Gauss-Newton steps)\n", iterations);
    Row("analysis of a live view, 8 x 2,000", liveMs, 0, "added to a live tick (<= 0.5 ms)");
    return 0;
}
