#pragma once
// Rasterises a chart's plot area (its grid and its trace: one-pixel lines) straight into
// the pixels of an opaque image of its own. A live-view tick redraws eight traces of
// several hundred strokes each; written as pixels they cost a few microseconds, where the
// general line drawing of the paint engine (which goes pixel by pixel through its blending
// functions) costs tens of microseconds per chart.
//
// Coordinates are those of the chart widget. Pixel (i, j) covers [i, i + 1) x [j, j + 1),
// as an aliased one-pixel pen draws. Everything outside the image is cut off; any finite
// coordinates are safe.

#include <QImage>
#include <QPoint>
#include <QRgb>

#include <cstdint>

// floor(v) for pixel coordinates, held within +-limit (NaN counts as -limit). Without the
// rounding instructions of later processors, std::floor is a library call, and it runs
// for every pixel column of every chart at each repaint.
inline int64_t FloorClamped(double v, double limit) {
    if (!(v > -limit))
        v = -limit;
    else if (!(v < limit))
        v = limit;
    const auto whole = int64_t(v);
    return double(whole) > v ? whole - 1 : whole;
}

class TraceRaster {
public:
    // Makes the image cover `area` (widget coordinates), filled with `background`.
    void Reset(const QRect& area, QRgb background);
    // Confines the following lines and points to `clip` (widget coordinates) within the
    // image; Reset sets it to the whole image.
    void SetClip(const QRect& clip);
    // The colour the following lines and points are set in (opaque).
    void SetColor(QRgb color) { color_ = color | 0xff000000u; }
    // Sets the pixels of the straight line from (x1, y1) to (x2, y2), both ends included.
    void Line(double x1, double y1, double x2, double y2);
    // Sets one pixel.
    void Point(double x, double y);
    // The same as Line(x, y1, x, y2).
    void VerticalLine(double x, double y1, double y2);
    // Pixel column x, rows y1 .. y2; pixel row y, columns x1 .. x2 (ends included).
    void PixelColumn(int x, int y1, int y2);
    void PixelRow(int y, int x1, int x2);

    const QImage& Image() const { return image_; }
    QPoint Origin() const { return origin_; }

private:
    // The same in image coordinates.
    void span(int x, int y1, int y2);
    QImage image_;
    // The image's pixels, taken once per Reset (QImage::bits() checks for sharing at
    // every call), and the pixels from one row to the next.
    QRgb* pixels_ = nullptr;
    qsizetype stride_ = 0;
    QPoint origin_;
    // Where lines may set pixels, in image coordinates.
    int clipLeft_ = 0, clipTop_ = 0, clipRight_ = -1, clipBottom_ = -1;
    QRgb color_ = 0xffff0000u;
};
