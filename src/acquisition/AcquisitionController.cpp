#include "AcquisitionController.h"

#include "GuiHandOff.h"

#include <QThread>

#include <algorithm>

QString StartStopCaption(AcquisitionState state) {
    return state == AcquisitionState::Running || state == AcquisitionState::Stopping
               ? QStringLiteral("Стоп")
               : QStringLiteral("Пуск");
}

AcquisitionController::AcquisitionController(AcquisitionEngine& engine, AcquisitionView& view,
                                             QObject* parent)
    : QObject(parent), engine_(engine), view_(view), self_(this) {
    GuiHandOff::instance(); // made here, on the GUI thread
    engine_.AddObserver(this);
}

AcquisitionController::~AcquisitionController() {
    // The engine must not reach a controller that is gone.
    engine_.RemoveObserver(this);
    engine_.WaitPollIdle();
}

void AcquisitionController::OnStateChanged(AcquisitionState state) {
    // The engine changes the state in the steps it runs through OnView, or at a press.
    if (QThread::currentThread() != thread()) {
        GuiHandOff::instance().Post(self_, [this, state] { OnStateChanged(state); });
        return;
    }
    view_.ShowState(state);
    emit StateChanged(state);
}

namespace {

bool Answered(PollSeen seen) {
    return seen == PollSeen::Good || seen == PollSeen::GoodWithExtraBytes;
}

} // namespace

void AcquisitionController::OnPollEnded(PollSeen seen) {
    // Each poll tick tells what the polls did before it admits the next one, so a poll
    // whose tick is near need not wake the GUI thread on its own: only a change of what
    // the line shows (answers starting or stopping), or ticks so far apart that the link
    // indicator would lag a tick behind, are told at once.
    const bool answered = Answered(seen);
    const bool changed = lastPollAnswered_.exchange(answered) != answered;
    if (!changed && !tellEveryPoll_.load()) {
        return;
    }
    // One report on its way at a time: polls that end meanwhile are told with it.
    if (!progressPosted_.exchange(true)) {
        GuiHandOff::instance().Post(self_, [this] {
            progressPosted_.store(false);
            tellProgress();
        });
    }
}

void AcquisitionController::OnStoreFull() {
    GuiHandOff::instance().Post(self_, [this] { StopForFullStore(); });
}

void AcquisitionController::OnJournalFailed(const JournalFailure& failure) {
    GuiHandOff::instance().Post(self_, [this, failure] { emit JournalFailed(failure); });
}

void AcquisitionController::OnView(const std::function<void()>& step) {
    GuiHandOff::instance().Call(step);
}

RunSettings AcquisitionController::TakeRunSettings() {
    return view_.TakeRunSettings();
}

void AcquisitionController::PrepareChartsForRun() {
    view_.PrepareChartsForRun();
}

void AcquisitionController::LockSettings(bool locked) {
    view_.LockSettings(locked);
}

void AcquisitionController::SetRunTimers(bool on) {
    if (on) {
        const int rate = std::max(1, engine_.Settings().rate);
        tellEveryPoll_.store(1000 / rate > NearTickMs);
    }
    view_.SetRunTimers(on);
}

void AcquisitionController::RunEnded() {
    tellProgress();
    view_.RunEnded(!closePending_);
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
    const bool start = engine_.State() == AcquisitionState::Stopped;
    engine_.SetState(start ? AcquisitionState::Starting : AcquisitionState::Stopping);
    // The controller lives until the sequence thread is idle (see RequestClose).
    engine_.PostSequence(start, *this, [this] {
        GuiHandOff::instance().Post(self_, [this] { SequenceFinished(); });
    });
}

void AcquisitionController::SequenceFinished() {
    sequenceRunning_ = false;
    if (closePending_) {
        if (engine_.State() != AcquisitionState::Stopped) {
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
void AcquisitionController::StopForFullStore() {
    if (sequenceRunning_ || engine_.State() != AcquisitionState::Running) {
        return;
    }
    emit StoreFilled();
    RunSequence();
}

void AcquisitionController::PollTick() {
    tellProgress();
    engine_.Poll();
}

void AcquisitionController::tellProgress() {
    const int32_t rows = engine_.PublishedRows();
    if (rows != toldRows_) {
        toldRows_ = rows;
        emit RowsPublished(rows);
    }
    const LinkCounts counts = engine_.PollCounts();
    // Every count only grows, so their sum changes whenever any of them does.
    const uint64_t seen = counts.asked + counts.dropped() + counts.good + counts.extraAfterGood;
    if (seen != toldSeen_ || counts.lastGoodMs != toldLastGoodMs_) {
        toldSeen_ = seen;
        toldLastGoodMs_ = counts.lastGoodMs;
        emit PollsSeen(counts);
    }
}

// Closing during a run, or while a sequence runs, first stops acquisition: timers off,
// the cycle in flight finished, the port closed. Then the window really closes.
bool AcquisitionController::RequestClose() {
    if (!sequenceRunning_ && engine_.State() == AcquisitionState::Stopped) {
        engine_.WaitPollIdle();
        return true;
    }
    closePending_ = true;
    if (!sequenceRunning_) {
        RunSequence();
    }
    return false;
}
