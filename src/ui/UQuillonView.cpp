// Looking into the charts from the main window: zoom, pan and the cursor readout (see
// ChartNavigator), the popup menu's way back to the whole chart, and the charts as a
// picture under a heading line.

#include "UQuillon.h"

#include "ChartNavigator.h"
#include "ChartPicture.h"
#include "FileDialogs.h"
#include "OutputPath.h"
#include "ProgressRunner.h"
#include "QuillonApplication.h"
#include "TCSpinEdit.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <exception>
#include <optional>

namespace {

const char* const PictureFileFilter =
    "Рисунок PNG (*.png)|*.png|Рисунок JPEG (*.jpg *.jpeg)|*.jpg;*.jpeg|Документ PDF (*.pdf)|*.pdf";

QString PictureNotSavedText(const QString& why) {
    return QStringLiteral("Рисунок не сохранён: %1.").arg(why);
}

} // namespace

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
    GraphPictureSaveDialog->Filter = DialogFilterToQt(QString::fromUtf8(PictureFileFilter));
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
    if (!GraphPictureSaveDialog->Execute()) {
        return;
    }
    const QString name = GraphPictureSaveDialog->FileName;
    // The kind of picture follows the name; a named pipe, a device or a folder is refused
    // before anything is written or waits.
    const std::optional<PictureFormat> format = PictureFormatOf(name);
    if (!format) {
        ShowErrorMessage(PictureNotSavedText(
            QStringLiteral("имя «%1» должно кончаться на .png, .jpg, .jpeg или .pdf")
                .arg(QDir::toNativeSeparators(name))));
        return;
    }
    if (const QString refusal = OutputPathRefusal(name); !refusal.isEmpty()) {
        ShowErrorMessage(PictureNotSavedText(refusal));
        return;
    }
    // The picture shows the charts, not where the pointer happened to be.
    navigator_->HideReadout();
    const QByteArray bytes = ChartsPictureBytes(QList<TChart*>(charts_.begin(), charts_.end()),
                                                PictureHeading(), *format);
    if (bytes.isEmpty()) {
        ShowErrorMessage(PictureNotSavedText(QStringLiteral("графики не видны")));
        return;
    }
    // Drawn here; written on a thread of its own, whole or not at all, as Save writes data.
    FileProgress progress;
    int error = 0;
    RunWithProgress(this, QStringLiteral("Сохранение рисунка…"), progress,
                    [&] { error = WriteFileWhole(name, bytes); });
    if (error != 0) {
        ShowErrorMessage(
            PictureNotSavedText(QStringLiteral("%1 (файл «%2»)")
                                    .arg(WriteErrorText(error), QDir::toNativeSeparators(name))));
        return;
    }
    GraphPictureSaveDialog->FileName = QString();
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
