#include "AcquisitionController.h"

#include "BoardProtocol.h"
#include "DeviceLink.h"
#include "Functions.h"
#include "GuiHandOff.h"
#include "PollCycle.h"
#include "RowTimes.h"
#include "SettingsLink.h"
#include "Uperemen.h"
#include "WorkerThread.h"

namespace {

WorkerThread& SequenceThread() {
    static WorkerThread thread;
    return thread;
}

} // namespace

// Test hook: the start/stop sequences running right now, the most ever seen at once, and
// how many have run. Tests declare these themselves; the program only counts.
std::atomic<int> StartStopSequencesRunning{0};
std::atomic<int> StartStopSequencesPeak{0};
std::atomic<int> StartStopSequencesRun{0};

QString StartStopCaption(AcquisitionState state) {
    return state == AcquisitionState::Running || state == AcquisitionState::Stopping
               ? QStringLiteral("Стоп")
               : QStringLiteral("Пуск");
}

AcquisitionController::AcquisitionController(AcquisitionView& view, QObject* parent)
    : QObject(parent), view_(view), self_(this) {
    GuiHandOff& gui = GuiHandOff::instance(); // made here, on the GUI thread
    // The poll worker finds the store full: stop, from the GUI thread.
    PollWorker::instance().SetStoreFullHandler(
        [this, &gui, guard = self_] { gui.Post(guard, [this] { StoreFull(); }); });
}

AcquisitionController::~AcquisitionController() {
    // The poll worker must not reach a controller that is gone.
    PollWorker::instance().SetStoreFullHandler({});
    PollWorker::instance().WaitIdle();
}

void AcquisitionController::SetState(AcquisitionState state) {
    if (state == state_) {
        return;
    }
    state_ = state;
    view_.ShowState(state);
    emit StateChanged(state);
}

void AcquisitionController::PressStartStop() {
    RunSequence();
}

// A request that comes while a sequence runs is not run at the same time: one further
// sequence is remembered and runs after the current one, reading the state afresh.
void AcquisitionController::RunSequence() {
    if (sequenceRunning_) {
        sequencePending_ = true;
        return;
    }
    sequenceRunning_ = true;
    const bool start = state_ == AcquisitionState::Stopped;
    SetState(start ? AcquisitionState::Starting : AcquisitionState::Stopping);
    SequenceThread().post([this, start] {
        const int running = ++StartStopSequencesRunning;
        int peak = StartStopSequencesPeak.load();
        while (running > peak && !StartStopSequencesPeak.compare_exchange_weak(peak, running)) {
        }
        ++StartStopSequencesRun;
        if (start) {
            StartSequence();
        } else {
            StopSequence();
        }
        --StartStopSequencesRunning;
        // The controller lives until the sequence thread is idle (see RequestClose).
        GuiHandOff::instance().Post(self_, [this] { SequenceFinished(); });
    });
}

void AcquisitionController::SequenceFinished() {
    sequenceRunning_ = false;
    if (closePending_) {
        if (state_ != AcquisitionState::Stopped) {
            RunSequence();
        } else {
            emit CloseAllowed();
        }
        return;
    }
    if (sequencePending_) {
        sequencePending_ = false;
        RunSequence();
    }
}

// The store is full: stop, once. A request that finds acquisition stopped or a sequence
// under way does nothing, and it never starts acquisition.
void AcquisitionController::StoreFull() {
    if (sequenceRunning_ || state_ != AcquisitionState::Running) {
        return;
    }
    emit StoreFilled();
    RunSequence();
}

void AcquisitionController::PollTick() {
    tellProgress();
    PollWorker::instance().TryAdmit();
}

void AcquisitionController::tellProgress() {
    const int32_t rows = KolDataGraph.load(std::memory_order_acquire);
    if (rows != toldRows_) {
        toldRows_ = rows;
        emit RowsPublished(rows);
    }
    const LinkCounts counts = PollLinkCounters().Snapshot();
    // Every count only grows, so their sum changes whenever any of them does.
    const uint64_t seen = counts.asked + counts.dropped() + counts.good + counts.extraAfterGood;
    if (seen != toldSeen_ || counts.lastGoodMs != toldLastGoodMs_) {
        toldSeen_ = seen;
        toldLastGoodMs_ = counts.lastGoodMs;
        emit PollsSeen(counts);
    }
}

void AcquisitionController::StartSequence() {
    // A cycle of the previous run still in flight must not store into this one, and the
    // settings window's last close must not come after this run's open.
    PollWorker::instance().WaitIdle();
    SettingsLink::WaitIdle();
    GuiHandOff& gui = GuiHandOff::instance();
    gui.Call([this] {
        view_.TakeRunSettings();
        view_.PrepareChartsForRun();
        PosViewGraph.store(0);
        KolDataGraph.store(0, std::memory_order_release);
        RowTimes::instance().Start();
        view_.LockSettings(true);
        SetState(AcquisitionState::Running);
    });
    PortOpen(LinkReadTimeoutMs); // a failure is shown and the run goes on: every poll then fails
    gui.Call([this] { view_.SetRunTimers(true); });
}

void AcquisitionController::StopSequence() {
    GuiHandOff& gui = GuiHandOff::instance();
    gui.Call([this] {
        view_.SetRunTimers(false);
        view_.LockSettings(false);
        SetState(AcquisitionState::Stopped);
        // Queued on the link before anything the window may ask of it next, and behind
        // the transaction in flight: a close never cuts a transaction.
        ClosePortLater();
    });
    // The full-history view is armed once the last cycle has stored its row, so that
    // row is shown too.
    PollWorker::instance().WaitIdle();
    DeviceLink::instance().waitIdle();
    gui.Call([this] {
        tellProgress();
        view_.RunEnded(!closePending_);
    });
}

// Closing during a run, or while a sequence runs, first stops acquisition: timers off,
// the cycle in flight finished, the port closed. Then the window really closes.
bool AcquisitionController::RequestClose() {
    if (!sequenceRunning_ && state_ == AcquisitionState::Stopped) {
        PollWorker::instance().SetStoreFullHandler({});
        PollWorker::instance().WaitIdle();
        return true;
    }
    closePending_ = true;
    if (!sequenceRunning_) {
        RunSequence();
    }
    return false;
}
