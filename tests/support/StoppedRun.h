#pragma once
// A run of known samples on the real main window's charts, as the tests of looking into a
// run and of its pictures drive it: the store filled, the run stopped and re-plotted, the
// points of a chart's plot area, the mouse sent to a chart.

#include "UQuillon.h"

#include <QEvent>
#include <QPoint>
#include <QRgb>
#include <cstdint>

// Rows of the tests' runs unless a test wants fewer.
inline constexpr int32_t KnownRows = 100000;

// Channel `channel`'s sample of row `row`: a saw of a period of 1,000 rows, steeper on each
// channel, with a little wobble.
int32_t KnownSample(int channel, int32_t row);

// The colours of a chart's trace and of its cursor line, as its pictures show them.
inline constexpr QRgb TraceRed = 0xffff0000;
inline constexpr QRgb CursorBlue = 0xff0000aa;

// The store filled with `rows` rows of `value`, the run stopped and re-plotted in full on
// `form`'s charts (the left axes held, as a Start leaves them) and the charts repainted.
void ShowStoppedRun(TFormQuillon& form, int32_t rows = KnownRows,
                    int32_t (*value)(int, int32_t) = KnownSample);

// Repaints all eight charts now.
void RepaintCharts(TFormQuillon& form);

// The point `partX` across and `partY` down the chart's plot area.
QPoint PlotPoint(const TChart* chart, double partX, double partY = 0.5);

// A mouse event of `type` at `pos` on the chart, with `buttons` held; a press or release is
// the left button's.
void SendMouse(TChart* chart, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = {});
