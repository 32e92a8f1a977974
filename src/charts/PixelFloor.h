#pragma once
// Pixel coordinates to whole pixels, shared by the column envelope of a series and the
// drawing of the chart.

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
