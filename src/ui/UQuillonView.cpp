// Looking into the charts from the main window: zoom, pan and the cursor readout (see
// ChartNavigator), the popup menu's way back to the whole chart, and the charts as a
// picture under a heading line.

#include "UQuillon.h"

#include "ChartNavigator.h"
#include "ChartPicture.h"
#include "FileDialogs.h"
#include "PictureSave.h"
#include "QuillonApplication.h"
#include "TCSpinEdit.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <exception>

void TFormQuillon::InstallChartView() {
    navigator_ = new ChartNavigator(
        charts_, PanelQuillon, [this] { return TimerViewDataGraphic->isActive(); }, this);
    // Connected before anyone who reads the view (the statistics) hears of new points.
    connect(this, &TFormQuillon::ChartPointsChanged, navigator_, &ChartNavigator::PointsChanged);
    connect(navigator_, &ChartNavigator::ViewSettled, this, &TFormQuillon::ChartViewChanged);
    connect(navigator_, &ChartNavigator::StepFailed, this,
            [](const QString& text) { ShowErrorMessage(text); });

    NVesGrafik = GraphPopupMenu->addAction(QStringLiteral("Весь график"));
    NVesGrafik->setObjectName(QStringLiteral("NVesGrafik"));
    NVesGrafik->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    addAction(NVesGrafik); // the key works in the main window, not only in the open menu
    connect(NVesGrafik, &QAction::triggered, this, AsCommand(this, &TFormQuillon::NVesGrafikClick));

    NSaveGraphPicture = GraphPopupMenu->addAction(QStringLiteral("Сохранить графики как рисунок…"));
    NSaveGraphPicture->setObjectName(QStringLiteral("NSaveGraphPicture"));
    NSaveGraphPicture->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    addAction(NSaveGraphPicture);
    connect(NSaveGraphPicture, &QAction::triggered, this,
            AsCommand(this, &TFormQuillon::NSaveGraphPictureClick));
    GraphPictureSaveDialog = new TFileDialog(TFileDialog::Kind::Save, this);
    GraphPictureSaveDialog->setObjectName(QStringLiteral("GraphPictureSaveDialog"));
    GraphPictureSaveDialog->DefaultExt = QStringLiteral("png");
    GraphPictureSaveDialog->Filter = PictureDialogFilter();
    GraphPictureSaveDialog->InitialDir = QCoreApplication::applicationDirPath();
}

bool TFormQuillon::ChartViewHeld() const {
    return navigator_ != nullptr && navigator_->Held();
}

std::pair<int, int> TFormQuillon::ChartViewRange() const {
    const TLineSeries& series = Series(1);
    if (navigator_ == nullptr || !navigator_->Zoomed()) {
        return {0, series.Count()};
    }
    const AxisSpan view = navigator_->SampleView();
    const int from = series.CountBelow(view.lo, false);
    return {from, std::max(from, series.CountBelow(view.hi, true))};
}

void TFormQuillon::NVesGrafikClick() {
    try {
        navigator_->ShowWholeChart();
    } catch (const std::exception& error) {
        ShowErrorMessage(QString::fromUtf8(error.what()));
    }
}

void TFormQuillon::NSaveGraphPictureClick() {
    SavePictureAs(this, *GraphPictureSaveDialog, [this](PictureFormat format) {
        // The picture shows the charts, not where the pointer happened to be.
        navigator_->HideReadout();
        return ChartsPictureBytes(QList<TChart*>(charts_.begin(), charts_.end()), PictureHeading(),
                                  format);
    });
}

QString TFormQuillon::PictureHeading() const {
    PictureFacts facts = runFacts_;
    facts.made = QDateTime::currentDateTime();
    if (pointsOrigin_ == PointsOrigin::File || !facts.runStart.isValid()) {
        // A file's own line is not known: the panel's settings, and the shift its values
        // are taken to have.
        facts.port = cbNamePort->currentText();
        facts.baud = cbBaudRate->currentText().toInt();
        facts.address = cbAdrPribor->currentText().toInt();
        facts.rate = CSpinEditTimer->Value();
        facts.shift = ChartValuesShift();
        facts.file = pointsOrigin_ == PointsOrigin::File ? pointsFile_ : QString();
    }
    return PictureHeadingText(facts);
}
