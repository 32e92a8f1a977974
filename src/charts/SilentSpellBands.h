#pragma once
// Shaded bands over a chart where the board fell silent: from the last row before a silent
// spell to the first after it, over the chart's whole height, at least a few pixels wide so
// that a spell between two neighbouring samples shows in the full history too.

#include "RowTimeline.h"

#include <vector>

class QCustomPlot;

// At most this many bands on a chart; spells closer together than the run's length over this
// share one band.
inline constexpr int MaxSilentSpellBands = 200;

// The bands as sample ranges [first, last], merged as the limit above has it.
struct SpellBand {
    double first = 0.0;
    double last = 0.0;
    friend bool operator==(const SpellBand&, const SpellBand&) = default;
};
std::vector<SpellBand> SpellBands(const std::vector<SilentSpell>& spells, int32_t rows);

// Shows `bands` on `plot`, in place of the bands it showed before (none: the bands go).
void ShowSpellBands(QCustomPlot* plot, const std::vector<SpellBand>& bands);
// How many bands `plot` shows.
int SpellBandCount(const QCustomPlot* plot);
