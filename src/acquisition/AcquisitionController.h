#pragma once
// The acquisition controller: the state of acquisition, the start and stop sequences that
// change it, the poll cycles and the full-store request. No widgets: what the sequences
// change on the screen it asks of its view, step by step, on the GUI thread.
//
// A press of Start/Stop hands the work to the sequence thread, which runs the start or the
// stop sequence. Steps that touch widgets, timers or charts run on the GUI thread in order,
// through the GUI hand-off (the sequence thread waits for each); the waits for the poll
// cycle in flight and for the port stay on the sequence thread, so the window never
// freezes. One sequence runs at a time; a press that comes meanwhile is remembered once.

#include "LinkHealth.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>

enum class AcquisitionState {
    Stopped,  // the button reads "Пуск"
    Starting, // a start sequence runs; the button still reads "Пуск"
    Running,  // the button reads "Стоп"
    Stopping, // a stop sequence runs; the button still reads "Стоп"
};

// The Start/Stop caption that shows a state.
QString StartStopCaption(AcquisitionState state);

// What the sequences change on the screen; every call comes on the GUI thread, in the
// order the sequence takes its steps.
class AcquisitionView {
public:
    virtual ~AcquisitionView() = default;
    // Start: the panel's settings into the shared variables (and the poll interval).
    virtual void TakeRunSettings() = 0;
    // Start: the charts emptied and their axes set for a live view.
    virtual void PrepareChartsForRun() = 0;
    // The controls that only act at Start locked (true) or unlocked.
    virtual void LockSettings(bool locked) = 0;
    // The Start/Stop button shows the state.
    virtual void ShowState(AcquisitionState state) = 0;
    // The poll tick and the live view switched on or off.
    virtual void SetRunTimers(bool on) = 0;
    // Stop: the last cycle has stored its row and the port is closed; the full-history
    // view is to be armed unless the window is closing.
    virtual void RunEnded(bool showFullHistory) = 0;
};

class AcquisitionController : public QObject {
    Q_OBJECT
public:
    // Lives on the GUI thread; `view` outlives it.
    explicit AcquisitionController(AcquisitionView& view, QObject* parent = nullptr);
    ~AcquisitionController() override;

    AcquisitionState State() const { return state_; }
    // A start or stop sequence is under way (or remembered to follow).
    bool SequenceRunning() const { return sequenceRunning_; }

    // The Start/Stop button: starts when stopped, stops when running.
    void PressStartStop();
    // The poll tick: admits one cycle unless one is in flight.
    void PollTick();
    // The window wants to close: true when it may now; otherwise acquisition is stopped
    // first and CloseAllowed follows.
    bool RequestClose();

signals:
    void StateChanged(AcquisitionState state);
    // What the poll cycles have done, told on the GUI thread at the poll tick when it has
    // changed (and once more when a run has ended), never from the poll thread itself: the
    // rows the run has published so far ...
    void RowsPublished(int32_t rows);
    // ... and the line's counters, that is what each poll saw (a good reply, none, a short
    // one, a wrong checksum, extra bytes), counted since the program started.
    void PollsSeen(const LinkCounts& counts);
    // A close that had to wait for the stop may now go ahead.
    void CloseAllowed();
    // The store is full and the run is being stopped for it.
    void StoreFilled();

private:
    void RunSequence();
    void SequenceFinished();
    void StoreFull();
    void SetState(AcquisitionState state); // GUI thread
    void tellProgress();                   // GUI thread
    void StartSequence();                  // sequence thread
    void StopSequence();                   // sequence thread

    AcquisitionView& view_;
    const QPointer<QObject> self_; // made on the GUI thread, for work handed back to it
    AcquisitionState state_ = AcquisitionState::Stopped; // GUI thread only
    bool sequenceRunning_ = false;                       // GUI thread only
    bool sequencePending_ = false;                       // GUI thread only
    bool closePending_ = false;                          // GUI thread only
    int32_t toldRows_ = -1;                              // GUI thread only
    uint64_t toldSeen_ = 0;                              // GUI thread only
    int64_t toldLastGoodMs_ = -1;                        // GUI thread only
};
