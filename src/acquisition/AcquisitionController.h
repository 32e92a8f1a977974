#pragma once
// The acquisition controller: the window's adapter to the acquisition engine. It keeps
// what the window asks of a run (a press remembered while a sequence runs, a close that
// waits for the stop) and shows the engine's reports on the GUI thread.
//
// A press of Start/Stop hands the work to the sequence thread, which runs the start or the
// stop sequence. Steps that touch widgets, timers or charts run on the GUI thread in order,
// through the GUI hand-off (the sequence thread waits for each); the waits for the poll
// cycle in flight and for the port stay on the sequence thread, so the window never
// freezes. One sequence runs at a time; a press that comes meanwhile is remembered once.

#include "AcquisitionEngine.h"
#include "LinkHealth.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>

// The Start/Stop caption that shows a state.
QString StartStopCaption(AcquisitionState state);

// What the sequences change on the screen; every call comes on the GUI thread, in the
// order the sequence takes its steps.
class AcquisitionView {
public:
    virtual ~AcquisitionView() = default;
    // Start: the panel's settings, for the run and for the view (and the poll interval).
    virtual RunSettings TakeRunSettings() = 0;
    // Start: the charts emptied and their axes set for a live view.
    virtual void PrepareChartsForRun() = 0;
    // The controls that only act at Start locked (true) or unlocked.
    virtual void LockSettings(bool locked) = 0;
    // The Start/Stop button shows the state.
    virtual void ShowState(AcquisitionState state) = 0;
    // The poll tick and the live view switched on or off.
    virtual void SetRunTimers(bool on) = 0;
    // Stop: the last cycle has stored its row, the port is closed and the journal is
    // finished; the full-history view is to be armed unless the window is closing.
    virtual void RunEnded(bool showFullHistory) = 0;
};

// The window's side of the acquisition engine: it brings the engine's reports to the GUI
// thread through the GUI hand-off and runs the engine's sequence steps there.
class AcquisitionController : public QObject, private AcquisitionObserver, private RunSteps {
    Q_OBJECT
public:
    // Lives on the GUI thread; `engine` and `view` outlive it.
    AcquisitionController(AcquisitionEngine& engine, AcquisitionView& view,
                          QObject* parent = nullptr);
    ~AcquisitionController() override;

    AcquisitionEngine& Engine() const { return engine_; }
    AcquisitionState State() const { return engine_.State(); }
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
    // What the poll cycles have done, told on the GUI thread when it has changed (at the
    // next poll tick, at once as a poll ends when the ticks are far apart or the poll
    // brought answers back or lost them, several polls at once when the GUI thread is
    // busy, and once more when a run has ended), never from the poll thread itself: the
    // rows published so far ...
    void RowsPublished(int32_t rows);
    // ... and the line's counters, that is what each poll saw (a good reply, none, a short
    // one, a wrong checksum, extra bytes), counted since the program started.
    void PollsSeen(const LinkCounts& counts);
    // A close that had to wait for the stop may now go ahead.
    void CloseAllowed();
    // The store is full and the run is being stopped for it.
    void StoreFilled();
    // The run journal stopped for a failure (told at once; acquisition goes on).
    void JournalFailed(const JournalFailure& failure);

private:
    // AcquisitionObserver: from the engine's threads.
    void OnStateChanged(AcquisitionState state) override;
    void OnPollEnded(PollSeen seen) override;
    void OnStoreFull() override;
    void OnJournalFailed(const JournalFailure& failure) override;
    // RunSteps: from the sequence thread.
    void OnView(const std::function<void()>& step) override;
    RunSettings TakeRunSettings() override;
    void PrepareChartsForRun() override;
    void LockSettings(bool locked) override;
    void SetRunTimers(bool on) override;
    void RunEnded() override;

    void RunSequence();
    void SequenceFinished();
    void StopForFullStore();
    void tellProgress(); // GUI thread

    AcquisitionEngine& engine_;
    AcquisitionView& view_;
    const QPointer<QObject> self_;            // made on the GUI thread, for work handed back to it
    bool sequenceRunning_ = false;            // GUI thread only
    bool sequencePending_ = false;            // GUI thread only
    bool closePending_ = false;               // GUI thread only
    int32_t toldRows_ = -1;                   // GUI thread only
    uint64_t toldSeen_ = 0;                   // GUI thread only
    int64_t toldLastGoodMs_ = -1;             // GUI thread only
    std::atomic<bool> progressPosted_{false}; // a tellProgress is on its way to the GUI
    // Poll ticks at most this far apart tell the polls before them themselves.
    static constexpr int NearTickMs = 50;
    std::atomic<bool> tellEveryPoll_{true};     // the run's ticks are further apart
    std::atomic<bool> lastPollAnswered_{false}; // what the poll before showed (poll worker)
};
