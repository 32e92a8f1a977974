// The statistics of the charts' points under the program's heaviest loads.
//
//   full store      the figures of 8 x 1,200,001 store rows, read through the series' runs
//                   (as after Stop with the statistics window open); floor: one plain pass
//                   over the rows for sum, sum of squares, minimum and maximum
//   window, full    the window's whole refresh after Stop: figures, texts, histogram
//   live tick       one live-view tick on 8 charts x 2,000 points (9 new rows, scroll,
//                   trim, fit): its handler with the window hidden, then shown; the
//                   difference is what the window adds to a tick. Also with the charts'
//                   repaint, and the window's refresh alone (floor: the plain pass over the
//                   points it covers)
//   window repaint  the window's own repaint after a tick (histogram and table), which the
//                   event loop runs after the tick
//   cpu             the share of a core the live view takes, ticking every 170 ms, with the
//                   window shown; floor: the same with the window hidden
//
// Each figure is the median of several runs; the floor is measured in the same run.

#include "AcquisitionRuntime.h"
#include "BenchGoals.h"
#include "BenchSupport.h"
#include "ChannelStatistics.h"
#include "StatisticsWindow.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <qcustomplot.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace {

// The floor: one plain pass over rows [from, to) of every channel, built for the processor
// at hand as the program's own passes are.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("default", "sse4.1", "avx2")))
#endif
int64_t
plainPass(int32_t from, int32_t to) {
    int64_t result = 0;
    for (int c = 0; c < KanalCount; ++c) {
        const int32_t* row = DataGraph[c];
        int64_t sum = 0;
        uint64_t squares = 0;
        int32_t lo = row[from];
        int32_t hi = row[from];
        for (int32_t r = from; r < to; ++r) {
            const int64_t v = row[r];
            sum += v;
            squares += uint64_t(v * v);
            lo = row[r] < lo ? row[r] : lo;
            hi = row[r] > hi ? row[r] : hi;
        }
        result += sum + int64_t(squares) + hi - lo;
    }
    return result;
}

std::array<ChannelFigures, 8> figuresOf(const TFormQuillon& form) {
    std::array<ChannelFigures, 8> figures{};
    const auto [from, to] = form.ChartViewRange();
    for (int k = 1; k <= 8; ++k) {
        ChannelAccumulator accumulator;
        form.Series(k).ForEachRun(
            from, to, [&](const int32_t* samples, int n) { accumulator.AddSamples(samples, n); },
            [&](const double* values, int n) { accumulator.AddValues(values, n); });
        figures[size_t(k - 1)] = accumulator.Figures();
    }
    return figures;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    UseOffscreenUnlessSet();
    QApplication app(argc, argv);
    AcquisitionRuntime runtime; // before the window, ended after it
    BenchGoals goals(BenchQuick(argc, argv));
    const int runs = goals.Quick() ? 5 : 15;
    const int tickRuns = goals.Quick() ? 31 : 101;
    const int shareSeconds = goals.Quick() ? 2 : 8;

    FillStoreWithWaves(100000);
    ZazorOnGraphic = 10;
    PorazryadniySdvig = 4;

    TFormQuillon form;
    if (!ShowMainWindow(form))
        return 1;
    auto settle = [] { QCoreApplication::processEvents(); };
    volatile int64_t sink = 0;

    // The full store on the charts, as after Stop.
    KolDataGraph.store(DataGraphCapacity, std::memory_order_release);
    form.TimerFullGraphicsTimer();
    settle();
    const double fullFloor = MedianMs(
        runs, [] {}, [&] { sink = sink + plainPass(0, DataGraphCapacity); });
    const double fullFigures = MedianMs(
        runs, [] {}, [&] { sink = sink + figuresOf(form)[0].count; });

    form.NStatistics->trigger();
    auto* window = form.findChild<StatisticsWindow*>();
    if (window == nullptr || !QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "the statistics window was not shown\n");
        return 1;
    }
    settle();
    const double fullWindow = MedianMs(runs, settle, [&] { window->Refresh(); });

    // A run's live view of 2,000 points per chart.
    const int32_t width = 2000;
    LiveView live(form, width);
    std::vector<double> shownTick;
    std::vector<double> hiddenTick;
    const std::vector<double> shownHandler = live.TimeTicks(tickRuns, &shownTick);
    const double liveFloor = MedianMs(
        tickRuns, [] {}, [&] { sink = sink + plainPass(live.Rows() - width, live.Rows()); });
    const double refreshAlone = MedianMs(tickRuns, settle, [&] { window->Refresh(); });
    // The window's own repaint after a tick, which the event loop runs after the handler:
    // the histogram redrawn, the table's changed cells (here all of them) painted.
    const double repaint = MedianMs(
        tickRuns, [&] { window->Refresh(); },
        [&] {
            window->HistogramPlot->replot(QCustomPlot::rpImmediateRefresh);
            window->StatisticsTable->viewport()->repaint();
        });
    // The share of a core the live view takes with its ticks every 170 ms and all the event
    // loop does after them (the charts' and the window's repaints), shown then hidden.
    auto liveShare = [&] {
        QTimer timer;
        timer.setInterval(170);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            live.Advance();
            live.Tick();
        });
        timer.start();
        QTest::qWait(1000);
        const double cpu0 = cpuSeconds();
        QElapsedTimer elapsed;
        elapsed.start();
        QTest::qWait(shareSeconds * 1000);
        return (cpuSeconds() - cpu0) / (double(elapsed.elapsed()) / 1000.0) * 100.0;
    };
    const double shareShown = liveShare();
    window->hide();
    const double shareHidden = liveShare();
    const std::vector<double> hiddenHandler = live.TimeTicks(tickRuns, &hiddenTick);
    const double added = MedianOf(shownHandler) - MedianOf(hiddenHandler);

    PrintTableHeading("statistics");
    PrintRow("full store (8 x 1,200,001)", fullFigures, fullFloor, "<= 10 ms and <= 2 x floor");
    PrintRow("window refresh, full store", fullWindow, fullFloor, "- (figures, texts, histogram)");
    PrintRow("live tick handler, window hidden", MedianOf(hiddenHandler), 0, "-");
    PrintRow("live tick handler, window shown", MedianOf(shownHandler), MedianOf(hiddenHandler),
             "<= hidden + 0.2 ms");
    PrintRow("added to a live tick (8 x 2,000)", added, 0, "<= 0.2 ms");
    PrintRow("  the window's refresh alone", refreshAlone, liveFloor, "-");
    PrintRow("live tick + charts repaint, hidden", MedianOf(hiddenTick), 0, "-");
    PrintRow("live tick + charts repaint, shown", MedianOf(shownTick), 0, "-");
    PrintRow("window repaint after a tick", repaint, 0, "- (in the event loop, 1 per 170 ms)");
    std::printf("%-36s %10.2f %10.2f %8.2f   %s\n", "cpu %core, live view, window shown",
                shareShown, shareHidden, shareShown / std::max(shareHidden, 1e-9),
                "floor: window hidden");
    FormQuillon = nullptr;
    goals.AtMost("full store / floor", fullFigures / fullFloor, 2.0);
    goals.AtMostOnThisMachine("full store, ms", fullFigures, 10.0);
    goals.AtMostOnThisMachine("added to a live tick, ms", added, 0.2);
    const QString ms = QStringLiteral("ms");
    goals.Row(QStringLiteral("Statistics of the full store, 8 × 1,200,001 samples"),
              BenchFigure(fullFigures, ms),
              BenchFigure(fullFloor, ms) + QStringLiteral(" (one pass over the store)"),
              QStringLiteral("≤ 10 ms, ≤ 2 × floor"),
              fullFigures <= 10.0 && fullFigures <= 2.0 * fullFloor);
    goals.Row(QStringLiteral("Added to a live tick by the statistics window, shown"),
              BenchFigure(added, ms), {}, QStringLiteral("≤ 0.2 ms"), added <= 0.2);
    return goals.Finish();
}
