/*
 * Analyses a range of eight channels and shows their spectrum or noise density, sine figures and
 * Allan deviation. Refresh copies the range on the GUI thread and takes one of three ways: a live
 * tick computes the spectrum and sine figures at once and leaves the rest to a background thread,
 * another short range is analysed whole in place, and a long one goes through RunWithProgress. The
 * results meet in analyses_, which the Show methods and CursorText read, so another channel or
 * scale is redrawn without computing. stale_, busy_ and again_ put off a refresh that cannot run
 * now; generation_ rejects background results older than a whole refresh.
 */
#include "ConverterTestWindow.h"
#include "FileDialogs.h"
#include "PictureSave.h"

#include "ChannelStatistics.h"
#include "ChartSeries.h"
#include "ProgressRunner.h"
#include "StatisticsWindow.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

namespace {

// Points a curve is drawn with at most: a longer spectrum keeps each stretch's peak.
constexpr int CurvePoints = 4096;
constexpr int PlotMinimumHeight = 220;

// Indexed by channel from 0 and used by both plots, so a channel has the same colour in each.
const QColor ChannelColors[8] = {QColor(200, 30, 30),  QColor(30, 90, 200), QColor(20, 140, 40),
                                 QColor(160, 60, 180), QColor(220, 130, 0), QColor(0, 150, 160),
                                 QColor(120, 80, 40),  QColor(90, 90, 90)};

QString Number(double value, int decimals) {
    // The decimal comma is put in by hand, so the text does not depend on the system's locale.
    return QString::number(value, 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(','));
}

// "мкВ/√Гц", or per bin without a poll rate.
QString DensityUnitText(const QString& unit, bool inHz) {
    return unit + (inHz ? QStringLiteral("/√Гц") : QStringLiteral("/√бин"));
}

} // namespace

int SpectrumFiguresModel::rowCount(const QModelIndex& parent) const {
    // A cell has no children: for a valid parent a flat table must answer 0 here and in
    // columnCount.
    return parent.isValid() ? 0 : 8;
}

int SpectrumFiguresModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(SineFigureTitles().size());
}

QVariant SpectrumFiguresModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= 8) {
        return {};
    }
    const QStringList& row = rows_[size_t(index.row())];
    // The column is checked against the row's own length, since a row without texts yet is shorter
    // than the header.
    if ((role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) &&
        index.column() < row.size()) {
        return row[index.column()];
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant SpectrumFiguresModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (orientation == Qt::Vertical) {
        // Sections count from 0, channel titles from 1.
        return StatisticsChannelTitle(section + 1);
    }
    const QStringList titles = SineFigureTitles();
    return section >= 0 && section < titles.size() ? QVariant(titles[section]) : QVariant();
}

void SpectrumFiguresModel::SetRows(const std::array<QStringList, 8>& rows) {
    // Equal rows raise no signal, so a live tick that changes no figure makes the view repaint
    // nothing. The table's shape is fixed, and so a data change is enough and no model reset is
    // needed.
    if (rows != rows_) {
        rows_ = rows;
        emit dataChanged(index(0, 0), index(7, columnCount() - 1));
    }
}

SpectrumWindow::SpectrumWindow(const StatisticsSource& source, std::function<double()> rate,
                               QWidget* owner)
    : QWidget(owner, Qt::Window), source_(source), rate_(std::move(rate)) {
    setObjectName(QStringLiteral("SpectrumWindow"));
    setWindowTitle(QStringLiteral("Спектр"));

    laRange = new QLabel(this);
    laRange->setObjectName(QStringLiteral("laSpectrumRange"));

    // Ties a caption to its box for the mnemonic and for a screen reader: "&Канал:" gives the box
    // the name "Канал". The label is returned so that it can be laid out just before its box.
    const auto labelled = [this](const QString& caption, QComboBox* box, const char* name) {
        box->setObjectName(QString::fromLatin1(name));
        auto* label = new QLabel(caption, this);
        label->setBuddy(box);
        box->setAccessibleName(QString(caption).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
        return label;
    };
    cbChannel = new QComboBox(this);
    cbChannel->addItem(QStringLiteral("Все каналы"));
    for (int k = 1; k <= 8; ++k) {
        cbChannel->addItem(StatisticsChannelTitle(k));
    }
    cbWindow = new QComboBox(this);
    for (const WindowKind kind : AllWindows()) {
        // The kind travels as item data and Refresh casts it back, so the order of the list does
        // not matter.
        cbWindow->addItem(WindowTitle(kind), int(kind));
    }
    cbSegment = new QComboBox(this);
    // The data 0 stands for the whole record; the other entries are the powers of two from 256 to
    // 1048576.
    cbSegment->addItem(QStringLiteral("Вся запись"), 0);
    for (int length = 256; length <= (1 << 20); length *= 2) {
        cbSegment->addItem(QString::number(length), length);
    }
    cbScale = new QComboBox(this);
    cbScale->addItem(QStringLiteral("Амплитуда, дБПШ"));
    cbScale->addItem(QStringLiteral("Плотность шума"));

    auto* controls = new QHBoxLayout;
    controls->addWidget(labelled(QStringLiteral("&Канал:"), cbChannel, "cbSpectrumChannel"));
    controls->addWidget(cbChannel);
    controls->addWidget(labelled(QStringLiteral("&Окно:"), cbWindow, "cbSpectrumWindow"));
    controls->addWidget(cbWindow);
    controls->addWidget(labelled(QStringLiteral("&Сегмент:"), cbSegment, "cbSpectrumSegment"));
    controls->addWidget(cbSegment);
    controls->addWidget(labelled(QStringLiteral("&Вид:"), cbScale, "cbSpectrumScale"));
    controls->addWidget(cbScale);
    controls->addStretch(1);

    SpectrumPlot = new QCustomPlot(this);
    SpectrumPlot->setObjectName(QStringLiteral("SpectrumPlot"));
    SpectrumPlot->setAccessibleName(QStringLiteral("Спектр"));
    SpectrumPlot->setMinimumHeight(PlotMinimumHeight);
    SpectrumPlot->setNotAntialiasedElements(QCP::aeAll);
    SpectrumPlot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    SpectrumPlot->setMouseTracking(true); // the readout follows the mouse without a button
    SpectrumPlot->axisRect()->setRangeZoom(Qt::Horizontal);
    SpectrumPlot->axisRect()->setRangeDrag(Qt::Horizontal);
    // Graph c belongs to channel c + 1. The drawing methods find the graphs by this index, so no
    // other graph may be added before them.
    for (int c = 0; c < 8; ++c) {
        QCPGraph* graph = SpectrumPlot->addGraph();
        graph->setPen(QPen(ChannelColors[c]));
        graph->setName(StatisticsChannelTitle(c + 1));
        graph->setAdaptiveSampling(true);
    }

    laCursor = new QLabel(this);
    laCursor->setObjectName(QStringLiteral("laSpectrumCursor"));

    model_ = new SpectrumFiguresModel(this);
    FiguresTable = new QTableView(this);
    FiguresTable->setObjectName(QStringLiteral("SpectrumFiguresTable"));
    FiguresTable->setAccessibleName(QStringLiteral("Показатели синусоидального теста"));
    FiguresTable->setModel(model_);
    FiguresTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FiguresTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FiguresTable->setSelectionMode(QAbstractItemView::SingleSelection);

    AllanPlot = new QCustomPlot(this);
    AllanPlot->setObjectName(QStringLiteral("AllanPlot"));
    AllanPlot->setAccessibleName(QStringLiteral("Девиация Аллана"));
    AllanPlot->setMinimumHeight(PlotMinimumHeight);
    for (QCPAxis* axis : {AllanPlot->xAxis, AllanPlot->yAxis}) {
        // Both axes are logarithmic, as a power law such as τ^(-1/2) is then a straight line; zero
        // or negative values have no place on them, and ShowAllan leaves such deviations out.
        axis->setScaleType(QCPAxis::stLogarithmic);
        axis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
    }
    AllanPlot->yAxis->setLabel(QStringLiteral("Девиация Аллана, код"));
    for (int c = 0; c < 8; ++c) {
        QCPGraph* graph = AllanPlot->addGraph();
        graph->setPen(QPen(ChannelColors[c]));
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 4));
        graph->setName(StatisticsChannelTitle(c + 1));
    }
    // Added after the eight channels, this graph gets index 8, by which ShowAllan finds it.
    QCPGraph* reference = AllanPlot->addGraph();
    reference->setPen(QPen(Qt::gray, 1, Qt::DashLine));
    reference->setName(QStringLiteral("Белый шум, τ^−1/2"));

    // The plots as a picture, as the main window saves its charts (the same key), or the plots'
    // popup menu.
    PictureSaveDialog = new TFileDialog(TFileDialog::Kind::Save, this);
    PictureSaveDialog->setObjectName(QStringLiteral("SpectrumPictureSaveDialog"));
    PictureSaveDialog->DefaultExt = QStringLiteral("png");
    PictureSaveDialog->Filter = PictureDialogFilter();
    ASavePicture = new QAction(QStringLiteral("Сохранить графики как рисунок…"), this);
    ASavePicture->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    ASavePicture->setShortcutContext(Qt::WindowShortcut);
    connect(ASavePicture, &QAction::triggered, this, &SpectrumWindow::SavePicture);
    addAction(ASavePicture);
    for (QCustomPlot* plot : {SpectrumPlot, AllanPlot}) {
        // With this policy the popup menu consists of the plot's own actions, so adding the action
        // is all it takes.
        plot->setContextMenuPolicy(Qt::ActionsContextMenu);
        plot->addAction(ASavePicture);
    }

    auto* lower = new QHBoxLayout;
    lower->addWidget(FiguresTable, 3);
    lower->addWidget(AllanPlot, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(laRange);
    layout->addLayout(controls);
    layout->addWidget(SpectrumPlot, 3);
    layout->addWidget(laCursor);
    layout->addLayout(lower, 2);
    resize(1000, 760);

    // The window and the segment change the computation itself, so the results have to be made
    // anew; the channel and the scale below only choose what is drawn from them.
    for (QComboBox* box : {cbWindow, cbSegment}) {
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            stale_ = true;
            Refresh();
        });
    }
    for (QComboBox* box : {cbChannel, cbScale}) {
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            if (isVisible()) {
                ShowSpectrum();
                ShowAllan();
            }
        });
    }
    connect(SpectrumPlot, &QCustomPlot::mouseMove, this, &SpectrumWindow::MouseMove);
    // Started once and never reset: StartSlowParts measures the time between its starts on it.
    clock_.start();
}

SpectrumWindow::~SpectrumWindow() {
    // The slow parts read nothing of the window's, but tell it when done: they end first.
    if (slow_.valid()) {
        slow_.wait();
    }
}

void SpectrumWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Refreshes asked for while the window was hidden have only set stale_; they are made up for
    // here in one go.
    if (stale_) {
        Refresh();
    }
}

void SpectrumWindow::SavePicture() {
    SavePictureAs(this, *PictureSaveDialog, [this](PictureFormat format) {
        return WidgetsPictureBytes(
            {SpectrumPlot, AllanPlot},
            QStringLiteral("Quillon, спектр, %1. %2")
                .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")),
                     laRange->text()),
            format);
    });
}

void SpectrumWindow::keyPressEvent(QKeyEvent* event) {
    // Only a bare Escape closes the window; with a modifier the key goes on to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SpectrumWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Catches the return from the minimized state. Minimizing comes through here as well, but then
    // Refresh sees it and only leaves stale_ set.
    if (event->type() == QEvent::WindowStateChange && stale_) {
        Refresh();
    }
}

std::vector<int> SpectrumWindow::ShownChannels() const {
    // Entry 0 is "all channels", so entry 3 gives the single index 2.
    const int pick = cbChannel->currentIndex();
    if (pick >= 1) {
        return {pick - 1};
    }
    return {0, 1, 2, 3, 4, 5, 6, 7};
}

// Brings analyses_ and the view up to date with the source, or notes that this is still owed. May
// be called at any rate: a hidden or minimized window costs nothing but the flag.
void SpectrumWindow::Refresh() {
    if (!isVisible() || isMinimized()) {
        stale_ = true;
        return;
    }
    if (busy_) {
        again_ = true; // once the work in hand is done
        return;
    }
    stale_ = false;
    const auto [from, to] = source_.StatisticsRange();
    const int first = std::max(0, from);
    // The asked range is cut to the points there are: 100 to 900 of 600 points gives 100 to 600. A
    // start beyond the end, 700 of 600, gives an empty range rather than a negative count.
    const int end = std::max(first, std::min(to, source_.StatisticsSeries(1).Count()));
    const int count = end - first;

    // The points are copied here, on the GUI thread that owns the series; whole codes (and
    // a file's values up to 2^24) are exact as floats, at half the memory of doubles.
    std::array<std::vector<float>, 8> columns;
    for (int k = 1; k <= 8; ++k) {
        std::vector<float>& column = columns[size_t(k - 1)];
        column.reserve(size_t(count));
        // The series hands out its stretches either as integers or as doubles, so both callbacks
        // append to the same column and the order of the points is kept.
        source_.StatisticsSeries(k).ForEachRun(
            first, end,
            [&](const int32_t* samples, int n) {
                column.insert(column.end(), samples, samples + n);
            },
            [&](const double* values, int n) { column.insert(column.end(), values, values + n); });
    }
    SpectrumOptions options;
    options.window = WindowKind(cbWindow->currentData().toInt());
    options.segment = cbSegment->currentData().toInt();
    options.shift = source_.StatisticsShift();
    // Without a rate the options carry 0, and the axes then count in bins instead of hertz.
    options.rate = rate_ ? rate_() : 0.0;

    // Widened before multiplying, since eight times a long record's count may not fit an int.
    const bool inPlace = int64_t(count) * 8 <= SpectrumInlineSamples;
    if (inPlace && LiveView && LiveView()) {
        // A live-view tick: the spectrum and its figures now, the fit and the Allan
        // deviation as they come from their own thread.
        std::vector<double> samples;
        for (size_t c = 0; c < 8; ++c) {
            samples.assign(columns[c].begin(), columns[c].end());
            ChannelAnalysis& analysis = analyses_[c];
            // Only these two parts are replaced; the fit and the Allan curve of an earlier pass
            // stay on view until TakeSlowParts brings newer ones.
            analysis.spectrum = ComputeSpectrum(samples, options);
            analysis.sine = MeasureSine(analysis.spectrum);
        }
        // Comes after the loop because it may move the columns away; nothing may read them
        // afterwards.
        StartSlowParts(columns, options);
        const TLineSeries& series = source_.StatisticsSeries(1);
        laRange->setText(count > 0 ? StatisticsRangeText(count, series.GetxValue(first),
                                                         series.GetxValue(end - 1))
                                   : StatisticsRangeText(0, 0.0, 0.0));
        ShowFigures();
        ShowSpectrum();
        return;
    }
    ++generation_; // whatever slow parts are in hand belong to an older view

    // Filled apart from analyses_, so a cancelled run leaves the former results whole on the
    // screen.
    std::array<ChannelAnalysis, 8> results;
    FileProgress progress;
    progress.total.store(8);
    // Touches only locals of this call and the options, never the window's fields, so it can run
    // off the GUI thread. Cancelling is looked at between channels: the one in hand is finished
    // first.
    const auto work = [&] {
        std::vector<double> samples;
        for (size_t c = 0; c < 8; ++c) {
            if (progress.cancel.load(std::memory_order_relaxed)) {
                return;
            }
            samples.assign(columns[c].begin(), columns[c].end());
            // Frees this channel's floats once the doubles are made, so both copies of the record
            // do not add up over all eight channels. A plain clear() would keep the memory.
            std::vector<float>().swap(columns[c]);
            results[c] = AnalyseChannel(samples, options);
            progress.done.store(int64_t(c + 1), std::memory_order_relaxed);
        }
    };
    bool done = true;
    if (inPlace) {
        work();
    } else {
        // Keeps a refresh that arrives during the run from starting a second one inside it; such a
        // call only sets again_.
        busy_ = true;
        done = RunWithProgress(this, QStringLiteral("Спектр…"), progress, work);
        busy_ = false;
    }
    if (done) {
        analyses_ = std::move(results);
        const TLineSeries& series = source_.StatisticsSeries(1);
        laRange->setText(count > 0 ? StatisticsRangeText(count, series.GetxValue(first),
                                                         series.GetxValue(end - 1))
                                   : StatisticsRangeText(0, 0.0, 0.0));
        Show();
    } else {
        // Cancelled: the view is still out of date, so the next showing or restoring of the window
        // tries again.
        stale_ = true;
    }
    if (again_) {
        again_ = false;
        // Run from the event loop after this call has returned, not nested in it. Several requests
        // that came meanwhile make one refresh.
        QTimer::singleShot(0, this, &SpectrumWindow::Refresh);
    }
}

// Starts the analysis of a live tick's data on a thread of its own, or does nothing when one is
// running or the last start is less than SlowPartsMs ago. A skipped tick is not queued: a later
// one brings fresher data.
void SpectrumWindow::StartSlowParts(std::array<std::vector<float>, 8>& columns,
                                    const SpectrumOptions& options) {
    const int64_t now = clock_.elapsed();
    if (slow_.valid() && slow_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return; // the ones in hand come first
    }
    // A negative start time means none has been made yet, so the first call does not wait.
    if (slowStartedMs_ >= 0 && now - slowStartedMs_ < SlowPartsMs) {
        return;
    }
    slowStartedMs_ = now;
    // Live ticks do not raise the generation, so a result may be a few ticks old and still be
    // taken; a whole refresh made in between makes it unwanted.
    const uint64_t generation = generation_;
    auto record = std::make_shared<std::array<std::vector<float>, 8>>(std::move(columns));
    // The former future is finished by now, as checked above. Otherwise this assignment would
    // block the GUI, since the future of std::async waits for its task when it is let go.
    slow_ = std::async(std::launch::async, [this, record, options, generation] {
        auto results = std::make_shared<std::array<ChannelAnalysis, 8>>();
        std::vector<double> samples;
        for (size_t c = 0; c < 8; ++c) {
            samples.assign((*record)[c].begin(), (*record)[c].end());
            (*results)[c] = AnalyseChannel(samples, options);
        }
        // Posted to the window, which waits for this thread before it goes.
        QMetaObject::invokeMethod(
            this, [this, generation, results] { TakeSlowParts(generation, *results); },
            Qt::QueuedConnection);
    });
}

void SpectrumWindow::TakeSlowParts(uint64_t generation,
                                   const std::array<ChannelAnalysis, 8>& results) {
    if (generation != generation_) {
        return; // a whole refresh has been made since
    }
    // Only the slow parts are taken over. The results hold a spectrum and sine figures too, but
    // those on the screen come from a later tick and must not be set back.
    for (size_t c = 0; c < 8; ++c) {
        analyses_[c].fit = results[c].fit;
        analyses_[c].allan = results[c].allan;
    }
    ShowFigures();
    ShowAllan();
}

void SpectrumWindow::Show() {
    columnChars_.clear(); // a whole refresh fits the columns anew
    ShowFigures();
    ShowSpectrum();
    ShowAllan();
}

// One unit for all the curves drawn together, worked out from their channels' scales. The axis and
// the cursor's readout both ask here, so they agree.
DensityUnit SpectrumWindow::ShownDensityUnit() const {
    std::array<const ChannelScale*, 8> scales{};
    for (int c = 0; c < 8; ++c) {
        scales[size_t(c)] = source_.StatisticsScale(c + 1);
    }
    // The channels with a curve: one without a spectrum puts nothing on the axis.
    std::vector<int> curves;
    for (const int c : ShownChannels()) {
        if (analyses_[size_t(c)].spectrum.error.isEmpty()) {
            curves.push_back(c);
        }
    }
    return OverlaidDensityUnit(scales, curves, source_.StatisticsShift());
}

void SpectrumWindow::ShowFigures() {
    std::array<QStringList, 8> rows;
    bool longer = false;
    for (size_t c = 0; c < 8; ++c) {
        rows[c] = SineFigureTexts(analyses_[c]);
        for (int column = 0; column < rows[c].size(); ++column) {
            // The widths list starts empty and grows to as many columns as the rows have; a new
            // column begins at 0, so its first text counts as longer.
            if (column >= columnChars_.size()) {
                columnChars_.resize(column + 1, 0);
            }
            if (rows[c][column].size() > columnChars_[column]) {
                columnChars_[column] = int(rows[c][column].size());
                longer = true;
            }
        }
    }
    model_->SetRows(rows);
    // The columns are fitted to their texts only when one grew longer than any before:
    // fitting measures every cell, several times what a live tick may take.
    if (longer) {
        FiguresTable->resizeColumnsToContents();
    }
}

// Redraws all eight graphs from analyses_ and writes the same content as a text description, since
// a screen reader cannot read the plot. Nothing is recomputed but the levels.
void SpectrumWindow::ShowSpectrum() {
    const bool density = cbScale->currentIndex() == 1;
    const std::vector<int> shown = ShownChannels();
    bool inHz = false;
    const DensityUnit unit = ShownDensityUnit();
    QStringList described;
    double xMax = 1.0;
    // The limits start crossed, so that yMin stays above yMax when no point was drawn, and the
    // range is then left alone below.
    double yMin = 1e300;
    double yMax = -1e300;
    for (int c = 0; c < 8; ++c) {
        QCPGraph* graph = SpectrumPlot->graph(c);
        const PowerSpectrum& s = analyses_[size_t(c)].spectrum;
        const bool visible =
            std::find(shown.begin(), shown.end(), c) != shown.end() && s.error.isEmpty();
        graph->setVisible(visible);
        if (!visible) {
            // Hidden graphs are emptied as well, so no old curve is kept in memory or shows up
            // later.
            graph->data()->clear();
            continue;
        }
        inHz = s.options.rate > 0;
        const double binWidth = inHz ? s.BinHz() : 1.0;
        // From bin 1 (DC is taken off each segment); a stretch of bins drawn as its peak,
        // found on the powers, to which both levels rise together.
        const int last = s.LastBin();
        // Rounded up, so the curve never exceeds CurvePoints: 10000 bins give a step of 3 and 3334
        // points, while up to 4096 bins are drawn one by one.
        const int step = std::max(1, (last + CurvePoints - 1) / CurvePoints);
        // Levels as AmplitudeDbfs and Density give them, their constant factors taken once
        // a curve rather than once a bin.
        const double dbfsOffset = 10.0 * std::log10(2.0 * s.enbw) +
                                  20.0 * std::log10(s.options.unitsPerCode / s.FullScale());
        const double unitFactor = density ? unit.unitsPerCode[size_t(c)] : 1.0;
        const double densityFactor = s.options.unitsPerCode / std::sqrt(binWidth) * unitFactor;
        const auto levelOf = [&](double power) {
            if (density) {
                // A floor above zero, because the density axis is logarithmic. It is scaled by the
                // unit too, so it lies equally far down in any unit. The decibel branch stops at
                // -300 instead, as zero power has no logarithm.
                return std::max(std::sqrt(power) * densityFactor, 1e-12 * unitFactor);
            }
            return power > 0 ? std::max(-300.0, 10.0 * std::log10(power) + dbfsOffset) : -300.0;
        };
        QVector<QCPGraphData> points;
        points.reserve((last + step - 1) / step);
        for (int from = 1; from <= last; from += step) {
            const int to = std::min(last + 1, from + step);
            int top = from;
            for (int k = from + 1; k < to; ++k) {
                top = s.power[size_t(k)] > s.power[size_t(top)] ? k : top;
            }
            const double level = levelOf(s.power[size_t(top)]);
            // The point stands at the peak's own bin and not at the start of its stretch, so a
            // tone keeps its true frequency. The stretches do not overlap, so the points still
            // rise in x, which the call to set() below is told.
            points.push_back(QCPGraphData(top * binWidth, level));
            yMin = std::min(yMin, level);
            yMax = std::max(yMax, level);
        }
        graph->data()->set(points, true);
        xMax = std::max(xMax, last >= 1 ? last * binWidth : 1.0);
        const SineFigures& f = analyses_[size_t(c)].sine;
        // The amplitude is read only when the sine figures carry no error; otherwise the error
        // takes its place in the description.
        described << QStringLiteral("%1: %2").arg(
            StatisticsChannelTitle(c + 1),
            f.error.isEmpty()
                ? QStringLiteral("тон %1, %2 дБПШ")
                      .arg(SineFigureTexts(analyses_[size_t(c)])[0], Number(*f.amplitudeDbfs, 2))
                : QStringLiteral("— (%1)").arg(f.error));
    }
    SpectrumPlot->xAxis->setLabel(inHz ? QStringLiteral("Частота, Гц") : QStringLiteral("Бин"));
    // The ticker is made anew only when the scale changes, not at every live tick.
    const QCPAxis::ScaleType scale = density ? QCPAxis::stLogarithmic : QCPAxis::stLinear;
    if (SpectrumPlot->yAxis->scaleType() != scale) {
        SpectrumPlot->yAxis->setScaleType(scale);
        SpectrumPlot->yAxis->setTicker(density ? QSharedPointer<QCPAxisTicker>(new QCPAxisTickerLog)
                                               : QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    }
    if (density) {
        QString label = QStringLiteral("Шум, %1").arg(DensityUnitText(unit.unit, inHz));
        if (!unit.note.isEmpty()) {
            label += QStringLiteral(" (%1)").arg(unit.note);
            described << QStringLiteral("шум в кодах: %1").arg(unit.note);
        }
        SpectrumPlot->yAxis->setLabel(label);
    } else {
        SpectrumPlot->yAxis->setLabel(QStringLiteral("Уровень, дБПШ"));
    }
    SpectrumPlot->xAxis->setRange(0.0, xMax);
    // With nothing drawn the former range stays. The margin suits the scale: a factor of two on
    // the logarithmic axis, 5 dB on the linear one, so -140 to -3 is shown as -145 to 2.
    if (yMin <= yMax) {
        SpectrumPlot->yAxis->setRange(density ? yMin / 2 : yMin - 5, density ? yMax * 2 : yMax + 5);
    }
    SpectrumPlot->legend->setVisible(shown.size() > 1);
    SpectrumPlot->setAccessibleDescription(
        described.isEmpty() ? QStringLiteral("нет спектра") : described.join(QStringLiteral("; ")));
    // A queued replot lets several requests within one pass of the event loop end in a single
    // drawing.
    SpectrumPlot->replot(QCustomPlot::rpQueuedReplot);
}

// Draws the Allan curves of the chosen channels with the white noise line, and describes them
// point by point for a screen reader.
void SpectrumWindow::ShowAllan() {
    const std::vector<int> shown = ShownChannels();
    QStringList described;
    bool inSeconds = false;
    double lo = 1e300;
    double hi = 0.0;
    double tauLo = 1e300;
    double tauHi = 0.0;
    const AllanCurve* first = nullptr;
    for (int c = 0; c < 8; ++c) {
        QCPGraph* graph = AllanPlot->graph(c);
        const AllanCurve& curve = analyses_[size_t(c)].allan;
        const bool visible = std::find(shown.begin(), shown.end(), c) != shown.end() &&
                             curve.error.isEmpty() && !curve.points.empty();
        graph->setVisible(visible);
        if (!visible) {
            graph->data()->clear();
            // A chosen channel without a curve is still named in the description with the reason;
            // one that was not chosen is passed over in silence.
            if (std::find(shown.begin(), shown.end(), c) != shown.end()) {
                described << QStringLiteral("%1: — (%2)")
                                 .arg(StatisticsChannelTitle(c + 1),
                                      curve.error.isEmpty() ? QStringLiteral("нет точек")
                                                            : curve.error);
            }
            continue;
        }
        first = first != nullptr ? first : &curve;
        inSeconds = curve.inSeconds;
        QVector<double> taus;
        QVector<double> adevs;
        QStringList pairs;
        for (const AllanPoint& point : curve.points) {
            // Written as a negation so that NaN is left out along with zero and negative values.
            if (!(point.adev > 0)) {
                continue;
            }
            taus.push_back(point.tau);
            adevs.push_back(point.adev);
            lo = std::min(lo, point.adev);
            hi = std::max(hi, point.adev);
            tauLo = std::min(tauLo, point.tau);
            tauHi = std::max(tauHi, point.tau);
            pairs << QStringLiteral("%1 — %2").arg(Number(point.tau, 4), Number(point.adev, 3));
        }
        graph->setData(taus, adevs, true);
        described << QStringLiteral("%1: %2").arg(StatisticsChannelTitle(c + 1),
                                                  pairs.join(QStringLiteral(", ")));
    }
    // White noise falls as τ^(-1/2): a line from the first shown curve's first point.
    QCPGraph* reference = AllanPlot->graph(8);
    reference->data()->clear();
    // A curve counts as visible only when it has points, so the first and last ones exist here.
    // From τ of 1 to 100 the line falls to a tenth: from 8 to 0.8.
    if (first != nullptr) {
        const AllanPoint& start = first->points.front();
        const AllanPoint& last = first->points.back();
        reference->setData({start.tau, last.tau},
                           {start.adev, start.adev * std::sqrt(start.tau / last.tau)}, true);
        // The line may end below all the curves, so its lower end widens the range too.
        lo = std::min(lo, start.adev * std::sqrt(start.tau / last.tau));
    }
    AllanPlot->xAxis->setLabel(inSeconds ? QStringLiteral("τ, с")
                                         : QStringLiteral("τ, периодов опроса"));
    // Still zero when no curve gave a point; the axes then keep their former ranges. The margins
    // are factors, which on a logarithmic axis look even on both sides.
    if (hi > 0) {
        AllanPlot->xAxis->setRange(tauLo / 1.5, tauHi * 1.5);
        AllanPlot->yAxis->setRange(lo / 2, hi * 2);
    }
    AllanPlot->setAccessibleDescription(
        (inSeconds ? QStringLiteral("τ, с — девиация: ") : QStringLiteral("τ — девиация: ")) +
        described.join(QStringLiteral("; ")));
    AllanPlot->replot(QCustomPlot::rpQueuedReplot);
}

// Reads out the first chosen channel that has a spectrum, for the position x on the frequency
// axis; with all channels chosen the others are not mentioned.
QString SpectrumWindow::CursorText(double x) const {
    const std::vector<int> shown = ShownChannels();
    for (const int c : shown) {
        const PowerSpectrum& s = analyses_[size_t(c)].spectrum;
        if (!s.error.isEmpty() || s.power.empty()) {
            continue;
        }
        const bool inHz = s.options.rate > 0;
        const double binWidth = inHz ? s.BinHz() : 1.0;
        // Snapped to the nearest bin: with bins of 0.5 Hz, 10.3 Hz becomes bin 21 and reads as
        // 10.5 Hz. The clamp is needed because the axis can be dragged past either end of the
        // spectrum.
        const int bin = std::clamp(int(std::lround(x / binWidth)), 0, s.LastBin());
        const QString where = inHz ? Number(bin * binWidth, 4) + QStringLiteral(" Гц")
                                   : QStringLiteral("бин %1").arg(bin);
        // In the unit of the value axis, which the overlaid curves share.
        const DensityUnit unit = ShownDensityUnit();
        const QString level =
            cbScale->currentIndex() == 1
                ? QString::number(s.Density(bin) * unit.unitsPerCode[size_t(c)], 'g', 4)
                          .replace(QLatin1Char('.'), QLatin1Char(',')) +
                      QLatin1Char(' ') + DensityUnitText(unit.unit, inHz)
                : Number(s.AmplitudeDbfs(bin), 2) + QStringLiteral(" дБПШ");
        return QStringLiteral("%1: %2, %3").arg(StatisticsChannelTitle(c + 1), where, level);
    }
    return QStringLiteral("нет спектра");
}

void SpectrumWindow::MouseMove(QMouseEvent* event) {
    const QString text = CursorText(SpectrumPlot->xAxis->pixelToCoord(event->position().x()));
    // Many mouse moves stay within one bin and give the same text; the label is then left as it
    // is.
    if (laCursor->text() != text) {
        laCursor->setText(text);
    }
}
