#pragma once
// The link indicator of the control panel: a short text in the free right end of the
// panel's upper row ("Связь: есть", on two lines only where one does not fit) that says at
// a glance whether the board answers. Hovering shows every counter, kept current while
// shown; a click opens them in a small window that follows them. That window takes neither
// the keyboard nor the mouse from the main window, and closes on Esc, on a click elsewhere
// and on a second click on the indicator. Its state in words is its accessible name, the
// counters its accessible description.

#include "LinkHealth.h"

#include <QLabel>
#include <QTimer>

class QFrame;

class TLinkIndicator : public QLabel {
    Q_OBJECT
public:
    static constexpr int SampleIntervalMs = 250;
    static constexpr int Gap = 5;         // to the control on its left
    static constexpr int RightMargin = 4; // to the panel's right edge
    static constexpr int Top = 4;
    static constexpr int Height = 28;

    // Placed on `panel` right of `leftNeighbour`, reaching to the panel's right edge as the
    // panel's width changes.
    TLinkIndicator(QWidget* panel, QWidget* leftNeighbour);

    // The poll counters as the acquisition engine last told them (its PollsSeen report);
    // the timer samples them while a run goes on.
    void CountsSeen(const LinkCounts& counts) { counts_ = counts; }

    void RunStarted(const LinkTarget& target);
    // After the last poll of the run has ended: its counts stay on show.
    void RunStopped();
    // Takes a sample of the counters told last, at the time now.
    void SampleNow();

    const LinkView& View() const { return monitor_.View(); }
    QString StateText() const { return LinkStateText(View(), target_); }
    QString DetailsText() const { return LinkDetailsText(View(), target_); }
    // The window of the counters that a click opens; nullptr until the first click.
    QLabel* DetailsWindow() const { return details_; }

signals:
    // The state in words has changed (each sample may bring it).
    void StateChanged(LinkState state);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Place();
    void ShowView();
    void ToggleDetails();
    void HideDetails();
    bool DetailsShown() const;
    // While the counters' window is up: Esc and a click elsewhere close it.
    bool FilterWhileDetailsShown(QObject* watched, QEvent* event);

    QWidget* leftNeighbour_;
    LinkHealthMonitor monitor_;
    LinkCounts counts_;
    LinkTarget target_;
    LinkState shownState_ = LinkState::Idle;
    QTimer sampler_;
    QLabel* details_ = nullptr;
    QPoint tipAt_; // where the hover text was last shown
};
