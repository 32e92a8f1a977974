#pragma once
// A picture of the charts as the window shows them: those the stack shows (one enlarged
// chart, or all eight), one below the other, with their titles, axes and traces and the
// view the operator has chosen, under a heading line. As PNG or JPEG at the screen's pixels,
// or as PDF on an A4 landscape page with the traces and text as lines and letters.

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <optional>

class QFont;
class QPainter;
class QWidget;
class TChart;

enum class PictureFormat { Png, Jpeg, Pdf };

// The format a file name asks for by its suffix, in any case: ".png", ".jpg" or ".jpeg",
// ".pdf"; nothing for any other name.
std::optional<PictureFormat> PictureFormatOf(const QString& path);

// The charts of `charts` the stack shows now, in their order.
QList<TChart*> ChartsOnView(const QList<TChart*>& charts);
// Their picture's size: the widest, and all their heights together.
QSize ChartsPictureSize(const QList<TChart*>& shown);
// Draws them at the painter's origin, one below the other.
void PaintCharts(QPainter& painter, const QList<TChart*>& shown);
// Height of the band `heading` takes over charts `width` wide, in `font` (wrapped where it
// is longer than a line).
int HeadingHeight(const QString& heading, const QFont& font, int width);

// The picture of the charts on view under `heading`, as the bytes of a file in `format`;
// empty when no chart is shown.
QByteArray ChartsPictureBytes(const QList<TChart*>& charts, const QString& heading,
                              PictureFormat format);

// The same for other plots (a window's own, say): the widgets of `widgets` that are shown, one
// below the other as they look on screen, under `heading`; empty when none is shown.
QByteArray WidgetsPictureBytes(const QList<QWidget*>& widgets, const QString& heading,
                               PictureFormat format);
