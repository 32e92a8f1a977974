/*
 * Gives an axis range from one of two sources: while automatic, fittedRange computes it from the
 * series on each call; otherwise the held fields are returned. The setters check a new bound
 * against the opposite one from that same source before touching anything.
 */
#include "ChartAxis.h"

#include "ChartLayer.h"

#include <QString>

#include <string>

namespace {

std::string formatNumber(double value) {
    // Fifteen digits keep large sample values whole: the default six would print 8388608 as
    // 8.38861e+06.
    return QString::number(value, 'g', 15).toStdString();
}

} // namespace

bool TChartAxis::vertical() const {
    return this == &chart_->leftAxis_;
}

void TChartAxis::fittedRange(double& lo, double& hi) const {
    const TLineSeries& series = *chart_->series_;
    lo = hi = 0.0;
    if (series.Count() > 0) {
        if (vertical()) {
            lo = series.MinYValue();
            hi = series.MaxYValue();
        } else {
            // The end points give the X range only while points are in ascending X.
            lo = series.GetxValue(0);
            hi = series.GetxValue(series.Count() - 1);
        }
    }
    // A single value, equal values or no data: show a unit either side, not an empty span.
    if (!(hi > lo)) {
        // A constant 7 becomes 6..8, and an empty series gives -1..1.
        lo -= 1.0;
        hi += 1.0;
    }
}

double TChartAxis::Minimum() const {
    if (!automatic_)
        return minimum_;
    double lo = 0.0, hi = 0.0;
    fittedRange(lo, hi);
    return lo;
}

double TChartAxis::Maximum() const {
    if (!automatic_)
        return maximum_;
    double lo = 0.0, hi = 0.0;
    fittedRange(lo, hi);
    return hi;
}

void TChartAxis::holdFittedRange() {
    if (automatic_)
        fittedRange(minimum_, maximum_);
}

void TChartAxis::SetAutomatic(bool on) {
    if (on == automatic_)
        return;
    // Must run before the flag flips: switching off, it stores the fitted range that Minimum() and
    // Maximum() then return.
    holdFittedRange();
    automatic_ = on;
    chart_->ScheduleRepaint();
}

void TChartAxis::SetMinimum(double value) {
    const double maximum = Maximum();
    // Equal bounds pass. To move a held 0..5 up to 10..20, set the maximum first, because a
    // minimum of 10 against 5 throws.
    if (value > maximum)
        throw ChartAxisError(std::string(vertical() ? "Left" : "Bottom") + " axis of chart " +
                             std::to_string(chart_->Channel() + 1) + ": minimum " +
                             formatNumber(value) + " cannot be greater than maximum " +
                             formatNumber(maximum));
    if (!automatic_ && value == minimum_)
        return; // nothing to show anew: a live view with no new rows costs no repaint
    holdFittedRange();
    minimum_ = value;
    chart_->ScheduleRepaint();
}

void TChartAxis::SetMaximum(double value) {
    const double minimum = Minimum();
    // The mirror case: moving a held range down past its old minimum needs the minimum set first.
    if (value < minimum)
        throw ChartAxisError(std::string(vertical() ? "Left" : "Bottom") + " axis of chart " +
                             std::to_string(chart_->Channel() + 1) + ": maximum " +
                             formatNumber(value) + " cannot be less than minimum " +
                             formatNumber(minimum));
    if (!automatic_ && value == maximum_)
        return;
    holdFittedRange();
    maximum_ = value;
    chart_->ScheduleRepaint();
}
