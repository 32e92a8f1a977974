#include "SeriesPlottable.h"

#include "ChartColors.h"
#include "ChartTicker.h"
#include "WholePixelPainting.h"

#include <algorithm>
#include <cmath>

namespace {

// Samples get a mark of their own once they stand this far apart on screen.
constexpr double SampleMarkSpacingPx = 6.0;

// The pixel a tick at this coordinate is drawn on (grid line and tick mark alike).
int nearestPixel(double coordinate) {
    return int(FloorClamped(coordinate + 0.5, 1e9));
}

} // namespace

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

void SeriesPlottable::emitColumn(const SeriesColumn& c) {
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
    const TLineSeries& series = *series_;
    const int count = series.Count();
    QCPAxis* keys = keyAxis();
    QCPAxis* values = valueAxis();
    if (count == 0 || !keys || !values)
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
    const int from = std::max(0, series.CountBelow(range.lower, false) - 1);
    const int to = std::min(count, series.CountBelow(range.upper, true) + 1);
    if (from >= to)
        return;
    const bool perColumn = double(to - from) > 2.0 * double(std::max(1, area.width()));

    if (!perColumn) {
        // Few points: a line through each of them.
        const int n = to - from;
        pointXs_.resize(size_t(n));
        pointYs_.resize(size_t(n));
        series.CopyPoints(from, to, pointXs_.data(), pointYs_.data());
        polyline_.reserve(n);
        for (int i = 0; i < n; ++i) {
            const double y = pointYs_[size_t(i)];
            if (!std::isnan(y))
                polyline_.append(QPointF(xOffset + pointXs_[size_t(i)] * xScale, py(y)));
        }
        markSamples(area);
        // Bring the outer neighbours onto the edges along their segments (see addSegment).
        const int points = int(polyline_.size());
        if (points >= 2) {
            strokes_.clear();
            addSegment(polyline_[0].x(), polyline_[0].y(), polyline_[1].x(), polyline_[1].y());
            if (!strokes_.empty())
                polyline_[0] = strokes_.back().p1();
            strokes_.clear();
            addSegment(polyline_[points - 2].x(), polyline_[points - 2].y(),
                       polyline_[points - 1].x(), polyline_[points - 1].y());
            if (!strokes_.empty())
                polyline_[points - 1] = strokes_.back().p2();
            strokes_.clear();
        }
        for (QPointF& p : polyline_)
            p.setY(std::clamp(p.y(), top_ - 10000.0, bottom_ + 10000.0));
        return;
    }

    // Many points: one stroke per pixel column over the envelope the series works out.
    strokes_.reserve(size_t(area.width()) + 16);
    series.ForEachColumn(from, to, xOffset, xScale,
                         [this](const SeriesColumn& column) { emitColumn(column); });
}

void SeriesPlottable::draw(QCPPainter* painter) {
    const QRect area = plotArea();
    const uint64_t version = series_->Version();
    if (builtVersion_ != version || builtKeys_ != keyAxis()->range() ||
        builtValues_ != valueAxis()->range() || builtArea_ != area) {
        build(area);
        builtVersion_ = version;
        builtKeys_ = keyAxis()->range();
        builtValues_ = valueAxis()->range();
        builtArea_ = area;
        rasterValid_ = false;
    }
    // The grid and the tick marks go with the ticks, which a paint can make anew for the
    // same ranges (when the first layout of a chart gives its labels another spacing).
    const Ticks ticks = currentTicks();
    if (!(ticks == rasterTicks_)) {
        rasterTicks_ = ticks;
        rasterValid_ = false;
    }
    applyDefaultAntialiasingHint(painter);
    // Painting on a raster device at a whole-number pixel ratio, untransformed (a window),
    // the plot area is set as pixels of an image of its own; anything else (an export, a
    // scaled or a fractional-ratio device) goes through the painter.
    const int scale = WholePixelScale(painter);
    const bool pixelPicture = scale > 0;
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

SeriesPlottable::Ticks SeriesPlottable::currentTicks() const {
    Ticks ticks;
    size_t at = 0;
    for (QCPAxis* axis : {keyAxis(), valueAxis()}) {
        if (axis) {
            ticks.ticks[at] = axis->tickVector();
            if (const auto* ticker = dynamic_cast<const ChartTicker*>(axis->ticker().data()))
                ticks.subTicks[at] = ticker->SubTicks();
        }
        ++at;
    }
    return ticks;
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
