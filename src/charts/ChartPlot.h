#pragma once

#include "ChartColors.h"

#include <QBrush>
#include <qcustomplot.h>

#include <functional>

// The plot widget of a chart. It paints straight onto itself at each paint event instead of
// first drawing into paint buffers of its own and copying them over: a live-view tick
// repaints all eight charts, and the buffers cost a clear and a full copy of each chart
// on every tick. Changes only mark the widget for repainting; the charts that changed in
// one pass of the event loop are painted together.
class ChartPlot final : public QCustomPlot {
public:
    explicit ChartPlot(QWidget* parent) : QCustomPlot(parent) {}

    static QBrush background() { return QBrush(PlotBackground); }

    // Called at the start of every paint, before the layout is worked out.
    std::function<void()> beforePaint;
    // Called after drawing, when the layout is known; when it returns true (the drawing
    // depended on a layout that has changed), the chart is drawn again at once.
    std::function<bool()> afterLayout;
    // Called when a paint has finished.
    std::function<void()> afterPaint;

protected:
    void paintEvent(QPaintEvent*) override {
        if (beforePaint)
            beforePaint();
        // The tick label images are made at this ratio; the window may have moved to a
        // screen of another one since the last paint.
        if (!qFuzzyCompare(bufferDevicePixelRatio(), devicePixelRatioF()))
            setBufferDevicePixelRatio(devicePixelRatioF());
        {
            QCPPainter painter(this);
            if (!painter.isActive())
                return;
            painter.fillRect(rect(), background());
            draw(&painter);
            if (afterLayout && afterLayout()) {
                painter.fillRect(rect(), background());
                draw(&painter);
            }
        }
        if (afterPaint)
            afterPaint();
    }

    void resizeEvent(QResizeEvent*) override {
        setViewport(rect());
        update();
    }
};
