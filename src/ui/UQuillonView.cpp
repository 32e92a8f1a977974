// Looking into the charts from the main window: zoom, pan and the cursor readout (see
// ChartNavigator), the popup menu's way back to the whole chart, and the charts as a
// picture.

#include "UQuillon.h"

#include "ChartNavigator.h"
#include "ChartPicture.h"
#include "FileDialogs.h"
#include "QuillonApplication.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <exception>

namespace {

const char* const PictureFileFilter = "Рисунок PNG (*.png)|*.png|Документ PDF (*.pdf)|*.pdf";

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
    // The picture shows the charts, not where the pointer happened to be.
    navigator_->HideReadout();
    if (!SaveChartsPicture(QList<TChart*>(charts_.begin(), charts_.end()), name)) {
        ShowErrorMessage(QStringLiteral("Cannot create file %1").arg(name));
        return;
    }
    GraphPictureSaveDialog->FileName = QString();
}
