#pragma once
// An axis of a channel chart: automatic (fitted to the series at every repaint) or holding
// a minimum and a maximum, refusing a minimum above its maximum or a maximum below its
// minimum.

#include <stdexcept>

class TChart;

// Raised when an axis is asked for an inverted range. Its text is shown to the operator.
class ChartAxisError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TChartAxis {
public:
    // When automatic, the chart fits the axis to its series' data at every repaint;
    // otherwise the axis shows Minimum() ... Maximum().
    bool Automatic() const { return automatic_; }
    // Switching automatic off keeps the range the axis shows at that moment.
    void SetAutomatic(bool on);
    // While automatic these give the range fitted to the series' current data.
    double Minimum() const;
    double Maximum() const;
    // Refused with ChartAxisError when value > Maximum(); nothing changes then.
    void SetMinimum(double value);
    // Refused with ChartAxisError when value < Minimum(); nothing changes then.
    void SetMaximum(double value);

private:
    friend class TChart;
    explicit TChartAxis(TChart* chart) : chart_(chart) {}
    bool vertical() const;
    // The range fitted to the data: first .. last X, or smallest .. largest Y.
    void fittedRange(double& lo, double& hi) const;
    // While automatic, holds the fitted range in minimum_/maximum_ before they are changed.
    void holdFittedRange();
    TChart* chart_;
    bool automatic_ = true;
    double minimum_ = 0.0;
    double maximum_ = 0.0;
};
