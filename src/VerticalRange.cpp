/*
 * Moves an axis to the range computed from its series.
 */
#include "VerticalRange.h"

#include "ChartLayer.h"
#include "Uperemen.h"
#include "VerticalRangeRule.h"

void FitVerticalRange(TLineSeries& series, TChartAxis& axis) {
    const VerticalRange range =
        ComputeVerticalRange(series.MinYValue(), series.MaxYValue(), ZazorOnGraphic.load());
    // From 0..10 to 20..30 the maximum moves first; back again, the minimum does.
    if (axis.Minimum() > range.lo) {
        axis.SetMinimum(range.lo);
        axis.SetMaximum(range.hi);
    } else {
        axis.SetMaximum(range.hi);
        axis.SetMinimum(range.lo);
    }
}
