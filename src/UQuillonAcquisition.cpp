// Acquisition handlers of the main window: start/stop, poll tick, live view,
// full-history re-plot and the margin change.
//
// A press of the Start/Stop button hands the work to the sequence thread, which runs
// the start or the stop sequence. Steps that touch widgets, timers or charts run on the
// GUI thread in order, through the hand-off (the sequence thread waits for each); the
// waits for the poll cycle in flight and for the port stay on the sequence thread, so the
// window never freezes.

#include "UQuillon.h"

#include "DeviceLink.h"
#include "Functions.h"
#include "GuiHandOff.h"
#include "LinkIndicator.h"
#include "PollCycle.h"
#include "SettingsLink.h"
#include "TCSpinEdit.h"
#include "Uperemen.h"
#include "VerticalRange.h"

#include <QApplication>
#include <QCloseEvent>
#include <QThread>
#include <algorithm>
#include <atomic>

namespace {

const QString CaptionStart = QStringLiteral("Пуск");
const QString CaptionStop = QStringLiteral("Стоп");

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

QList<QWidget*> TFormQuillon::SettingsGroup() const {
    return {CSpinEditTimer,
            cbNamePort,
            cbBaudRate,
            cbAdrPribor,
            CSpinEditKolTochGraphOneMoment,
            CSpinEditPorazryadniySdvig,
            Label1,
            Label2,
            Label3,
            Label4,
            Label5,
            Label6,
            Label7,
            Label8,
            Label9,
            Label10,
            Label13,
            laPorazryadniySdvig,
            BitBtnNastroyka};
}

void TFormQuillon::BitBtnPuskStopClick() {
    ButtonPusto->setFocus();
    RunStartStopSequence();
}

// A request that comes while a sequence runs is not run at the same time: one further
// sequence is remembered and runs after the current one, reading the caption afresh.
void TFormQuillon::RunStartStopSequence() {
    if (sequenceRunning_) {
        sequencePending_ = true;
        return;
    }
    sequenceRunning_ = true;
    handOff_->SetActive(true);
    SequenceThread().post([this] {
        StartStopThread();
        handOff_->Post([this] { SequenceFinished(); });
    });
}

void TFormQuillon::SequenceFinished() {
    sequenceRunning_ = false;
    if (closePending_) {
        if (BitBtnPuskStop->text() != CaptionStart) {
            RunStartStopSequence();
        } else {
            handOff_->SetActive(false);
            close();
        }
        return;
    }
    if (sequencePending_) {
        sequencePending_ = false;
        RunStartStopSequence();
    }
    if (!sequenceRunning_) {
        handOff_->SetActive(false);
    }
}

// The store is full: stop, once. A request that finds acquisition stopped or a
// sequence under way does nothing, and it never starts acquisition.
void TFormQuillon::StoreFullStopRequest() {
    if (sequenceRunning_ || BitBtnPuskStop->text() != CaptionStop) {
        return;
    }
    ButtonPusto->setFocus();
    RunStartStopSequence();
}

void TFormQuillon::StartStopThread() {
    const int running = ++StartStopSequencesRunning;
    int peak = StartStopSequencesPeak.load();
    while (running > peak && !StartStopSequencesPeak.compare_exchange_weak(peak, running)) {
    }
    ++StartStopSequencesRun;
    struct Leave {
        ~Leave() { --StartStopSequencesRunning; }
    } leave;
    QString caption;
    handOff_->Call([&] { caption = BitBtnPuskStop->text(); });
    if (caption == CaptionStart) {
        StartAcquisition();
    } else {
        StopAcquisition();
    }
}

void TFormQuillon::StartAcquisition() {
    // A cycle of the previous run still in flight must not store into this one, and the
    // settings window's last close must not come after this run's open.
    PollWorker::instance().WaitIdle();
    SettingsLink::WaitIdle();
    handOff_->Call([this] {
        TimerGraphic->setInterval(1000 / std::max(1, CSpinEditTimer->Value()));
        NamePort.store(cbNamePort->currentText());
        BaudRate.store(cbBaudRate->currentText().toInt());
        AdrPribor.store(cbAdrPribor->currentText().toInt());
        KolTochGraphOneMoment.store(CSpinEditKolTochGraphOneMoment->Value());
        ZazorOnGraphic.store(CSpinEditZazorOnGraphic->Value());
        PorazryadniySdvig.store(CSpinEditPorazryadniySdvig->Value());
        for (int k = 1; k <= 8; ++k) {
            Series(k).Clear();
        }
        if (Chart1->LeftAxis().Automatic()) {
            for (int k = 1; k <= 8; ++k) {
                Chart(k)->LeftAxis().SetAutomatic(false);
            }
        }
        for (int k = 1; k <= 8; ++k) {
            Chart(k)->BottomAxis().SetAutomatic(true);
        }
        PosViewGraph.store(0);
        KolDataGraph.store(0, std::memory_order_release);
        storeFullRequested_.store(false); // no cycle is in flight: nothing of the last run
        for (QWidget* control : SettingsGroup()) {
            control->setEnabled(false);
        }
        BitBtnPuskStop->setText(CaptionStop);
    });
    PortOpen(70); // a failure is shown and the run goes on: every poll then fails
    handOff_->Call([this] {
        TimerGraphic->start();
        TimerViewDataGraphic->start();
        laSvyaz->RunStarted(
            {NamePort.load(), BaudRate.load(), AdrPribor.load(), TimerGraphic->interval()});
    });
}

void TFormQuillon::StopAcquisition() {
    handOff_->Call([this] {
        TimerGraphic->stop();
        TimerViewDataGraphic->stop();
        for (QWidget* control : SettingsGroup()) {
            control->setEnabled(true);
        }
        BitBtnPuskStop->setText(CaptionStart);
        // Queued on the link before anything the window may ask of it next, and behind
        // the transaction in flight: a close never cuts a transaction.
        ClosePortLater();
    });
    // The full-history view is armed once the last cycle has stored its row, so that
    // row is shown too.
    PollWorker::instance().WaitIdle();
    DeviceLink::instance().waitIdle();
    handOff_->Call([this] {
        laSvyaz->RunStopped();
        if (!closePending_) {
            TimerFullGraphics->start();
        }
    });
}

void TFormQuillon::TimerGraphicTimer() {
    if (storeFullRequested_.exchange(false)) {
        StoreFullStopRequest();
        return;
    }
    PollWorker::instance().TryAdmit();
}

// Appends every row published since `pos` to the eight series; the count is read again
// after each batch, so rows that arrive meanwhile are plotted too. Returns the new
// PosViewGraph.
int32_t TFormQuillon::AppendPublishedRows(int32_t pos) {
    for (int32_t kol = KolDataGraph.load(std::memory_order_acquire); pos < kol;
         kol = KolDataGraph.load(std::memory_order_acquire)) {
        for (int k = 1; k <= 8; ++k) {
            Series(k).AddStoreRows(pos, kol);
        }
        pos = kol;
    }
    PosViewGraph.store(pos);
    return pos;
}

void TFormQuillon::TimerViewDataGraphicTimer() {
    const int32_t window = KolTochGraphOneMoment.load();
    if (!Series(1).HoldsOnlyStoreRows()) {
        // Points of a file loaded during the run would stay in the window among or after
        // the live rows and scroll those out at once: the live view goes back to showing
        // the newest stored rows.
        const int32_t shown = PosViewGraph.load();
        for (int k = 1; k <= 8; ++k) {
            Series(k).Clear();
            Series(k).AddStoreRows(std::max(0, shown - window), shown);
        }
    }
    const int32_t pos = AppendPublishedRows(PosViewGraph.load());

    // A view the operator holds stays where it is while the rows go on coming in.
    if (pos > window && !ChartViewHeld()) {
        if (Chart1->BottomAxis().Automatic()) {
            for (int k = 1; k <= 8; ++k) {
                Chart(k)->BottomAxis().SetAutomatic(false);
            }
        }
        Chart1->BottomAxis().SetMaximum(pos - 1);
        Chart1->BottomAxis().SetMinimum(pos - window);
        for (int k = 2; k <= 8; ++k) {
            Chart(k)->BottomAxis().SetMaximum(Chart1->BottomAxis().Maximum());
            Chart(k)->BottomAxis().SetMinimum(Chart1->BottomAxis().Minimum());
        }
    }

    // Chart 1 is fitted before the trim, so its range still holds the points that
    // scroll out in this run.
    FitVerticalRange(Series(1), Chart1->LeftAxis());
    const int excess = Series(1).Count() - window;
    for (int k = 1; k <= 8; ++k) {
        for (int i = 0; i < excess; ++i) {
            Series(k).Delete(0);
        }
    }
    for (int k = 2; k <= 8; ++k) {
        FitVerticalRange(Series(k), Chart(k)->LeftAxis());
    }
    NoteChartPoints(PointsOrigin::Store);
}

void TFormQuillon::TimerFullGraphicsTimer() {
    TimerFullGraphics->stop();
    for (int k = 1; k <= 8; ++k) {
        Chart(k)->BottomAxis().SetAutomatic(true);
    }
    for (int k = 1; k <= 8; ++k) {
        Series(k).Clear();
    }
    AppendPublishedRows(0);
    for (int k = 1; k <= 8; ++k) {
        FitVerticalRange(Series(k), Chart(k)->LeftAxis());
    }
    NoteChartPoints(PointsOrigin::Store);
}

void TFormQuillon::CSpinEditZazorOnGraphicChange() {
    ZazorOnGraphic.store(CSpinEditZazorOnGraphic->Value());
    if (BitBtnPuskStop->text() != CaptionStart) {
        return;
    }
    if (Chart1->LeftAxis().Automatic()) {
        for (int k = 1; k <= 8; ++k) {
            Chart(k)->LeftAxis().SetAutomatic(false);
        }
    }
    for (int k = 1; k <= 8; ++k) {
        FitVerticalRange(Series(k), Chart(k)->LeftAxis());
    }
}

void TFormQuillon::InstallAcquisition() {
    handOff_ = new GuiHandOff(this);
    // The poll worker only raises a flag; the next poll tick, on the GUI thread, acts on it.
    PollWorker::instance().SetStoreFullHandler([this] { storeFullRequested_.store(true); });
}

// Closing during a run, or while a sequence runs, first stops acquisition: timers off,
// the cycle in flight finished, the port closed. Then the window really closes.
bool TFormQuillon::AcquisitionAllowsClose() {
    if (!sequenceRunning_ && BitBtnPuskStop->text() == CaptionStart) {
        TimerFullGraphics->stop();
        PollWorker::instance().SetStoreFullHandler({});
        PollWorker::instance().WaitIdle();
        return true;
    }
    closePending_ = true;
    if (!sequenceRunning_) {
        RunStartStopSequence();
    }
    return false;
}
