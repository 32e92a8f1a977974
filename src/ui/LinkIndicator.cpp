#include "LinkIndicator.h"

#include <QEvent>
#include <QMouseEvent>
#include <algorithm>

namespace {

const QColor NoAnswerColour(0xB0, 0x00, 0x00);
const QColor AnswerColour(0x00, 0x70, 0x00);

} // namespace

TLinkIndicator::TLinkIndicator(QWidget* panel, QWidget* leftNeighbour)
    : QLabel(panel), leftNeighbour_(leftNeighbour) {
    setObjectName(QStringLiteral("laSvyaz"));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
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
    monitor_.Start(PollLinkCounters().Snapshot(), LinkClockMs(), target.pollIntervalMs);
    sampler_.start();
    ShowView();
}

void TLinkIndicator::RunStopped() {
    sampler_.stop();
    monitor_.Stop(PollLinkCounters().Snapshot(), LinkClockMs());
    ShowView();
}

void TLinkIndicator::SampleNow() {
    monitor_.Sample(PollLinkCounters().Snapshot(), LinkClockMs());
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
        setAccessibleDescription(details);
        setToolTip(details);
        if (details_ != nullptr && details_->isVisible()) {
            details_->setText(details);
            details_->adjustSize();
        }
    }
}

void TLinkIndicator::ToggleDetails() {
    if (details_ == nullptr) {
        details_ = new QLabel(this, Qt::Popup);
        details_->setObjectName(QStringLiteral("laSvyazDetails"));
        details_->setFrameShape(QFrame::Box);
        details_->setMargin(6);
        details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    if (details_->isVisible()) {
        details_->hide();
        return;
    }
    details_->setText(DetailsText());
    details_->adjustSize();
    // Above the indicator (the panel sits at the window's bottom), its right edges aligned.
    const QPoint corner = mapToGlobal(QPoint(width(), 0));
    details_->move(corner.x() - details_->width(), corner.y() - details_->height());
    details_->show();
}

bool TLinkIndicator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        Place();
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
