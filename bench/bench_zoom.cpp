// Looking into a full run: eight charts of 770 x 77 in one window, the sample store full
// (8 x 1,200,001 rows) and shown whole, as after Stop.
//
//   zoom in        one wheel step in (the whole run -> 4/5 of it), repaint of all eight
//   zoom out       one wheel step out (4/5 -> the whole run), repaint of all eight
//   pan            one pan step of a twentieth of a view of 4/5 of the run, repaint of all eight
//   readout move   the pointer one pixel on (about 1,700 rows to a column): the readout's
//                  lookup and text, the cursor line repainted on all eight charts
//
// The floor of each step is one min/max pass over the rows it shows on the eight channels,
// measured in the same run. Steps and floors alike start with the processor's caches
// emptied: a step reads a million rows a channel, far more than any cache keeps between
// an operator's wheel steps, so a warm repeat would time a path the program does not take. Each
// figure is the median of several runs. Beside them: the most any one step allocated (operator
// new), and the peak memory of the process.

#include "BenchGoals.h"
#include "BenchSupport.h"
#include "ChartLayer.h"
#include "ChartNavigator.h"
#include "Uperemen.h"
#include "VerticalRange.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <sys/resource.h>
#include <vector>

namespace {

// Bytes asked of operator new since the last reset.
std::atomic<size_t> allocated{0};

} // namespace

void* operator new(size_t size) {
    allocated.fetch_add(size, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

struct Figure {
    double medianMs = 0.0;
    size_t mostBytes = 0; // allocated by the costliest step, in bytes
};

Figure measure(int runs, const std::function<void(int)>& step, bool cold = true) {
    std::vector<double> times;
    Figure figure;
    for (int i = 0; i < runs; ++i) {
        QCoreApplication::processEvents();
        if (cold)
            EvictCaches();
        allocated.store(0);
        QElapsedTimer timer;
        timer.start();
        step(i);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        figure.mostBytes = std::max(figure.mostBytes, allocated.load());
    }
    std::sort(times.begin(), times.end());
    figure.medianMs = times[times.size() / 2];
    return figure;
}

void row(const char* name, const Figure& f, double floorMs, const char* goal) {
    char ratio[16] = "-";
    char floorText[16] = "-";
    if (floorMs > 0) {
        std::snprintf(ratio, sizeof ratio, "%.2f", f.medianMs / floorMs);
        std::snprintf(floorText, sizeof floorText, "%.3f", floorMs);
    }
    std::printf("%-30s %10.3f %10s %8s %12zu   %s\n", name, f.medianMs, floorText, ratio,
                f.mostBytes, goal);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchGoals goals(BenchQuick(argc, argv));
    const int runs = goals.Quick() ? 7 : 21;

    FillStoreWithWaves();
    ZazorOnGraphic = 10;

    QWidget window;
    const std::array<TChart*, KanalCount> charts = ShowEightCharts(window);
    if (charts[0] == nullptr) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    ChartNavigator navigator(charts, &window, [] { return false; });
    for (TChart* chart : charts) {
        chart->Series().AddStoreRows(0, DataGraphCapacity);
        FitVerticalRange(chart->Series(), chart->LeftAxis());
    }
    auto repaintAll = [&] {
        for (TChart* chart : charts)
            chart->RepaintNow();
    };
    repaintAll();

    const double last = DataGraphCapacity - 1;
    const double middle = last * 0.5;
    volatile int64_t sink = 0;
    auto floorOf = [&](double lo, double hi) {
        const auto first = int32_t(std::max(0.0, std::floor(lo)));
        const auto end = int32_t(std::min(double(DataGraphCapacity), std::floor(hi) + 1));
        return measure(runs, [&](int) { sink = sink + MinMaxPass(first, end); }).medianMs;
    };

    // Zoom steps from the whole run and back, each from where the last left the view.
    bool in = true;
    Figure zoomIn;
    Figure zoomOut;
    {
        std::vector<double> inTimes;
        std::vector<double> outTimes;
        for (int i = 0; i < 2 * runs; ++i) {
            const Figure step = measure(1, [&](int) {
                navigator.ZoomAt(middle, in ? 0.8 : 1.25);
                repaintAll();
            });
            (in ? inTimes : outTimes).push_back(step.medianMs);
            Figure& f = in ? zoomIn : zoomOut;
            f.mostBytes = std::max(f.mostBytes, step.mostBytes);
            in = !in;
        }
        std::sort(inTimes.begin(), inTimes.end());
        std::sort(outTimes.begin(), outTimes.end());
        zoomIn.medianMs = inTimes[inTimes.size() / 2];
        zoomOut.medianMs = outTimes[outTimes.size() / 2];
    }
    const double floorWhole = floorOf(0, last);
    navigator.ZoomAt(middle, 0.8);
    repaintAll();
    const AxisSpan fourFifths = navigator.SampleView();
    const double floorFourFifths = floorOf(fourFifths.lo, fourFifths.hi);

    // Pan steps to and fro in the view of 4/5 of the run.
    const double panStep = (fourFifths.hi - fourFifths.lo) / 20;
    const Figure pan = measure(runs, [&](int i) {
        navigator.PanBy(i % 2 == 0 ? panStep : -panStep);
        repaintAll();
    });

    // The pointer along the middle chart, one pixel a move, the whole run on view.
    navigator.ShowWholeChart();
    repaintAll();
    TChart* pointed = charts[3];
    const QRect area = pointed->PlotArea();
    // The pointer's moves follow one another: the rows it reads are warm, as they are.
    const Figure readout = measure(
        runs * 5,
        [&](int i) {
            navigator.PointAt(pointed, QPoint(area.left() + 100 + i, area.center().y()));
            repaintAll();
        },
        false);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Less the buffer that empties the caches between steps, which stays resident.
    const double peakMb = double(usage.ru_maxrss) / 1024.0 - double(EvictionBytes()) / (1 << 20);

    std::printf("%-30s %10s %10s %8s %12s   %s\n", "benchmark", "median ms", "floor ms", "ratio",
                "most bytes", "goal");
    row("zoom in (whole run -> 4/5)", zoomIn, floorFourFifths, "<= 8 ms and <= 3 x floor");
    row("zoom out (4/5 -> whole run)", zoomOut, floorWhole, "<= 8 ms and <= 3 x floor");
    row("pan (4/5 of the run on view)", pan, floorFourFifths, "<= 8 ms and <= 3 x floor");
    row("readout move (whole run)", readout, 0.0, "<= 2 ms");
    std::printf("%-30s %10.1f MB   %s\n", "peak memory", peakMb, "<= 120 MB");
    std::printf("(most bytes: allocated by the costliest step; the store is %zu bytes)\n",
                sizeof(int32_t) * size_t(DataGraphCapacity) * KanalCount);
    goals.AtMost("zoom in / floor", zoomIn.medianMs / floorFourFifths, 3.0);
    goals.AtMost("zoom out / floor", zoomOut.medianMs / floorWhole, 3.0);
    goals.AtMost("pan / floor", pan.medianMs / floorFourFifths, 3.0);
    goals.AtMostOnThisMachine("zoom in, ms", zoomIn.medianMs, 8.0);
    goals.AtMostOnThisMachine("zoom out, ms", zoomOut.medianMs, 8.0);
    goals.AtMostOnThisMachine("pan, ms", pan.medianMs, 8.0);
    goals.AtMostOnThisMachine("readout move, ms", readout.medianMs, 2.0);
    goals.AtMost("peak memory, MB", peakMb, 120.0);
    const QString ms = QStringLiteral("ms");
    const QString stepGoal = QStringLiteral("≤ 8 ms, ≤ 3 × floor");
    auto stepRow = [&](const QString& what, const Figure& f, double floorMs) {
        goals.Row(what + QStringLiteral(", full store shown, repaint of the 8 charts included"),
                  BenchFigure(f.medianMs, ms),
                  BenchFigure(floorMs, ms) + QStringLiteral(" (the charts' own min/max pass over "
                                                            "the rows in view, caches emptied)"),
                  stepGoal, f.medianMs <= 8.0 && f.medianMs <= 3.0 * floorMs);
    };
    stepRow(QStringLiteral("One zoom step in (whole run to 4/5)"), zoomIn, floorFourFifths);
    stepRow(QStringLiteral("One zoom step out (4/5 to the whole run)"), zoomOut, floorWhole);
    stepRow(QStringLiteral("One pan step (4/5 of the run in view)"), pan, floorFourFifths);
    goals.Row(QStringLiteral("One readout move, full store shown"),
              BenchFigure(readout.medianMs, ms), {}, QStringLiteral("≤ 2 ms"),
              readout.medianMs <= 2.0);
    goals.Row(QStringLiteral("Peak resident memory while zooming, full store shown"),
              BenchFigure(peakMb, QStringLiteral("MB")), {}, QStringLiteral("≤ 120 MB"),
              peakMb <= 120.0);
    return goals.Finish();
}
