#pragma once
// Whether a painter draws onto whole device pixels of a raster device, so that a picture
// made pixel by pixel beforehand can be set in place of drawing it again.

#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

#include <cmath>

// The device pixels to a widget pixel (1 .. 4) when `painter` paints untransformed onto a
// raster device at a whole-number pixel ratio (a window); 0 for anything else (an export,
// a scaled or a fractional-ratio device). The painter's transform holds the ratio's scaling,
// and no other.
inline int WholePixelScale(const QPainter* painter) {
    if (!painter->paintEngine() || painter->paintEngine()->type() != QPaintEngine::Raster)
        return 0;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 0.0;
    const int scale = int(std::lround(ratio));
    const QTransform transform = painter->combinedTransform();
    const bool whole = scale >= 1 && scale <= 4 && std::abs(ratio - scale) < 1e-9 &&
                       transform.type() <= QTransform::TxScale && transform.m11() == scale &&
                       transform.m22() == scale;
    return whole ? scale : 0;
}
