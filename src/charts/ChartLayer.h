#pragma once
// The chart layer: the eight channel charts with exactly the series and axis operations
// the program relies on. QCustomPlot lays each chart out and draws its title and tick
// labels; the plot area (background, grid, trace, axis lines and ticks) is one picture
// the series sets pixel by pixel (see TraceRaster), which keeps a repaint of all eight
// charts well under a millisecond.
//
// This is the drawing side. The points are the series' (ChartSeries.h), which never copies
// the store: the chart draws store rows straight from it, with a per-pixel-column
// minimum/maximum when many points fall into one column.

#include "AccessibleTexts.h"
#include "ChartAxis.h"
#include "ChartSeries.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCustomPlot;
class QCPAxis;
class QCPTextElement;
class SeriesPlottable;
class TChart;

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

    // What a screen reader is told the chart shows: the readout the keys moved while the
    // chart has the focus, otherwise the span of its points ("Отсчёты с 0 по 199, …").
    // Made when asked for, so a repaint tells the reader nothing.
    QString SpokenDescription() const;
    // The readout the keys moved, the chart's description while it has the focus; empty:
    // none.
    void SetKeyReadout(const QString& text);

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
    // true when that changed (its ticks are then made again before the chart is drawn).
    bool fitTickSpacing();
    // Brings the span the description tells up to what the series holds (after each
    // repaint).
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
    QString keyReadout_;
};
