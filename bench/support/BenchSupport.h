#pragma once
// What several benchmarks share: the median of timed runs, a full sample store of
// recognisable signals, and the eight charts of the main window's size in a window of
// their own.

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class TChart;

// The median time in milliseconds of `runs` runs of `work`, each after `before` (untimed).
double MedianMs(int runs, const std::function<void()>& before, const std::function<void()>& work);

// Fills all 8 x 1,200,001 store rows and publishes them: a slow triangle wave of a
// channel-dependent period plus a little noise, channel c around (c - 4) x `channelOffset`.
void FillStoreWithWaves(int32_t channelOffset = 0);

// Eight charts of 770 x 77 stacked in `window`, left axes held (not automatic), shown and
// exposed; all null when the window could not be shown.
std::array<TChart*, 8> ShowEightCharts(QWidget& window);
