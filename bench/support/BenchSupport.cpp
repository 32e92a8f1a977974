/*
 * Times work, prints the figures, and prepares the sample store and the windows that timed work
 * runs on. The store is the global DataGraph with its published row count, KolDataGraph.
 * FillStoreWithWaves fills it to capacity; a LiveView then sets the count back to its width and
 * raises it tick by tick over rows already there, so the store has to be filled before the view is
 * made.
 */
#include "BenchSupport.h"

#include "ChartLayer.h"
#include "SeriesRuns.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

double MedianMs(int runs, const std::function<void()>& before, const std::function<void()>& work) {
    // With no runs the list stays empty and MedianOf answers 0.0.
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        before();
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return MedianOf(std::move(times));
}

double MedianOf(std::vector<double> times) {
    if (times.empty())
        return 0.0;
    // An even count gives the upper of the two middle values, not their mean: 1, 2, 3, 4 has its
    // middle at index 2 and yields 3. nth_element puts that value in place without a full sort,
    // and works on this function's own copy.
    const auto middle = times.begin() + std::ptrdiff_t(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    return *middle;
}

// Has to run before the Qt application object is made, because Qt picks its platform plugin then.
void UseOffscreenUnlessSet() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void PrintTableHeading(const char* title, int nameWidth) {
    std::printf("%-*s %10s %10s %8s   %s\n", nameWidth, title, "median ms", "floor ms", "ratio",
                "goal");
}

void PrintRow(const char* name, double ms, double floorMs, const char* goal, int nameWidth) {
    // Without a positive floor there is no ratio to divide out; dashes fill both columns and keep
    // the goal aligned.
    if (floorMs > 0)
        std::printf("%-*s %10.3f %10.3f %8.2f   %s\n", nameWidth, name, ms, floorMs, ms / floorMs,
                    goal);
    else
        std::printf("%-*s %10.3f %10s %8s   %s\n", nameWidth, name, ms, "-", "-", goal);
}

namespace {

size_t lastLevelCacheBytes() {
    long bytes = -1;
#ifdef _SC_LEVEL3_CACHE_SIZE
    // sysconf answers 0 or -1 for a size it does not know, hence the step down to level 2 and then
    // to 32 MB.
    bytes = sysconf(_SC_LEVEL3_CACHE_SIZE);
    if (bytes <= 0)
        bytes = sysconf(_SC_LEVEL2_CACHE_SIZE);
#endif
    return bytes > 0 ? size_t(bytes) : size_t(32) << 20;
}

} // namespace

size_t EvictionBytes() {
    // A 32 MB cache gives 128 MB; an 8 MB one would give 32 and is raised to 64; a 96 MB one would
    // give 384 and is cut to 256.
    return std::clamp(4 * lastLevelCacheBytes(), size_t(64) << 20, size_t(256) << 20);
}

void EvictCaches() {
    // Filled once and only read afterwards: writing it again would leave the caches full of
    // dirty lines, whose write-back the next timed step would pay for.
    static const std::vector<uint8_t> buffer(EvictionBytes(), uint8_t(1));
    // The sum is never used, so volatile is what keeps the compiler from dropping the reads. One
    // read in 64 bytes is enough to load a whole line where lines are 64 bytes long.
    volatile uint64_t sum = 0;
    for (size_t i = 0; i < buffer.size(); i += 64)
        sum = sum + buffer[i];
}

int64_t MinMaxPass(int32_t first, int32_t end) {
    // The charts' own pass over a run of samples: the fastest way to read them that this
    // build has (a copy of it here came out three times slower, unvectorised).
    int64_t sum = 0;
    for (int c = 0; c < KanalCount; ++c) {
        // Row first is read before the pass, so the range must hold at least one row.
        int32_t lo = DataGraph[c][first];
        int32_t hi = lo;
        SampleExtremes(DataGraph[c] + first, end - first, lo, hi);
        sum += int64_t(hi) - lo;
    }
    return sum;
}

void FillStoreWithWaves(int32_t channelOffset) {
    // A fixed seed gives the same samples in every run, so figures can be compared between runs.
    uint32_t noise = 12345;
    for (int c = 0; c < KanalCount; ++c) {
        const int32_t period = 5000 + 1500 * c;
        for (int32_t r = 0; r < DataGraphCapacity; ++r) {
            noise = noise * 1664525u + 1013904223u;
            const int32_t phase = r % period;
            // For channel 0 the period is 5000: tri climbs from 0 to 2500 and falls back, less
            // 1250 it is centred on zero, and times 40 it swings between -50000 and 50000. The
            // noise adds -128 to 127.
            const int32_t tri = phase < period / 2 ? phase : period - phase;
            DataGraph[c][r] = channelOffset * (c - 4) + (tri - period / 4) * (c + 1) * 40 +
                              int32_t(noise >> 24) - 128;
        }
    }
    // Released after the rows are written, so a reader that acquires this count also sees the
    // samples under it.
    KolDataGraph.store(DataGraphCapacity, std::memory_order_release);
}

std::array<TChart*, 8> ShowEightCharts(QWidget& window) {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    std::array<TChart*, 8> charts{};
    for (int k = 0; k < KanalCount; ++k) {
        charts[size_t(k)] = new TChart(k, &window);
        charts[size_t(k)]->setFixedHeight(77);
        // The layout makes the window each chart's parent, so the pointers returned are good only
        // while the window lives.
        layout->addWidget(charts[size_t(k)]);
        charts[size_t(k)]->LeftAxis().SetAutomatic(false);
    }
    window.resize(770, 77 * KanalCount);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return {};
    return charts;
}

bool ShowMainWindow(TFormQuillon& form) {
    // The global keeps pointing at form after the return, even on failure, so form must outlive
    // whatever reads it.
    FormQuillon = &form;
    form.show();
    if (QTest::qWaitForWindowExposed(&form))
        return true;
    std::fprintf(stderr, "the window was not shown\n");
    return false;
}

LiveView::LiveView(TFormQuillon& form, int32_t width, int32_t newRows)
    : form_(form), width_(width), newRows_(newRows), kol_(width) {
    KolTochGraphOneMoment.store(width);
    for (int k = 1; k <= 8; ++k) {
        form.Series(k).Clear();
        form.Chart(k)->BottomAxis().SetAutomatic(true);
    }
    PosViewGraph.store(0);
    Tick();
}

void LiveView::Advance() {
    kol_ += newRows_;
    // With width 770 and 9 new rows, 1,199,993 rows step to 1,200,002, past the capacity of
    // 1,200,001, and the view restarts at 779. The series are cleared with it, so points from the
    // store's end do not stay beside those from its start.
    if (kol_ >= DataGraphCapacity) {
        kol_ = width_ + newRows_;
        PosViewGraph.store(0);
        for (int k = 1; k <= 8; ++k)
            form_.Series(k).Clear();
    }
}

void LiveView::Tick() {
    KolDataGraph.store(kol_, std::memory_order_release);
    form_.TimerViewDataGraphicTimer();
}

std::vector<double> LiveView::TimeTicks(int runs, std::vector<double>* withRepaint) {
    std::vector<double> handler;
    if (withRepaint != nullptr)
        withRepaint->clear();
    for (int i = 0; i < runs; ++i) {
        // Events left by the previous tick are handled before the timer starts, so they are not
        // charged to this one.
        QCoreApplication::processEvents();
        Advance();
        QElapsedTimer timer;
        timer.start();
        Tick();
        handler.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (withRepaint != nullptr) {
            for (int k = 1; k <= 8; ++k)
                form_.Chart(k)->RepaintNow();
            // The timer has run on since before the handler, so this figure includes the handler's
            // time.
            withRepaint->push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    // The two lists are sorted separately, so equal indexes no longer mean the same tick.
    std::sort(handler.begin(), handler.end());
    if (withRepaint != nullptr)
        std::sort(withRepaint->begin(), withRepaint->end());
    return handler;
}
