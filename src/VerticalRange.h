#pragma once
// Fits a chart's vertical axis to the data of its series plus the operator's margin
// (ZazorOnGraphic). Leaves the axis's Automatic flag alone.

class TLineSeries;
class TChartAxis;

// Sets the axis to the series' smallest .. largest Y widened by the margin. The two ends are
// set in the order that never asks the axis for an inverted range on the way, so a move
// to a range wholly above or below the current one is never refused.
void FitVerticalRange(TLineSeries& series, TChartAxis& axis);
