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
//                     view of 2,000 points, and its parts: what a live tick takes (spectrum
//                     and figures) and what the window's own thread takes once a second
//                     (fit and Allan deviation)
//   live tick         the main window's live-view tick on 8 charts x 2,000 points (9 new
//                     rows, scroll, trim, fit) with the spectrum window shown, then hidden;
//                     the difference is what the window adds to a tick
//
// Each figure is the median of several runs; the floor is measured in the same run. Ratios
// to floors are judged in every run, times of this machine in the full run only.

#include "AcquisitionRuntime.h"
#include "BenchGoals.h"
#include "BenchSupport.h"
#include "ChannelAnalysis.h"
#include "ConverterTestWindow.h"
#include "FftPlans.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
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

} // namespace

int main(int argc, char** argv) {
    UseOffscreenUnlessSet();
    QApplication app(argc, argv);
    AcquisitionRuntime runtime; // before the window, ended after it
    BenchGoals goals(BenchQuick(argc, argv));
    const int Runs = goals.Quick() ? 3 : 7;
    const int tickRuns = goals.Quick() ? 31 : 101;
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
    const double liveSpectrumMs = MedianMs(Runs * 3, nothing, [&] {
        for (const auto& view : live) {
            AnalyseChannel(view, options, {.fit = false, .allan = false});
        }
    });

    // The live view in the main window, the spectrum window shown and following it.
    FillStoreWithWaves(100000);
    ZazorOnGraphic = 10;
    TFormQuillon form;
    if (!ShowMainWindow(form)) {
        return 1;
    }
    form.TimerGraphic->setInterval(20);
    const int32_t width = 2000;
    LiveView liveView(form, width);
    form.NSpectrum->trigger();
    auto* window = form.findChild<SpectrumWindow*>();
    if (window == nullptr || !QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "the spectrum window was not shown\n");
        return 1;
    }
    window->LiveView = [] { return true; }; // the ticks below are a run's
    const double shown = MedianOf(liveView.TimeTicks(tickRuns));
    goals.Holds("the spectrum window followed the live view of 2,000 points",
                window->Analyses()[0].spectrum.segment == width);
    window->hide();
    const double hidden = MedianOf(liveView.TimeTicks(tickRuns));
    FormQuillon = nullptr;
    const double added = shown - hidden;

    PrintTableHeading("spectrum");
    PrintRow("spectrum, 1,048,576 samples", spectrumMs, executeMs, "<= 2 x FFTW execute");
    PrintRow("8 x 1,200,001 windowed + transformed", eightMs, 0, "<= 300 ms");
    PrintRow("allan deviation, 1,200,001", allanMs, 0, "<= 50 ms");
    PrintRow("sine fit, 1,200,001", fitMs, 0, "<= 200 ms");
    std::printf("  (sine fit: %d Gauss-Newton steps)\n", iterations);
    PrintRow("analysis of a live view, 8 x 2,000", liveMs, 0, "- (all parts)");
    PrintRow("  spectrum and figures (each tick)", liveSpectrumMs, 0, "-");
    PrintRow("  fit and allan (own thread, 1/s)", liveMs - liveSpectrumMs, 0, "-");
    PrintRow("live tick, spectrum window hidden", hidden, 0, "-");
    PrintRow("live tick, spectrum window shown", shown, hidden, "-");
    PrintRow("added to a live tick (8 x 2,000)", added, 0, "<= 0.5 ms");
    goals.AtMost("spectrum 2^20 / FFTW execute", spectrumMs / executeMs, 2.0);
    goals.AtMostOnThisMachine("8 x full store windowed + transformed, ms", eightMs, 300.0);
    goals.AtMostOnThisMachine("allan deviation of 1,200,001, ms", allanMs, 50.0);
    goals.AtMostOnThisMachine("sine fit of 1,200,001, ms", fitMs, 200.0);
    goals.AtMostOnThisMachine("spectrum window added to a live tick, ms", added, 0.5);
    const QString ms = QStringLiteral("ms");
    goals.Row(QStringLiteral("Spectrum of 1,048,576 samples of one channel"),
              BenchFigure(spectrumMs, ms),
              BenchFigure(executeMs, ms) + QStringLiteral(" (FFTW's own execute)"),
              QStringLiteral("≤ 2 × floor"), spectrumMs <= 2.0 * executeMs);
    goals.Row(QStringLiteral("Spectra of 8 × 1,200,001 samples, windowed and transformed"),
              BenchFigure(eightMs, ms), {}, QStringLiteral("≤ 300 ms"), eightMs <= 300.0);
    goals.Row(QStringLiteral("Allan deviation of 1,200,001 samples, every octave τ"),
              BenchFigure(allanMs, ms), {}, QStringLiteral("≤ 50 ms"), allanMs <= 50.0);
    goals.Row(QStringLiteral("Four-parameter sine fit of 1,200,001 samples"),
              BenchFigure(fitMs, ms), {}, QStringLiteral("≤ 200 ms"), fitMs <= 200.0);
    goals.Row(QStringLiteral("Added to a live tick by the spectrum window, shown"),
              BenchFigure(added, ms), {}, QStringLiteral("≤ 0.5 ms"), added <= 0.5);
    return goals.Finish();
}
