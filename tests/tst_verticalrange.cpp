/*
 * Checks how a vertical axis range is derived from the lowest and highest sample plus a margin,
 * first as plain arithmetic and then through a chart's series and left axis. The arithmetic test
 * passes its margin as an argument, while the chart tests give none and depend on the global
 * ZazorOnGraphic. Qt Test runs a slot once per row of the slot with the same name plus _data, so a
 * new case is usually just a new row.
 */
#include "ChartLayer.h"
#include "Uperemen.h"
#include "VerticalRange.h"
#include "VerticalRangeRule.h"

#include <QTest>

class TestVerticalRange : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and every data row, so a test may overwrite the global
    // margin without affecting the next one.
    void init() { ZazorOnGraphic = 10; }
    void cleanup() { ZazorOnGraphic = 0; }

    void rule_data() {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("margin");
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        // The margin is a percentage of the span: 10 % of 300 - 100 is 20, added on both sides,
        // which gives 80 and 320.
        QTest::newRow("per cent of the span") << 100.0 << 300.0 << 10 << 80.0 << 320.0;
        QTest::newRow("negative data") << -300.0 << -100.0 << 10 << -320.0 << -80.0;
        QTest::newRow("fraction kept, not rounded") << 0.0 << 3.0 << 10 << -0.3 << 3.3;
        // A flat series has no span to take a percentage of, so the margin is used as an absolute
        // amount: 500 - 10 and 500 + 10.
        QTest::newRow("flat: margin in sample units") << 500.0 << 500.0 << 10 << 490.0 << 510.0;
        QTest::newRow("empty series (0 and 0)") << 0.0 << 0.0 << 10 << -10.0 << 10.0;
        QTest::newRow("margin 0 on a span") << 100.0 << 300.0 << 0 << 100.0 << 300.0;
        QTest::newRow("margin 0 on flat data") << 7.0 << 7.0 << 0 << 7.0 << 7.0;
        QTest::newRow("negative margin counts as 0") << 100.0 << 300.0 << -5 << 100.0 << 300.0;
        // Used as it is, -5 would turn flat 7 into 12 and 2, an inverted range.
        QTest::newRow("negative margin on flat data") << 7.0 << 7.0 << -5 << 7.0 << 7.0;
        QTest::newRow("full-scale samples")
            << -8388608.0 << 8388607.0 << 100 << -25165823.0 << 25165822.0;
    }
    void rule() {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, margin);
        QFETCH(double, lo);
        QFETCH(double, hi);
        const VerticalRange range = ComputeVerticalRange(min, max, margin);
        QCOMPARE(range.lo, lo);
        QCOMPARE(range.hi, hi);
        // Equality must pass, because flat data with margin 0 gives lo == hi.
        QVERIFY(range.lo <= range.hi);
    }

    // The rule applied to a real chart: its series' extremes, its axis.
    void fitsSeries_data() {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::newRow("100 .. 300") << QList<double>{200, 100, 300, 150} << 80.0 << 320.0;
        QTest::newRow("single 500") << QList<double>{500} << 490.0 << 510.0;
        QTest::newRow("five times 500") << QList<double>{500, 500, 500, 500, 500} << 490.0 << 510.0;
        QTest::newRow("empty") << QList<double>{} << -10.0 << 10.0;
    }
    void fitsSeries() {
        QFETCH(QList<double>, values);
        QFETCH(double, lo);
        QFETCH(double, hi);
        TChart chart(0);
        // Fitting leaves an automatic axis alone, so automatic mode has to be off for the new ends
        // to be stored.
        chart.LeftAxis().SetAutomatic(false);
        for (int i = 0; i < values.size(); ++i)
            chart.Series().AddXY(i, values[i]);
        FitVerticalRange(chart.Series(), chart.LeftAxis());
        QCOMPARE(chart.LeftAxis().Minimum(), lo);
        QCOMPARE(chart.LeftAxis().Maximum(), hi);
        QVERIFY(!chart.LeftAxis().Automatic());
    }

    // The new range lies wholly below or above the current one: setting the ends in the
    // wrong order would ask the axis for an inverted range on the way, which it refuses.
    void settingOrderNeverInverts_data() {
        QTest::addColumn<double>("currentMin");
        QTest::addColumn<double>("currentMax");
        QTest::addColumn<double>("dataMin");
        QTest::addColumn<double>("dataMax");
        // Here the minimum must move first, since a maximum of 10 would fall below the current
        // minimum of 1000. The next row needs the opposite order, so no fixed order serves both.
        QTest::newRow("down: 1000..2000 to 0..10") << 1000.0 << 2000.0 << 0.0 << 10.0;
        QTest::newRow("up: 0..10 to 1000..2000") << 0.0 << 10.0 << 1000.0 << 2000.0;
        QTest::newRow("wider on both sides") << 5.0 << 6.0 << 0.0 << 10.0;
        QTest::newRow("narrower inside") << -1000.0 << 1000.0 << 0.0 << 10.0;
    }
    void settingOrderNeverInverts() {
        QFETCH(double, currentMin);
        QFETCH(double, currentMax);
        QFETCH(double, dataMin);
        QFETCH(double, dataMax);
        // With no margin the expected ends are exactly the data's own extremes.
        ZazorOnGraphic = 0;
        TChart chart(4);
        TChartAxis& axis = chart.LeftAxis();
        axis.SetAutomatic(false);
        axis.SetMaximum(currentMax);
        axis.SetMinimum(currentMin);
        chart.Series().AddXY(0, dataMin);
        chart.Series().AddXY(1, dataMax);
        FitVerticalRange(chart.Series(), axis);
        QCOMPARE(axis.Minimum(), dataMin);
        QCOMPARE(axis.Maximum(), dataMax);
    }

    void leavesAutomaticAlone() {
        TChart chart(1);
        chart.Series().AddXY(0, 100);
        chart.Series().AddXY(1, 300);
        chart.LeftAxis().SetAutomatic(false);
        FitVerticalRange(chart.Series(), chart.LeftAxis());
        QVERIFY(!chart.LeftAxis().Automatic());
        chart.LeftAxis().SetAutomatic(true);
        FitVerticalRange(chart.Series(), chart.LeftAxis());
        QVERIFY(chart.LeftAxis().Automatic());
        // Still automatic: the axis shows the data as they are.
        QCOMPARE(chart.LeftAxis().Minimum(), 100.0);
        QCOMPARE(chart.LeftAxis().Maximum(), 300.0);
    }

    void negativeMarginNeverRefused() {
        // Taken literally on the single value 42, this margin would ask for 92 to -8. Counted as
        // 0, it leaves both ends at 42.
        ZazorOnGraphic = -50;
        TChart chart(2);
        chart.LeftAxis().SetAutomatic(false);
        chart.Series().AddXY(0, 42);
        FitVerticalRange(chart.Series(), chart.LeftAxis());
        QCOMPARE(chart.LeftAxis().Minimum(), 42.0);
        QCOMPARE(chart.LeftAxis().Maximum(), 42.0);
    }
};

QTEST_MAIN(TestVerticalRange)
#include "tst_verticalrange.moc"
