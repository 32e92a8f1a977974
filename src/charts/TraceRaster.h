#pragma once
// Rasterises a chart's plot area (its grid and its trace: one-pixel lines) straight into
// the pixels of an opaque image of its own. A live-view tick redraws eight traces of
// several hundred strokes each; written as pixels they cost a few microseconds, where the
// general line drawing of the paint engine (which goes pixel by pixel through its blending
// functions) costs tens of microseconds per chart.
//
// Coordinates are those of the chart widget. On a screen of a whole-number pixel ratio
// (scale) the image has that many device pixels to a widget pixel, and lines are one
// device pixel wide, as a cosmetic pen draws them there. Device pixel (i, j) covers
// [i, i + 1) x [j, j + 1) of widget coordinates times the scale, as an aliased pen
// draws. Everything outside the image is cut off; any finite coordinates are safe.

#include "PixelFloor.h"

#include <QImage>
#include <QPoint>
#include <QRgb>

#include <cstdint>

class TraceRaster {
public:
    // Makes the image cover `area` (widget coordinates) at `scale` device pixels to a
    // widget pixel (1 .. 4), filled with `background`.
    void Reset(const QRect& area, QRgb background, int scale = 1);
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
    // The line from (x, y1) to (x, y2) and from (x1, y) to (x2, y), whole widget pixels.
    void PixelColumn(int x, int y1, int y2);
    void PixelRow(int y, int x1, int x2);

    // The picture (its device pixel ratio set to the scale), to be drawn at Origin(). Take
    // it when the drawing is done: the pixels are written in place, not copied on write.
    const QImage& Image() const { return image_; }
    QPoint Origin() const { return origin_; }

private:
    // A column of device pixels, in image coordinates.
    void span(int x, int y1, int y2);
    // A whole widget coordinate (x or y, with the origin's x or y) in image coordinates.
    int deviceIndex(int v, int origin) const;
    // Widget coordinates to image device coordinates.
    double deviceX(double x) const { return (x - origin_.x()) * scale_; }
    double deviceY(double y) const { return (y - origin_.y()) * scale_; }
    QImage image_;
    // The image's pixels, taken once per Reset (QImage::bits() checks for sharing at
    // every call), and the pixels from one row to the next.
    QRgb* pixels_ = nullptr;
    qsizetype stride_ = 0;
    QPoint origin_;
    int scale_ = 1;
    // Where lines may set pixels, in image coordinates.
    int clipLeft_ = 0, clipTop_ = 0, clipRight_ = -1, clipBottom_ = -1;
    QRgb color_ = 0xffff0000u;
};
