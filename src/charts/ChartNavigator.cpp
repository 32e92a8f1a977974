// The navigator's view: holding a run's rows, the zoom and pan steps, and the way back
// to what the program shows by default.
#include "ChartNavigator.h"

#include "ChartLayer.h"
#include "LiveView.h"
#include "SampleStore.h"
#include "SeriesIndex.h"
#include "VerticalRange.h"

#include <QLabel>

namespace {

// The statistics follow the view once it has stayed this long.
constexpr int SettleMs = 150;
constexpr double ReadoutFontPointSize = 8.0;

const QString HeldMarkText = QStringLiteral("Вид удержан — Esc: к текущим данным");

QLabel* overlayLabel(QWidget* panel, const QString& objectName, const QColor& back) {
    auto* label = new QLabel(panel);
    label->setObjectName(objectName);
    QFont font = label->font();
    font.setPointSizeF(ReadoutFontPointSize);
    label->setFont(font);
    label->setFrameShape(QFrame::Box);
    label->setMargin(2);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, back);
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    // The pointer goes on talking to the chart underneath.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->hide();
    return label;
}

} // namespace

ChartNavigator::ChartNavigator(const std::array<TChart*, 8>& charts, QWidget* panel,
                               std::function<bool()> liveRunning, QObject* parent)
    : QObject(parent), charts_(charts), panel_(panel), liveRunning_(std::move(liveRunning)) {
    readout_ = overlayLabel(panel_, QStringLiteral("laKursor"), QColor(255, 255, 225));
    readout_->setAccessibleName(QString());
    heldMark_ = overlayLabel(panel_, QStringLiteral("laUderzhanie"), QColor(255, 236, 160));
    heldMark_->setText(HeldMarkText);
    heldMark_->setAccessibleName(HeldMarkText);
    heldMark_->adjustSize();
    settle_.setSingleShot(true);
    settle_.setInterval(SettleMs);
    connect(&settle_, &QTimer::timeout, this, &ChartNavigator::ViewSettled);
    for (TChart* chart : charts_) {
        chart->setMouseTracking(true);
        chart->installEventFilter(this);
    }
    panel_->installEventFilter(this);
}

AxisSpan ChartNavigator::SampleView() const {
    TChartAxis& axis = charts_[0]->BottomAxis();
    return {axis.Minimum(), axis.Maximum()};
}

// ---------------------------------------------------------------------------------------
// The view

bool ChartNavigator::releaseGoneRun() {
    // The run the view held has been followed by another, whose store starts again at row
    // 0 (a Start before the re-plot of the last Stop): its rows are not the ones held.
    if (!held_ || SampleStore::PublishedRows() >= heldRows_)
        return false;
    backToDefaultSampleAxis();
    return true;
}

void ChartNavigator::beginStep() {
    releaseGoneRun();
    if (held_ || !liveRunning_())
        return;
    // From here on the charts show the run so far from the store, where the view was.
    const AxisSpan view = SampleView();
    heldRows_ = SampleStore::ShownRows();
    for (size_t k = 0; k < charts_.size(); ++k) {
        TChartAxis& values = charts_[k]->LeftAxis();
        heldValues_[k] = {values.Minimum(), values.Maximum()};
        charts_[k]->ShowStoreRows(heldRows_);
    }
    held_ = true;
    wasLive_ = true;
    showSampleView(view);
    placeHeldMark();
    heldMark_->show();
    heldMark_->raise();
}

void ChartNavigator::showSampleView(const AxisSpan& view) {
    for (TChart* chart : charts_) {
        TChartAxis& axis = chart->BottomAxis();
        if (axis.Automatic())
            axis.SetAutomatic(false);
        SetAxisRange(axis, view);
    }
    zoomed_ = true;
    settle_.start();
}

void ChartNavigator::ZoomAt(double x, double factor) {
    beginStep();
    const SeriesIndex points(charts_[0]->ShownSeries());
    const SampleLimits limits = LimitsOf(points);
    if (limits.zoomable)
        showSampleView(ZoomAbout(SampleView(), x, factor, limits, NarrowestWidth(points, x)));
    showReadoutAgain();
}

void ChartNavigator::PanBy(double shift) {
    beginStep();
    const SampleLimits limits = LimitsOf(SeriesIndex(charts_[0]->ShownSeries()));
    if (limits.zoomable)
        showSampleView(::PanBy(SampleView(), shift, limits));
    showReadoutAgain();
}

void ChartNavigator::ZoomToBand(double x0, double x1) {
    beginStep();
    const SeriesIndex points(charts_[0]->ShownSeries());
    const SampleLimits limits = LimitsOf(points);
    if (limits.zoomable)
        showSampleView(BandView({x0, x1}, limits, NarrowestWidth(points, x0 / 2 + x1 / 2)));
    showReadoutAgain();
}

void ChartNavigator::ZoomValueAt(int chart, double y, double factor) {
    if (chart < 0 || chart >= int(charts_.size()))
        return;
    beginStep();
    // The eight value axes are switched off automatic together, as everywhere else.
    if (charts_[0]->LeftAxis().Automatic() || charts_[size_t(chart)]->LeftAxis().Automatic())
        for (TChart* each : charts_)
            each->LeftAxis().SetAutomatic(false);
    TChartAxis& axis = charts_[size_t(chart)]->LeftAxis();
    const AxisSpan range = ValueZoomAbout({axis.Minimum(), axis.Maximum()}, y, factor);
    SetAxisRange(axis, range);
    heldValues_[size_t(chart)] = range;
    zoomed_ = true;
    showReadoutAgain();
}

void ChartNavigator::backToDefaultSampleAxis() {
    for (TChart* chart : charts_)
        chart->ShowSeries();
    const int32_t pos = SampleStore::ShownRows();
    const int32_t window = LiveView::WindowRows();
    // The live view's window once it scrolls, or the whole of the points.
    if (liveRunning_() && pos > window) {
        for (TChart* chart : charts_) {
            chart->BottomAxis().SetAutomatic(false);
            SetAxisRange(chart->BottomAxis(), {double(pos - window), double(pos - 1)});
        }
    } else {
        for (TChart* chart : charts_)
            chart->BottomAxis().SetAutomatic(true);
    }
    zoomed_ = false;
    held_ = false;
    heldMark_->hide();
    settle_.start();
}

void ChartNavigator::ShowWholeChart() {
    backToDefaultSampleAxis();
    if (charts_[0]->LeftAxis().Automatic())
        for (TChart* chart : charts_)
            chart->LeftAxis().SetAutomatic(false);
    for (TChart* chart : charts_)
        FitVerticalRange(chart->Series(), chart->LeftAxis());
    showReadoutAgain();
}

void ChartNavigator::PointsChanged() {
    const bool live = liveRunning_();
    if (zoomed_ || held_) {
        const int32_t pos = SampleStore::ShownRows();
        // The live view went on with the run the view holds: follow its rows and keep the
        // value ranges the live view has just fitted anew. Anything else (a Load, the
        // re-plot after Stop, a new run) shows new points from their default view.
        const bool sameRun = held_ && live && wasLive_ && pos >= heldRows_ &&
                             charts_[0]->Series().HoldsOnlyStoreRows();
        if (sameRun) {
            heldRows_ = pos;
            for (size_t k = 0; k < charts_.size(); ++k) {
                charts_[k]->ShowStoreRows(heldRows_);
                SetAxisRange(charts_[k]->LeftAxis(), heldValues_[k]);
            }
        } else {
            backToDefaultSampleAxis();
        }
    }
    wasLive_ = live;
    showReadoutAgain();
}
