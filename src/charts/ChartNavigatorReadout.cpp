// The cursor readout of the chart navigator: the line across the charts and the label with
// the sample and the eight values under the pointer.
#include "ChartNavigator.h"

#include "ChartLayer.h"
#include "ChartReadout.h"
#include "SeriesIndex.h"

#include <QLabel>
#include <algorithm>

namespace {

// The readout stands this far from the pointer.
constexpr int ReadoutGapPx = 14;

} // namespace

void ChartNavigator::HideReadout() {
    for (TChart* chart : charts_)
        chart->SetCursorX(std::nullopt);
    readout_->hide();
}

void ChartNavigator::showReadoutAgain() {
    if (pointerChart_)
        PointAt(pointerChart_, pointerPos_);
    else
        HideReadout();
}

void ChartNavigator::PointAt(TChart* chart, QPoint pos) {
    pointerChart_ = chart;
    pointerPos_ = pos;
    releaseGoneRun();
    const QRect area = chart->PlotArea();
    if (area.isEmpty() || !area.contains(pos)) {
        HideReadout();
        return;
    }
    // The pointer's pixel column, as the trace is drawn: pixel p covers [p, p + 1).
    const double x0 = chart->PixelToX(pos.x());
    const double x1 = chart->PixelToX(pos.x() + 1);
    const TLineSeries& shown = charts_[0]->ShownSeries();
    const ReadoutPick pick = PickColumn(SeriesIndex(shown), x0, x1, SampleView());
    if (pick.empty()) {
        HideReadout();
        return;
    }
    ReadoutValues values;
    values.count = pick.to - pick.from;
    values.firstX = shown.GetxValue(pick.from);
    values.lastX = shown.GetxValue(pick.to - 1);
    for (size_t k = 0; k < charts_.size(); ++k) {
        const int channel = int(k);
        charts_[k]->ShownSeries().ForEachRun(
            pick.from, pick.to,
            [&](const int32_t* samples, int n) { values.AddSamples(channel, samples, n); },
            [&](const double* numbers, int n) { values.AddValues(channel, numbers, n); });
    }
    for (TChart* each : charts_)
        each->SetCursorX(values.firstX);
    const ReadoutText text = MakeReadoutText(values);
    if (readout_->text() != text.shown) {
        readout_->setText(text.shown);
        readout_->adjustSize();
        // Each setter tells the accessibility interface of its change.
        readout_->setAccessibleName(text.name);
        readout_->setAccessibleDescription(text.description);
    }
    placeReadout(chart->mapTo(panel_, pos));
    if (!readout_->isVisible()) {
        readout_->show();
        readout_->raise();
    }
}

void ChartNavigator::placeReadout(QPoint at) {
    const QSize size = readout_->size();
    int x = at.x() + ReadoutGapPx;
    if (x + size.width() > panel_->width())
        x = at.x() - ReadoutGapPx - size.width();
    int y = at.y() + ReadoutGapPx;
    if (y + size.height() > panel_->height())
        y = panel_->height() - size.height();
    readout_->move(std::max(0, x), std::max(0, y));
}

void ChartNavigator::placeHeldMark() {
    heldMark_->move(std::max(0, panel_->width() - heldMark_->width() - 4), 2);
}
