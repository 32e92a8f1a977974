#pragma once
// The points of the eight charts as they are at one moment, for a file job that reads them
// on other threads while the live view goes on changing the charts.

#include "DataFile.h"

#include <array>
#include <memory>

class TLineSeries;

// X from the first series, each channel's Y from its own. Made on the thread that owns the
// series. Normally the points are read through snapshots of the series, which hold their
// store rows where they are (nothing is copied); when `storeMayBeRewritten` (a run is
// starting or ending) the points are copied into columns of their own first. Throws
// std::bad_alloc when memory for that copy runs out.
std::unique_ptr<DataPointSource>
PointsAsTheyAreNow(const std::array<const TLineSeries*, DataChannelCount>& series,
                   bool storeMayBeRewritten);
