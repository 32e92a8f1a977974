#include "AcquisitionEngine.h"

#include "AcquisitionRuntime.h"
#include "BoardProtocol.h"
#include "Functions.h"
#include "LinkOwner.h"
#include "SampleStore.h"
#include "SettingsLink.h"
#include "Uperemen.h"

#include <algorithm>

AcquisitionEngine::AcquisitionEngine()
    : journal_(AcquisitionRuntime::Current().Journal()),
      poll_([this](const PollResult& result) { CycleEnded(result); }) {
    journal_.SetFailureHandler(this, [this](const JournalFailure& failure) {
        Tell([&](AcquisitionObserver& o) { o.OnJournalFailed(failure); });
    });
}

AcquisitionEngine::~AcquisitionEngine() {
    Shutdown();
}

void AcquisitionEngine::Shutdown() {
    sequenceThread_.stop();
    poll_.Shutdown();
    journal_.ClearFailureHandler(this);
}

void AcquisitionEngine::AddObserver(AcquisitionObserver* observer) {
    std::lock_guard lock(observersMutex_);
    observers_.push_back(observer);
}

namespace {

// The engine's calls to observers under way on this thread.
thread_local int tellsOnThisThread = 0;

} // namespace

void AcquisitionEngine::RemoveObserver(AcquisitionObserver* observer) {
    std::unique_lock lock(observersMutex_);
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
    tellsEnded_.wait(lock, [this] { return tellsUnderWay_ <= tellsOnThisThread; });
}

template <class F> void AcquisitionEngine::Tell(F&& f) {
    std::vector<AcquisitionObserver*> observers;
    {
        std::lock_guard lock(observersMutex_);
        observers = observers_;
        ++tellsUnderWay_;
    }
    ++tellsOnThisThread;
    for (AcquisitionObserver* observer : observers) {
        f(*observer);
    }
    --tellsOnThisThread;
    {
        std::lock_guard lock(observersMutex_);
        --tellsUnderWay_;
    }
    tellsEnded_.notify_all();
}

void AcquisitionEngine::SetState(AcquisitionState state) {
    if (state_.exchange(state) == state) {
        return;
    }
    Tell([state](AcquisitionObserver& o) { o.OnStateChanged(state); });
}

void AcquisitionEngine::CycleEnded(const PollResult& result) {
    Tell([&](AcquisitionObserver& o) { o.OnPollEnded(result.seen); });
    if (result.outcome == PollOutcome::Stored) {
        const int32_t rows = PublishedRows();
        Tell([rows](AcquisitionObserver& o) { o.OnRowsPublished(rows); });
    } else if (result.outcome == PollOutcome::StoreFull) {
        Tell([](AcquisitionObserver& o) { o.OnStoreFull(); });
    }
}

int32_t AcquisitionEngine::PublishedRows() const {
    return SampleStore::PublishedRows();
}

LinkCounts AcquisitionEngine::PollCounts() const {
    return PollLinkCounters().Snapshot();
}

RunSettings AcquisitionEngine::Settings() const {
    std::lock_guard lock(settingsMutex_);
    return settings_;
}

AcquisitionEngine::SequenceCounts AcquisitionEngine::Sequences() const {
    return {sequencesRunning_.load(), sequencesPeak_.load(), sequencesRun_.load()};
}

void AcquisitionEngine::PostSequence(bool start, RunSteps& steps, std::function<void()> finished) {
    sequenceThread_.post([this, start, &steps, finished = std::move(finished)] {
        const int running = ++sequencesRunning_;
        int peak = sequencesPeak_.load();
        while (running > peak && !sequencesPeak_.compare_exchange_weak(peak, running)) {
        }
        ++sequencesRun_;
        if (start) {
            StartSequence(steps);
        } else {
            StopSequence(steps);
        }
        --sequencesRunning_;
        if (finished) {
            finished();
        }
    });
}

bool AcquisitionEngine::StartSequence(RunSteps& steps) {
    // A cycle of the previous run still in flight must not store into this one, and the
    // settings window's last close must not come after this run's open.
    poll_.WaitIdle();
    SettingsLink::WaitIdle();
    steps.OnView([this, &steps] {
        const RunSettings settings = steps.TakeRunSettings();
        {
            std::lock_guard lock(settingsMutex_);
            settings_ = settings;
        }
        NamePort.store(settings.port);
        BaudRate.store(settings.baud);
        AdrPribor.store(settings.address);
        SleepTime.store(settings.delayMs);
        PorazryadniySdvig.store(settings.shift);
        steps.PrepareChartsForRun();
        SampleStore::Reset();
        journal_.Begin(); // the store was just emptied for a new run
        steps.LockSettings(true);
        SetState(AcquisitionState::Running);
    });
    const bool opened = PortOpen(LinkReadTimeoutMs);
    steps.OnView([&steps] { steps.SetRunTimers(true); });
    return opened;
}

void AcquisitionEngine::StopSequence(RunSteps& steps) {
    steps.OnView([this, &steps] {
        steps.SetRunTimers(false);
        steps.LockSettings(false);
        SetState(AcquisitionState::Stopped);
        // Queued on the link before anything the window may ask of it next, and behind
        // the transaction in flight: a close never cuts a transaction.
        ClosePortLater();
    });
    // The run ends once the last cycle has stored its row, so that row is shown and
    // journalled too.
    poll_.WaitIdle();
    LinkOwner::Current().Link().waitIdle();
    journal_.Finish();
    steps.OnView([&steps] { steps.RunEnded(); });
}
