#pragma once
// What several benchmarks share: the median of timed runs, the table rows they print, a
// full sample store of recognisable signals, the main window and its live view, the eight
// charts of the main window's size in a window of their own, and what floors are made of:
// a processor's caches emptied, a plain min/max pass.

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class TChart;
class TFormQuillon;

// The median time in milliseconds of `runs` runs of `work`, each after `before` (untimed).
double MedianMs(int runs, const std::function<void()>& before, const std::function<void()>& work);
// The median of times already taken (any order).
double MedianOf(std::vector<double> times);

// The benchmarks draw offscreen unless the environment names a platform.
void UseOffscreenUnlessSet();

// A table of figures: the heading, then a row a figure with its floor (0: none), the ratio
// of the two and the goal. The name column is `nameWidth` characters wide.
void PrintTableHeading(const char* title, int nameWidth = 36);
void PrintRow(const char* name, double ms, double floorMs, const char* goal, int nameWidth = 36);

// Drives whatever the processor's caches hold out of them, as the re-plot after a long run
// finds the store (last read by the poll thread seconds or hours before): writes and reads
// a buffer several times the size of the last-level cache.
void EvictCaches();
// The size of the buffer EvictCaches keeps resident once used (64 to 256 MB): what a peak
// of memory measured after it holds beyond the program's own.
size_t EvictionBytes();

// One min/max pass over rows [first, end) of every channel of the store, by the charts' own
// pass over samples; the result depends on every row read.
int64_t MinMaxPass(int32_t first, int32_t end);

// Fills all 8 x 1,200,001 store rows and publishes them: a slow triangle wave of a
// channel-dependent period plus a little noise, channel c around (c - 4) x `channelOffset`.
void FillStoreWithWaves(int32_t channelOffset = 0);

// Eight charts of 770 x 77 stacked in `window`, left axes held (not automatic), shown and
// exposed; all null when the window could not be shown.
std::array<TChart*, 8> ShowEightCharts(QWidget& window);

// Makes `form` the program's main window (FormQuillon) and shows it; false, said on the
// standard error, when it was not shown.
bool ShowMainWindow(TFormQuillon& form);

// A run's live view on the main window's charts: `width` points a chart, each tick `newRows`
// more rows of the store, back to its start before the store is full. Made on the first
// `width` rows, with the charts' bottom axes automatic.
class LiveView {
public:
    LiveView(TFormQuillon& form, int32_t width, int32_t newRows = 9);

    // The store rows now, the last one on view excluded.
    int32_t Rows() const { return kol_; }
    // Rows more, as the poll thread publishes them (untimed), then the tick's handler.
    void Advance();
    void Tick();
    // `runs` ticks after the events waiting, each timed: its handler alone, and with the
    // eight charts' repaint after it when `withRepaint` is given. Sorted.
    std::vector<double> TimeTicks(int runs, std::vector<double>* withRepaint = nullptr);

private:
    TFormQuillon& form_;
    int32_t width_;
    int32_t newRows_;
    int32_t kol_;
};
