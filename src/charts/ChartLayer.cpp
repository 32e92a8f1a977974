#include "ChartLayer.h"

#include "ChartPlot.h"
#include "ChartTicker.h"
#include "ChartTitle.h"
#include "LabelCachingAxis.h"
#include "MappedAxisTicker.h"
#include "SampleStore.h"
#include "SeriesPlottable.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Room for the value axis' tick labels ("-8388608" and the like). The same for every chart,
// so the eight plot areas start at the same x and the traces line up in time.
constexpr int LeftMarginPx = 72;
constexpr double FontPointSize = 8.0;

} // namespace

// ---------------------------------------------------------------------------------------
// ChartAccessible

// A chart as a screen reader sees it: one element of the chart role with the chart's name
// and description. The plot widget inside is how the chart draws, not a part of its own.
class ChartAccessible final : public QAccessibleWidget {
public:
    explicit ChartAccessible(TChart* chart) : QAccessibleWidget(chart, QAccessible::Chart) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description)
            return static_cast<const TChart*>(widget())->SpokenDescription();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

static QAccessibleInterface* chartAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TChart") && object != nullptr && object->isWidgetType())
        return new ChartAccessible(static_cast<TChart*>(object));
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// TChart

TChart::TChart(int channel, QWidget* parent)
    : QWidget(parent), channel_(channel),
      series_(new TLineSeries(channel, StoreSamples(), [this] { ScheduleRepaint(); })) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* plot = new ChartPlot(this);
    plot_ = plot;
    UseLabelCachingAxes(plot_);
    // The chart takes no input of its own; mouse events go to this widget (double click).
    plot_->setAttribute(Qt::WA_TransparentForMouseEvents);
    plot_->setMinimumSize(1, 1);
    layout->addWidget(plot_);

    plot_->setBackground(ChartPlot::background());
    plot_->setNotAntialiasedElements(QCP::aeAll);
    plot_->setNoAntialiasingOnDrag(true);
    plot_->setPlottingHint(QCP::phFastPolylines, true);
    plot_->legend->setVisible(false);

    QFont font = this->font();
    font.setPointSizeF(FontPointSize);
    QFont titleFont = font;
    titleFont.setBold(true);
    title_ = new ChartTitle(plot_, QStringLiteral("Канал %1").arg(channel + 1), titleFont,
                            PlotBackground);
    plot_->plotLayout()->insertRow(0);
    plot_->plotLayout()->addElement(0, 0, title_);
    plot_->plotLayout()->setRowSpacing(0);

    QCPAxisRect* rect = plot_->axisRect();
    rect->setAutoMargins(QCP::msTop | QCP::msRight | QCP::msBottom);
    rect->setMargins(QMargins(LeftMarginPx, 0, 0, 0));
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis}) {
        axis->setTickLabelFont(font);
        axis->setNumberFormat(QStringLiteral("g"));
        axis->setNumberPrecision(9);
        axis->setPadding(1);
        axis->setTickLabelPadding(2);
    }
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis})
        axis->setTicker(QSharedPointer<QCPAxisTicker>(new ChartTicker));
    plot_->yAxis->ticker()->setTickCount(3);
    plot_->xAxis->ticker()->setTickCount(8);
    // The hidden top and right axes make no ticks (a live-view tick lays out all eight
    // charts).
    for (QCPAxis* axis : {plot_->xAxis2, plot_->yAxis2}) {
        axis->setTicks(false);
        axis->setTickLabels(false);
        axis->grid()->setVisible(false);
    }
    // The series draws the grid and the axis lines and ticks with its trace (see
    // SeriesPlottable); the axes draw their labels.
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis}) {
        axis->grid()->setVisible(false);
        axis->setBasePen(Qt::NoPen);
        axis->setTickPen(Qt::NoPen);
        axis->setSubTickPen(Qt::NoPen);
    }
    plottable_ = new SeriesPlottable(plot_->xAxis, plot_->yAxis, series_.get());

    // Ranges are applied just before each repaint, so automatic axes follow the data
    // however many changes came in between.
    plot->beforePaint = [this] {
        repaintPending_ = false;
        keepStoreRowsPublished();
        applyAxes();
    };
    plot->afterLayout = [this] { return fitTickSpacing(); };
    plot->opaqueArea = [this] {
        return plottable_->realVisibility() ? plottable_->CoveredRect() : QRect();
    };
    plot->afterPaint = [this] {
        describe();
        emit Repainted();
    };

    static const bool accessibleFactoryInstalled = [] {
        QAccessible::installFactory(chartAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessibleFactoryInstalled);
    setAccessibleName(TitleText());
    describe();
    // Focus by click only: keys meant for a chart (the context-menu key) reach it, while the
    // Tab order of the window around it stays as it is.
    setFocusPolicy(Qt::ClickFocus);
    ScheduleRepaint();
}

TChart::~TChart() {
    // The plot draws from the series: it goes first.
    delete plot_;
    plot_ = nullptr;
}

void TChart::SetTitleVisible(bool visible) {
    if (visible == TitleVisible())
        return;
    QCPLayoutGrid* layout = plot_->plotLayout();
    if (visible) {
        layout->insertRow(0);
        layout->addElement(0, 0, title_);
    } else {
        layout->take(title_);
        layout->simplify();
    }
    title_->setVisible(visible);
    ScheduleRepaint();
}

bool TChart::TitleVisible() const {
    return title_->layout() != nullptr;
}

QString TChart::TitleText() const {
    return title_->text();
}

void TChart::ScheduleRepaint() {
    // Hundreds of changes can come in one live-view tick; the first asks for the repaint.
    if (plot_ && !repaintPending_) {
        repaintPending_ = true;
        plot_->update();
    }
}

void TChart::RepaintNow() {
    // The axes show their ranges even when the chart is not on screen to be painted.
    applyAxes();
    repaintPending_ = true;
    plot_->repaint();
}

// Shows lo .. hi on the axis, as far as it can: the drawing takes no bound beyond
// QCPRange::maxRange and no span as wide as that. A range beyond it becomes the largest
// range that can be shown, and the ticker marks the end where the data go on.
static void showRange(QCPAxis* axis, double lo, double hi) {
    if (std::isnan(lo) || std::isnan(hi))
        return;
    // Half the largest span either side of 0, so that the span stays below it too.
    const double Limit = QCPRange::maxRange * 0.4999;
    bool clipLow = false;
    bool clipHigh = false;
    if (lo < -Limit) {
        lo = -Limit;
        clipLow = true;
    }
    if (hi > Limit) {
        hi = Limit;
        clipHigh = true;
    }
    if (lo > Limit) { // all of it above what can be shown
        lo = Limit * 0.5;
        hi = Limit;
        clipHigh = true;
    }
    if (hi < -Limit) {
        lo = -Limit;
        hi = -Limit * 0.5;
        clipLow = true;
    }
    if (!(hi - lo > QCPRange::minRange * 2)) {
        // A flat range (a margin of 0 on equal values) still needs a span to draw in.
        const double pad = std::max(0.5, std::max(std::abs(lo), std::abs(hi)) * 1e-12);
        lo -= pad;
        hi += pad;
    }
    if (auto* ticker = dynamic_cast<ChartTicker*>(OwnTicker(axis)))
        ticker->SetClipped(clipLow, clipHigh);
    if (QCPRange::validRange(lo, hi))
        axis->setRange(lo, hi);
}

void TChart::applyAxes() {
    showRange(plot_->xAxis, bottomAxis_.Minimum(), bottomAxis_.Maximum());
    showRange(plot_->yAxis, leftAxis_.Minimum(), leftAxis_.Maximum());
}

bool TChart::fitTickSpacing() {
    // Value labels lie one above the other: a label's height and a little air apart.
    auto* ticker = dynamic_cast<ChartTicker*>(OwnTicker(plot_->yAxis));
    if (!ticker)
        return false;
    const double spacing = QFontMetricsF(plot_->yAxis->tickLabelFont()).height() + 2.0;
    return ticker->SetSpacing(spacing, plot_->axisRect()->height());
}

void TChart::describe() {
    // Runs after every repaint; the text is made only when a screen reader asks for it.
    const TLineSeries& series = *series_;
    ChartSpan span;
    span.count = series.Count();
    if (span.count > 0) {
        span.firstX = series.GetxValue(0);
        span.lastX = series.GetxValue(span.count - 1);
        span.minY = series.MinYValue();
        span.maxY = series.MaxYValue();
    }
    described_ = span;
}

QString TChart::SpokenDescription() const {
    return keyReadout_.isEmpty() ? ChartDescription(described_) : keyReadout_;
}

void TChart::SetKeyReadout(const QString& text) {
    // No change event: what the keys moved is told by the window as it happens (a reader
    // that takes the text of such an event gets no text from this platform).
    keyReadout_ = text;
}

void TChart::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit DblClick();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void TChart::ShowStoreRows(int32_t end) {
    if (!storeView_)
        storeView_.reset(new TLineSeries(channel_, StoreSamples(), [this] { ScheduleRepaint(); }));
    TLineSeries& rows = *storeView_;
    end = std::clamp(end, int32_t(0), SampleStore::PublishedRows());
    // The rows already shown stay as they are: a held view follows a run by appending.
    if (rows.Count() > end)
        rows.Clear();
    if (rows.Count() < end)
        rows.AddStoreRows(rows.Count(), end);
    if (plottable_->series() != &rows) {
        plottable_->SetSeries(&rows);
        ScheduleRepaint();
    }
}

void TChart::ShowSeries() {
    if (plottable_->series() == series_.get())
        return;
    plottable_->SetSeries(series_.get());
    storeView_->Clear();
    ScheduleRepaint();
}

void TChart::keepStoreRowsPublished() {
    // A new run starts its store again from row 0, while the poll thread writes the rows
    // above the published count: the store rows shown stay below it.
    if (!storeView_ || plottable_->series() != storeView_.get())
        return;
    const int32_t published = SampleStore::PublishedRows();
    if (storeView_->Count() > published) {
        storeView_->Clear();
        storeView_->AddStoreRows(0, published);
    }
}

const TLineSeries& TChart::ShownSeries() const {
    return *plottable_->series();
}

void TChart::SetCursorX(std::optional<double> x) {
    if (plottable_->SetCursor(x))
        ScheduleRepaint();
}

double TChart::PixelToX(double px) {
    applyAxes();
    return plot_->xAxis->pixelToCoord(px);
}

double TChart::XToPixel(double x) {
    applyAxes();
    return plot_->xAxis->coordToPixel(x);
}

double TChart::PixelToY(double py) {
    applyAxes();
    return plot_->yAxis->pixelToCoord(py);
}

QRect TChart::PlotArea() const {
    // The plot widget fills the chart, so its coordinates are the chart's.
    return plot_->axisRect()->rect();
}
