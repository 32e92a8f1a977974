// The chart layer under the program's heaviest loads: eight charts of 770 x 77 in one
// window, the sample store full (8 x 1,200,001 rows).
//
//   full re-plot   Clear + AddStoreRows(0, all) + FitVerticalRange + one repaint, 8 charts
//   resize repaint one repaint of the 8 full charts after the window changed size, with
//                  store rows and again with 8 x 1,200,001 points loaded from a file
//   live tick      8 charts x 2,000 points: append 9 rows, scroll, delete 9, fit, repaint
//
// Each figure is the median of several runs; the floor is measured in the same run. The
// re-plot is timed as the first one after Stop meets the store: with the processor's caches
// emptied before each run (the live view read only the last rows), the series cleared and
// filled anew as the window's re-plot does. Its floor is one min/max pass over the rows that
// re-plot reads (every row of the eight channels), caches emptied alike.

#include "BenchGoals.h"
#include "BenchSupport.h"
#include "ChartLayer.h"
#include "Uperemen.h"
#include "VerticalRange.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

void row(const char* name, double ms, double floorMs, const char* goal) {
    if (floorMs > 0)
        std::printf("%-30s %10.3f %10.3f %8.2f   %s\n", name, ms, floorMs, ms / floorMs, goal);
    else
        std::printf("%-30s %10.3f %10s %8s   %s\n", name, ms, "-", "-", goal);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchGoals goals(BenchQuick(argc, argv));
    const int runs = goals.Quick() ? 3 : 7;
    const int tickRuns = goals.Quick() ? 21 : 51;

    FillStoreWithWaves();
    ZazorOnGraphic = 10;

    QWidget window;
    const std::array<TChart*, KanalCount> charts = ShowEightCharts(window);
    if (charts[0] == nullptr) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    auto repaintAll = [&] {
        for (TChart* chart : charts)
            chart->RepaintNow();
    };
    auto settle = [] { QCoreApplication::processEvents(); };
    // Which charts have repainted, so that a figure that ends "when the charts have
    // repainted" really waits for all eight.
    std::array<bool, KanalCount> repainted{};
    for (int k = 0; k < KanalCount; ++k)
        QObject::connect(charts[k], &TChart::Repainted, [&repainted, k] { repainted[k] = true; });
    auto allRepainted = [&] {
        return std::all_of(repainted.begin(), repainted.end(), [](bool r) { return r; });
    };
    bool resizesRepainted = true;
    auto resizeAndRepaint = [&](int newWidth) {
        repainted.fill(false);
        window.resize(newWidth, 77 * KanalCount);
        QElapsedTimer limit;
        limit.start();
        while (!allRepainted() && limit.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (!allRepainted()) {
            std::fprintf(stderr, "the charts did not repaint after a resize\n");
            resizesRepainted = false;
        }
    };

    volatile int64_t sink = 0;
    const double floorScan =
        MedianMs(runs, EvictCaches, [&] { sink = sink + MinMaxPass(0, DataGraphCapacity); });

    // (a) Full-history re-plot, as after Stop.
    auto settleCold = [&] {
        settle();
        EvictCaches();
    };
    const double fullReplot = MedianMs(runs, settleCold, [&] {
        for (TChart* chart : charts) {
            chart->BottomAxis().SetAutomatic(true);
            chart->Series().Clear();
        }
        for (TChart* chart : charts)
            chart->Series().AddStoreRows(0, DataGraphCapacity);
        for (TChart* chart : charts)
            FitVerticalRange(chart->Series(), chart->LeftAxis());
        repaintAll();
    });

    // (b) One repaint of the full charts after the window changed size. A chart repaints
    // as it takes its new size, so the figure runs from the resize to the painted window.
    int width = 770;
    const double resizeRepaint = MedianMs(runs, settle, [&] {
        width = width == 770 ? 760 : 770;
        resizeAndRepaint(width);
        if (charts[0]->width() != width) {
            std::fprintf(stderr, "the chart did not take the new width\n");
            resizesRepainted = false;
        }
    });

    // (b2) The same after Load of a file with as many points: the series hold points of
    // their own (doubles), not store rows.
    for (TChart* chart : charts) {
        TLineSeries& series = chart->Series();
        series.Clear();
        series.ReserveAppend(DataGraphCapacity);
        const int32_t* row = DataGraph[chart->Channel()];
        for (int32_t r = 0; r < DataGraphCapacity; ++r)
            series.AddXY(double(r), double(row[r]));
        chart->BottomAxis().SetAutomatic(true);
        FitVerticalRange(series, chart->LeftAxis());
    }
    settle();
    const double loadedRepaint = MedianMs(runs, settle, [&] {
        width = width == 770 ? 760 : 770;
        resizeAndRepaint(width);
    });

    // (c) One live-view tick on charts of 2,000 points.
    const int32_t window2000 = 2000;
    int32_t pos = 0;
    for (TChart* chart : charts) {
        chart->Series().Clear();
        chart->Series().AddStoreRows(0, window2000);
        chart->BottomAxis().SetAutomatic(false);
    }
    pos = window2000;
    auto tick = [&](bool repaint) {
        const int32_t next = pos + 9;
        for (; pos < next; ++pos)
            for (TChart* chart : charts)
                chart->Series().AddStoreRow(pos);
        for (TChart* chart : charts) {
            chart->BottomAxis().SetMaximum(pos - 1);
            chart->BottomAxis().SetMinimum(pos - window2000);
        }
        FitVerticalRange(charts[0]->Series(), charts[0]->LeftAxis());
        while (charts[0]->Series().Count() > window2000)
            for (TChart* chart : charts)
                chart->Series().Delete(0);
        for (int k = 1; k < KanalCount; ++k)
            FitVerticalRange(charts[k]->Series(), charts[k]->LeftAxis());
        if (repaint)
            repaintAll();
    };
    const double liveTick = MedianMs(tickRuns, settle, [&] { tick(true); });
    const double liveData = MedianMs(tickRuns, settle, [&] { tick(false); });
    const double liveFloor = MedianMs(
        tickRuns, [] {},
        [&] {
            int64_t s = 0;
            for (int c = 0; c < KanalCount; ++c) {
                const int32_t* p = DataGraph[c] + pos - window2000;
                s += *std::max_element(p, p + window2000) - *std::min_element(p, p + window2000);
            }
            sink = sink + s;
        });

    std::printf("%-30s %10s %10s %8s   %s\n", "benchmark", "median ms", "floor ms", "ratio",
                "goal");
    row("full re-plot (8 x 1,200,001)", fullReplot, floorScan, "<= 50 ms and <= 5 x floor");
    row("repaint after resize", resizeRepaint, floorScan, "<= 30 ms");
    row("repaint after resize, loaded", loadedRepaint, floorScan, "<= 30 ms");
    row("live tick (8 x 2,000)", liveTick, liveFloor, "<= 1 ms");
    row("  of which series and axes", liveData, liveFloor, "-");
    goals.AtMost("full re-plot / floor", fullReplot / floorScan, 5.0);
    goals.AtMostOnThisMachine("full re-plot, ms", fullReplot, 50.0);
    goals.AtMostOnThisMachine("repaint after resize, ms", resizeRepaint, 30.0);
    goals.AtMostOnThisMachine("repaint after resize, loaded, ms", loadedRepaint, 30.0);
    goals.Holds("every chart repainted after each resize", resizesRepainted);
    const QString ms = QStringLiteral("ms");
    // On a screen of a higher pixel ratio (QT_SCALE_FACTOR) the charts set several times the
    // pixels: the table takes the live tick from such a run as a row of its own, unjudged.
    const qreal ratio = charts[0]->devicePixelRatioF();
    if (ratio > 1.0) {
        goals.Row(QStringLiteral("The same live-view tick on a screen of pixel ratio %1 "
                                 "(`QT_SCALE_FACTOR=%1`)")
                      .arg(ratio),
                  BenchFigure(liveTick, ms), {},
                  QStringLiteral("(%1 times the pixels)").arg(ratio * ratio), true);
        return goals.Finish();
    }
    goals.AtMostOnThisMachine("live tick, ms", liveTick, 1.0);
    goals.Row(QStringLiteral("Full-history re-plot, 8 × 1,200,001 rows, repaint included, caches "
                             "emptied first"),
              BenchFigure(fullReplot, ms),
              BenchFigure(floorScan, ms) +
                  QStringLiteral(" (the charts' own min/max pass over the store, caches emptied)"),
              QStringLiteral("≤ 50 ms, ≤ 5 × floor"),
              fullReplot <= 50.0 && fullReplot <= 5.0 * floorScan);
    goals.Row(QStringLiteral("One repaint of the 8 full charts after a resize (until each has "
                             "repainted)"),
              BenchFigure(resizeRepaint, ms), {}, QStringLiteral("≤ 30 ms"), resizeRepaint <= 30.0);
    goals.Row(QStringLiteral("The same after Load of a file of 1,200,001 points"),
              BenchFigure(loadedRepaint, ms), {}, QStringLiteral("≤ 30 ms"), loadedRepaint <= 30.0);
    goals.Row(QStringLiteral("One live-view tick, 8 charts × 2,000 points, 9 new rows, repaint "
                             "included"),
              BenchFigure(liveTick, ms), {}, QStringLiteral("≤ 1 ms"), liveTick <= 1.0);
    return goals.Finish();
}
