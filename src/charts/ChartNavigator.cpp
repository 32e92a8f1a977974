#include "ChartNavigator.h"

#include "ChartLayer.h"
#include "ChartReadout.h"
#include "Uperemen.h"
#include "VerticalRange.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWheelEvent>
#include <algorithm>
#include <exception>

namespace {

// The statistics follow the view once it has stayed this long.
constexpr int SettleMs = 150;
// Keys: a zoom step as one notch of the wheel, a pan step a tenth of the view.
constexpr int KeyZoomNotch = 120;
constexpr double KeyPanPart = 0.1;
// A band narrower than this (pixels) is taken for a slip of the hand, not a range.
constexpr int SmallestBandPx = 3;
// The readout stands this far from the pointer.
constexpr int ReadoutGapPx = 14;
constexpr double ReadoutFontPointSize = 8.0;

const QString HeldMarkText = QStringLiteral("Вид удержан — Esc: к текущим данным");

// A series as the view arithmetic reads it.
class SeriesIndex final : public PointIndex {
public:
    explicit SeriesIndex(const TLineSeries& series) : series_(series) {}
    int Count() const override { return series_.Count(); }
    double X(int index) const override { return series_.GetxValue(index); }
    int CountBelow(double x, bool inclusive) const override {
        return series_.CountBelow(x, inclusive);
    }

private:
    const TLineSeries& series_;
};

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
    if (!held_ || KolDataGraph.load(std::memory_order_acquire) >= heldRows_)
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
    heldRows_ = PosViewGraph.load();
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
    const int32_t pos = PosViewGraph.load();
    const int32_t window = KolTochGraphOneMoment.load();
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
        const int32_t pos = PosViewGraph.load();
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

// ---------------------------------------------------------------------------------------
// The readout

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

// ---------------------------------------------------------------------------------------
// Mouse and keys

int ChartNavigator::indexOf(QObject* object) const {
    for (size_t k = 0; k < charts_.size(); ++k)
        if (charts_[k] == object)
            return int(k);
    return -1;
}

bool ChartNavigator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_) {
        if (event->type() == QEvent::Resize)
            placeHeldMark();
        return false;
    }
    const int k = indexOf(watched);
    if (k < 0)
        return false;
    try {
        return handleChartEvent(k, event);
    } catch (const std::exception& error) {
        drag_ = Drag::None;
        delete band_;
        band_ = nullptr;
        emit StepFailed(QString::fromUtf8(error.what()));
        return true;
    }
}

bool ChartNavigator::handleChartEvent(int k, QEvent* event) {
    TChart* chart = charts_[size_t(k)];
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && drag_ == Drag::None) {
            drag_ = Drag::Pressed;
            dragChart_ = k;
            pressPos_ = mouse->position().toPoint();
            pressView_ = SampleView();
        }
        return false; // the chart takes the focus; a double click stays its own
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->position().toPoint();
        if (drag_ != Drag::None && k == dragChart_ && (mouse->buttons() & Qt::LeftButton)) {
            const QRect area = chart->PlotArea();
            if (drag_ == Drag::Pressed &&
                (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
                if (mouse->modifiers() & Qt::ShiftModifier) {
                    drag_ = Drag::Band;
                    band_ = new QRubberBand(QRubberBand::Rectangle, chart);
                    band_->show();
                } else {
                    drag_ = Drag::Pan;
                    beginStep();
                    pressView_ = SampleView();
                    chart->setCursor(Qt::ClosedHandCursor);
                }
            }
            if (drag_ == Drag::Pan && area.width() > 0) {
                // The sample grabbed stays under the pointer.
                const double perPixel = (pressView_.hi - pressView_.lo) / area.width();
                const SampleLimits limits = LimitsOf(SeriesIndex(charts_[0]->ShownSeries()));
                if (limits.zoomable)
                    showSampleView(
                        ::PanBy(pressView_, -(pos.x() - pressPos_.x()) * perPixel, limits));
            } else if (drag_ == Drag::Band && band_ != nullptr) {
                const int left =
                    std::clamp(std::min(pressPos_.x(), pos.x()), area.left(), area.right());
                const int right =
                    std::clamp(std::max(pressPos_.x(), pos.x()), area.left(), area.right());
                band_->setGeometry(QRect(QPoint(left, area.top()), QPoint(right, area.bottom())));
            }
        }
        pointerByKeys_ = false;
        PointAt(chart, pos);
        return drag_ == Drag::Pan || drag_ == Drag::Band;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const Drag was = drag_;
        drag_ = Drag::None;
        if (was == Drag::Pan)
            chart->unsetCursor();
        if (was == Drag::Band && band_ != nullptr) {
            const QRect band = band_->geometry();
            delete band_;
            band_ = nullptr;
            if (band.width() >= SmallestBandPx)
                ZoomToBand(chart->PixelToX(band.left()), chart->PixelToX(band.right() + 1));
        }
        return was == Drag::Pan || was == Drag::Band;
    }
    case QEvent::MouseButtonDblClick:
        drag_ = Drag::None; // the chart enlarges or the stack comes back
        return false;
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint angle = wheel->angleDelta();
        const int delta = angle.y() != 0 ? angle.y() : angle.x();
        if (delta == 0 || chart->PlotArea().isEmpty())
            return true;
        const QPointF pos = wheel->position();
        const double factor = WheelZoomFactor(delta);
        if (wheel->modifiers() & Qt::ControlModifier)
            ZoomValueAt(k, chart->PixelToY(pos.y() + 0.5), factor);
        else
            ZoomAt(chart->PixelToX(pos.x() + 0.5), factor);
        return true;
    }
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        return handleKey(k, key->key(), key->modifiers());
    }
    case QEvent::Leave:
        if (drag_ == Drag::None && !pointerByKeys_) {
            pointerChart_ = nullptr;
            HideReadout();
        }
        return false;
    case QEvent::FocusOut:
        chart->SetKeyReadout(QString());
        if (pointerByKeys_) {
            pointerByKeys_ = false;
            pointerChart_ = nullptr;
            HideReadout();
        }
        return false;
    default:
        return false;
    }
}

void ChartNavigator::focusNeighbour(int k, int step) {
    const int count = int(charts_.size());
    for (int n = 1; n < count; ++n) {
        TChart* next = charts_[size_t(((k + step * n) % count + count) % count)];
        // An enlarged chart leaves the others without height: they are passed over.
        if (next->isVisible() && next->height() > 0) {
            next->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

void ChartNavigator::speakReadout(TChart* chart) {
    QString text;
    if (readout_->isVisible())
        text =
            readout_->accessibleName() + QStringLiteral(". ") + readout_->accessibleDescription();
    if (held_)
        text = QStringLiteral("Вид удержан. ") + text;
    chart->SetKeyReadout(text);
    emit KeyReadout(text.isEmpty() ? chart->SpokenDescription() : text);
}

bool ChartNavigator::handleKey(int k, int key, Qt::KeyboardModifiers modifiers) {
    TChart* chart = charts_[size_t(k)];
    // Among the charts, Tab and the arrows up and down go from one to the next; the panel's
    // own Tab order does not include them (F6 goes between the panel and the charts).
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier))) {
        switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Down:
            focusNeighbour(k, 1);
            return true;
        case Qt::Key_Backtab:
        case Qt::Key_Up:
            focusNeighbour(k, -1);
            return true;
        default:
            break;
        }
    }
    const QRect area = chart->PlotArea();
    if (area.isEmpty())
        return false;
    const bool values = modifiers & Qt::ControlModifier;
    const AxisSpan view = SampleView();
    auto zoom = [&](int notch) {
        if (values) {
            TChartAxis& axis = chart->LeftAxis();
            ZoomValueAt(k, axis.Minimum() / 2 + axis.Maximum() / 2, WheelZoomFactor(notch));
        } else {
            ZoomAt(view.lo / 2 + view.hi / 2, WheelZoomFactor(notch));
        }
    };
    switch (key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoom(KeyZoomNotch);
        break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        zoom(-KeyZoomNotch);
        break;
    case Qt::Key_Left:
        PanBy(-(view.hi / 2 - view.lo / 2) * 2 * KeyPanPart);
        break;
    case Qt::Key_Right:
        PanBy((view.hi / 2 - view.lo / 2) * 2 * KeyPanPart);
        break;
    case Qt::Key_Home:
    case Qt::Key_Escape:
        ShowWholeChart();
        break;
    default:
        return false;
    }
    // Without the mouse the readout stands in the middle of the chart with the focus.
    if (!pointerChart_ || pointerByKeys_) {
        pointerByKeys_ = true;
        PointAt(chart, area.center());
    }
    speakReadout(chart);
    return true;
}
