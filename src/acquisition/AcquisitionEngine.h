#pragma once
// The acquisition engine: the one place where a run starts and stops, for the window and
// the command-line tool alike. It owns the poll worker, the thread the start and stop
// sequences run on, the store's published rows and the run journal's begin and end, and
// it tells its observers what happens: the state, the rows published, what each poll saw
// and the failures. No widgets: what a sequence changes on a screen it asks of its
// RunSteps, step by step, in the order the steps are taken.
//
// Made and ended by the program's main() (through the window or the tool that holds it)
// while its AcquisitionRuntime lives: it journals into that runtime's journal and polls
// through its link. Its threads are gone when it is.

#include "LinkHealth.h"
#include "PollCycle.h"
#include "RunJournal.h"
#include "WorkerThread.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

enum class AcquisitionState {
    Stopped,  // the button reads "Пуск"
    Starting, // a start sequence runs; the button still reads "Пуск"
    Running,  // the button reads "Стоп"
    Stopping, // a stop sequence runs; the button still reads "Стоп"
};

// Everything a run is started with, as one value.
struct RunSettings {
    QString port;
    int32_t baud = 9600;
    int32_t address = 1;
    int rate = 1;        // polls a second
    int32_t shift = 0;   // the right shift of every reading
    int32_t delayMs = 0; // the pause before each request
};

// What a run is told to its observers. Each call comes on the thread named; none may wait
// for the engine.
class AcquisitionObserver {
public:
    virtual ~AcquisitionObserver() = default;
    // On the thread that takes the step that changed the state.
    virtual void OnStateChanged(AcquisitionState) {}
    // On the poll worker (the link's thread), once a cycle has published a row: `rows` are
    // published now.
    virtual void OnRowsPublished(int32_t) {}
    // On the poll worker after every cycle: what the line showed.
    virtual void OnPollEnded(PollSeen) {}
    // On the poll worker: a good reply found the store full.
    virtual void OnStoreFull() {}
    // On the journal's thread: the run journal stopped for a failure.
    virtual void OnJournalFailed(const JournalFailure&) {}
};

// The steps of a sequence that belong to whoever shows the run. The engine calls each on
// the thread OnView runs it on, in the order of the sequence.
class RunSteps {
public:
    virtual ~RunSteps() = default;
    // Runs `step` where the steps belong (the window: the GUI thread) and returns after it.
    virtual void OnView(const std::function<void()>& step) { step(); }
    // Start: the settings of the run (the window takes them from its panel).
    virtual RunSettings TakeRunSettings() = 0;
    // Start: the charts emptied and their axes set for a live view.
    virtual void PrepareChartsForRun() {}
    // The controls that only act at Start locked (true) or unlocked.
    virtual void LockSettings(bool) {}
    // The poll tick and the live view switched on or off.
    virtual void SetRunTimers(bool) {}
    // Stop: the last cycle has stored its row, the port is closed and the journal is done.
    virtual void RunEnded() {}
};

class AcquisitionEngine {
public:
    AcquisitionEngine();
    ~AcquisitionEngine(); // Shutdown()
    AcquisitionEngine(const AcquisitionEngine&) = delete;
    AcquisitionEngine& operator=(const AcquisitionEngine&) = delete;

    // Observers are added before the first run and stay until the engine ends or they are
    // removed; a removed observer is no longer called once RemoveObserver has returned.
    void AddObserver(AcquisitionObserver* observer);
    void RemoveObserver(AcquisitionObserver* observer);

    AcquisitionState State() const { return state_.load(); }
    // Sets the state and tells the observers (on the calling thread).
    void SetState(AcquisitionState state);

    // Runs the start or the stop sequence on the engine's sequence thread, then `finished`
    // there. One sequence at a time: a second one waits for the first.
    void PostSequence(bool start, RunSteps& steps, std::function<void()> finished);
    // The sequences themselves, on the calling thread. Start is true when the port opened
    // (a failure has been told to the operator; the run goes on and every poll fails).
    bool StartSequence(RunSteps& steps);
    void StopSequence(RunSteps& steps);
    // The settings of the run started last.
    RunSettings Settings() const;

    // The poll tick: starts one cycle unless one is in flight. True when admitted.
    bool Poll() { return poll_.TryAdmit(); }
    // Returns when no cycle is in flight.
    void WaitPollIdle() { poll_.WaitIdle(); }
    // The rows of the run published so far.
    int32_t PublishedRows() const;
    // What the polls have seen since the program started.
    LinkCounts PollCounts() const;

    // Ends the sequence thread (the sequence posted last runs to its end first) and the
    // poll worker (the cycle in flight ends first). Later calls do nothing.
    void Shutdown();

    // The start and stop sequences running right now, the most ever seen at once and how
    // many have run: a seam for the tests that storm the Start/Stop button.
    struct SequenceCounts {
        int running = 0;
        int peak = 0;
        int run = 0;
    };
    SequenceCounts Sequences() const;

private:
    void CycleEnded(const PollResult& result); // poll worker
    template <class F> void Tell(F&& f);

    // Observers are called outside the lock, so that one may press Start/Stop or wait for
    // the poll worker; RemoveObserver waits for the calls other threads have under way.
    mutable std::mutex observersMutex_;
    std::condition_variable tellsEnded_;
    std::vector<AcquisitionObserver*> observers_; // under observersMutex_
    int tellsUnderWay_ = 0;                       // under observersMutex_
    std::atomic<AcquisitionState> state_{AcquisitionState::Stopped};
    mutable std::mutex settingsMutex_;
    RunSettings settings_;
    std::atomic<int> sequencesRunning_{0};
    std::atomic<int> sequencesPeak_{0};
    std::atomic<int> sequencesRun_{0};
    RunJournal& journal_; // the current runtime's when the engine was made
    // Last, so they end first: a cycle or a sequence still running ends before the state
    // it uses is gone.
    PollWorker poll_;
    WorkerThread sequenceThread_;
};
