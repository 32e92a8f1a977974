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
    // Called once the layout is made, before drawing; when it returns true (the ticks
    // depend on a layout that has changed), the ticks are made again before the drawing.
    std::function<bool()> afterLayout;
    // Called when a paint has finished.
    std::function<void()> afterPaint;
    // The part of the widget the drawing covers with opaque pixels of its own in the layout
    // just made; only the rest is filled with the background first. Unset: all of it.
    std::function<QRect()> opaqueArea;

protected:
    // A chart's layout depends on its size, on its title being shown, and on the bottom
    // axis having tick labels at all: they are one line of digits and signs in the one
    // font, so their height does not depend on the text (a character of another font, as
    // the clipped range's marks may take, lays the chart out anew). A live-view tick
    // changes none of these: the ticks are made for the new ranges, and the rest of the
    // layout is kept.
    void updateLayout() override {
        // A paint lays the chart out before it fills the background; the drawing that
        // follows at once finds it done.
        if (laidOutForPaint_) {
            laidOutForPaint_ = false;
            return;
        }
        QCPAxisRect* rect = axisRect();
        if (!rect || plotLayout()->elementCount() == 0) {
            QCustomPlot::updateLayout();
            return;
        }
        rect->update(QCPLayoutElement::upPreparation);
        const QVector<QString> labels = xAxis->tickVectorLabels();
        const LayoutInputs inputs{
            viewport(),     plotLayout()->elementCount(), xAxis->tickLabelFont(), labels.isEmpty(),
            latin1(labels), xAxis->tickLabels()};
        if (laidOut_ && inputs == laidOutFor_)
            return;
        QCustomPlot::updateLayout();
        laidOutFor_ = inputs;
        laidOut_ = true;
    }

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
            updateLayout();
            if (afterLayout && afterLayout())
                updateLayout();
            drawAll(painter);
        }
        if (afterPaint)
            afterPaint();
    }

    void resizeEvent(QResizeEvent*) override {
        setViewport(rect());
        update();
    }

private:
    // Draws the chart in the layout just made.
    void drawAll(QCPPainter& painter) {
        laidOutForPaint_ = true;
        // The plot area's picture is opaque: filling under it too would set each of its
        // pixels twice a repaint.
        const QRect whole = rect();
        const QRect covered = opaqueArea ? opaqueArea().intersected(whole) : QRect();
        if (covered.isEmpty()) {
            painter.fillRect(whole, background());
        } else {
            const QBrush brush = background();
            painter.fillRect(
                QRect(QPoint(whole.left(), whole.top()), QPoint(whole.right(), covered.top() - 1)),
                brush);
            painter.fillRect(QRect(QPoint(whole.left(), covered.bottom() + 1),
                                   QPoint(whole.right(), whole.bottom())),
                             brush);
            painter.fillRect(QRect(QPoint(whole.left(), covered.top()),
                                   QPoint(covered.left() - 1, covered.bottom())),
                             brush);
            painter.fillRect(QRect(QPoint(covered.right() + 1, covered.top()),
                                   QPoint(whole.right(), covered.bottom())),
                             brush);
        }
        draw(&painter);
        laidOutForPaint_ = false;
    }

    struct LayoutInputs {
        QRect viewport;
        int rows = 0; // the title's row is taken out when the title is hidden
        QFont labelFont;
        bool noLabels = true;
        bool latin1Labels = true;
        bool labelsShown = true;
        bool operator==(const LayoutInputs&) const = default;
    };
    static bool latin1(const QVector<QString>& labels) {
        for (const QString& label : labels)
            for (const QChar c : label)
                if (c.unicode() > 0xff)
                    return false;
        return true;
    }
    LayoutInputs laidOutFor_;
    bool laidOut_ = false;
    bool laidOutForPaint_ = false;
};
