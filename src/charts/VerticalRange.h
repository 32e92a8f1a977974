#pragma once
// Fits a chart's vertical axis to the data of its series plus the operator's margin
// (LiveView::VerticalMargin). Leaves the axis's Automatic flag alone.

#include "ChartZoom.h"

class TLineSeries;
class TChartAxis;

// Sets lo .. hi (lo <= hi) on the axis in the order that never asks it for an inverted
// range on the way, so a move to a range wholly above or below the current one is never
// refused.
void SetAxisRange(TChartAxis& axis, const AxisSpan& range);

// Sets the axis to the series' smallest .. largest Y widened by the margin (SetAxisRange).
void FitVerticalRange(TLineSeries& series, TChartAxis& axis);
