// The picture a chart paints of its plot area (background, grid, axis lines, ticks and
// sub-ticks) against what the chart library's own axes and grid draw for the same axes.
// ctest runs this also on a screen of two device pixels to a widget pixel, and of one and
// a half (where the painter draws the picture).

#include "ChartLayer.h"

#include <QTest>
#include <qcustomplot.h>

namespace {

const QPen Black(Qt::black, 0, Qt::SolidLine, Qt::SquareCap);

QImage paint(TChart& chart) {
    chart.RepaintNow();
    return chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The same chart with the library drawing grid, axis lines and ticks itself.
QImage paintByTheLibrary(TChart& chart) {
    QCustomPlot* plot = chart.plot();
    for (QCPAxis* axis : {plot->xAxis, plot->yAxis}) {
        axis->grid()->setVisible(true);
        axis->grid()->setPen(QPen(QColor(220, 220, 220), 0));
        axis->grid()->setZeroLinePen(QPen(QColor(180, 180, 180), 0));
        axis->setBasePen(Black);
        axis->setTickPen(Black);
        axis->setSubTickPen(Black);
    }
    plot->plottable(0)->setVisible(false);
    const QImage image = paint(chart);
    plot->plottable(0)->setVisible(true);
    for (QCPAxis* axis : {plot->xAxis, plot->yAxis}) {
        axis->grid()->setVisible(false);
        axis->setBasePen(Qt::NoPen);
        axis->setTickPen(Qt::NoPen);
        axis->setSubTickPen(Qt::NoPen);
    }
    return image;
}

QString firstDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    int count = 0;
    QPoint first;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && count++ == 0)
                first = QPoint(x, y);
    return count == 0 ? QString()
                      : QStringLiteral("%1 pixels differ, the first at %2,%3 (device pixels)")
                            .arg(count)
                            .arg(first.x())
                            .arg(first.y());
}

} // namespace

class TestChartPicture : public QObject {
    Q_OBJECT
private slots:
    void gridAxisLinesAndTicksAsTheLibraryDrawsThem_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPointF>("xRange");
        QTest::addColumn<QPointF>("yRange");
        QTest::addColumn<bool>("title");
        QTest::newRow("ticks at both ends, zero line")
            << QSize(770, 77) << QPointF(0, 1000) << QPointF(-50, 50) << true;
        QTest::newRow("live window")
            << QSize(770, 140) << QPointF(5, 2004) << QPointF(100, 300) << true;
        QTest::newRow("full 24-bit range, no title")
            << QSize(600, 100) << QPointF(-3, 7) << QPointF(-8388608, 8388607) << false;
        QTest::newRow("small chart") << QSize(300, 60) << QPointF(0, 10) << QPointF(0, 1) << true;
        QTest::newRow("odd size") << QSize(641, 93) << QPointF(1199000, 1200000) << QPointF(-7, 13)
                                  << true;
    }
    void gridAxisLinesAndTicksAsTheLibraryDrawsThem() {
        QFETCH(QSize, size);
        QFETCH(QPointF, xRange);
        QFETCH(QPointF, yRange);
        QFETCH(bool, title);
        TChart chart(0);
        chart.resize(size);
        chart.SetTitleVisible(title);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        chart.BottomAxis().SetAutomatic(false);
        chart.BottomAxis().SetMaximum(xRange.y());
        chart.BottomAxis().SetMinimum(xRange.x());
        chart.LeftAxis().SetAutomatic(false);
        chart.LeftAxis().SetMaximum(yRange.y());
        chart.LeftAxis().SetMinimum(yRange.x());
        const QImage ours = paint(chart);
        const QImage library = paintByTheLibrary(chart);
        const QString difference = firstDifference(ours, library);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // And back: the chart's own picture again, not what the library left behind.
        QCOMPARE(paint(chart), ours);
    }
};

QTEST_MAIN(TestChartPicture)
#include "tst_chartpicture.moc"
