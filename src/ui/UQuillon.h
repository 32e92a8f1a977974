#pragma once
// The main window: eight channel charts over the control panel.

#include "AcquisitionController.h"
#include "ChannelScale.h"
#include "ChartLayer.h"
#include "PictureHeading.h"
#include "PortNames.h"
#include "RowTimeline.h"
#include "SettingsLink.h"
#include "StatisticsWindow.h"
#include "ui_UQuillon.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class ChartNavigator;
class QAction;
class SpectrumWindow;
class TAnnouncer;
class TFormNastroyka;
class QMenu;
class RecordsWindow;
class TFileDialog;
class TLinkIndicator;
enum class DataLines : uint8_t;

// Where the window goes when first shown: centred across the screen, at a third of the way
// down, never off the top-left corner. Sizes are outer sizes (frame included).
struct WindowPlace {
    int left = 0;
    int top = 0;
};
WindowPlace MainWindowPlace(int screenWidth, int screenHeight, int outerWidth, int outerHeight);

// Heights of Chart1 .. Chart8 in a chart panel of outer height `panelHeight` (client area two
// pixels less): each of the first seven takes its share of what the ones above left of the
// outer height, the eighth gets the rest of the client area (never below 0).
std::array<int, 8> EvenChartHeights(int panelHeight);
// Chart k (1 .. 8) alone over the whole client area, the others at 0.
std::array<int, 8> EnlargedChartHeights(int panelHeight, int k);

// The word for "bit" that goes with `bits` after the shift field; nothing for a negative count.
std::optional<QString> ShiftUnitWord(int bits);

class TFormQuillon : public QWidget,
                     public Ui::TFormQuillon,
                     private AcquisitionView,
                     private StatisticsSource {
    Q_OBJECT
public:
    explicit TFormQuillon(QWidget* parent = nullptr);
    ~TFormQuillon() override;

    // The charts and their series, k = 1 .. 8 (also reachable as Chart1 ... Chart8).
    TChart* Chart(int k) const { return charts_[k - 1]; }
    TLineSeries& Series(int k) const { return charts_[k - 1]->Series(); }
    TChart* Chart1 = nullptr;
    TChart* Chart2 = nullptr;
    TChart* Chart3 = nullptr;
    TChart* Chart4 = nullptr;
    TChart* Chart5 = nullptr;
    TChart* Chart6 = nullptr;
    TChart* Chart7 = nullptr;
    TChart* Chart8 = nullptr;

    QTimer* TimerGraphic = nullptr;         // poll tick
    QTimer* TimerViewDataGraphic = nullptr; // live view, 170 ms
    QTimer* TimerFullGraphics = nullptr;    // full-history re-plot, 100 ms, once per Stop

    TFileDialog* GraphTXTOpenDialog = nullptr;
    TFileDialog* GraphTXTSaveDialog = nullptr;

    // Popup menu of the control panel: the chart-data file commands and the statistics.
    QMenu* GraphPopupMenu = nullptr;
    QAction* NSaveDataGraph = nullptr;
    QAction* NLoadDataGraph = nullptr;
    QAction* NStatistics = nullptr;       // also Ctrl+T in the main window
    QAction* NSpectrum = nullptr;         // "Спектр…", also Ctrl+Shift+F
    QAction* NPoiskPribora = nullptr;     // "Найти прибор"
    QAction* NPoslednieZapisi = nullptr;  // "Последние записи…", also Ctrl+J
    QAction* NVesGrafik = nullptr;        // "Весь график", also Ctrl+0 in the main window
    QAction* NSaveGraphPicture = nullptr; // the charts as a PNG or PDF picture
    TFileDialog* GraphPictureSaveDialog = nullptr;
    QAction* NMasshtabKanalov = nullptr; // "Масштаб каналов…"
    QAction* NEksportCsv = nullptr;      // "Экспорт CSV…", also Ctrl+E
    QAction* NVEdinicah = nullptr;       // values in the channels' units, also Ctrl+U
    QAction* NOsVremeni = nullptr;       // seconds since the start on the X axis, Ctrl+Shift+T
    TFileDialog* CsvSaveDialog = nullptr;
    QAction* NProtokolyIspytaniy = nullptr; // "Протоколы испытаний…", also Ctrl+R

    // Link indicator in the free right end of the panel's upper row.
    TLinkIndicator* laSvyaz = nullptr;

    // Window handlers.
    void FormCreate();
    void FormShow();
    void FormResize();
    void PanelQuillonBottomDblClick();
    void CheckBoxTitleGraphClick();
    void CSpinEditSleepChange();
    void CSpinEditPorazryadniySdvigChange();
    // Returns true when the key was taken (swallowed) by the handler.
    bool CSpinEditPorazryadniySdvigKeyPress(QChar key);
    void BitBtnNastroykaClick();
    // The port, speed and address the panel's lists name now.
    BoardLine ChosenBoardLine() const;
    // The settings window wrote a new speed code or address (-1: unchanged) to the board.
    void BoardLineChanged(int baudCode, int address);
    // A settings window for the chosen line whose written speed and address the lists
    // follow, not yet shown (what "Настройка" opens).
    std::unique_ptr<TFormNastroyka> CreateSettingsWindow();
    void ChartDblClick(int k);
    // Opens the board finder, unless acquisition runs or is being started or stopped.
    void NPoiskPriboraClick();

    // Acquisition (UQuillonAcquisition.cpp).
    void BitBtnPuskStopClick();
    void TimerGraphicTimer();
    void TimerViewDataGraphicTimer();
    void TimerFullGraphicsTimer();
    void CSpinEditZazorOnGraphicChange();

    // The controls locked while acquiring, in the order they are locked and unlocked.
    QList<QWidget*> SettingsGroup() const;
    // Makes the acquisition controller that this window shows (constructor).
    void InstallAcquisition();
    // From closeEvent: true when the window may close now; otherwise acquisition is being
    // stopped and the window closes itself afterwards.
    bool AcquisitionAllowsClose();
    bool SequenceRunning() const;
    AcquisitionController& Acquisition() const { return *acquisition_; }

    // Names for a screen reader, the popup menu and its commands from the keyboard
    // (UQuillonAccessibility.cpp); constructor.
    void InstallAccessibility();
    // The window and its panels as what they are for a screen reader; constructor, right
    // after the form is set up.
    void ExposeWindow();
    // What the window tells a screen reader of the changes that happen by themselves.
    TAnnouncer* Announcer() const { return announcer_; }
    // F6: from the control panel to the charts and back, each to where the focus last was.
    void SwitchPane();

    // Data files (UQuillonFiles.cpp). Errors are shown here, in a message box.
    void NSaveDataGraphClick();
    void NLoadDataGraphClick();
    // Shows the file `name` on the charts as Load does, without the dialog.
    void LoadDataFile(const QString& name, DataLines lines);

    // Run journals (JournalWindows.cpp): the list of the kept runs, to show one; and,
    // from the constructor, the journal's message and the offer of a run cut off by a crash.
    void NPoslednieZapisiClick();
    void InstallJournal();

    // Statistics of the points the charts show.
    void NStatisticsClick();
    // Spectrum, sine-wave figures and drift of the points the charts show.
    void NSpectrumClick();
    // The points the charts show, as point indices [from, to) of the series: all of them,
    // or those within the sample range the operator zoomed to.
    std::pair<int, int> ChartViewRange() const;

    // The records of the boards tested, from the local results database (RecordsWindow.cpp);
    // constructor.
    void InstallRecords();
    void NProtokolyIspytaniyClick();

    // Zoom, pan and the cursor readout of the charts (UQuillonView.cpp); constructor.
    void InstallChartView();
    ChartNavigator* Navigator() const { return navigator_; }
    // The operator holds the charts' view during a run: the live view leaves the sample
    // axes alone.
    bool ChartViewHeld() const;
    void NVesGrafikClick();
    void NSaveGraphPictureClick();
    // The line over a picture of the charts: now, the line settings and the run or file shown.
    QString PictureHeading() const;
    // The bit shift the charts' values were taken with: that of the run, or after a Load
    // the shift field's value.
    int ChartValuesShift() const;

    // Units and time (UQuillonUnits.cpp); constructor.
    void InstallUnits();
    void NMasshtabKanalovClick();
    // The charts' points as CSV, in codes or in the channels' units as the charts show them.
    void NEksportCsvClick();
    ValueUnits ChartValueUnits() const { return valueUnits_; }
    // The switches: values in units or codes, X in seconds or sample numbers.
    void SetValueUnits(ValueUnits units);
    void SetTimeAxis(bool on);
    bool TimeAxis() const { return timeAxis_; }
    // The charts' value axes, time axis, silent-spell bands and the readout as the switches
    // and the points now have them (after every change of points, scales or switches).
    void ShowUnitsAndTime();
    // The arrival times of the charts' points as a timeline: the run's stamps while the
    // points are its rows; empty otherwise.
    RowTimeline ChartTimeline() const;
    const ChannelScales& ChannelScalesOfCharts() const { return channelScales_; }
    // Takes new scales and keeps them between runs.
    void SetChannelScales(const ChannelScales& scales);

signals:
    // The channels' scales changed.
    void ChannelScalesChanged();
    // The charts' points changed: a live-view tick, the re-plot after Stop, a Load.
    void ChartPointsChanged();
    // The operator zoomed or panned the charts to another sample range (and stayed there
    // for a moment).
    void ChartViewChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where the charts' values come from, for the shift they were taken with.
    enum class PointsOrigin { Store, File };
    void NoteChartPoints(PointsOrigin origin);

    void PlaceCharts(const std::array<int, 8>& heights);
    void SaveDataGraph();
    void LoadDataGraph();
    void LoadDataFileNow(const QString& name, DataLines lines);
    // What the acquisition controller's sequences change on the screen.
    RunSettings TakeRunSettings() override;
    void PrepareChartsForRun() override;
    void LockSettings(bool locked) override;
    void ShowState(AcquisitionState state) override;
    void SetRunTimers(bool on) override;
    void RunEnded(bool showFullHistory) override;
    int32_t AppendPublishedRows(int32_t pos);
    // Tells a screen reader of the acquisition starting and stopping (UQuillonAccessibility).
    void AnnounceState(AcquisitionState state);
    // What the statistics window reads.
    const TLineSeries& StatisticsSeries(int k) const override;
    std::pair<int, int> StatisticsRange() const override;
    int StatisticsShift() const override;
    bool StatisticsShiftOfRun() const override;
    const ChannelScale* StatisticsScale(int k) const override;

    // The window's acquisition engine, made with the window and ended with it (after the
    // controller that shows it).
    std::unique_ptr<AcquisitionEngine> engine_;
    AcquisitionController* acquisition_ = nullptr;
    std::array<TChart*, 8> charts_{};
    bool shownOnce_ = false;
    PointsOrigin pointsOrigin_ = PointsOrigin::Store;
    PictureFacts runFacts_; // of the last run started
    QString pointsFile_;    // the file last shown
    StatisticsWindow* statisticsWindow_ = nullptr;
    SpectrumWindow* spectrumWindow_ = nullptr;
    RecordsWindow* recordsWindow_ = nullptr;
    ChartNavigator* navigator_ = nullptr;
    TAnnouncer* announcer_ = nullptr;
    AcquisitionState spokenState_ = AcquisitionState::Stopped;
    bool storeFilled_ = false;     // the run is being stopped because the store is full
    QPointer<QWidget> panelFocus_; // where the focus was on the panel when F6 left it
    TChart* chartFocus_ = nullptr; // the chart F6 goes to
    ChannelScales channelScales_ = DefaultChannelScales();
    ValueUnits valueUnits_ = ValueUnits::Codes;
    bool timeAxis_ = false;
    bool unitsShown_ = false; // the axes or the readout show more than the defaults
    SilentSpellFinder spellFinder_;
    QDateTime spellRun_;            // the run spellFinder_ has looked at
    size_t spellsShown_ = SIZE_MAX; // spells the bands show; SIZE_MAX: none shown
};

extern TFormQuillon* FormQuillon;
