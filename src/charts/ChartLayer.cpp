#include "ChartLayer.h"

#include "SeriesRuns.h"

#include "DataFile.h"
#include "MemoryHint.h"
#include "TraceRaster.h"
#include "Uperemen.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QStaticText>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace {

// Room for the value axis' tick labels ("-8388608" and the like). The same for every chart,
// so the eight plot areas start at the same x and the traces line up in time.
constexpr int LeftMarginPx = 72;
constexpr double FontPointSize = 8.0;
// The plot area: white, a light solid grid, the line through 0 a little darker. The series
// draws the grid with its trace (one opaque picture of the plot area).
const QColor PlotBackground(255, 255, 255);
const QColor GridColor(220, 220, 220);
const QColor ZeroLineColor(180, 180, 180);
const QColor AxisLineColor(0, 0, 0);
// The cursor line of the readout: dark blue, apart from the red trace and the grey grid.
const QColor CursorColor(0, 0, 170);
// Samples get a mark of their own once they stand this far apart on screen.
constexpr double SampleMarkSpacingPx = 6.0;

// The pixel a tick at this coordinate is drawn on (grid line and tick mark alike).
int nearestPixel(double coordinate) {
    return int(FloorClamped(coordinate + 0.5, 1e9));
}

std::string formatNumber(double value) {
    return QString::number(value, 'g', 15).toStdString();
}

} // namespace

// The ticker of a chart axis.
//
// Tick labels of whole numbers (all the charts show: sample numbers and 24-bit readings)
// are written as integers, which reads the same as the general number format and costs far
// less at every repaint; anything else is left to the general format.
//
// It keeps its ticks far enough apart for their labels not to run into each other (a
// chart is only a few label heights tall), taking the next round step up where needed.
//
// It also keeps the sub-tick positions it made last (within the range, as the axis has
// them), so that the plot area picture can draw the ticks itself.
class ChartTicker final : public QCPAxisTicker {
public:
    const QVector<double>& SubTicks() const { return subTicks_; }

    // Ticks are to be at least `spacing` pixels apart on an axis `length` pixels long (0:
    // no limit). Returns whether that changed.
    bool SetSpacing(double spacing, double length) {
        if (spacing == spacing_ && length == length_)
            return false;
        spacing_ = spacing;
        length_ = length;
        return true;
    }

    // The data run beyond the range the axis can show, below it or above it: the end
    // where they do is marked by a labelled tick of its own.
    bool SetClipped(bool low, bool high) {
        if (low == clipLow_ && high == clipHigh_)
            return false;
        clipLow_ = low;
        clipHigh_ = high;
        return true;
    }

    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                  QVector<double>& ticks, QVector<double>* subTicks,
                  QVector<QString>* tickLabels) override {
        QCPAxisTicker::generate(range, locale, formatChar, precision, ticks, subTicks, tickLabels);
        subTicks_ = subTicks ? *subTicks : QVector<double>();
        auto mark = [&](double at, const char* sign, bool front) {
            const QString label = QString::fromUtf8(sign) + QString::number(at, 'g', 3);
            if (front) {
                ticks.prepend(at);
                if (tickLabels)
                    tickLabels->prepend(label);
            } else {
                ticks.append(at);
                if (tickLabels)
                    tickLabels->append(label);
            }
        };
        if (clipLow_)
            mark(range.lower, "≤ ", true);
        if (clipHigh_)
            mark(range.upper, "≥ ", false);
    }

protected:
    double getTickStep(const QCPRange& range) override {
        double step = QCPAxisTicker::getTickStep(range);
        if (!(spacing_ > 0.0) || !(length_ > 0.0) || !(step > 0.0) || !std::isfinite(step))
            return step;
        const double smallest = spacing_ * range.size() / length_;
        for (int guard = 0; step < smallest && guard < 64; ++guard)
            step = nextRoundStep(step);
        return step;
    }

    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override {
        if (formatChar == QLatin1Char('g') && precision >= 9 && std::abs(tick) < 1e9 &&
            tick == std::trunc(tick))
            return locale.toString(qlonglong(tick));
        return QCPAxisTicker::getTickLabel(tick, locale, formatChar, precision);
    }

private:
    bool clipLow_ = false;
    bool clipHigh_ = false;
    // The next of 1, 2, 2.5, 5 (times a power of ten) above `step`.
    static double nextRoundStep(double step) {
        const double magnitude = std::pow(10.0, std::floor(std::log10(step)));
        const double mantissa = step / magnitude;
        for (const double round : {2.0, 2.5, 5.0, 10.0})
            if (round > mantissa * (1.0 + 1e-9))
                return round * magnitude;
        return 20.0 * magnitude;
    }

    QVector<double> subTicks_;
    double spacing_ = 0.0;
    double length_ = 0.0;
};

// Draws a series straight from its runs of points. Where more points fall into the view
// than about two to a pixel column, each column is drawn as one vertical stroke over the
// column's values (reaching back to where the previous column ended, so the trace stays
// joined): the cost of a repaint then follows one pass over the points in view and the
// width of the chart, not the number of line segments, and a one-sample spike still shows.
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
    // The points of one pixel column: how many, their first and last value and extremes.
    struct Column {
        int64_t col = 0;
        int64_t points = 0;
        double px = 0.0; // exact X of the column's first point
        double first = 0.0, last = 0.0, min = 0.0, max = 0.0;
    };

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
    void emitColumn(const Column& c);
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
    std::optional<double> cursor_;
    // What it was built from: the series' version, the axis ranges and the area.
    uint64_t builtVersion_ = ~uint64_t(0);
    QCPRange builtKeys_, builtValues_;
    QRect builtArea_;
    // The last build set as pixels, and whether it still matches the build.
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

void SeriesPlottable::addSegment(double x1, double y1, double x2, double y2) {
    // Only the part over the area matters; cut the rest off along the segment so far-away
    // neighbours keep the slope right and the coordinates stay within the rasteriser's reach.
    if (x2 < left_ || x1 > right_)
        return;
    if (x1 < left_ && x2 > x1) {
        y1 += (y2 - y1) * (left_ - x1) / (x2 - x1);
        x1 = left_;
    }
    if (x2 > right_ && x2 > x1) {
        y2 = y1 + (y2 - y1) * (right_ - x1) / (x2 - x1);
        x2 = right_;
    }
    const double far = 10000.0;
    strokes_.emplace_back(x1, std::clamp(y1, top_ - far, bottom_ + far), x2,
                          std::clamp(y2, top_ - far, bottom_ + far));
}

void SeriesPlottable::emitColumn(const Column& c) {
    if (c.points == 0)
        return;
    const double x = c.points == 1 ? c.px : double(c.col);
    double a = py(c.min);
    double b = py(c.max);
    if (a > b)
        std::swap(a, b);
    if (havePrevious_) {
        if (c.col == previousCol_ + 1) {
            a = std::min(a, previousY_);
            b = std::max(b, previousY_);
        } else {
            addSegment(previousX_, previousY_, x, py(c.first));
        }
    }
    if (x >= left_ && x <= right_)
        strokes_.emplace_back(x, std::clamp(a, top_ - 1.0, bottom_ + 1.0), x,
                              std::clamp(b, top_ - 1.0, bottom_ + 1.0));
    havePrevious_ = true;
    previousCol_ = c.col;
    previousX_ = x;
    previousY_ = py(c.last);
}

void SeriesPlottable::markSamples(const QRect& area) {
    const qsizetype n = polyline_.size();
    for (qsizetype i = 0; i < n; ++i) {
        const double x = polyline_[i].x();
        if (x < area.left() || x >= area.right() + 1)
            continue;
        const bool apartLeft = i == 0 || x - polyline_[i - 1].x() >= SampleMarkSpacingPx;
        const bool apartRight = i + 1 == n || polyline_[i + 1].x() - x >= SampleMarkSpacingPx;
        if (apartLeft && apartRight)
            marks_.push_back(polyline_[i]);
    }
}

std::optional<int> SeriesPlottable::cursorColumn(const QRect& area) const {
    if (!cursor_ || !keyAxis())
        return std::nullopt;
    const double pixel = keyAxis()->coordToPixel(*cursor_);
    if (!std::isfinite(pixel))
        return std::nullopt;
    const int at = int(FloorClamped(pixel, 1e9));
    if (at < area.left() || at > area.right())
        return std::nullopt;
    return at;
}

void SeriesPlottable::build(const QRect& area) {
    polyline_.clear();
    strokes_.clear();
    marks_.clear();
    havePrevious_ = false;
    const TLineSeries::Impl& d = *series_->d;
    QCPAxis* keys = keyAxis();
    QCPAxis* values = valueAxis();
    if (d.count == 0 || !keys || !values)
        return;
    // Both axes are linear: pixel = offset + coordinate * scale.
    const double xOffset = keys->coordToPixel(0.0);
    const double xScale = keys->coordToPixel(1.0) - xOffset;
    yOffset_ = values->coordToPixel(0.0);
    yScale_ = values->coordToPixel(1.0) - yOffset_;
    if (!(xScale > 0.0) || !std::isfinite(xScale) || !std::isfinite(yScale_))
        return;
    left_ = area.left() - 2.0;
    right_ = area.right() + 2.0;
    top_ = area.top();
    bottom_ = area.bottom();

    // The points in view, and one more on either side so the line runs to the edges.
    const QCPRange range = keys->range();
    const int from = std::max(0, d.countBelow(range.lower, false) - 1);
    const int to = std::min(d.count, d.countBelow(range.upper, true) + 1);
    if (from >= to)
        return;
    const bool perColumn = double(to - from) > 2.0 * double(std::max(1, area.width()));
    const auto [k0, local0] = d.locate(from);
    int remaining = to - from;

    if (!perColumn) {
        polyline_.reserve(remaining);
        for (size_t k = k0; k < d.segs.size() && remaining > 0; ++k) {
            const Segment& s = d.segs[k];
            const int begin = k == k0 ? local0 : 0;
            const int end = std::min(s.count(), begin + remaining);
            remaining -= end - begin;
            for (int i = begin; i < end; ++i) {
                const double y = s.y(d.samples(), d.channel, i);
                if (!std::isnan(y))
                    polyline_.append(QPointF(xOffset + s.x(i) * xScale, py(y)));
            }
        }
        markSamples(area);
        // Bring the outer neighbours onto the edges along their segments (see addSegment).
        const int n = int(polyline_.size());
        if (n >= 2) {
            strokes_.clear();
            addSegment(polyline_[0].x(), polyline_[0].y(), polyline_[1].x(), polyline_[1].y());
            if (!strokes_.empty())
                polyline_[0] = strokes_.back().p1();
            strokes_.clear();
            addSegment(polyline_[n - 2].x(), polyline_[n - 2].y(), polyline_[n - 1].x(),
                       polyline_[n - 1].y());
            if (!strokes_.empty())
                polyline_[n - 1] = strokes_.back().p2();
            strokes_.clear();
        }
        for (QPointF& p : polyline_)
            p.setY(std::clamp(p.y(), top_ - 10000.0, bottom_ + 10000.0));
        return;
    }

    strokes_.reserve(size_t(area.width()) + 16);
    Column c;
    auto columnOf = [](double px) { return FloorClamped(px, 1e15); };
    for (size_t k = k0; k < d.segs.size() && remaining > 0; ++k) {
        const Segment& s = d.segs[k];
        const int begin = k == k0 ? local0 : 0;
        const int end = std::min(s.count(), begin + remaining);
        remaining -= end - begin;
        if (s.kind != Segment::Store) {
            // X ascends, so each column's points are one index range: find its end by a
            // binary search and take the extremes in one tight pass (NaN compares false
            // and so drops out by itself).
            const double* xs = s.xData();
            const double* ys = s.yData(d.channel);
            int i = begin;
            while (i < end) {
                const int64_t col = columnOf(xOffset + xs[i] * xScale);
                const double boundary = (double(col + 1) - xOffset) / xScale;
                const int stop = int(std::lower_bound(xs + i + 1, xs + end, boundary) - xs);
                int first = i;
                while (first < stop && std::isnan(ys[first]))
                    ++first;
                if (first == stop) {
                    i = stop;
                    continue;
                }
                int last = stop - 1;
                while (std::isnan(ys[last]))
                    --last;
                double mn = ys[first];
                double mx = ys[first];
                for (int j = first + 1; j <= last; ++j) {
                    const double y = ys[j];
                    mn = y < mn ? y : mn;
                    mx = y > mx ? y : mx;
                }
                if (c.points == 0 || col != c.col) {
                    emitColumn(c);
                    c = Column{col, 0, xOffset + xs[first] * xScale, ys[first], 0.0, mn, mx};
                } else {
                    c.min = std::min(c.min, mn);
                    c.max = std::max(c.max, mx);
                }
                c.points += stop - first;
                c.last = ys[last];
                i = stop;
            }
            continue;
        }
        // Store rows: each column's rows follow from the scale, and their extremes come
        // from one tight pass over the samples.
        const int32_t* samples = d.samples();
        int32_t row = s.first + begin;
        const int32_t rowEnd = s.first + end;
        if (xScale > 0.125) {
            // Few rows to a column (a live view): row by row is cheaper than working out
            // each column's end.
            for (; row < rowEnd; ++row) {
                const double px = xOffset + double(row) * xScale;
                const int64_t col = columnOf(px);
                const double v = double(samples[row]);
                if (c.points == 0 || col != c.col) {
                    emitColumn(c);
                    c = Column{col, 0, px, v, 0.0, v, v};
                } else {
                    c.min = std::min(c.min, v);
                    c.max = std::max(c.max, v);
                }
                ++c.points;
                c.last = v;
            }
            continue;
        }
        while (row < rowEnd) {
            const double px = xOffset + double(row) * xScale;
            const int64_t col = columnOf(px);
            const double next = -double(FloorClamped(-(double(col + 1) - xOffset) / xScale, 1e15));
            const int32_t stop = next >= double(rowEnd)    ? rowEnd
                                 : next <= double(row + 1) ? row + 1
                                                           : int32_t(next);
            int32_t mn = samples[row];
            int32_t mx = samples[row];
            SampleExtremes(samples + row, stop - row, mn, mx);
            if (c.points == 0 || col != c.col) {
                emitColumn(c);
                c = Column{col, 0, px, double(samples[row]), 0.0, double(mn), double(mx)};
            } else {
                c.min = std::min(c.min, double(mn));
                c.max = std::max(c.max, double(mx));
            }
            c.points += stop - row;
            c.last = double(samples[stop - 1]);
            row = stop;
        }
    }
    emitColumn(c);
}

void SeriesPlottable::draw(QCPPainter* painter) {
    const QRect area = plotArea();
    const TLineSeries::Impl& d = *series_->d;
    if (builtVersion_ != d.version || builtKeys_ != keyAxis()->range() ||
        builtValues_ != valueAxis()->range() || builtArea_ != area) {
        build(area);
        builtVersion_ = d.version;
        builtKeys_ = keyAxis()->range();
        builtValues_ = valueAxis()->range();
        builtArea_ = area;
        rasterValid_ = false;
    }
    applyDefaultAntialiasingHint(painter);
    // Painting on a raster device at a whole-number pixel ratio, untransformed (a window),
    // the plot area is set as pixels of an image of its own; anything else (an export, a
    // scaled or a fractional-ratio device) goes through the painter.
    // (The painter's transform holds the ratio's scaling, and no other.)
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 0.0;
    const int scale = int(std::lround(ratio));
    const QTransform transform = painter->combinedTransform();
    const bool pixelPicture = painter->paintEngine() &&
                              painter->paintEngine()->type() == QPaintEngine::Raster &&
                              scale >= 1 && scale <= 4 && std::abs(ratio - scale) < 1e-9 &&
                              transform.type() <= QTransform::TxScale && transform.m11() == scale &&
                              transform.m22() == scale;
    // The cursor line goes over the picture, so that moving it costs no new picture.
    const QRect trace = traceRect(area);
    auto drawCursor = [&] {
        if (const std::optional<int> at = cursorColumn(area)) {
            painter->setPen(QPen(CursorColor, 0));
            painter->drawLine(QLine(*at, trace.top(), *at, trace.bottom()));
        }
    };
    if (pixelPicture) {
        if (!rasterValid_ || rasterScale_ != scale)
            rasterise(area, scale);
        painter->drawImage(raster_.Origin(), raster_.Image());
        drawCursor();
        return;
    }
    // The layer's clip is in whole widget pixels; at a fractional ratio it can cut off the
    // outermost grid line and tick, so only the trace is clipped here.
    painter->save();
    painter->setClipping(false);
    painter->fillRect(pictureRect(area), PlotBackground);
    for (const GridLine& grid : gridLines(area)) {
        painter->setPen(QPen(grid.zero ? ZeroLineColor : GridColor, 0));
        painter->drawLine(grid.line);
    }
    painter->setClipRect(traceRect(area));
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    if (!strokes_.empty())
        painter->drawLines(strokes_.data(), int(strokes_.size()));
    else if (polyline_.size() == 1)
        painter->drawPoint(polyline_.front());
    else if (polyline_.size() > 1)
        painter->drawPolyline(polyline_.constData(), int(polyline_.size()));
    for (const QPointF& mark : marks_)
        painter->fillRect(markRect(mark), pen().color());
    drawCursor();
    painter->setClipping(false);
    painter->setPen(QPen(AxisLineColor, 0));
    const std::vector<QLine> marks = axisMarks(area);
    painter->drawLines(marks.data(), int(marks.size()));
    painter->restore();
}

std::vector<SeriesPlottable::GridLine> SeriesPlottable::gridLines(const QRect& area) const {
    std::vector<GridLine> lines;
    for (QCPAxis* axis : {keyAxis(), valueAxis()}) {
        if (!axis)
            continue;
        const bool vertical = axis->orientation() == Qt::Horizontal;
        const QCPRange range = axis->range();
        // A tick within a millionth of the range of 0 is the zero line.
        const double epsilon = range.size() * 1e-6;
        for (const double tick : axis->tickVector()) {
            if (!range.contains(tick))
                continue;
            const double pixel = axis->coordToPixel(tick);
            if (!std::isfinite(pixel))
                continue;
            const int at = nearestPixel(pixel);
            const bool zero = range.lower < 0 && range.upper > 0 && std::abs(tick) < epsilon;
            // Where the axis grid drew them: vertical lines over the area's rows but its
            // last, up to one column past the area (a tick on the right end); horizontal
            // lines over the area's columns, from the row above it.
            if (vertical && at >= area.left() && at <= area.right() + 1)
                lines.push_back({QLine(at, area.top(), at, area.bottom() - 1), zero});
            else if (!vertical && at >= area.top() - 1 && at <= area.bottom() - 1)
                lines.push_back({QLine(area.left(), at, area.right(), at), zero});
        }
    }
    return lines;
}

std::vector<QLine> SeriesPlottable::axisMarks(const QRect& area) const {
    std::vector<QLine> marks;
    QCPAxis* keys = keyAxis();
    QCPAxis* values = valueAxis();
    if (!keys || !values)
        return marks;
    // The axes meet at the bottom left corner; the bottom axis runs one pixel past the
    // area, the left one up to the row above it.
    const int x0 = area.left();
    const int y0 = area.bottom();
    marks.emplace_back(x0, y0, x0 + area.width(), y0);
    marks.emplace_back(x0, y0, x0, y0 - area.height());
    auto addTicks = [&](QCPAxis* axis, const QVector<double>& ticks, int lengthIn, int lengthOut) {
        for (const double tick : ticks) {
            const int at = nearestPixel(axis->coordToPixel(tick));
            if (axis == keys)
                marks.emplace_back(at, y0 + lengthOut, at, y0 - lengthIn);
            else
                marks.emplace_back(x0 - lengthOut, at, x0 + lengthIn, at);
        }
    };
    for (QCPAxis* axis : {keys, values}) {
        if (axis->ticks())
            addTicks(axis, axis->tickVector(), axis->tickLengthIn(), axis->tickLengthOut());
        const auto* ticker = dynamic_cast<const ChartTicker*>(axis->ticker().data());
        if (axis->subTicks() && ticker)
            addTicks(axis, ticker->SubTicks(), axis->subTickLengthIn(), axis->subTickLengthOut());
    }
    return marks;
}

void SeriesPlottable::rasterise(const QRect& area, int scale) {
    raster_.Reset(pictureRect(area), PlotBackground.rgb(), scale);
    for (const GridLine& grid : gridLines(area)) {
        raster_.SetColor((grid.zero ? ZeroLineColor : GridColor).rgb());
        drawAxisParallel(grid.line);
    }
    raster_.SetClip(traceRect(area));
    raster_.SetColor(pen().color().rgb());
    for (const QLineF& line : strokes_) {
        // Most strokes are the vertical strokes of pixel columns.
        if (line.x1() == line.x2())
            raster_.VerticalLine(line.x1(), line.y1(), line.y2());
        else
            raster_.Line(line.x1(), line.y1(), line.x2(), line.y2());
    }
    if (polyline_.size() == 1)
        raster_.Point(polyline_.front().x(), polyline_.front().y());
    for (qsizetype i = 1; i < polyline_.size(); ++i)
        raster_.Line(polyline_[i - 1].x(), polyline_[i - 1].y(), polyline_[i].x(),
                     polyline_[i].y());
    for (const QPointF& mark : marks_) {
        const QRect r = markRect(mark);
        for (int y = r.top(); y <= r.bottom(); ++y)
            raster_.PixelRow(y, r.left(), r.right());
    }
    raster_.SetClip(pictureRect(area));
    raster_.SetColor(AxisLineColor.rgb());
    for (const QLine& mark : axisMarks(area))
        drawAxisParallel(mark);
    rasterValid_ = true;
    rasterScale_ = scale;
}

void SeriesPlottable::drawAxisParallel(const QLine& line) {
    if (line.x1() == line.x2())
        raster_.PixelColumn(line.x1(), line.y1(), line.y2());
    else
        raster_.PixelRow(line.y1(), line.x1(), line.x2());
}

// ---------------------------------------------------------------------------------------
// TChartAxis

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
            lo = series.GetxValue(0);
            hi = series.GetxValue(series.Count() - 1);
        }
    }
    // A single value, equal values or no data: show a unit either side, not an empty span.
    if (!(hi > lo)) {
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
    holdFittedRange();
    automatic_ = on;
    chart_->ScheduleRepaint();
}

void TChartAxis::SetMinimum(double value) {
    const double maximum = Maximum();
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

// ---------------------------------------------------------------------------------------
// ChartTitle

// The chart title. Its text and font never change, yet the layout asks for its size and
// the title is drawn at every repaint: shaping the text anew each time made up a good part
// of a live-view tick. Sizes are measured once and the text is laid out once.
class ChartTitle final : public QCPTextElement {
public:
    ChartTitle(QCustomPlot* plot, const QString& text, const QFont& font)
        : QCPTextElement(plot, text, font) {
        staticText_.setText(text);
        staticText_.setTextFormat(Qt::PlainText);
        staticText_.setPerformanceHint(QStaticText::AggressiveCaching);
        staticText_.prepare(QTransform(), font);
    }

protected:
    QSize minimumOuterSizeHint() const override {
        if (!minimumHint_)
            minimumHint_ = QCPTextElement::minimumOuterSizeHint();
        return *minimumHint_;
    }
    QSize maximumOuterSizeHint() const override {
        if (!maximumHint_)
            maximumHint_ = QCPTextElement::maximumOuterSizeHint();
        return *maximumHint_;
    }
    void draw(QCPPainter* painter) override {
        const QSizeF size = staticText_.size();
        const QRectF area = rect();
        // The layout gives the title its height; only a chart too narrow for the text
        // needs it wrapped and clipped as the plain text element does.
        if (size.width() > area.width()) {
            QCPTextElement::draw(painter);
            return;
        }
        painter->setFont(font());
        painter->setPen(QPen(textColor()));
        painter->drawStaticText(QPointF(area.left() + (area.width() - size.width()) / 2.0,
                                        area.top() + (area.height() - size.height()) / 2.0),
                                staticText_);
    }

private:
    QStaticText staticText_;
    mutable std::optional<QSize> minimumHint_;
    mutable std::optional<QSize> maximumHint_;
};

// ---------------------------------------------------------------------------------------
// ChartPlot

// The plot widget of a chart. It paints straight onto itself at each paint event instead of
// first drawing into paint buffers of its own and copying them over: a live-view tick
// repaints all eight charts, and the buffers cost a clear and a full copy of each chart
// on every tick. Changes only mark the widget for repainting; the charts that changed in
// one pass of the event loop are painted together.
class ChartPlot final : public QCustomPlot {
public:
    explicit ChartPlot(QWidget* parent) : QCustomPlot(parent) {}

    static QBrush background() { return QBrush(PlotBackground); }

    // Called at the start of every paint, before the layout is worked out.
    std::function<void()> beforePaint;
    // Called after drawing, when the layout is known; when it returns true (the drawing
    // depended on a layout that has changed), the chart is drawn again at once.
    std::function<bool()> afterLayout;
    // Called when a paint has finished.
    std::function<void()> afterPaint;

protected:
    void paintEvent(QPaintEvent*) override {
        if (beforePaint)
            beforePaint();
        // The tick label images are made at this ratio; the window may have moved to a
        // screen of another one since the last paint.
        if (!qFuzzyCompare(bufferDevicePixelRatio(), devicePixelRatioF()))
            setBufferDevicePixelRatio(devicePixelRatioF());
        {
            QCPPainter painter(this);
            if (!painter.isActive())
                return;
            painter.fillRect(rect(), background());
            draw(&painter);
            if (afterLayout && afterLayout()) {
                painter.fillRect(rect(), background());
                draw(&painter);
            }
        }
        if (afterPaint)
            afterPaint();
    }

    void resizeEvent(QResizeEvent*) override {
        setViewport(rect());
        update();
    }
};

// ---------------------------------------------------------------------------------------
// ChartAccessible

// A chart as a screen reader sees it: one element of the chart role with the chart's name
// and description. The plot widget inside is how the chart draws, not a part of its own.
class ChartAccessible final : public QAccessibleWidget {
public:
    explicit ChartAccessible(TChart* chart) : QAccessibleWidget(chart, QAccessible::Chart) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description)
            return static_cast<const TChart*>(widget())->SpokenDescription();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

static QAccessibleInterface* chartAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TChart") && object != nullptr && object->isWidgetType())
        return new ChartAccessible(static_cast<TChart*>(object));
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// TChart

TChart::TChart(int channel, QWidget* parent)
    : QWidget(parent), channel_(channel),
      series_(new TLineSeries(channel, StoreSamples(), [this] { ScheduleRepaint(); })) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* plot = new ChartPlot(this);
    plot_ = plot;
    // The chart takes no input of its own; mouse events go to this widget (double click).
    plot_->setAttribute(Qt::WA_TransparentForMouseEvents);
    plot_->setMinimumSize(1, 1);
    layout->addWidget(plot_);

    plot_->setBackground(ChartPlot::background());
    plot_->setNotAntialiasedElements(QCP::aeAll);
    plot_->setNoAntialiasingOnDrag(true);
    plot_->setPlottingHint(QCP::phFastPolylines, true);
    plot_->legend->setVisible(false);

    QFont font = this->font();
    font.setPointSizeF(FontPointSize);
    QFont titleFont = font;
    titleFont.setBold(true);
    title_ = new ChartTitle(plot_, QStringLiteral("Канал %1").arg(channel + 1), titleFont);
    plot_->plotLayout()->insertRow(0);
    plot_->plotLayout()->addElement(0, 0, title_);
    plot_->plotLayout()->setRowSpacing(0);

    QCPAxisRect* rect = plot_->axisRect();
    rect->setAutoMargins(QCP::msTop | QCP::msRight | QCP::msBottom);
    rect->setMargins(QMargins(LeftMarginPx, 0, 0, 0));
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis}) {
        axis->setTickLabelFont(font);
        axis->setNumberFormat(QStringLiteral("g"));
        axis->setNumberPrecision(9);
        axis->setPadding(1);
        axis->setTickLabelPadding(2);
    }
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis})
        axis->setTicker(QSharedPointer<QCPAxisTicker>(new ChartTicker));
    plot_->yAxis->ticker()->setTickCount(3);
    plot_->xAxis->ticker()->setTickCount(8);
    // The hidden top and right axes make no ticks (a live-view tick lays out all eight
    // charts).
    for (QCPAxis* axis : {plot_->xAxis2, plot_->yAxis2}) {
        axis->setTicks(false);
        axis->setTickLabels(false);
        axis->grid()->setVisible(false);
    }
    // The series draws the grid and the axis lines and ticks with its trace (see
    // SeriesPlottable); the axes draw their labels.
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis}) {
        axis->grid()->setVisible(false);
        axis->setBasePen(Qt::NoPen);
        axis->setTickPen(Qt::NoPen);
        axis->setSubTickPen(Qt::NoPen);
    }
    plottable_ = new SeriesPlottable(plot_->xAxis, plot_->yAxis, series_.get());

    // Ranges are applied just before each repaint, so automatic axes follow the data
    // however many changes came in between.
    plot->beforePaint = [this] {
        repaintPending_ = false;
        keepStoreRowsPublished();
        applyAxes();
    };
    plot->afterLayout = [this] { return fitTickSpacing(); };
    plot->afterPaint = [this] {
        describe();
        emit Repainted();
    };

    static const bool accessibleFactoryInstalled = [] {
        QAccessible::installFactory(chartAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessibleFactoryInstalled);
    setAccessibleName(TitleText());
    describe();
    // Focus by click only: keys meant for a chart (the context-menu key) reach it, while the
    // Tab order of the window around it stays as it is.
    setFocusPolicy(Qt::ClickFocus);
    ScheduleRepaint();
}

TChart::~TChart() {
    // The plot draws from the series: it goes first.
    delete plot_;
    plot_ = nullptr;
}

void TChart::SetTitleVisible(bool visible) {
    if (visible == TitleVisible())
        return;
    QCPLayoutGrid* layout = plot_->plotLayout();
    if (visible) {
        layout->insertRow(0);
        layout->addElement(0, 0, title_);
    } else {
        layout->take(title_);
        layout->simplify();
    }
    title_->setVisible(visible);
    ScheduleRepaint();
}

bool TChart::TitleVisible() const {
    return title_->layout() != nullptr;
}

QString TChart::TitleText() const {
    return title_->text();
}

void TChart::ScheduleRepaint() {
    // Hundreds of changes can come in one live-view tick; the first asks for the repaint.
    if (plot_ && !repaintPending_) {
        repaintPending_ = true;
        plot_->update();
    }
}

void TChart::RepaintNow() {
    // The axes show their ranges even when the chart is not on screen to be painted.
    applyAxes();
    repaintPending_ = true;
    plot_->repaint();
}

// Shows lo .. hi on the axis, as far as it can: the drawing takes no bound beyond
// QCPRange::maxRange and no span as wide as that. A range beyond it becomes the largest
// range that can be shown, and the ticker marks the end where the data go on.
static void showRange(QCPAxis* axis, double lo, double hi) {
    if (std::isnan(lo) || std::isnan(hi))
        return;
    // Half the largest span either side of 0, so that the span stays below it too.
    const double Limit = QCPRange::maxRange * 0.4999;
    bool clipLow = false;
    bool clipHigh = false;
    if (lo < -Limit) {
        lo = -Limit;
        clipLow = true;
    }
    if (hi > Limit) {
        hi = Limit;
        clipHigh = true;
    }
    if (lo > Limit) { // all of it above what can be shown
        lo = Limit * 0.5;
        hi = Limit;
        clipHigh = true;
    }
    if (hi < -Limit) {
        lo = -Limit;
        hi = -Limit * 0.5;
        clipLow = true;
    }
    if (!(hi - lo > QCPRange::minRange * 2)) {
        // A flat range (a margin of 0 on equal values) still needs a span to draw in.
        const double pad = std::max(0.5, std::max(std::abs(lo), std::abs(hi)) * 1e-12);
        lo -= pad;
        hi += pad;
    }
    if (auto* ticker = dynamic_cast<ChartTicker*>(axis->ticker().data()))
        ticker->SetClipped(clipLow, clipHigh);
    if (QCPRange::validRange(lo, hi))
        axis->setRange(lo, hi);
}

void TChart::applyAxes() {
    showRange(plot_->xAxis, bottomAxis_.Minimum(), bottomAxis_.Maximum());
    showRange(plot_->yAxis, leftAxis_.Minimum(), leftAxis_.Maximum());
}

bool TChart::fitTickSpacing() {
    // Value labels lie one above the other: a label's height and a little air apart.
    auto* ticker = dynamic_cast<ChartTicker*>(plot_->yAxis->ticker().data());
    if (!ticker)
        return false;
    const double spacing = QFontMetricsF(plot_->yAxis->tickLabelFont()).height() + 2.0;
    return ticker->SetSpacing(spacing, plot_->axisRect()->height());
}

void TChart::describe() {
    // Runs after every repaint; the text is made only when a screen reader asks for it.
    const TLineSeries& series = *series_;
    ChartSpan span;
    span.count = series.Count();
    if (span.count > 0) {
        span.firstX = series.GetxValue(0);
        span.lastX = series.GetxValue(span.count - 1);
        span.minY = series.MinYValue();
        span.maxY = series.MaxYValue();
    }
    described_ = span;
}

QString TChart::SpokenDescription() const {
    return keyReadout_.isEmpty() ? ChartDescription(described_) : keyReadout_;
}

void TChart::SetKeyReadout(const QString& text) {
    // No change event: what the keys moved is told by the window as it happens (a reader
    // that takes the text of such an event gets no text from this platform).
    keyReadout_ = text;
}

void TChart::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit DblClick();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void TChart::ShowStoreRows(int32_t end) {
    if (!storeView_)
        storeView_.reset(new TLineSeries(channel_, StoreSamples(), [this] { ScheduleRepaint(); }));
    TLineSeries& rows = *storeView_;
    end = std::clamp(end, int32_t(0), KolDataGraph.load(std::memory_order_acquire));
    // The rows already shown stay as they are: a held view follows a run by appending.
    if (rows.Count() > end)
        rows.Clear();
    if (rows.Count() < end)
        rows.AddStoreRows(rows.Count(), end);
    if (plottable_->series() != &rows) {
        plottable_->SetSeries(&rows);
        ScheduleRepaint();
    }
}

void TChart::ShowSeries() {
    if (plottable_->series() == series_.get())
        return;
    plottable_->SetSeries(series_.get());
    storeView_->Clear();
    ScheduleRepaint();
}

void TChart::keepStoreRowsPublished() {
    // A new run starts its store again from row 0, while the poll thread writes the rows
    // above the published count: the store rows shown stay below it.
    if (!storeView_ || plottable_->series() != storeView_.get())
        return;
    const int32_t published = KolDataGraph.load(std::memory_order_acquire);
    if (storeView_->Count() > published) {
        storeView_->Clear();
        storeView_->AddStoreRows(0, published);
    }
}

const TLineSeries& TChart::ShownSeries() const {
    return *plottable_->series();
}

void TChart::SetCursorX(std::optional<double> x) {
    if (plottable_->SetCursor(x))
        ScheduleRepaint();
}

double TChart::PixelToX(double px) {
    applyAxes();
    return plot_->xAxis->pixelToCoord(px);
}

double TChart::XToPixel(double x) {
    applyAxes();
    return plot_->xAxis->coordToPixel(x);
}

double TChart::PixelToY(double py) {
    applyAxes();
    return plot_->yAxis->pixelToCoord(py);
}

QRect TChart::PlotArea() const {
    // The plot widget fills the chart, so its coordinates are the chart's.
    return plot_->axisRect()->rect();
}
