// The main window: building the form, placing it, the control panel's compact/expanded
// switch, the chart stack layout and the small handlers of the panel's own controls.
#include "UQuillon.h"

#include "ChartReadout.h"

#include "ByteLine.h"
#include "ChartNavigator.h"
#include "ConverterTestWindow.h"
#include "FileDialogs.h"
#include "LinkIndicator.h"
#include "PollCycle.h"
#include "PortList.h"
#include "QuillonApplication.h"
#include "StatisticsWindow.h"
#include "UNastroyka.h"
#include "UPoiskPribora.h"
#include "Uperemen.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <algorithm>

TFormQuillon* FormQuillon = nullptr;

// The resources live in a static library; without this the linker may drop them.
static void InitQuillonResources() {
    // The macro declares a function at global scope and so must not be used inside a namespace,
    // which is why this helper stands before the unnamed one. The argument is the base name of the
    // resource file.
    Q_INIT_RESOURCE(quillon);
}

namespace {

constexpr int CompactPanelHeight = 36;
constexpr int ExpandedPanelHeight = 75;
// The button has to fit the panel in both states: 6 + 25 = 31 of 36 pixels when compact, 12 + 50 =
// 62 of 75 when expanded. Change these together with the panel heights.
constexpr int PuskStopTopCompact = 6;
constexpr int PuskStopHeightCompact = 25;
constexpr int PuskStopTopExpanded = 12;
constexpr int PuskStopHeightExpanded = 50;
// The separator keeps its distance to the panel's right edge when the window is resized.
constexpr int SeparatorRightGap = 11;
// The key handler of the shift field has the same limit written as the digit 8, so the two must
// change together.
constexpr int MaxShiftBits = 8;
constexpr int PanelFontPixels = 11;
// A percentage of the face's normal width: below 100 the letters are narrowed.
constexpr int PanelFontStretch = 82;
// Added to the client size when the platform reports no window frame.
constexpr int FallbackFrameWidth = 8;
constexpr int FallbackFrameHeight = 28;

// Pairs of a caption and a mask, all parted by bars; DialogFilterToQt turns them into Qt's form.
// The literal holds Cyrillic as UTF-8 bytes, so it is read with fromUtf8.
const char* const DataFileFilter = "Данные 8-ми канальной платы (*.quil)|*.quil|Все|*.*";

} // namespace

// The result is relative to the screen's own corner, since the screen is taken to start at 0, 0.
// FormShow adds the real origin, which matters when the primary screen does not begin there.
WindowPlace MainWindowPlace(int screenWidth, int screenHeight, int outerWidth, int outerHeight) {
    const QPoint at =
        PlaceOver(QRect(0, 0, screenWidth, screenHeight), QSize(outerWidth, outerHeight));
    return {at.x(), at.y()};
}

// Each of the first seven charts takes an equal share of what is still left, so rounding never
// piles up in one place. The last gives up two pixels for the panel's border. For a height of 100
// the charts get 12, 12, 12, 12, 13, 13, 13 and 11, which makes 98. A panel too low for the border
// gives the last chart 0, not a negative height.
std::array<int, 8> EvenChartHeights(int panelHeight) {
    std::array<int, 8> heights{};
    int used = 0;
    for (int k = 0; k < 7; ++k) {
        heights[k] = (panelHeight - used) / (8 - k);
        used += heights[k];
    }
    heights[7] = std::max(0, panelHeight - 2 - used);
    return heights;
}

// Here k counts from 1. The seven other heights stay 0, which PlaceCharts takes as "hide"; a k
// outside 1 to 8 would therefore hide all the charts.
std::array<int, 8> EnlargedChartHeights(int panelHeight, int k) {
    std::array<int, 8> heights{};
    if (k >= 1 && k <= 8) {
        heights[k - 1] = std::max(0, panelHeight - 2);
    }
    return heights;
}

// Russian needs three forms: one for 1, one for 2 to 4, one for 0 and for 5 upwards. The rule by
// last digit, where 21 goes with 1, is not covered, as the field stops at 8. A negative value has
// no word, and the caller leaves its label alone.
std::optional<QString> ShiftUnitWord(int bits) {
    if (bits < 0) {
        return std::nullopt;
    }
    if (bits == 1) {
        return QStringLiteral("разряд");
    }
    if (bits >= 2 && bits <= 4) {
        return QStringLiteral("разряда");
    }
    return QStringLiteral("разрядов");
}

TFormQuillon::TFormQuillon(QWidget* parent) : QWidget(parent) {
    // Must come before setupUi: an image the form asks for by its resource path would otherwise
    // load empty.
    InitQuillonResources();
    setupUi(this);
    ExposeWindow();
    GraphMemo->hide();
    // A caption of one blank does not survive the form file.
    ButtonPusto->setText(QStringLiteral(" "));

    // The control panel's places are fixed in pixels, so its text is too: a narrow face at
    // 11 pixels keeps every heading clear of the field beside it.
    QFont panelFont(QStringLiteral("DejaVu Sans"));
    panelFont.setPixelSize(PanelFontPixels);
    panelFont.setStretch(PanelFontStretch);
    PanelQuillonBottom->setFont(panelFont);
    // Labels are as wide as their text.
    for (QLabel* label : PanelQuillonBottom->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        label->adjustSize();
    }

    for (int channel = 0; channel < 8; ++channel) {
        auto* chart = new TChart(channel, PanelQuillon);
        chart->setObjectName(QStringLiteral("Chart%1").arg(channel + 1));
        charts_[channel] = chart;
        // The chart itself is numbered from 0, while object names and the double-click handler
        // count from 1. The lambda copies k, so each chart keeps its own number.
        const int k = channel + 1;
        connect(chart, &TChart::DblClick, this, [this, k] { ChartDblClick(k); });
    }
    // Second names for the same eight objects; PanelQuillon owns the charts as their parent.
    Chart1 = charts_[0];
    Chart2 = charts_[1];
    Chart3 = charts_[2];
    Chart4 = charts_[3];
    Chart5 = charts_[4];
    Chart6 = charts_[5];
    Chart7 = charts_[6];
    Chart8 = charts_[7];

    // The timers are created stopped and repeat once started. The window is their parent and
    // deletes them.
    auto makeTimer = [this](const char* name, int intervalMs) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QLatin1String(name));
        timer->setInterval(intervalMs);
        timer->setSingleShot(false);
        return timer;
    };
    TimerGraphic = makeTimer("TimerGraphic", 100);
    TimerViewDataGraphic = makeTimer("TimerViewDataGraphic", 170);
    TimerFullGraphics = makeTimer("TimerFullGraphics", 100);
    connect(TimerGraphic, &QTimer::timeout, this,
            AsCommand(this, &TFormQuillon::TimerGraphicTimer));
    connect(TimerViewDataGraphic, &QTimer::timeout, this,
            AsCommand(this, &TFormQuillon::TimerViewDataGraphicTimer));
    connect(TimerFullGraphics, &QTimer::timeout, this,
            AsCommand(this, &TFormQuillon::TimerFullGraphicsTimer));

    const QString filter = DialogFilterToQt(QString::fromUtf8(DataFileFilter));
    GraphTXTOpenDialog = new TFileDialog(TFileDialog::Kind::Open, this);
    GraphTXTOpenDialog->setObjectName(QStringLiteral("GraphTXTOpenDialog"));
    GraphTXTSaveDialog = new TFileDialog(TFileDialog::Kind::Save, this);
    GraphTXTSaveDialog->setObjectName(QStringLiteral("GraphTXTSaveDialog"));
    for (TFileDialog* dialog : {GraphTXTOpenDialog, GraphTXTSaveDialog}) {
        dialog->DefaultExt = QStringLiteral("quil");
        dialog->Filter = filter;
    }

    GraphPopupMenu = new QMenu(this);
    GraphPopupMenu->setObjectName(QStringLiteral("GraphPopupMenu"));
    NSaveDataGraph =
        GraphPopupMenu->addAction(QStringLiteral("Сохранить в файле данные из графиков"));
    NSaveDataGraph->setObjectName(QStringLiteral("NSaveDataGraph"));
    NLoadDataGraph =
        GraphPopupMenu->addAction(QStringLiteral("Отобразить на графиках данные из файла"));
    NLoadDataGraph->setObjectName(QStringLiteral("NLoadDataGraph"));
    connect(NSaveDataGraph, &QAction::triggered, this,
            AsCommand(this, &TFormQuillon::NSaveDataGraphClick));
    connect(NLoadDataGraph, &QAction::triggered, this,
            AsCommand(this, &TFormQuillon::NLoadDataGraphClick));
    NStatistics = GraphPopupMenu->addAction(QStringLiteral("Статистика…"));
    NStatistics->setObjectName(QStringLiteral("NStatistics"));
    NStatistics->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    addAction(NStatistics); // the key works in the main window, not only in the open menu
    connect(NStatistics, &QAction::triggered, this,
            AsCommand(this, &TFormQuillon::NStatisticsClick));
    NSpectrum = GraphPopupMenu->addAction(QStringLiteral("Спектр…"));
    NSpectrum->setObjectName(QStringLiteral("NSpectrum"));
    NSpectrum->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    addAction(NSpectrum);
    connect(NSpectrum, &QAction::triggered, this, AsCommand(this, &TFormQuillon::NSpectrumClick));
    NPoiskPribora = GraphPopupMenu->addAction(QStringLiteral("Найти прибор"));
    NPoiskPribora->setObjectName(QStringLiteral("NPoiskPribora"));
    NPoiskPribora->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    addAction(NPoiskPribora);
    connect(NPoiskPribora, &QAction::triggered, this,
            AsCommand(this, &TFormQuillon::NPoiskPriboraClick));
    NPoslednieZapisi = GraphPopupMenu->addAction(QStringLiteral("Последние записи…"));
    NPoslednieZapisi->setObjectName(QStringLiteral("NPoslednieZapisi"));
    NPoslednieZapisi->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    addAction(NPoslednieZapisi);
    connect(NPoslednieZapisi, &QAction::triggered, this,
            AsCommand(this, &TFormQuillon::NPoslednieZapisiClick));
    // The signal is emitted only while the panel has the custom context menu policy. Its position
    // is in the panel's coordinates, but popup expects global ones.
    connect(
        PanelQuillonBottom, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& pos) { GraphPopupMenu->popup(PanelQuillonBottom->mapToGlobal(pos)); });

    connect(BitBtnPuskStop, &QPushButton::clicked, this,
            AsCommand(this, &TFormQuillon::BitBtnPuskStopClick));
    connect(BitBtnNastroyka, &QPushButton::clicked, this,
            AsCommand(this, &TFormQuillon::BitBtnNastroykaClick));
    connect(CheckBoxTitleGraph, &QCheckBox::toggled, this,
            AsCommand(this, &TFormQuillon::CheckBoxTitleGraphClick));
    connect(CSpinEditSleep, &TCSpinEdit::Change, this,
            AsCommand(this, &TFormQuillon::CSpinEditSleepChange));
    connect(CSpinEditZazorOnGraphic, &TCSpinEdit::Change, this,
            AsCommand(this, &TFormQuillon::CSpinEditZazorOnGraphicChange));
    connect(CSpinEditPorazryadniySdvig, &TCSpinEdit::Change, this,
            AsCommand(this, &TFormQuillon::CSpinEditPorazryadniySdvigChange));
    CSpinEditPorazryadniySdvig->SetKeyPressHook(
        [this](QChar key) { return CSpinEditPorazryadniySdvigKeyPress(key); });

    // Double clicks on the panel and its labels switch it; the filter sees those that bubble
    // up from the labels too.
    PanelQuillonBottom->installEventFilter(this);

    laSvyaz = new TLinkIndicator(PanelQuillonBottom, BitBtnNastroyka);

    // All eight charts and the panel's controls must exist by now: FormCreate fills the lists and
    // stores the pause, and FormResize places every chart.
    FormCreate();
    FormResize();
    InstallAcquisition();
    InstallChartView();
    InstallUnits();
    InstallRecords();
    InstallAccessibility();
    InstallJournal();
}

// Left to the base class, the children would be deleted after this class's members, and in an
// order nothing here fixes. The windows, the controller and the engine are therefore taken down by
// hand, readers before what they read.
TFormQuillon::~TFormQuillon() {
    // They read the charts; gone before they are.
    delete statisticsWindow_;
    statisticsWindow_ = nullptr;
    delete spectrumWindow_;
    spectrumWindow_ = nullptr;
    delete navigator_;
    navigator_ = nullptr;
    SetChartReadoutUnits({}); // the readout of a window to come starts in codes again
    // The engine must not reach a window that is gone: its controller goes first, then the
    // engine with its threads.
    delete acquisition_;
    acquisition_ = nullptr;
    engine_.reset();
    // A spin edit would commit its text on the focus-out of the base destructor.
    DisconnectChildren(this);
}

void TFormQuillon::FormCreate() {
    for (int n = 2; n <= 127; ++n) {
        cbAdrPribor->addItem(QString::number(n));
    }
    cbAdrPribor->setCurrentIndex(0);

    cbNamePort->addItems(ExtraSerialPortNames(FoundSerialDevicePaths()));
    cbNamePort->addItem(SimulatedBoardPortName());
    cbNamePort->setCurrentIndex(0);
    DescribePortList(cbNamePort);

    // Change was connected only after setupUi had built the field, so the value it starts with is
    // copied here rather than waiting for an edit.
    SleepTime.store(CSpinEditSleep->Value());

    GraphTXTSaveDialog->InitialDir = QCoreApplication::applicationDirPath();
    GraphTXTOpenDialog->InitialDir = GraphTXTSaveDialog->InitialDir;
}

void TFormQuillon::FormShow() {
    QSize outer = frameGeometry().size();
    // Equal sizes mean that no frame is reported, and an assumed one is added so that the placing
    // allows for it: a client area of 800 by 600 counts as 808 by 628.
    if (outer == size()) {
        outer = size() + QSize(FallbackFrameWidth, FallbackFrameHeight);
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        const WindowPlace place =
            MainWindowPlace(area.width(), area.height(), outer.width(), outer.height());
        move(area.left() + place.left, area.top() + place.top);
    }

    // A button of no size takes the focus, so no field of the panel starts with it and keys
    // pressed at once do not change a setting.
    ButtonPusto->resize(0, 0);
    ButtonPusto->setFocus();

    // This is a toggle, not a fixed state: a panel that is 36 pixels high in the form opens
    // expanded, one of any other height opens compact.
    PanelQuillonBottomDblClick();
}

// The bottom panel keeps its height and the charts get the rest, never less than 0. The panels are
// placed first because the chart heights are taken from the new height of PanelQuillon. The charts
// are always laid out evenly here, so an enlarged chart goes back to its share when the window is
// resized.
void TFormQuillon::FormResize() {
    const int bottomHeight = PanelQuillonBottom->height();
    PanelQuillonBottom->setGeometry(0, height() - bottomHeight, width(), bottomHeight);
    PanelQuillon->setGeometry(0, 0, width(), std::max(0, height() - bottomHeight));
    Panel1->resize(std::max(0, width() - Panel1->x() - SeparatorRightGap), Panel1->height());
    PlaceCharts(EvenChartHeights(PanelQuillon->height()));
}

void TFormQuillon::PlaceCharts(const std::array<int, 8>& heights) {
    // The charts stack from the top of the client area, inside the panel's one-pixel border.
    const int width = std::max(0, PanelQuillon->width() - 2);
    int top = 1;
    for (int k = 0; k < 8; ++k) {
        charts_[k]->setGeometry(1, top, width, heights[k]);
        // A height of 0 hides the chart and adds nothing to top, so an enlarged chart starts at
        // the upper border whichever number it has.
        charts_[k]->setVisible(heights[k] > 0);
        top += heights[k];
    }
}

void TFormQuillon::ChartDblClick(int k) {
    if (k < 1 || k > 8) {
        return;
    }
    const int panelHeight = PanelQuillon->height();
    // The present height serves as the state, so no flag is kept. In a panel 602 pixels high an
    // even share of about 75 is below 301 and the chart grows to 600; the next double click finds
    // 600 and restores the even stack.
    if (Chart(k)->height() < panelHeight / 2) {
        PlaceCharts(EnlargedChartHeights(panelHeight, k));
    } else {
        FormResize();
    }
}

void TFormQuillon::PanelQuillonBottomDblClick() {
    // The panel's height is the only record of its state, so it must be exactly 36 for the next
    // double click to expand it.
    if (PanelQuillonBottom->height() == CompactPanelHeight) {
        PanelQuillonBottom->resize(PanelQuillonBottom->width(), ExpandedPanelHeight);
        BitBtnPuskStop->setGeometry(BitBtnPuskStop->x(), PuskStopTopExpanded,
                                    BitBtnPuskStop->width(), PuskStopHeightExpanded);
    } else {
        PanelQuillonBottom->resize(PanelQuillonBottom->width(), CompactPanelHeight);
        BitBtnPuskStop->setGeometry(BitBtnPuskStop->x(), PuskStopTopCompact,
                                    BitBtnPuskStop->width(), PuskStopHeightCompact);
    }
    // Changing the height leaves the panel's top where it was. This call moves it back to the
    // window's bottom edge and gives the charts the space gained or lost.
    FormResize();
}

void TFormQuillon::CheckBoxTitleGraphClick() {
    const bool visible = CheckBoxTitleGraph->isChecked();
    for (TChart* chart : charts_) {
        chart->SetTitleVisible(visible);
    }
}

void TFormQuillon::CSpinEditSleepChange() {
    // Taken at once, also while the operator types. Whatever is typed above the field's
    // maximum counts as the maximum: a stray long number must not stall the line for days.
    SleepTime.store(std::min(CSpinEditSleep->Value(), CSpinEditSleep->MaxValue()));
}

void TFormQuillon::CSpinEditPorazryadniySdvigChange() {
    if (CSpinEditPorazryadniySdvig->Value() > MaxShiftBits) {
        CSpinEditPorazryadniySdvig->SetValue(MaxShiftBits);
    }
    // The value is read again after the limit above: a typed 12 has become 8 by now, and the word
    // is chosen for 8.
    if (const auto word = ShiftUnitWord(CSpinEditPorazryadniySdvig->Value())) {
        laPorazryadniySdvig->setText(*word);
        laPorazryadniySdvig->adjustSize();
    }
}

// Returns true when it has set the value itself. Other keys, such as those for moving or erasing,
// change nothing here and give false.
bool TFormQuillon::CSpinEditPorazryadniySdvigKeyPress(QChar key) {
    // A digit replaces the whole value at once; nine is more than the field takes.
    if (key == QLatin1Char('9')) {
        key = QLatin1Char('8');
    }
    if (key >= QLatin1Char('0') && key <= QLatin1Char('8')) {
        CSpinEditPorazryadniySdvig->SetValue(key.digitValue());
        return true;
    }
    return false;
}

// A copy of the present choice: the settings window works on this line and does not follow the
// lists. Text that is no number gives 0.
BoardLine TFormQuillon::ChosenBoardLine() const {
    return {cbNamePort->currentText(), cbBaudRate->currentText().toInt(),
            cbAdrPribor->currentText().toInt()};
}

// A negative code or an address below 1 means that the board did not acknowledge that setting, and
// its list stays as it is. The speed code is used directly as a list index, so the order of the
// speed list must match the board's codes.
void TFormQuillon::BoardLineChanged(int baudCode, int address) {
    if (baudCode >= 0) {
        cbBaudRate->setCurrentIndex(baudCode);
    }
    if (address >= 1) {
        cbAdrPribor->setCurrentIndex(address - 1);
        AdrPribor.store(cbAdrPribor->currentText().toInt());
    }
}

std::unique_ptr<TFormNastroyka> TFormQuillon::CreateSettingsWindow() {
    auto window = std::make_unique<TFormNastroyka>(ChosenBoardLine(), this);
    // Both callbacks capture the main window alone. The settings window copies them before use and
    // may call them after it has closed, so they must not refer to it.
    window->OnLineChanged = [this](int baudCode, int address) {
        BoardLineChanged(baudCode, address);
    };
    window->OnFindBoard = [this] { NPoiskPriboraClick(); };
    return window;
}

void TFormQuillon::BitBtnNastroykaClick() {
    std::unique_ptr<TFormNastroyka> window = CreateSettingsWindow();
    // Blocks until the window closes, and the window is destroyed on return. A write still under
    // way then reports its new speed or address through the copied callback.
    window->exec();
}

void TFormQuillon::NPoiskPriboraClick() {
    // The search needs the port to itself: acquisition holds it from Start to Stop.
    if (acquisition_->SequenceRunning() || acquisition_->State() != AcquisitionState::Stopped) {
        QMessageBox box(QMessageBox::Information, QString(),
                        QStringLiteral("Поиск прибора невозможен во время опроса: сначала "
                                       "нажмите \"Стоп\""),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("FinderRefusedBox"));
        box.exec();
        return;
    }
    // The finder gets the lists themselves, not their values, and sets the speed and address in
    // them directly.
    OpenBoardFinder({cbNamePort, cbBaudRate, cbAdrPribor}, this);
}

void TFormQuillon::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Placing the window and toggling the panel belong to the first show only; repeating them
    // would undo what the operator has moved or switched since.
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

void TFormQuillon::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

void TFormQuillon::closeEvent(QCloseEvent* event) {
    if (!AcquisitionAllowsClose()) {
        // The base handler accepts the event, so it must not run when acquisition refuses the
        // close.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool TFormQuillon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == PanelQuillonBottom && event->type() == QEvent::MouseButtonDblClick) {
        // The panel also receives double clicks that its children did not take (labels, and
        // any control while disabled): only the panel itself and its labels switch it.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        QWidget* hit = PanelQuillonBottom->childAt(mouse->position().toPoint());
        const bool label = hit != nullptr && hit->parentWidget() == PanelQuillonBottom &&
                           qobject_cast<QLabel*>(hit);
        if (hit == nullptr || label) {
            PanelQuillonBottomDblClick();
        }
        // Every double click that reaches the panel ends here, including one on a disabled control
        // that switched nothing, so it does not travel on to the window behind.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TFormQuillon::NStatisticsClick() {
    // Made at first use and kept for later. The connections are made in the same branch, so
    // opening the window again does not double them and run each update twice.
    if (statisticsWindow_ == nullptr) {
        statisticsWindow_ = new StatisticsWindow(*this, this);
        connect(this, &TFormQuillon::ChartPointsChanged, statisticsWindow_,
                &StatisticsWindow::PointsChanged);
        connect(this, &TFormQuillon::ChartViewChanged, statisticsWindow_,
                &StatisticsWindow::Refresh);
        connect(CSpinEditPorazryadniySdvig, &TCSpinEdit::Change, statisticsWindow_,
                &StatisticsWindow::ShiftFieldChange);
    }
    statisticsWindow_->show();
    statisticsWindow_->raise();
    statisticsWindow_->activateWindow();
}

void TFormQuillon::NSpectrumClick() {
    if (spectrumWindow_ == nullptr) {
        // The poll rate of the run on the charts; a loaded file has no time base.
        const auto rate = [this] {
            // The rate is worked out at each call and so follows a changed interval: 100 ms gives
            // 10 points a second. An interval of 0 is valid for a timer and is counted as 1 ms to
            // avoid dividing by zero. For a file, 0.0 stands for "no rate known".
            return pointsOrigin_ == PointsOrigin::File
                       ? 0.0
                       : 1000.0 / std::max(1, TimerGraphic->interval());
        };
        spectrumWindow_ = new SpectrumWindow(*this, rate, this);
        spectrumWindow_->LiveView = [this] { return TimerViewDataGraphic->isActive(); };
        connect(this, &TFormQuillon::ChartPointsChanged, spectrumWindow_, &SpectrumWindow::Refresh);
        connect(this, &TFormQuillon::ChartViewChanged, spectrumWindow_, &SpectrumWindow::Refresh);
        connect(CSpinEditPorazryadniySdvig, &TCSpinEdit::Change, spectrumWindow_,
                &SpectrumWindow::Refresh);
    }
    spectrumWindow_->show();
    spectrumWindow_->raise();
    spectrumWindow_->activateWindow();
}

const TLineSeries& TFormQuillon::StatisticsSeries(int k) const {
    return Series(k);
}

std::pair<int, int> TFormQuillon::StatisticsRange() const {
    return ChartViewRange();
}

int TFormQuillon::StatisticsShift() const {
    return ChartValuesShift();
}

// False for a loaded file, whose shift comes from the panel's field and can change while the
// points stay the same.
bool TFormQuillon::StatisticsShiftOfRun() const {
    return pointsOrigin_ != PointsOrigin::File;
}

// Points from a file are shown with the shift now in the field, held to 0 to 8 because the field
// can pass through other values while it is edited. Other points use the shared value, which the
// field's own change handler does not touch, so typing there does not by itself reinterpret a run.
int TFormQuillon::ChartValuesShift() const {
    if (pointsOrigin_ == PointsOrigin::File) {
        return std::clamp(CSpinEditPorazryadniySdvig->Value(), 0, MaxShiftBits);
    }
    return PorazryadniySdvig.load();
}

void TFormQuillon::NoteChartPoints(PointsOrigin origin) {
    // Stored before the signal goes out: the windows connected to it refresh at once and ask for
    // the shift and the rate, both of which depend on the origin.
    pointsOrigin_ = origin;
    emit ChartPointsChanged();
}
