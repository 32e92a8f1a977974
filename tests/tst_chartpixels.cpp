// The charts draw their tick labels, their title and their background by short cuts of
// their own (pictures kept between repaints, the background filled only around the plot
// area). Each must come out pixel for pixel as the plain drawing does, and a repaint must
// leave nothing of the one before on screen.
#include "ChartLayer.h"
#include "ChartStates.h"
#include "LabelCachingAxis.h"
#include "MappedAxisTicker.h"

#include <QScreen>
#include <QTest>
#include <qcustomplot.h>

#include <cmath>

namespace {

// A plot the way the charts set up their axes' labels.
void setUp(QCustomPlot& plot, bool labelCaching) {
    if (labelCaching)
        UseLabelCachingAxes(&plot);
    QFont font = plot.font();
    font.setPointSizeF(8.0);
    for (QCPAxis* axis : {plot.xAxis, plot.yAxis}) {
        axis->setTickLabelFont(font);
        axis->setNumberFormat(QStringLiteral("g"));
        axis->setNumberPrecision(9);
        axis->setTickLabelPadding(2);
    }
    plot.resize(520, 150);
}

// What the window shows of `widget` now: its pixels in the window's backing store, with
// whatever an earlier repaint left there.
QImage onScreen(QWidget& widget) {
    return widget.screen()->grabWindow(widget.winId()).toImage();
}

} // namespace

struct Range {
    double from, to;
};
Q_DECLARE_METATYPE(Range)

class TestChartPixels : public QObject {
    Q_OBJECT
private slots:
    // Ranges that scroll through many more labels than the plot's own axis keeps, that
    // jump, and a change of the label font and colour half-way (the kept labels are made
    // anew).
    void labelCachingAxesDrawAsThePlotsOwn_data() {
        QTest::addColumn<QList<Range>>("bottom");
        QTest::addColumn<QList<Range>>("left");
        QList<Range> scrolling, values;
        for (int i = 0; i < 40; ++i) {
            scrolling.append({i * 37.0, i * 37.0 + 199.0});
            values.append({-8e6 + i * 1e5, 8e6 - i * 7e4});
        }
        QTest::newRow("scrolling") << scrolling << values;
        QTest::newRow("jumping") << QList<Range>{{0, 1}, {99000, 99199}, {-5, 5}, {0, 1}}
                                 << QList<Range>{{-0.5, 0.5},
                                                 {1e-3, 2e-3},
                                                 {-8388608, 8388607},
                                                 {-0.5, 0.5}};
    }
    void labelCachingAxesDrawAsThePlotsOwn() {
        QFETCH(QList<Range>, bottom);
        QFETCH(QList<Range>, left);
        QCustomPlot own;
        QCustomPlot caching;
        setUp(own, false);
        setUp(caching, true);
        QVERIFY(dynamic_cast<LabelCachingAxis*>(caching.xAxis) != nullptr);
        QVERIFY(dynamic_cast<LabelCachingAxis*>(caching.yAxis) != nullptr);
        for (int step = 0; step < bottom.size(); ++step) {
            if (step == bottom.size() / 2) {
                for (QCustomPlot* plot : {&own, &caching}) {
                    for (QCPAxis* axis : {plot->xAxis, plot->yAxis}) {
                        QFont font = axis->tickLabelFont();
                        font.setPointSizeF(11.0);
                        axis->setTickLabelFont(font);
                        axis->setTickLabelColor(QColor(20, 40, 160));
                    }
                }
            }
            QImage images[2];
            int i = 0;
            for (QCustomPlot* plot : {&own, &caching}) {
                plot->xAxis->setRange(bottom[step].from, bottom[step].to);
                plot->yAxis->setRange(left[step].from, left[step].to);
                plot->replot(QCustomPlot::rpImmediateRefresh);
                images[i++] = plot->grab().toImage();
            }
            QVERIFY2(images[0] == images[1], qPrintable(QStringLiteral("step %1").arg(step)));
            QCOMPARE(caching.xAxis->tickVectorLabels(), own.xAxis->tickVectorLabels());
        }
    }

    // The title set from its picture is the title drawn as text (an export, which takes no
    // pictures, draws it so).
    void titlePictureIsTheTitleDrawn() {
        TChart chart(4);
        chart.resize(600, 140);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        chart.RepaintNow();
        const qreal ratio = chart.devicePixelRatioF();
        const QImage shown = chart.grab().toImage();
        QImage drawn(shown.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::white);
        {
            QCPPainter painter(&drawn);
            painter.setMode(QCPPainter::pmNoCaching);
            chart.plot()->toPainter(&painter, 600, 140);
        }
        const QRect title = chart.plot()->plotLayout()->element(0, 0)->outerRect();
        const QRect device(QPoint(int(title.left() * ratio), int(title.top() * ratio)),
                           QPoint(int(std::floor((title.right() + 1) * ratio)) - 1,
                                  int(std::floor((title.bottom() + 1) * ratio)) - 1));
        const QImage a = shown.copy(device).convertToFormat(QImage::Format_RGB32);
        const QImage b = drawn.copy(device).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!a.isNull());
        QCOMPARE(a, b);
    }

    // A chart repainted through a run of changes shows, in the window, exactly what a chart
    // painted once in the last state shows: nothing of an earlier layout, label or trace
    // stays behind where the background is no longer filled under the plot area.
    void repaintsLeaveNothingBehind() {
        const std::vector<ChartState> states = {
            {0, 199, 0, 100, true, 140},       {37, 236, -50, 100, true, 140},
            {37, 236, -50, 100, false, 140},   {913, 1112, -8e6, 8e6, false, 170},
            {913, 1112, -8e6, 8e6, true, 120}, {99008, 99207, 0, 1, true, 120},
        };
        CompareKeptWithFresh(states, [](TChart& kept, TChart& fresh, const ChartState& state) {
            const QImage was = onScreen(kept);
            const QImage is = onScreen(fresh);
            QVERIFY(!is.isNull());
            QCOMPARE(was.size(), is.size());
            QVERIFY2(was == is,
                     qPrintable(QStringLiteral("%1 .. %2").arg(state.from).arg(state.to)));
        });
    }

    // Ticks that change while the ranges and points stay (the value axis shown in other
    // units) bring the grid and the tick marks of the plot area along with the labels.
    void newTicksForTheSameRangesRedrawTheGrid() {
        const ChartState state{0, 199, -50, 100, true, 140};
        auto inUnits = [](TChart& chart) {
            MapAxis(
                chart.plot()->yAxis, [](double code) { return code * 0.37 + 3.0; },
                [](double shown) { return (shown - 3.0) / 0.37; });
        };
        TChart kept(0);
        kept.show();
        QVERIFY(QTest::qWaitForWindowExposed(&kept));
        ShowChartState(kept, state);
        kept.RepaintNow();
        inUnits(kept);
        kept.RepaintNow();
        TChart fresh(0);
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        ShowChartState(fresh, state);
        inUnits(fresh);
        fresh.RepaintNow();
        QCOMPARE(kept.plot()->yAxis->tickVector(), fresh.plot()->yAxis->tickVector());
        QVERIFY(onScreen(kept) == onScreen(fresh));
    }
};

QTEST_MAIN(TestChartPixels)
#include "tst_chartpixels.moc"
