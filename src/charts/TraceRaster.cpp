#include "TraceRaster.h"

#include <algorithm>
#include <cmath>

namespace {

// The pixel index of a coordinate, kept well inside int for any finite input.
int pixelOf(double v) {
    return int(FloorClamped(v, 1e9));
}

} // namespace

void TraceRaster::Reset(const QRect& area, QRgb background, int scale) {
    scale_ = std::clamp(scale, 1, 4);
    const QSize size(std::max(area.width(), 0) * scale_, std::max(area.height(), 0) * scale_);
    if (image_.size() != size)
        image_ = QImage(size, QImage::Format_RGB32);
    image_.setDevicePixelRatio(scale_);
    origin_ = area.topLeft();
    pixels_ = nullptr;
    stride_ = 0;
    if (!image_.isNull()) {
        image_.fill(background | 0xff000000u);
        pixels_ = reinterpret_cast<QRgb*>(image_.bits());
        stride_ = image_.bytesPerLine() / qsizetype(sizeof(QRgb));
    }
    SetClip(area);
}

void TraceRaster::SetClip(const QRect& clip) {
    // Widget rects stay far inside int; so do these times a scale of at most 4.
    const QRect device((clip.left() - origin_.x()) * scale_, (clip.top() - origin_.y()) * scale_,
                       std::max(clip.width(), 0) * scale_, std::max(clip.height(), 0) * scale_);
    const QRect inImage = device.intersected(QRect(QPoint(0, 0), image_.size()));
    clipLeft_ = inImage.left();
    clipTop_ = inImage.top();
    clipRight_ = inImage.isEmpty() ? clipLeft_ - 1 : inImage.right();
    clipBottom_ = inImage.isEmpty() ? clipTop_ - 1 : inImage.bottom();
}

int TraceRaster::deviceIndex(int v, int origin) const {
    // In 64 bits and held near the image, so that no widget coordinate can overflow.
    const int64_t device = (int64_t(v) - origin) * scale_;
    return int(std::clamp<int64_t>(device, -1, int64_t(image_.width()) + image_.height() + 1));
}

void TraceRaster::PixelColumn(int x, int y1, int y2) {
    span(deviceIndex(x, origin_.x()), deviceIndex(y1, origin_.y()), deviceIndex(y2, origin_.y()));
}

void TraceRaster::PixelRow(int y, int x1, int x2) {
    y = deviceIndex(y, origin_.y());
    if (y < clipTop_ || y > clipBottom_)
        return;
    if (x1 > x2)
        std::swap(x1, x2);
    x1 = std::max(deviceIndex(x1, origin_.x()), clipLeft_);
    x2 = std::min(deviceIndex(x2, origin_.x()), clipRight_);
    QRgb* line = pixels_ + qsizetype(y) * stride_;
    for (int x = x1; x <= x2; ++x)
        line[x] = color_;
}

void TraceRaster::span(int x, int y1, int y2) {
    if (x < clipLeft_ || x > clipRight_)
        return;
    if (y1 > y2)
        std::swap(y1, y2);
    y1 = std::max(y1, clipTop_);
    y2 = std::min(y2, clipBottom_);
    if (y1 > y2)
        return;
    QRgb* p = pixels_ + qsizetype(y1) * stride_ + x;
    for (int y = y1; y <= y2; ++y, p += stride_)
        *p = color_;
}

void TraceRaster::Point(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    const int py = pixelOf(deviceY(y));
    span(pixelOf(deviceX(x)), py, py);
}

void TraceRaster::VerticalLine(double x, double y1, double y2) {
    if (!std::isfinite(x) || !std::isfinite(y1) || !std::isfinite(y2))
        return;
    span(pixelOf(deviceX(x)), pixelOf(deviceY(y1)), pixelOf(deviceY(y2)));
}

// Each pixel column (or row, for a steep line) that the line crosses gets the pixel the
// line passes through at that column's centre, taken within the line's ends. The pixels
// depend only on the line, not on how much of it is visible, so a line cut off at the
// clip edge looks exactly like the visible part of the whole line.
void TraceRaster::Line(double x1, double y1, double x2, double y2) {
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
        return;
    x1 = deviceX(x1);
    x2 = deviceX(x2);
    y1 = deviceY(y1);
    y2 = deviceY(y2);
    if (std::abs(x2 - x1) >= std::abs(y2 - y1)) {
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const int first = std::max(pixelOf(x1), clipLeft_);
        const int last = std::min(pixelOf(x2), clipRight_);
        if (pixelOf(x1) == pixelOf(x2)) {
            span(pixelOf(x1), pixelOf(y1), pixelOf(y2));
            return;
        }
        const double slope = (y2 - y1) / (x2 - x1);
        // The columns are within the clip already; only the row needs a look.
        for (int i = first; i <= last; ++i) {
            const double at = std::clamp(i + 0.5, x1, x2);
            const int row = pixelOf(y1 + (at - x1) * slope);
            if (row >= clipTop_ && row <= clipBottom_)
                pixels_[qsizetype(row) * stride_ + i] = color_;
        }
    } else {
        if (y1 > y2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const int first = std::max(pixelOf(y1), clipTop_);
        const int last = std::min(pixelOf(y2), clipBottom_);
        // (A line wholly above or below the clip leaves first past last: no pixels, where
        // the span would take the two the other way round and set one on the clip's edge.)
        if (pixelOf(x1) == pixelOf(x2)) {
            if (first <= last)
                span(pixelOf(x1), first, last);
            return;
        }
        const double slope = (x2 - x1) / (y2 - y1);
        const auto columnAt = [&](int row) {
            const double at = std::clamp(row + 0.5, y1, y2);
            return pixelOf(x1 + (at - y1) * slope);
        };
        // Rows that fall into the same column are set as one run of that column. The column
        // only ever moves one way along the rows, so a run ends where the line crosses the
        // column's edge: worked out from the slope, then made exact by the rule itself. For
        // lines that move a column every row or two, looking at each row costs less.
        const bool longRuns = std::abs(slope) < 1.0 / 3.0;
        int column = first <= last ? columnAt(first) : 0;
        for (int runStart = first; runStart <= last;) {
            int runEnd = runStart;
            if (longRuns) {
                const double edge = slope > 0 ? column + 1.0 : double(column);
                const double crossing = y1 + (edge - x1) / slope - 0.5;
                runEnd = int(std::clamp<int64_t>(FloorClamped(crossing, 1e9), runStart, last));
                while (runEnd > runStart && columnAt(runEnd) != column)
                    --runEnd;
            }
            // The row after the run starts the next one: its column is looked up once.
            int next = column;
            while (runEnd < last && (next = columnAt(runEnd + 1)) == column)
                ++runEnd;
            span(column, runStart, runEnd);
            runStart = runEnd + 1;
            column = next;
        }
    }
}
