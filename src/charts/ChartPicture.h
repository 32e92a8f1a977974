#pragma once
// A picture of the charts as the window shows them: those the stack shows (one enlarged
// chart, or all eight), one below the other, with their titles, axes and traces and the
// view the operator has chosen. As PNG, or as PDF with the traces and text as lines and
// letters.

#include <QList>
#include <QSize>
#include <QString>

class QPainter;
class TChart;

// The charts of `charts` the stack shows now, in their order.
QList<TChart*> ChartsOnView(const QList<TChart*>& charts);
// Their picture's size: the widest, and all their heights together.
QSize ChartsPictureSize(const QList<TChart*>& shown);
// Draws them at the painter's origin, one below the other.
void PaintCharts(QPainter& painter, const QList<TChart*>& shown);

// Writes the picture of the charts on view to `path`: PDF when the name ends in ".pdf"
// (any case), PNG otherwise. False when the file cannot be written (or nothing is shown).
bool SaveChartsPicture(const QList<TChart*>& charts, const QString& path);
