// The mouse and the keys on the charts, turned into the navigator's steps.
#include "ChartNavigator.h"

#include "ChartLayer.h"
#include "SeriesIndex.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWheelEvent>
#include <algorithm>
#include <exception>

namespace {

// Keys: a zoom step as one notch of the wheel, a pan step a tenth of the view.
constexpr int KeyZoomNotch = 120;
constexpr double KeyPanPart = 0.1;
// A band narrower than this (pixels) is taken for a slip of the hand, not a range.
constexpr int SmallestBandPx = 3;

} // namespace

// The chart's place in charts_, or -1 for an object that is not one of them. eventFilter lets the
// events of such an object pass untouched.
int ChartNavigator::indexOf(QObject* object) const {
    for (size_t k = 0; k < charts_.size(); ++k)
        if (charts_[k] == object)
            return int(k);
    return -1;
}

bool ChartNavigator::eventFilter(QObject* watched, QEvent* event) {
    // The panel is watched only for its size: the held mark is placed from the panel's right edge,
    // so a new width must move it. The panel still gets the event.
    if (watched == panel_) {
        if (event->type() == QEvent::Resize)
            placeHeldMark();
        return false;
    }
    const int k = indexOf(watched);
    if (k < 0)
        return false;
    // An exception must not travel out through Qt's event dispatch, so a step that throws ends
    // here. The drag and its band are dropped, so that the next press starts from Drag::None, and
    // the event counts as handled.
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
        // A press while another drag is under way does not restart it.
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
            // Shorter moves remain a plain click. The distance is the sum of both directions: 6
            // pixels across and 4 down count as 10.
            if (drag_ == Drag::Pressed &&
                (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
                if (mouse->modifiers() & Qt::ShiftModifier) {
                    drag_ = Drag::Band;
                    band_ = new QRubberBand(QRubberBand::Rectangle, chart);
                    band_->show();
                } else {
                    drag_ = Drag::Pan;
                    beginStep();
                    // Taken anew, because a live run may have scrolled the axis since the press
                    // and beginStep may have let go of a held view. The pan below counts from this
                    // view.
                    pressView_ = SampleView();
                    chart->setCursor(Qt::ClosedHandCursor);
                }
            }
            if (drag_ == Drag::Pan && area.width() > 0) {
                // The sample grabbed stays under the pointer.
                const double perPixel = (pressView_.hi - pressView_.lo) / area.width();
                // Each move pans from the view at the start of the pan, not from the last one, so
                // steps do not add up. With a view of 1000 to 2000 over 500 pixels, one pixel is 2
                // samples; a pointer 50 pixels to the right asks for a shift of -100, to 900 to
                // 1900 before the limits act. The limits are read at each move, since a held run
                // goes on growing.
                const SampleLimits limits = LimitsOf(SeriesIndex(charts_[0]->ShownSeries()));
                if (limits.zoomable)
                    showSampleView(
                        ::PanBy(pressView_, -(pos.x() - pressPos_.x()) * perPixel, limits));
            } else if (drag_ == Drag::Band && band_ != nullptr) {
                // The smaller and the larger x are sorted out first, so a band may be drawn
                // leftwards too; the clamp keeps it within the plot area when the pointer leaves
                // it.
                const int left =
                    std::clamp(std::min(pressPos_.x(), pos.x()), area.left(), area.right());
                const int right =
                    std::clamp(std::max(pressPos_.x(), pos.x()), area.left(), area.right());
                band_->setGeometry(QRect(QPoint(left, area.top()), QPoint(right, area.bottom())));
            }
        }
        // A moving mouse takes the readout over from the keys, so losing the focus no longer hides
        // it.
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
            // Both edge pixels belong to the band, hence the + 1: edges 100 and 102 make a width
            // of 3, just enough, and the range runs from the start of pixel 100 to the start of
            // pixel 103.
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
        // A sideways turn counts only when there is no vertical one.
        const int delta = angle.y() != 0 ? angle.y() : angle.x();
        if (delta == 0 || chart->PlotArea().isEmpty())
            return true;
        const QPointF pos = wheel->position();
        const double factor = WheelZoomFactor(delta);
        // The half pixel aims at the middle of the pixel under the pointer: position 120 is taken
        // as 120.5.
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
        // The readout stays during a drag, and when the keys put it there. Otherwise pointerChart_
        // is cleared as well, or the next showReadoutAgain would bring the readout back.
        if (drag_ == Drag::None && !pointerByKeys_) {
            pointerChart_ = nullptr;
            HideReadout();
        }
        return false;
    case QEvent::FocusOut:
        chart->SetKeyReadout(QString());
        // A readout the keys placed goes with the focus; one that belongs to the mouse stays.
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
        // The second % keeps the index in range going up, since a C++ remainder can be negative:
        // from chart 0 with step -1, -1 becomes 7. The loop ends before it comes round to k, so
        // with no other chart on view the focus stays.
        TChart* next = charts_[size_t(((k + step * n) % count + count) % count)];
        // An enlarged chart leaves the others without height: they are passed over.
        if (next->isVisible() && next->height() > 0) {
            next->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

// Reads the texts PointAt left on the label, so it must run after the readout is updated. With no
// readout and no held view, the chart's own description is spoken instead.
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

// True means the key is used up; false leaves it to the chart. Moving between charts comes before
// the plot area is checked, so it works even from a chart whose area is empty.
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
            // Halving before adding keeps the sum of two very large limits from overflowing.
            ZoomValueAt(k, axis.Minimum() / 2 + axis.Maximum() / 2, WheelZoomFactor(notch));
        } else {
            ZoomAt(view.lo / 2 + view.hi / 2, WheelZoomFactor(notch));
        }
    };
    switch (key) {
    case Qt::Key_Plus:
    // On many layouts + shares its key with =, and - with _, so both signs of each key zoom,
    // whatever Shift does.
    case Qt::Key_Equal:
        zoom(KeyZoomNotch);
        break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        zoom(-KeyZoomNotch);
        break;
    case Qt::Key_Left:
        // A view of 0 to 1000 gives 500 * 2 * 0.1, a shift of 100 samples.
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
        // Marks the readout as the keys' own, so that FocusOut removes it and a later key moves it
        // to the chart then in focus. A readout under the mouse is left where it is; the step has
        // already refreshed it.
        pointerByKeys_ = true;
        PointAt(chart, area.center());
    }
    speakReadout(chart);
    return true;
}
