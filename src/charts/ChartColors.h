#pragma once
// The look of a chart's plot area, shared by the plot widget and the series that draws it:
// white, a light solid grid, the line through 0 a little darker. The series draws the grid
// with its trace (one opaque picture of the plot area).

#include <QColor>

inline const QColor PlotBackground(255, 255, 255);
inline const QColor GridColor(220, 220, 220);
inline const QColor ZeroLineColor(180, 180, 180);
inline const QColor AxisLineColor(0, 0, 0);
// The cursor line of the readout: dark blue, apart from the red trace and the grey grid.
inline const QColor CursorColor(0, 0, 170);
