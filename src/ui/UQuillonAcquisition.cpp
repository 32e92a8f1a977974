// Acquisition handlers of the main window: start/stop, poll tick, live view,
// full-history re-plot and the margin change. The acquisition controller decides and
// sequences; the window shows what it is asked to (the steps below run on the GUI thread).

#include "UQuillon.h"

#include "AcquisitionController.h"
#include "LinkIndicator.h"
#include "LiveView.h"
#include "SampleStore.h"
#include "TCSpinEdit.h"
#include "Uperemen.h"
#include "VerticalRange.h"

#include <algorithm>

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

bool TFormQuillon::SequenceRunning() const {
    return acquisition_->SequenceRunning();
}

void TFormQuillon::BitBtnPuskStopClick() {
    ButtonPusto->setFocus();
    acquisition_->PressStartStop();
}

RunSettings TFormQuillon::TakeRunSettings() {
    TimerGraphic->setInterval(1000 / std::max(1, CSpinEditTimer->Value()));
    RunSettings settings;
    settings.port = cbNamePort->currentText();
    settings.baud = cbBaudRate->currentText().toInt();
    settings.address = cbAdrPribor->currentText().toInt();
    settings.rate = CSpinEditTimer->Value();
    settings.shift = CSpinEditPorazryadniySdvig->Value();
    settings.delayMs = SleepTime.load(); // follows its spin edit at once, run or not
    LiveView::SetWindowRows(CSpinEditKolTochGraphOneMoment->Value());
    LiveView::SetVerticalMargin(CSpinEditZazorOnGraphic->Value());
    runFacts_ = PictureFacts{};
    runFacts_.port = settings.port;
    runFacts_.baud = settings.baud;
    runFacts_.address = settings.address;
    runFacts_.rate = settings.rate;
    runFacts_.shift = settings.shift;
    runFacts_.runStart = QDateTime::currentDateTime();
    return settings;
}

void TFormQuillon::PrepareChartsForRun() {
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
}

void TFormQuillon::LockSettings(bool locked) {
    for (QWidget* control : SettingsGroup()) {
        control->setEnabled(!locked);
    }
}

void TFormQuillon::ShowState(AcquisitionState state) {
    BitBtnPuskStop->setText(StartStopCaption(state));
    AnnounceState(state);
}

void TFormQuillon::SetRunTimers(bool on) {
    if (on) {
        TimerGraphic->start();
        TimerViewDataGraphic->start();
        // The run's counts start from those of now, whatever polled before this window.
        laSvyaz->CountsSeen(engine_->PollCounts());
        laSvyaz->RunStarted(
            {NamePort.load(), BaudRate.load(), AdrPribor.load(), TimerGraphic->interval()});
    } else {
        TimerGraphic->stop();
        TimerViewDataGraphic->stop();
    }
}

void TFormQuillon::RunEnded(bool showFullHistory) {
    laSvyaz->RunStopped();
    if (showFullHistory) {
        TimerFullGraphics->start();
    }
}

void TFormQuillon::TimerGraphicTimer() {
    acquisition_->PollTick();
}

// Appends every row published since `pos` to the eight series; the count is read again
// after each batch, so rows that arrive meanwhile are plotted too. Returns the new
// position of the live view (SampleStore::ShownRows).
int32_t TFormQuillon::AppendPublishedRows(int32_t pos) {
    for (int32_t kol = SampleStore::PublishedRows(); pos < kol;
         kol = SampleStore::PublishedRows()) {
        for (int k = 1; k <= 8; ++k) {
            Series(k).AddStoreRows(pos, kol);
        }
        pos = kol;
    }
    SampleStore::SetShownRows(pos);
    return pos;
}

void TFormQuillon::TimerViewDataGraphicTimer() {
    const int32_t window = LiveView::WindowRows();
    if (!Series(1).HoldsOnlyStoreRows()) {
        // Points of a file loaded during the run would stay in the window among or after
        // the live rows and scroll those out at once: the live view goes back to showing
        // the newest stored rows.
        const int32_t shown = SampleStore::ShownRows();
        for (int k = 1; k <= 8; ++k) {
            Series(k).Clear();
            Series(k).AddStoreRows(std::max(0, shown - window), shown);
        }
    }
    const int32_t pos = AppendPublishedRows(SampleStore::ShownRows());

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
    LiveView::SetVerticalMargin(CSpinEditZazorOnGraphic->Value());
    if (StartStopCaption(acquisition_->State()) != QStringLiteral("Пуск")) {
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
    engine_ = std::make_unique<AcquisitionEngine>();
    acquisition_ = new AcquisitionController(*engine_, *this, this);
    laSvyaz->CountsSeen(engine_->PollCounts());
    connect(acquisition_, &AcquisitionController::PollsSeen, laSvyaz, &TLinkIndicator::CountsSeen);
    connect(acquisition_, &AcquisitionController::StoreFilled, this,
            [this] { storeFilled_ = true; });
    connect(acquisition_, &AcquisitionController::CloseAllowed, this, [this] {
        TimerFullGraphics->stop();
        close();
    });
}

// Closing during a run, or while a sequence runs, first stops acquisition; the window
// closes itself once that is done.
bool TFormQuillon::AcquisitionAllowsClose() {
    if (acquisition_->RequestClose()) {
        TimerFullGraphics->stop();
        return true;
    }
    return false;
}
