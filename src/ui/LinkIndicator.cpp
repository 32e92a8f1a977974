#include "LinkIndicator.h"

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <algorithm>

namespace {

const QColor NoAnswerColour(0xB0, 0x00, 0x00);
const QColor AnswerColour(0x00, 0x70, 0x00);

} // namespace

TLinkIndicator::TLinkIndicator(QWidget* panel, QWidget* leftNeighbour)
    : QLabel(panel), leftNeighbour_(leftNeighbour) {
    setObjectName(QStringLiteral("laSvyaz"));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setWordWrap(true); // after the colon, only where one line has no room
    setCursor(Qt::PointingHandCursor);
    sampler_.setInterval(SampleIntervalMs);
    connect(&sampler_, &QTimer::timeout, this, &TLinkIndicator::SampleNow);
    panel->installEventFilter(this);
    Place();
    ShowView();
}

void TLinkIndicator::Place() {
    const int left = leftNeighbour_->geometry().right() + 1 + Gap;
    const int width = std::max(0, parentWidget()->width() - left - RightMargin);
    setGeometry(left, Top, width, Height);
}

void TLinkIndicator::RunStarted(const LinkTarget& target) {
    target_ = target;
    monitor_.Start(counts_, LinkClockMs(), target.pollIntervalMs);
    sampler_.start();
    ShowView();
}

void TLinkIndicator::RunStopped() {
    sampler_.stop();
    monitor_.Stop(counts_, LinkClockMs());
    ShowView();
}

void TLinkIndicator::SampleNow() {
    monitor_.Sample(counts_, LinkClockMs());
    ShowView();
}

void TLinkIndicator::ShowView() {
    const LinkState state = View().state;
    if (text().isEmpty() || state != shownState_) {
        shownState_ = state;
        setText(LinkShortText(state));
        QPalette colours = parentWidget()->palette();
        if (state == LinkState::NoAnswer) {
            colours.setColor(QPalette::WindowText, NoAnswerColour);
        } else if (state == LinkState::Answering || state == LinkState::Restored) {
            colours.setColor(QPalette::WindowText, AnswerColour);
        }
        setPalette(colours);
    }
    // Each setter tells the accessibility interface of its change. The name changes only
    // with the state, so a screen reader is not talked at four times a second.
    const QString name = StateText();
    if (accessibleName() != name) {
        setAccessibleName(name);
        emit StateChanged(state);
    }
    const QString details = DetailsText();
    if (accessibleDescription() != details) {
        const QString shownTip = toolTip();
        setAccessibleDescription(details);
        setToolTip(details);
        // A hover text on show is Qt's copy: it is replaced in place, or it would go on
        // saying what was true when the pointer came.
        if (QToolTip::isVisible() && QToolTip::text() == shownTip) {
            QToolTip::showText(tipAt_, details, this, rect());
        }
        if (DetailsShown()) {
            details_->setText(details);
            details_->adjustSize();
        }
    }
}

bool TLinkIndicator::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        tipAt_ = help->globalPos();
        QToolTip::showText(tipAt_, DetailsText(), this, rect());
        return true;
    }
    return QLabel::event(event);
}

bool TLinkIndicator::DetailsShown() const {
    return details_ != nullptr && details_->isVisible();
}

void TLinkIndicator::HideDetails() {
    if (details_ != nullptr) {
        details_->hide();
    }
    qApp->removeEventFilter(this);
}

void TLinkIndicator::ToggleDetails() {
    if (details_ == nullptr) {
        // A window of its own over the main one, not a pop-up: a pop-up takes the keyboard
        // and the mouse until it closes, and where the window manager keeps it from them it
        // can be closed by nothing the operator does here.
        details_ =
            new QLabel(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        details_->setAttribute(Qt::WA_ShowWithoutActivating);
        details_->setObjectName(QStringLiteral("laSvyazDetails"));
        details_->setFrameShape(QFrame::Box);
        details_->setMargin(6);
        details_->setAutoFillBackground(true);
        details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    if (details_->isVisible()) {
        HideDetails();
        return;
    }
    details_->setText(DetailsText());
    details_->adjustSize();
    // Above the indicator (the panel sits at the window's bottom), its right edges aligned.
    const QPoint corner = mapToGlobal(QPoint(width(), 0));
    details_->move(corner.x() - details_->width(), corner.y() - details_->height());
    details_->show();
    qApp->installEventFilter(this);
}

bool TLinkIndicator::FilterWhileDetailsShown(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* target = qobject_cast<QWidget*>(watched);
        // Esc in this window closes the counters first, and does nothing else: taken
        // before any shortcut of the window can claim it.
        if (key->key() != Qt::Key_Escape || target == nullptr || target->window() != window() ||
            QApplication::activeModalWidget() != nullptr) {
            return false;
        }
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            HideDetails();
        }
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // The click goes on to what it was on: "Пуск" pressed while the counters are up
        // starts at once. A click on the indicator is its own (a second click closes).
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (!rect().contains(mapFromGlobal(at)) && !details_->frameGeometry().contains(at)) {
            HideDetails();
        }
        return false;
    }
    case QEvent::Hide:
        if (watched == window()) {
            HideDetails();
        }
        return false;
    default:
        return false;
    }
}

bool TLinkIndicator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        Place();
    }
    if (DetailsShown() && FilterWhileDetailsShown(watched, event)) {
        return true;
    }
    return QLabel::eventFilter(watched, event);
}

void TLinkIndicator::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        ToggleDetails();
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void TLinkIndicator::mouseDoubleClickEvent(QMouseEvent* event) {
    // Taken here: it is no heading of the panel, so it does not switch the panel's size.
    event->accept();
}
