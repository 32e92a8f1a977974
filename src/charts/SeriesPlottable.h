#pragma once
// The drawing side of a chart's series: paints its points into the plot area.

#include "ChartSeries.h"
#include "TraceRaster.h"

#include <QLineF>
#include <QPolygonF>
#include <QRect>
#include <QVector>
#include <qcustomplot.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Draws a series from its public face. Where more points fall into the view than about two
// to a pixel column, each column of the series' column envelope is drawn as one vertical
// stroke over the column's values (reaching back to where the previous column ended, so the trace
// stays joined): the cost of a repaint then follows one pass over the points in view and the width
// of the chart, not the number of line segments, and a one-sample spike still shows.
class SeriesPlottable : public QCPAbstractPlottable {
public:
    SeriesPlottable(QCPAxis* keyAxis, QCPAxis* valueAxis, const TLineSeries* series)
        : QCPAbstractPlottable(keyAxis, valueAxis), series_(series) {
        setSelectable(QCP::stNone);
        setAntialiased(false);
        setPen(QPen(QColor(255, 0, 0), 0)); // one pixel wide, pure red
        setBrush(Qt::NoBrush);
    }

    double selectTest(const QPointF&, bool, QVariant*) const override { return -1.0; }

    // What every drawing covers with opaque pixels of its own, in the current layout: the
    // plot area's picture (or its fill, when drawn through the painter).
    QRect CoveredRect() const { return pictureRect(plotArea()); }

    const TLineSeries* series() const { return series_; }
    // Draws another series from now on (the store rows shown in place of the chart's own).
    void SetSeries(const TLineSeries* series) {
        series_ = series;
        builtVersion_ = ~uint64_t(0);
    }
    // True when the cursor changed.
    bool SetCursor(std::optional<double> x) {
        if (x == cursor_)
            return false;
        cursor_ = x;
        return true;
    }

    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain) const override {
        foundRange = series_->Count() > 0;
        if (!foundRange)
            return QCPRange();
        return QCPRange(series_->GetxValue(0), series_->GetxValue(series_->Count() - 1));
    }

    QCPRange getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const override {
        foundRange = series_->Count() > 0;
        return foundRange ? QCPRange(series_->MinYValue(), series_->MaxYValue()) : QCPRange();
    }

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override {
        painter->setPen(pen());
        painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
    }

private:
    // The axis rect. The layer paints a plottable within its clip rect moved up by one
    // pixel: the grid and the trace keep to the axis rect moved so (the trace rect). The
    // picture also takes in the axis lines along its bottom and left edges and the ticks on
    // them, which the axes would otherwise draw pixel by pixel at every repaint.
    QRect plotArea() const { return QCPAbstractPlottable::clipRect(); }
    static QRect traceRect(const QRect& area) { return area.translated(0, -1); }
    static QRect pictureRect(const QRect& area) { return area.adjusted(0, -1, 1, 0); }
    // The axis lines of the bottom and left axes with their ticks and sub-ticks (pointing
    // into the plot area), each a horizontal or vertical run of pixels, as the axes place
    // them.
    std::vector<QLine> axisMarks(const QRect& area) const;
    QRect clipRect() const override { return plotArea().adjusted(0, 0, 1, 1); }

    // The grid: a line across the area at each tick (vertical ones at the key axis' ticks,
    // horizontal ones at the value axis'), the line through 0 in its own colour.
    struct GridLine {
        QLine line;
        bool zero = false;
    };
    std::vector<GridLine> gridLines(const QRect& area) const;

    void build(const QRect& area);
    void rasterise(const QRect& area, int scale);
    // A horizontal or vertical line of whole widget pixels into the picture.
    void drawAxisParallel(const QLine& line);
    void emitColumn(const SeriesColumn& c);
    void addSegment(double x1, double y1, double x2, double y2);
    // Marks the points of the polyline that stand at least SampleMarkSpacingPx apart from
    // their neighbours, within the area's columns.
    void markSamples(const QRect& area);
    // A mark's pixels: three by three about the pixel of the point.
    static QRect markRect(const QPointF& p) {
        return QRect(int(FloorClamped(p.x(), 1e9)) - 1, int(FloorClamped(p.y(), 1e9)) - 1, 3, 3);
    }
    // The cursor line's column, when it falls within the area.
    std::optional<int> cursorColumn(const QRect& area) const;
    double py(double value) const { return yOffset_ + value * yScale_; }

    const TLineSeries* series_;
    // The last build: a polyline through the points, or one stroke per pixel column.
    QPolygonF polyline_;
    std::vector<QLineF> strokes_;
    std::vector<QPointF> marks_;
    // The points of a polyline build, read from the series.
    std::vector<double> pointXs_, pointYs_;
    std::optional<double> cursor_;
    // What it was built from: the series' version, the axis ranges and the area.
    uint64_t builtVersion_ = ~uint64_t(0);
    QCPRange builtKeys_, builtValues_;
    QRect builtArea_;
    // The ticks of both axes, which the picture's grid and tick marks follow.
    struct Ticks {
        std::array<QVector<double>, 2> ticks, subTicks; // key axis, value axis
        bool operator==(const Ticks&) const = default;
    };
    Ticks currentTicks() const;
    // The last build set as pixels, and whether it still matches the build and the ticks.
    Ticks rasterTicks_;
    TraceRaster raster_;
    bool rasterValid_ = false;
    int rasterScale_ = 1;

    // State of a build.
    double yOffset_ = 0.0, yScale_ = 0.0;
    double left_ = 0.0, right_ = 0.0, top_ = 0.0, bottom_ = 0.0;
    bool havePrevious_ = false;
    int64_t previousCol_ = 0;
    double previousX_ = 0.0, previousY_ = 0.0;
};
