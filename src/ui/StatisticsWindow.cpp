/*
 * Shows, for eight channels, a table of figures over a range of points, and a histogram with a
 * normal curve for one of them. Refresh pulls the range and the samples from the source, leaves
 * the results in from_, to_, figures_ and shift_, and the table, the labels and the clipboard text
 * are then made from those members. The histogram takes a second pass over the same points and
 * goes through histogramNext_, so that drawing can lag behind the table. While the window is
 * hidden or minimized, Refresh only sets stale_, and the show and state-change events make up for
 * it later.
 */
#include "StatisticsWindow.h"

#include "ChannelHistogram.h"
#include "ChartSeries.h"
#include "ValueAxisTicks.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

namespace {

constexpr int CurvePointCount = 201;
// The curve reaches this many deviations either side of the mean, past the bars if need be.
constexpr double CurveReach = 4.0;
constexpr int CellPadding = 16;
// Added to the opening width only; the table's minimum width does not count it.
constexpr int WindowWidthExtra = 40;
// Used twice: as the plot's minimum height, and as extra height when the window is first sized, so
// the plot opens taller than its minimum.
constexpr int HistogramMinimumHeight = 260;
// A run's ticks change the histogram several times a second; it is drawn again at most this
// often (the rest of the window follows every tick), and the last change always shows.
constexpr int HistogramIntervalMs = 1000;
// The shifts the panel offers.
constexpr int MaxShift = 8;

// Picks the Russian plural form for a count. The last two digits are looked at first, because 11
// to 14 take the form for many although they end in 1 to 4: 1 and 21 give "разряд", 3 gives
// "разряда", 0, 5 and 12 give "разрядов".
QString BitsWord(int n) {
    const int tens = n % 100;
    const int ones = n % 10;
    if (tens < 11 || tens > 14) {
        if (ones == 1) {
            return QStringLiteral("разряд");
        }
        if (ones >= 2 && ones <= 4) {
            return QStringLiteral("разряда");
        }
    }
    return QStringLiteral("разрядов");
}

// The widest figure a cell shows: a full-scale mean with two decimals.
const QString WidestFigure = QStringLiteral("-8388608,00");

// Cells change at every live-view tick. A figure is one short line: drawn as it is, without
// the text layout the standard delegate makes for every cell, it costs a fraction.
class FigureDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The style draws the item with its text removed, so background, selection and focus still
    // look native; the text then goes on top with one drawText call. The text has to be copied out
    // before it is cleared.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString text = item.text;
        item.text.clear();
        const QWidget* widget = item.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        const bool selected = (item.state & QStyle::State_Selected) != 0;
        painter->setPen(item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(item.font);
        // The same side margin Qt's common style leaves around item text, so figures line up as
        // they would with the standard delegate.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        painter->drawText(item.rect.adjusted(margin, 0, -margin, 0), int(item.displayAlignment),
                          text);
    }
};

} // namespace

int StatisticsTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int StatisticsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : StatisticsColumnCount;
}

QVariant StatisticsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) {
        return {};
    }
    const QStringList& row = rows_[size_t(index.row())];
    if (role == Qt::AccessibleTextRole && index.column() == 0 && !row.isEmpty()) {
        // A screen reader reads a row cell by cell and leaves out the row's header: the
        // first cell tells the channel before its figure.
        return StatisticsChannelTitle(index.row() + 1) + QStringLiteral(": ") + row[0];
    }
    // The column is checked against the row's own length, because a row is an empty list until
    // SetRow first fills it.
    if ((role == Qt::DisplayRole || role == Qt::AccessibleTextRole) &&
        index.column() < row.size()) {
        return row[index.column()];
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant StatisticsTableModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // Rows count from 0 and channels from 1, hence the + 1 here and in the accessible text of the
    // first cell.
    if (orientation == Qt::Vertical) {
        return StatisticsChannelTitle(section + 1);
    }
    const QStringList titles = StatisticsColumnTitles();
    return section >= 0 && section < titles.size() ? QVariant(titles[section]) : QVariant();
}

// Replaces a row's texts and reports only the cells that differ, so a tick that changes one figure
// repaints one cell. `row` is not checked and must be below rowCount().
void StatisticsTableModel::SetRow(int row, const QStringList& texts) {
    QStringList& held = rows_[size_t(row)];
    // A different length, as on the first fill of an empty row, rules out comparing cell by cell,
    // so the whole row is replaced and reported.
    if (held.size() != texts.size()) {
        held = texts;
        emit dataChanged(index(row, 0), index(row, StatisticsColumnCount - 1));
        return;
    }
    for (int column = 0; column < texts.size(); ++column) {
        if (held[column] != texts[column]) {
            held[column] = texts[column];
            emit dataChanged(index(row, column), index(row, column));
        }
    }
}

// Builds the widgets, sizes the table, and connects the signals last: adding the first channel to
// the combo box already emits currentIndexChanged, and no handler should run on a half-built
// window.
StatisticsWindow::StatisticsWindow(const StatisticsSource& source, QWidget* owner)
    : QWidget(owner, Qt::Window), source_(source) {
    setObjectName(QStringLiteral("StatisticsWindow"));
    setWindowTitle(QStringLiteral("Статистика"));

    laRange = new QLabel(this);
    laRange->setObjectName(QStringLiteral("laRange"));

    model_ = new StatisticsTableModel(this);
    StatisticsTable = new QTableView(this);
    StatisticsTable->setObjectName(QStringLiteral("StatisticsTable"));
    StatisticsTable->setAccessibleName(QStringLiteral("Статистика каналов"));
    StatisticsTable->setModel(model_);
    StatisticsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StatisticsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    StatisticsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    StatisticsTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Row heights must stay as they are, since the table's height is fixed below to their sum and
    // its vertical scroll bar is off.
    StatisticsTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StatisticsTable->horizontalHeader()->setStretchLastSection(true);
    StatisticsTable->setItemDelegate(new FigureDelegate(StatisticsTable));
    // Tab leaves the table, as in every other window; the arrows go from cell to cell.
    StatisticsTable->setTabKeyNavigation(false);

    ButtonCopy = new QPushButton(QStringLiteral("Копировать"), this);
    ButtonCopy->setObjectName(QStringLiteral("ButtonCopy"));
    ACopy = new QAction(this);
    ACopy->setShortcut(QKeySequence::Copy);
    // The action sits in no menu or button; adding it to the window is what makes the copy
    // shortcut work there.
    addAction(ACopy);

    auto* histogramLabel = new QLabel(QStringLiteral("Гистограмма:"), this);
    cbHistogramChannel = new QComboBox(this);
    cbHistogramChannel->setObjectName(QStringLiteral("cbHistogramChannel"));
    // Item k - 1 stands for channel k, the same numbering as the table's rows and figures_, so one
    // index serves all three.
    for (int k = 1; k <= 8; ++k) {
        cbHistogramChannel->addItem(StatisticsChannelTitle(k));
    }
    histogramLabel->setBuddy(cbHistogramChannel);

    HistogramPlot = new QCustomPlot(this);
    HistogramPlot->setObjectName(QStringLiteral("HistogramPlot"));
    HistogramPlot->setAccessibleName(QStringLiteral("Гистограмма"));
    HistogramPlot->setMinimumHeight(HistogramMinimumHeight);
    HistogramPlot->xAxis->setLabel(QStringLiteral("Значение"));
    HistogramPlot->yAxis->setLabel(QStringLiteral("Число отсчётов"));
    // Redrawn at every live-view tick: no antialiasing and an opaque fill keep a redraw
    // cheap (a translucent, smoothed picture costs several times as much).
    HistogramPlot->setNotAntialiasedElements(QCP::aeAll);
    // Painted with the rest of the window in its next paint, not by a paint of its own at
    // once: a tick changes the table and the range line too, and one pass paints them all.
    HistogramPlot->setPlottingHint(QCP::phImmediateRefresh, false);
    // The plot owns both the bars and the curve. They share a layer and are drawn in order of
    // creation, so the curve, added second, lies over the bars.
    bars_ = new QCPBars(HistogramPlot->xAxis, HistogramPlot->yAxis);
    bars_->setAntialiased(false);
    bars_->setPen(QPen(QColor(150, 30, 30)));
    bars_->setBrush(QColor(240, 160, 160));
    curve_ = HistogramPlot->addGraph(HistogramPlot->xAxis, HistogramPlot->yAxis);
    curve_->setAntialiased(false);
    curve_->setPen(QPen(QColor(30, 60, 200), 2));
    // Ticks and labels of our own: the default ones read alike for data far from zero.
    valueTicker_.reset(new QCPAxisTickerText);
    // The axis shares this ticker with valueTicker_, so SetValueTicks can change the ticks later
    // without setting it again.
    HistogramPlot->xAxis->setTicker(valueTicker_);

    auto* shiftLabel = new QLabel(QStringLiteral("Сдвиг для разрядов:"), this);
    sbShift = new QSpinBox(this);
    sbShift->setObjectName(QStringLiteral("sbShift"));
    sbShift->setRange(0, MaxShift);
    sbShift->setAccessibleName(QStringLiteral("Сдвиг для разрядов"));
    shiftLabel->setBuddy(sbShift);
    laShift = new QLabel(this);
    laShift->setObjectName(QStringLiteral("laShift"));
    laShift->setWordWrap(true);

    auto* copyRow = new QHBoxLayout;
    copyRow->addWidget(shiftLabel);
    copyRow->addWidget(sbShift);
    copyRow->addStretch(1);
    copyRow->addWidget(ButtonCopy);
    auto* histogramRow = new QHBoxLayout;
    histogramRow->addWidget(histogramLabel);
    histogramRow->addWidget(cbHistogramChannel);
    histogramRow->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(laRange);
    layout->addWidget(StatisticsTable);
    layout->addLayout(copyRow);
    layout->addWidget(laShift);
    layout->addLayout(histogramRow);
    layout->addWidget(HistogramPlot, 1);

    // Default figures fill the rows, so the table has its texts before the first Refresh.
    for (int row = 0; row < 8; ++row) {
        model_->SetRow(row, StatisticsRowTexts(ChannelFigures{}, 0));
    }
    laRange->setText(StatisticsRangeText(0, 0.0, 0.0));

    // Every column as wide as its title or a full-scale figure; the table as tall as its
    // eight rows, so nothing scrolls.
    const QFontMetrics metrics = StatisticsTable->fontMetrics();
    const QFontMetrics headerMetrics = StatisticsTable->horizontalHeader()->fontMetrics();
    const QStringList titles = StatisticsColumnTitles();
    int tableWidth = StatisticsTable->verticalHeader()->sizeHint().width();
    for (int column = 0; column < StatisticsColumnCount; ++column) {
        // With a title of 50 pixels and a widest figure of 80, the column gets 80 + 16 = 96.
        const int width = std::max(headerMetrics.horizontalAdvance(titles[column]),
                                   metrics.horizontalAdvance(WidestFigure)) +
                          CellPadding;
        StatisticsTable->setColumnWidth(column, width);
        tableWidth += width;
    }
    const int frame = 2 * StatisticsTable->frameWidth();
    StatisticsTable->setFixedHeight(StatisticsTable->horizontalHeader()->sizeHint().height() +
                                    StatisticsTable->verticalHeader()->length() + frame);
    StatisticsTable->setMinimumWidth(tableWidth + frame);
    resize(tableWidth + frame + WindowWidthExtra, sizeHint().height() + HistogramMinimumHeight);

    connect(ButtonCopy, &QPushButton::clicked, this, &StatisticsWindow::ButtonCopyClick);
    connect(ACopy, &QAction::triggered, this, &StatisticsWindow::ButtonCopyClick);
    connect(sbShift, &QSpinBox::valueChanged, this, &StatisticsWindow::ShiftBoxChange);
    histogramTimer_ = new QTimer(this);
    histogramTimer_->setSingleShot(true);
    // If the window was hidden or minimized while the drawing was pending, it is not drawn; stale_
    // makes the next Refresh on showing take the figures afresh.
    connect(histogramTimer_, &QTimer::timeout, this, [this] {
        if (isVisible() && !isMinimized()) {
            ShowHistogram();
        } else {
            stale_ = true;
        }
    });
    // The user's own choice of channel is drawn at once, without waiting for the interval that
    // holds back live ticks.
    connect(cbHistogramChannel, &QComboBox::currentIndexChanged, this, [this] {
        if (isVisible()) {
            RefreshHistogram(true);
        }
    });
    // Moving to a row picks that channel for the histogram through the combo box, whose own signal
    // does the drawing. It works one way: choosing in the combo box leaves the table's current row
    // alone.
    connect(StatisticsTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) {
                    cbHistogramChannel->setCurrentIndex(current.row());
                }
            });
}

// Qt has already marked the widget visible when this event arrives, so Refresh passes its own
// visibility check. If the window is shown minimized, Refresh sets stale_ again and waits.
void StatisticsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_) {
        Refresh();
    }
}

void StatisticsWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Catches the return from the minimized state. While the window is still minimized, Refresh just
// keeps stale_ set, so a change in that direction does no work.
void StatisticsWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && stale_) {
        Refresh();
    }
}

void StatisticsWindow::Refresh() {
    if (!isVisible() || isMinimized()) {
        stale_ = true;
        return;
    }
    stale_ = false;
    const auto [from, to] = source_.StatisticsRange();
    from_ = std::max(0, from);
    // The range is half-open and is cut to the points there are: with 600 points, -5 to 1000
    // becomes 0 to 600, and 700 to 900 becomes the empty 700 to 700. Channel 1's count bounds all
    // eight, so the series are taken to be equally long.
    to_ = std::max(from_, std::min(to, source_.StatisticsSeries(1).Count()));
    for (int k = 1; k <= 8; ++k) {
        ChannelAccumulator accumulator;
        // A series hands over its points in runs, as integer samples or as doubles; both callbacks
        // feed the same accumulator, so a channel may mix them.
        source_.StatisticsSeries(k).ForEachRun(
            from_, to_, [&](const int32_t* samples, int n) { accumulator.AddSamples(samples, n); },
            [&](const double* values, int n) { accumulator.AddValues(values, n); });
        figures_[size_t(k - 1)] = accumulator.Figures();
    }
    // The shift comes before the texts, which are made with it. The histogram needs figures_ for
    // its bins but does not depend on the shift.
    shift_ = ShiftInUse();
    ShowShift();
    ShowTexts();
    RefreshHistogram();
}

void StatisticsWindow::PointsChanged() {
    // A shift set here belongs to the file it was set for; new points (a run's, or the next
    // Load) start again from their own.
    fileShift_.reset();
    // The reset must come first, since ShiftInUse prefers the shift set by hand. It also takes
    // effect while the window is hidden, when Refresh does no more than set stale_.
    Refresh();
}

// For a run's points the source's shift counts; for a file's points one set in this window wins,
// and the source's is the fallback. The source's value is cut to the box's range, so 12 becomes 8;
// a hand-set one came from that box and needs no cutting.
int StatisticsWindow::ShiftInUse() const {
    if (!source_.StatisticsShiftOfRun() && fileShift_) {
        return *fileShift_;
    }
    return std::clamp(source_.StatisticsShift(), 0, MaxShift);
}

void StatisticsWindow::ShowShift() {
    const bool ofRun = source_.StatisticsShiftOfRun();
    {
        // Without the blocker, setValue would call ShiftBoxChange, which would store the source's
        // shift as one set by hand, and later changes of the source's shift would then be ignored.
        const QSignalBlocker quiet(sbShift);
        sbShift->setValue(shift_);
    }
    sbShift->setEnabled(!ofRun);
    const QString shown =
        QStringLiteral("Разряды — при сдвиге на %1 %2").arg(shift_).arg(BitsWord(shift_));
    const QString text =
        ofRun ? shown + QStringLiteral(", с которым снят опрос")
              : (fileShift_ ? shown + QStringLiteral(", заданном для данных из файла")
                            : shown + QStringLiteral(" из поля панели: данные из файла, укажите "
                                                     "сдвиг, с которым они сняты"));
    if (laShift->text() != text) {
        laShift->setText(text);
    }
}

// Reached when the box is changed from outside ShowShift, which blocks the signal. The shift
// affects only the texts, so neither the figures nor the histogram is computed again. fileShift_
// is set before ShowShift because the label's wording depends on it.
void StatisticsWindow::ShiftBoxChange(int value) {
    if (source_.StatisticsShiftOfRun()) {
        return;
    }
    fileShift_ = value;
    shift_ = value;
    ShowShift();
    ShowTexts();
}

// Follows a change of the source's shift without reading the samples again. With a shift set by
// hand for a file's points, ShiftInUse still returns that one and nothing changes.
void StatisticsWindow::ShiftFieldChange() {
    if (!isVisible() || isMinimized()) {
        stale_ = true;
        return;
    }
    const int shift = ShiftInUse();
    if (shift != shift_) {
        shift_ = shift;
        ShowShift();
        ShowTexts();
    }
}

void StatisticsWindow::ShowTexts() {
    const int count = to_ - from_;
    const TLineSeries& series = source_.StatisticsSeries(1);
    // to_ is one past the last point: with from_ 100 and to_ 350 the count is 250 and the ends are
    // points 100 and 349. An empty range has no last point, so the series is not asked for one.
    const QString range =
        count > 0 ? StatisticsRangeText(count, series.GetxValue(from_), series.GetxValue(to_ - 1))
                  : StatisticsRangeText(0, 0.0, 0.0);
    if (laRange->text() != range) {
        laRange->setText(range);
    }
    for (int row = 0; row < 8; ++row) {
        const ChannelScale* scale = source_.StatisticsScale(row + 1);
        model_->SetRow(row, scale != nullptr
                                ? StatisticsRowTexts(figures_[size_t(row)], shift_, *scale)
                                : StatisticsRowTexts(figures_[size_t(row)], shift_));
    }
}

// Prepares the chosen channel's histogram and decides when to draw it. The builder takes the
// channel's figures before any point, so figures_ must already hold the results for the same from_
// and to_.
void StatisticsWindow::RefreshHistogram(bool now) {
    HistogramInputs inputs;
    // The combo box gives -1 when nothing is chosen; channel index 0 is used then.
    inputs.channel = std::max(0, cbHistogramChannel->currentIndex());
    const ChannelFigures& figures = figures_[size_t(inputs.channel)];
    HistogramBuilder builder(figures);
    source_.StatisticsSeries(inputs.channel + 1)
        .ForEachRun(
            from_, to_, [&](const int32_t* samples, int n) { builder.AddSamples(samples, n); },
            [&](const double* values, int n) { builder.AddValues(values, n); });
    inputs.first = builder.Bins().first;
    inputs.width = builder.Bins().width;
    inputs.counts = builder.Bins().counts;
    inputs.count = figures.count;
    inputs.mean = figures.mean;
    inputs.sko = figures.sko;
    histogramNext_ = std::move(inputs);
    // The picture on screen is already right, so a pending drawing is dropped too: if the data
    // changed and changed back within the interval, the state in between is not drawn.
    if (histogramShown_ == histogramNext_) {
        histogramTimer_->stop();
        return;
    }
    // An invalid clock means nothing has been drawn yet, so the first histogram appears without
    // delay.
    if (now || !histogramClock_.isValid() || histogramClock_.elapsed() >= HistogramIntervalMs) {
        ShowHistogram();
    } else if (!histogramTimer_->isActive()) {
        // If the last drawing was 300 ms ago, the timer waits the remaining 700. The clock is read
        // a second time here and may have passed the interval meanwhile, hence the minimum of 1. A
        // timer already running is left alone, and draws whatever histogramNext_ holds when it
        // fires.
        histogramTimer_->start(
            int(std::max<qint64>(1, HistogramIntervalMs - histogramClock_.elapsed())));
    }
}

// Draws histogramNext_ and records it as shown. Stopping the timer cancels a drawing this one
// makes needless, and restarting the clock counts the interval from here.
void StatisticsWindow::ShowHistogram() {
    histogramTimer_->stop();
    histogramClock_.start();
    histogramShown_ = histogramNext_;
    const int channel = histogramNext_.channel;
    ChannelFigures figures;
    figures.count = histogramNext_.count;
    figures.mean = histogramNext_.mean;
    figures.sko = histogramNext_.sko;
    HistogramBins bins;
    bins.first = histogramNext_.first;
    bins.width = histogramNext_.width;
    bins.counts = histogramNext_.counts;

    QVector<double> keys;
    QVector<double> counts;
    keys.reserve(qsizetype(bins.counts.size()));
    counts.reserve(qsizetype(bins.counts.size()));
    double highest = 0.0;
    for (size_t bin = 0; bin < bins.counts.size(); ++bin) {
        keys.push_back(bins.Center(int(bin)));
        counts.push_back(double(bins.counts[bin]));
        highest = std::max(highest, counts.back());
    }
    bars_->setWidth(bins.width);
    // The last argument tells the plot that the keys are already sorted; the centers are pushed in
    // bin order.
    bars_->setData(keys, counts, true);

    const QString title = StatisticsChannelTitle(channel + 1);
    // No points: the old curve is removed and the axes get a plain range, since there are no bins
    // to take one from.
    if (bins.counts.empty()) {
        curve_->data()->clear();
        HistogramPlot->xAxis->setRange(-1.0, 1.0);
        SetValueTicks(-1.0, 1.0);
        HistogramPlot->yAxis->setRange(0.0, 1.0);
        HistogramPlot->setAccessibleDescription(title + QStringLiteral(": нет точек"));
        HistogramPlot->replot(QCustomPlot::rpQueuedReplot);
        return;
    }

    double lo = bins.first;
    // The right edge of the last bin: 8 bins of 2.5 starting at -10 end at 10.
    double hi = bins.first + bins.width * double(bins.counts.size());
    // A normal curve needs a spread, so a single point or a channel of equal values gets bars
    // alone.
    const bool withCurve = figures.count > 1 && figures.sko > 0.0;
    if (withCurve) {
        // The axis only widens: with bars from -10 to 10, mean 1 and deviation 3, it runs from -11
        // to 13.
        lo = std::min(lo, figures.mean - CurveReach * figures.sko);
        hi = std::max(hi, figures.mean + CurveReach * figures.sko);
        const CurvePoints curve = NormalCurve(figures.mean, figures.sko, figures.count, bins.width,
                                              lo, hi, CurvePointCount);
        curve_->setData(QVector<double>(curve.x.begin(), curve.x.end()),
                        QVector<double>(curve.y.begin(), curve.y.end()), true);
        // The curve's peak can rise above the tallest bar, and the vertical axis has to hold both.
        for (const double y : curve.y) {
            highest = std::max(highest, y);
        }
    } else {
        curve_->data()->clear();
    }
    HistogramPlot->xAxis->setRange(lo, hi);
    SetValueTicks(lo, hi);
    // Leaves 8% of room on top: a highest value of 50 gives an axis up to 54.
    HistogramPlot->yAxis->setRange(0.0, highest * 1.08);
    HistogramPlot->setAccessibleDescription(
        QStringLiteral("%1, столбцов: %2%3")
            .arg(title)
            .arg(bins.counts.size())
            .arg(withCurve ? QStringLiteral(", нормальная кривая") : QString()));
    // A queued replot waits for the event loop, so several requests in one pass end in one
    // drawing.
    HistogramPlot->replot(QCustomPlot::rpQueuedReplot);
}

// Replaces the ticks and the axis title for the range lo to hi. The ticks do not follow the axis
// by themselves, so this goes with each setRange of the horizontal axis. A common offset, when
// there is one, is told in the title.
void StatisticsWindow::SetValueTicks(double lo, double hi) {
    const ValueAxisTicks axis = MakeValueAxisTicks(lo, hi);
    valueTicker_->setTicks(QVector<double>(axis.ticks.begin(), axis.ticks.end()),
                           QVector<QString>(axis.labels.begin(), axis.labels.end()));
    HistogramPlot->xAxis->setLabel(axis.offset.isEmpty()
                                       ? QStringLiteral("Значение")
                                       : QStringLiteral("Значение, %1").arg(axis.offset));
}

QString StatisticsWindow::TableText() const {
    std::optional<ChannelScales> scales;
    // Channel 1 answers for all: the source must give a scale for every channel or for none, as
    // the loop reads the other seven without asking.
    if (source_.StatisticsScale(1) != nullptr) {
        scales.emplace();
        for (int k = 1; k <= 8; ++k) {
            (*scales)[size_t(k - 1)] = *source_.StatisticsScale(k);
        }
    }
    return StatisticsTableText(laRange->text(), figures_, shift_, scales ? &*scales : nullptr);
}

// Serves both the button and the shortcut, and copies the whole table whatever row is selected.
void StatisticsWindow::ButtonCopyClick() {
    QGuiApplication::clipboard()->setText(TableText());
}
