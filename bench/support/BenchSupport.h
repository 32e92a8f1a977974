#pragma once
// What several benchmarks share: the median of timed runs, a full sample store of
// recognisable signals, the eight charts of the main window's size in a window of their
// own, and what floors are made of: a processor's caches emptied, a plain min/max pass.

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class TChart;

// The median time in milliseconds of `runs` runs of `work`, each after `before` (untimed).
double MedianMs(int runs, const std::function<void()>& before, const std::function<void()>& work);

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
