#pragma once
// The chart layer: the eight channel charts with exactly the series and axis operations
// the program relies on. QCustomPlot lays each chart out and draws its title and tick
// labels; the plot area (background, grid, trace, axis lines and ticks) is one picture
// the series sets pixel by pixel (see TraceRaster), which keeps a repaint of all eight
// charts well under a millisecond.
//
// A series never copies the sample store: points that come from the store are kept as a
// range of store rows of one channel (X = row index, Y = the stored sample) and drawn
// straight from the store, with a per-pixel-column minimum/maximum when many points fall
// into one column. Only points added with AddXY (for example from a file) are held as
// doubles of the series' own.

#include "AccessibleTexts.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct PointColumns;
class QCustomPlot;
class QCPAxis;
class QCPTextElement;
class SeriesPlottable;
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

class TLineSeries {
public:
    int Count() const;
    double GetxValue(int index) const;
    double GetyValue(int index) const;
    // Smallest and largest Y of the points held; both 0 for an empty series.
    double MinYValue() const;
    double MaxYValue() const;

    // Visits the Y values of points [from, to) in index order, one run at a time without
    // copying: `samples` gets runs read straight from the store, `values` runs of the
    // series' own numbers. Indices are clamped to the points held.
    void ForEachRun(int from, int to, const std::function<void(const int32_t*, int)>& samples,
                    const std::function<void(const double*, int)>& values) const;
    // Number of points with X <= x (inclusive) or X < x; all of them for a NaN x.
    int CountBelow(double x, bool inclusive) const;

    // Adds a point after the last point whose X is not greater than x, so X stays
    // ascending and equal X keep the order of adding.
    void AddXY(double x, double y);
    // Makes room for `count` points about to be added with AddXY after the last point (a
    // loaded file, in ascending X), so that they are stored without regrowing. Changes no
    // point.
    void ReserveAppend(int count);
    // Adds the points of a loaded file (sorted by X; this series' channel is the column
    // it shows) as AddXY would, one after the other. After the last point they cost
    // nothing: the series keeps the columns, which the eight series share.
    void AddPoints(std::shared_ptr<const PointColumns> points);
    // True when every point held is a store row (none from a file or AddXY).
    bool HoldsOnlyStoreRows() const;
    // Copies X (when xs is not null) and Y (when ys is not null) of points [from, to).
    void CopyPoints(int from, int to, double* xs, double* ys) const;
    // Appends the store row `row` of this series' channel: X = row, Y = DataGraph[channel][row].
    // Rows must come in ascending order; consecutive rows are kept as one range, not copied.
    void AddStoreRow(int32_t row);
    // Appends store rows [firstRow, endRow) at once (the full-history re-plot).
    void AddStoreRows(int32_t firstRow, int32_t endRow);
    // Removes the point at index (the program removes index 0, the oldest).
    void Delete(int index);
    void Clear();

private:
    friend class TChart;
    friend class SeriesPlottable;
    TLineSeries(TChart* chart, int channel);
    struct Impl;
    std::unique_ptr<Impl> d;
};

// One channel chart: a title "Канал k", no legend, white back, a red line without point
// markers, a left (value) and a bottom (X) axis. All eight charts share a fixed left
// margin so their plot areas line up. A screen reader finds it as a chart named by its
// title, described by the samples and values it shows.
class TChart : public QWidget {
    Q_OBJECT
public:
    // channel: 0..7; the title reads "Канал <channel + 1>".
    explicit TChart(int channel, QWidget* parent = nullptr);
    ~TChart() override;

    TChartAxis& LeftAxis() { return leftAxis_; }
    TChartAxis& BottomAxis() { return bottomAxis_; }
    TLineSeries& Series() { return *series_; }
    int Channel() const { return channel_; }

    void SetTitleVisible(bool visible);
    bool TitleVisible() const;
    QString TitleText() const;

    // Asks for one repaint after the current batch of changes (coalesced).
    void ScheduleRepaint();
    // Repaints now (benchmarks and tests).
    void RepaintNow();

    QCustomPlot* plot() const { return plot_; }

    // Looking into the points (zoom, pan, the cursor readout).
    //
    // While store rows are shown, the chart draws rows [0, end) of its channel's store in
    // place of its series: a view held during a run looks at the whole run so far, while the
    // series goes on holding the live window (what Save and the statistics read).
    void ShowStoreRows(int32_t end);
    void ShowSeries();
    // What the chart draws: its series, or the store rows shown in its place.
    const TLineSeries& ShownSeries() const;
    // A vertical cursor line across the plot area at sample-axis value x; none when empty.
    void SetCursorX(std::optional<double> x);
    // The axes as drawn: a widget pixel as an axis value and back, and the plot area (empty
    // until the chart has been laid out).
    double PixelToX(double px);
    double XToPixel(double x);
    double PixelToY(double py);
    QRect PlotArea() const;

signals:
    void DblClick();
    // A repaint of the chart has finished.
    void Repainted();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class TChartAxis;
    friend class TLineSeries;
    void applyAxes();
    // Tells the value axis' ticker how far apart its labels must be in the current layout;
    // true when that changed (the chart is then drawn again).
    bool fitTickSpacing();
    // Brings the accessible description up to what the series holds (after each repaint).
    void describe();
    // Store rows shown in place of the series: none at or above the published count.
    void keepStoreRowsPublished();

    int channel_;
    QCustomPlot* plot_ = nullptr;
    QCPTextElement* title_ = nullptr;
    SeriesPlottable* plottable_ = nullptr;
    TChartAxis leftAxis_{this};
    TChartAxis bottomAxis_{this};
    std::unique_ptr<TLineSeries> series_;
    std::unique_ptr<TLineSeries> storeView_; // store rows shown in place of the series
    bool repaintPending_ = false;
    ChartSpan described_{-1}; // what the description tells; nothing yet
};
