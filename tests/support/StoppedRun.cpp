/*
 * Fills the shared sample store, has the form plot it through its own timer handler, and gives
 * tests the means to aim mouse events at the plot.
 */
#include "StoppedRun.h"

#include "Uperemen.h"

#include <QApplication>
#include <QMouseEvent>

int32_t KnownSample(int channel, int32_t row) {
    // Row 1 of channel 0 gives 1 - 500 + 7919 % 13 = -497. Up to KnownRows the product stays below
    // 791,900,000, within int32_t.
    return (row % 1000) * (channel + 1) - 500 * (channel + 1) + (row * 7919) % 13;
}

void ShowStoppedRun(TFormQuillon& form, int32_t rows, int32_t (*value)(int, int32_t)) {
    for (int c = 0; c < KanalCount; ++c) {
        for (int32_t r = 0; r < rows; ++r) {
            DataGraph[c][r] = value(c, r);
        }
    }
    ZazorOnGraphic.store(10);
    for (int k = 1; k <= 8; ++k) {
        form.Chart(k)->LeftAxis().SetAutomatic(false);
    }
    // Stored after the samples and before the plotting: the release order keeps the filled rows
    // ahead of the count that announces them.
    KolDataGraph.store(rows, std::memory_order_release);
    form.TimerFullGraphicsTimer();
    RepaintCharts(form);
}

void RepaintCharts(TFormQuillon& form) {
    for (int k = 1; k <= 8; ++k) {
        form.Chart(k)->RepaintNow();
    }
}

QPoint PlotPoint(const TChart* chart, double partX, double partY) {
    const QRect area = chart->PlotArea();
    return QPoint(area.left() + int(area.width() * partX), area.top() + int(area.height() * partY));
}

void SendMouse(TChart* chart, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), QPointF(chart->mapToGlobal(pos)), button, buttons,
                      modifiers);
    QApplication::sendEvent(chart, &event);
}
