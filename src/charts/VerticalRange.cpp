/*
 * Widens a series' Y extremes by the live-view margin and moves the axis there, one end at a time.
 */
#include "VerticalRange.h"

#include "ChartLayer.h"
#include "LiveView.h"
#include "VerticalRangeRule.h"

void SetAxisRange(TChartAxis& axis, const AxisSpan& range) {
    // From 0 .. 10 to 20 .. 30 the maximum moves first.
    if (axis.Minimum() > range.lo) {
        axis.SetMinimum(range.lo);
        axis.SetMaximum(range.hi);
    } else {
        axis.SetMaximum(range.hi);
        axis.SetMinimum(range.lo);
    }
}

void FitVerticalRange(TLineSeries& series, TChartAxis& axis) {
    const VerticalRange range =
        ComputeVerticalRange(series.MinYValue(), series.MaxYValue(), LiveView::VerticalMargin());
    SetAxisRange(axis, {range.lo, range.hi});
}
