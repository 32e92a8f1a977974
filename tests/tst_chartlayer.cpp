/*
 * Checks the chart layer from its data up to its pixels: what a series holds and in which order,
 * how an axis takes or refuses its ends, and what the widget then draws. Tests build their own
 * TChart, change it through Series() and the axes, and read back values or a grabbed image.
 * Changes to a chart are painted later in one batch, so a test that looks at pixels or at the
 * plot's own ranges calls RepaintNow first. Points come either as numbers or as rows of the global
 * sample store, which StoreRows fills and publishes for one test at a time.
 */
#include "ChartLayer.h"
#include "ChartStates.h"
#include "Uperemen.h"

#include <QSignalSpy>
#include <QTest>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

using Points = QList<QPointF>;

namespace {

// Reads through the public accessors index by index, so a comparison with an expected list also
// tests the lookup of a point across mixed runs of numbers and store rows.
Points pointsOf(const TLineSeries& series) {
    Points out;
    for (int i = 0; i < series.Count(); ++i)
        out.append(QPointF(series.GetxValue(i), series.GetyValue(i)));
    return out;
}

// Only the pure colour counts. A pixel blended with its background by smoothing is missed, so
// counts of the trace are compared with lower bounds, and exact zero is asked only where there
// should be no red.
bool isRed(QRgb c) {
    return qRed(c) == 255 && qGreen(c) == 0 && qBlue(c) == 0;
}
// All three components must be below 128, which keeps the trace (255, 0, 0) and the grid grey
// (220, 220, 220) out of the count of text and axis lines.
bool isDark(QRgb c) {
    return qRed(c) < 128 && qGreen(c) < 128 && qBlue(c) < 128;
}

// The area is clipped to the image first, so a rectangle that reaches past the edge is counted as
// far as it goes and an empty one gives 0. QRect's bottom and right are inclusive, hence the <= in
// both loops.
template <typename Pred> int countPixels(const QImage& image, const QRect& area, Pred pred) {
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += pred(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// Store rows of one channel filled for a test and published, put back afterwards.
class StoreRows {
public:
    // The rows are written before the count is stored with release order, so a reader that loads
    // the count with acquire order sees finished values. The list must fit into DataGraphCapacity
    // rows.
    StoreRows(int channel, const QList<int32_t>& values) : channel_(channel) {
        for (int i = 0; i < values.size(); ++i)
            DataGraph[channel][i] = values[i];
        KolDataGraph.store(int32_t(values.size()), std::memory_order_release);
    }
    // Only the count returns to zero; the values stay in DataGraph, so no test may expect unused
    // rows to be empty. Tests declare this object before their chart, which is then destroyed
    // first.
    ~StoreRows() { KolDataGraph.store(0, std::memory_order_release); }
    int channel() const { return channel_; }

private:
    int channel_;
};

} // namespace

class TestChartLayer : public QObject {
    Q_OBJECT
private slots:
    // --- series made of points given as numbers ---------------------------------------

    void addXYKeepsXAscending_data() {
        // "added" is the order of the AddXY calls, "held" the order by index expected afterwards.
        QTest::addColumn<Points>("added");
        QTest::addColumn<Points>("held");
        QTest::newRow("ascending")
            << Points{{0, 5}, {1, 6}, {2, 7}} << Points{{0, 5}, {1, 6}, {2, 7}};
        QTest::newRow("descending")
            << Points{{3, 1}, {2, 2}, {1, 3}} << Points{{1, 3}, {2, 2}, {3, 1}};
        QTest::newRow("unsorted") << Points{{5, 0}, {1, 1}, {3, 2}, {0, 3}, {4, 4}, {2, 5}}
                                  << Points{{0, 3}, {1, 1}, {2, 5}, {3, 2}, {4, 4}, {5, 0}};
        // A new point goes behind those with the same X. With X 1, 2 held, adding (1, 11) puts it
        // at index 1, after (1, 10) and before (2, 20); (1, 12) then lands at index 2.
        QTest::newRow("equal X keep the order of adding")
            << Points{{1, 10}, {2, 20}, {1, 11}, {1, 12}, {0, 0}, {2, 21}}
            << Points{{0, 0}, {1, 10}, {1, 11}, {1, 12}, {2, 20}, {2, 21}};
        QTest::newRow("fractional and negative X") << Points{{0.5, 1}, {-2, 2}, {0.25, 3}, {-2, 4}}
                                                   << Points{{-2, 2}, {-2, 4}, {0.25, 3}, {0.5, 1}};
    }
    void addXYKeepsXAscending() {
        QFETCH(Points, added);
        QFETCH(Points, held);
        TChart chart(0);
        for (const QPointF& p : added)
            chart.Series().AddXY(p.x(), p.y());
        QCOMPARE(chart.Series().Count(), held.size());
        QCOMPARE(pointsOf(chart.Series()), held);
    }

    void deleteAndClear() {
        TChart chart(0);
        TLineSeries& s = chart.Series();
        for (int i = 0; i < 6; ++i)
            s.AddXY(i, i * 10);
        // Front, middle and last deletion take different paths through a series. Indexes close up
        // after each one: with X 0 gone, index 2 is X 3, so the next call removes (3, 30).
        s.Delete(0);
        QCOMPARE(pointsOf(s), (Points{{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}}));
        s.Delete(2);
        QCOMPARE(pointsOf(s), (Points{{1, 10}, {2, 20}, {4, 40}, {5, 50}}));
        s.Delete(s.Count() - 1);
        QCOMPARE(pointsOf(s), (Points{{1, 10}, {2, 20}, {4, 40}}));
        // A point added after front deletions goes to its place among the rest.
        s.AddXY(3, 30);
        // X 0 is below everything held, so it must become index 0 even though the front of the
        // series was deleted earlier.
        s.AddXY(0, 0);
        QCOMPARE(pointsOf(s), (Points{{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}}));
        s.Clear();
        QCOMPARE(s.Count(), 0);
        // An empty series answers 0 for both extremes and must not keep those of the cleared
        // points.
        QCOMPARE(s.MinYValue(), 0.0);
        QCOMPARE(s.MaxYValue(), 0.0);
        s.AddXY(7, -1);
        QCOMPARE(pointsOf(s), (Points{{7, -1}}));
    }

    void badIndexIsRefused() {
        TChart chart(0);
        // Valid indexes run from 0 to Count() - 1, so on an empty series even 0 is refused.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, chart.Series().Delete(0));
        chart.Series().AddXY(1, 1);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, chart.Series().GetxValue(1));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, chart.Series().GetyValue(-1));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, chart.Series().Delete(1));
        // The refused calls must leave the series as it was: the one point is still there.
        QCOMPARE(chart.Series().Count(), 1);
    }

    // Many deletions from the front of a long series (a file of points scrolled by the
    // live view) keep every point in place.
    void manyFrontDeletions() {
        TChart chart(0);
        TLineSeries& s = chart.Series();
        // Y falls as X rises, so the point at the front is always the maximum and each deletion
        // moves it. After 4997 deletions X 4997 to 4999 remain, with Y from -4997 down to -4999.
        const int n = 5000;
        for (int i = 0; i < n; ++i)
            s.AddXY(i, -i);
        for (int i = 0; i < n - 3; ++i)
            s.Delete(0);
        QCOMPARE(pointsOf(s), (Points{{n - 3, 3 - n}, {n - 2, 2 - n}, {n - 1, 1 - n}}));
        QCOMPARE(s.MinYValue(), double(1 - n));
        QCOMPARE(s.MaxYValue(), double(3 - n));
    }

    // The extremes follow additions and deletions, including the deletion of the point
    // that held the extreme.
    void minMax_data() {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<int>("deleteFront");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::newRow("empty") << QList<double>{} << 0 << 0.0 << 0.0;
        QTest::newRow("all deleted") << QList<double>{4, 5} << 2 << 0.0 << 0.0;
        QTest::newRow("one") << QList<double>{-7} << 0 << -7.0 << -7.0;
        // With values all on one side of zero, extremes that started from 0 would show: the
        // minimum here would come out as 0 instead of 3.
        QTest::newRow("positive only") << QList<double>{3, 9, 4} << 0 << 3.0 << 9.0;
        QTest::newRow("negative only") << QList<double>{-3, -9, -4} << 0 << -9.0 << -3.0;
        // Deleting the 100 leaves 1, 5, 2, so the maximum has to be found again among the rest and
        // becomes 5. In the next row both extremes go, one after the other.
        QTest::newRow("oldest was the maximum") << QList<double>{100, 1, 5, 2} << 1 << 1.0 << 5.0;
        QTest::newRow("oldest were both extremes")
            << QList<double>{-50, 50, 1, 3, 2} << 2 << 1.0 << 3.0;
    }
    void minMax() {
        QFETCH(QList<double>, values);
        QFETCH(int, deleteFront);
        QFETCH(double, min);
        QFETCH(double, max);
        TChart chart(0);
        for (int i = 0; i < values.size(); ++i)
            chart.Series().AddXY(i, values[i]);
        (void)chart.Series().MinYValue(); // known before the deletions
        for (int i = 0; i < deleteFront; ++i)
            chart.Series().Delete(0);
        QCOMPARE(chart.Series().MinYValue(), min);
        QCOMPARE(chart.Series().MaxYValue(), max);
    }

    // --- series reading the sample store -----------------------------------------------

    void storeRowsReadInPlace() {
        StoreRows store(2, {10, -20, 30, -40, 50, 60, 70, 80});
        TChart chart(2);
        TLineSeries& s = chart.Series();
        // The end is exclusive: this adds rows 0, 1 and 2, and the two calls below continue with 3
        // and 4. A row's X is its number in the store.
        s.AddStoreRows(0, 3);
        s.AddStoreRow(3);
        s.AddStoreRow(4);
        QCOMPARE(pointsOf(s), (Points{{0, 10}, {1, -20}, {2, 30}, {3, -40}, {4, 50}}));
        QCOMPARE(s.MinYValue(), -40.0);
        QCOMPARE(s.MaxYValue(), 50.0);
        // The series holds rows, not copies: what the store holds is what it shows.
        DataGraph[2][1] = 99;
        QCOMPARE(s.GetyValue(1), 99.0);
        // Other channels' rows are not this series' points.
        DataGraph[3][1] = -12345;
        QCOMPARE(s.GetyValue(1), 99.0);
        // These remove rows 0 and 1, the changed 99 among them. The rows that remain keep their
        // numbers as X, so the first point is now X 2.
        s.Delete(0);
        s.Delete(0);
        QCOMPARE(pointsOf(s), (Points{{2, 30}, {3, -40}, {4, 50}}));
        s.AddStoreRows(5, 8);
        QCOMPARE(pointsOf(s), (Points{{2, 30}, {3, -40}, {4, 50}, {5, 60}, {6, 70}, {7, 80}}));
        // Index 1 is row 3 with -40, the minimum. Its removal leaves a gap between rows 2 and 4,
        // and the minimum has to rise to 30.
        s.Delete(1); // inside the run of rows
        QCOMPARE(pointsOf(s), (Points{{2, 30}, {4, 50}, {5, 60}, {6, 70}, {7, 80}}));
        QCOMPARE(s.MinYValue(), 30.0);
        s.Clear();
        QCOMPARE(s.Count(), 0);
        QCOMPARE(s.MaxYValue(), 0.0);
    }

    void storeRowsOutsideTheStoreAreRefused_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("end");
        QTest::newRow("negative row") << -1 << 2;
        // Both rows exist in the store here; only their order is wrong.
        QTest::newRow("end before first") << 5 << 4;
        // The first row is the last valid one, so only a check of the end can catch this range.
        QTest::newRow("beyond the store") << DataGraphCapacity - 1 << DataGraphCapacity + 1;
    }
    void storeRowsOutsideTheStoreAreRefused() {
        QFETCH(int, first);
        QFETCH(int, end);
        TChart chart(0);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, chart.Series().AddStoreRows(first, end));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, chart.Series().AddStoreRow(-1));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, chart.Series().AddStoreRow(DataGraphCapacity));
        // A refused run adds nothing, not even the part of it that lies inside the store.
        QCOMPARE(chart.Series().Count(), 0);
    }

    // File points on the chart, then rows of a running acquisition added by the live view:
    // rows at an X among the file's points go in at their X, later rows are appended.
    void fileAndStorePointsMixed() {
        // Row r holds 100 + r while the file's points get Y = -X, so the sign of Y tells where a
        // point came from.
        StoreRows store(5, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109});
        TChart chart(5);
        TLineSeries& s = chart.Series();
        for (double x : {0.0, 2.0, 4.0, 6.0})
            s.AddXY(x, -x);
        for (int32_t row = 3; row < 9; ++row)
            s.AddStoreRow(row);
        // Rows 4 and 6 share their X with a file point and stand after it, because they were added
        // later. Row 3 falls between X 2 and X 4, and rows 7 and 8 lie past the last file point.
        const Points expected{{0, 0},   {2, -2}, {3, 103}, {4, -4},  {4, 104},
                              {5, 105}, {6, -6}, {6, 106}, {7, 107}, {8, 108}};
        QCOMPARE(pointsOf(s), expected);
        QCOMPARE(s.MinYValue(), -6.0);
        QCOMPARE(s.MaxYValue(), 108.0);
        // A point given as numbers lands inside the run of rows 7 .. 8.
        s.AddXY(7.5, 1000);
        // Adds row 9 alone, since the end is exclusive. The series now has 12 points: row 7 at
        // index 8, the number at 7.5 at index 9, row 8 at index 10 and row 9 at index 11.
        s.AddStoreRows(9, 10);
        QCOMPARE(s.GetxValue(9), 7.5);
        QCOMPARE(s.GetyValue(10), 108.0);
        QCOMPARE(s.GetyValue(11), 109.0);
        QCOMPARE(s.MaxYValue(), 1000.0);
        // The live view trims from the front until only rows are left.
        Points rest = pointsOf(s);
        // Nine deletions run through file points, single rows and the split run in turn. The whole
        // list is compared after each, so a slip at a border between two kinds of points shows at
        // the step where it happens.
        while (s.Count() > 3) {
            s.Delete(0);
            rest.removeFirst();
            QCOMPARE(pointsOf(s), rest);
        }
        QCOMPARE(pointsOf(s), (Points{{7.5, 1000}, {8, 108}, {9, 109}}));
        // Takes away (7.5, 1000), the last point given as a number and the maximum, so both
        // extremes must now come from rows 8 and 9.
        s.Delete(0);
        QCOMPARE(s.MinYValue(), 108.0);
        QCOMPARE(s.MaxYValue(), 109.0);
    }

    // --- axes --------------------------------------------------------------------------

    void axisRefusesInvertedRange_data() {
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("setMinimum");
        QTest::addColumn<double>("value");
        QTest::newRow("left minimum above maximum") << true << true << 20.5;
        QTest::newRow("left maximum below minimum") << true << false << 9.25;
        QTest::newRow("bottom minimum above maximum") << false << true << 1e6;
        QTest::newRow("bottom maximum below minimum") << false << false << -3.0;
    }
    void axisRefusesInvertedRange() {
        QFETCH(bool, left);
        QFETCH(bool, setMinimum);
        QFETCH(double, value);
        TChart chart(6);
        TChartAxis& axis = left ? chart.LeftAxis() : chart.BottomAxis();
        axis.SetAutomatic(false);
        // Each setter is judged against the other end as it stands, so the order matters: once the
        // maximum is 20, a minimum of 10 is accepted.
        axis.SetMaximum(20);
        axis.SetMinimum(10);
        try {
            if (setMinimum)
                axis.SetMinimum(value);
            else
                axis.SetMaximum(value);
            // Reached only if the setter did not throw. QFAIL records the failure and leaves the
            // test function.
            QFAIL("an inverted range was accepted");
        } catch (const ChartAxisError& error) {
            const QString text = QString::fromUtf8(error.what());
            QVERIFY2(text.contains(left ? "Left axis" : "Bottom axis"), error.what());
            // The message has to carry the refused value with up to 15 significant digits: 1e6
            // must read 1000000, not 1e+06. The check after it looks for the end it collided with,
            // 20 for a minimum and 10 for a maximum.
            QVERIFY2(text.contains(QString::number(value, 'g', 15)), error.what());
            QVERIFY2(text.contains(setMinimum ? "20" : "10"), error.what());
        }
        // A refusal changes neither end and does not switch automatic fitting back on.
        QCOMPARE(axis.Minimum(), 10.0);
        QCOMPARE(axis.Maximum(), 20.0);
        QVERIFY(!axis.Automatic());
        // Equal ends are not inverted.
        axis.SetMinimum(20);
        axis.SetMaximum(20);
        QCOMPARE(axis.Minimum(), 20.0);
    }

    void automaticAxesFollowTheData() {
        TChart chart(0);
        chart.resize(400, 120);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        TLineSeries& s = chart.Series();
        // X 8, 12, 16 and 20 get -30 and the others 70, so the extremes of Y recur along the trace
        // and those of X are its two ends.
        for (int x = 5; x <= 20; ++x)
            s.AddXY(x, x % 4 == 0 ? -30 : 70);
        QVERIFY(chart.BottomAxis().Automatic());
        QVERIFY(chart.LeftAxis().Automatic());
        QCOMPARE(chart.BottomAxis().Minimum(), 5.0);
        QCOMPARE(chart.BottomAxis().Maximum(), 20.0);
        QCOMPARE(chart.LeftAxis().Minimum(), -30.0);
        QCOMPARE(chart.LeftAxis().Maximum(), 70.0);
        chart.RepaintNow();
        QCOMPARE(chart.plot()->xAxis->range(), QCPRange(5, 20));
        QCOMPARE(chart.plot()->yAxis->range(), QCPRange(-30, 70));

        // Switching automatic off keeps what is shown; setting an end does not switch it on.
        chart.BottomAxis().SetAutomatic(false);
        // The point at X 100 lies outside the kept range of 5 to 20 and must not stretch it while
        // automatic is off.
        s.AddXY(100, 0);
        QCOMPARE(chart.BottomAxis().Maximum(), 20.0);
        chart.BottomAxis().SetMaximum(50);
        QVERIFY(!chart.BottomAxis().Automatic());
        chart.RepaintNow();
        QCOMPARE(chart.plot()->xAxis->range(), QCPRange(5, 50));
        // ... and switching it on again fits the data once more.
        chart.BottomAxis().SetAutomatic(true);
        chart.RepaintNow();
        QCOMPARE(chart.plot()->xAxis->range(), QCPRange(5, 100));

        // With nothing or one value to fit the axes still show a span.
        s.Clear();
        // A fit to no values, or to the single value 8, has no width of its own, and an axis
        // without a span cannot map values to pixels. The range must therefore be widened, on both
        // sides of a lone value.
        QVERIFY(chart.LeftAxis().Maximum() > chart.LeftAxis().Minimum());
        s.AddXY(3, 8);
        QVERIFY(chart.LeftAxis().Minimum() < 8 && chart.LeftAxis().Maximum() > 8);
        QVERIFY(chart.BottomAxis().Minimum() < 3 && chart.BottomAxis().Maximum() > 3);
    }

    // After automatic fitting and a run of scrolling, the axis must accept a window far
    // below where it was (the next acquisition starts again at row 0).
    void automaticAxisAcceptsANewWindowAfterOldOne() {
        TChart chart(0);
        TChartAxis& bottom = chart.BottomAxis();
        bottom.SetAutomatic(false);
        bottom.SetMaximum(6999);
        bottom.SetMinimum(5000);
        bottom.SetAutomatic(true);
        chart.Series().Clear();
        for (int x = 0; x < 300; ++x)
            chart.Series().AddXY(x, 0);
        // Nothing was repainted since the points came, so switching automatic off has to take over
        // the fitted range of 0 to 299. If the old minimum of 5000 still stood, the maximum of 200
        // would be refused as inverted.
        bottom.SetAutomatic(false);
        bottom.SetMaximum(200);
        bottom.SetMinimum(1);
        QCOMPARE(bottom.Minimum(), 1.0);
        QCOMPARE(bottom.Maximum(), 200.0);
    }

    // --- drawing -----------------------------------------------------------------------

    void repaintsAreBatched() {
        TChart chart(0);
        chart.resize(400, 100);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QCoreApplication::processEvents(); // the repaints that showing asked for
        QSignalSpy replots(&chart, &TChart::Repainted);
        // The 1000 points and both axis calls run without a return to the event loop, so together
        // they may cause one repaint. The second processEvents below gives a surplus one the
        // chance to show.
        for (int i = 0; i < 1000; ++i)
            chart.Series().AddXY(i, i % 7);
        chart.LeftAxis().SetAutomatic(false);
        chart.LeftAxis().SetMaximum(10);
        QTRY_COMPARE_WITH_TIMEOUT(replots.count(), 1, 5000);
        QCoreApplication::processEvents();
        QCOMPARE(replots.count(), 1);
    }

    void titleAndRedTrace() {
        TChart chart(2);
        // Channels are counted from 0 in the code and from 1 in the title.
        QCOMPARE(chart.TitleText(), QStringLiteral("Канал 3"));
        chart.resize(770, 100);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        for (int x = 0; x < 100; ++x)
            chart.Series().AddXY(x, x % 20);
        chart.RepaintNow();
        QVERIFY(chart.TitleVisible());
        // Widget coordinates are used directly as image pixels, which holds at a device pixel
        // ratio of 1.
        QImage image = chart.grab().toImage();
        QRect plotArea = chart.plot()->axisRect()->rect();
        QVERIFY(countPixels(image, plotArea, isRed) > 100);
        // Nothing red outside the plot area, nothing of the text inside the title strip
        // but the title.
        QCOMPARE(countPixels(image, QRect(0, 0, image.width(), plotArea.top() - 1), isRed), 0);
        // The strip covers rows 0 to top - 2, leaving out the row that touches the plot area,
        // where the frame could be taken for text.
        const int titlePixels =
            countPixels(image, QRect(0, 0, image.width(), plotArea.top() - 1), isDark);
        QVERIFY(titlePixels > 20);

        chart.SetTitleVisible(false);
        QVERIFY(!chart.TitleVisible());
        // The title's place is given up by the layout, so the repaint must come before the new
        // rectangle is read.
        chart.RepaintNow();
        image = chart.grab().toImage();
        const QRect plotAreaNoTitle = chart.plot()->axisRect()->rect();
        QVERIFY(plotAreaNoTitle.top() < plotArea.top());
        QVERIFY(plotAreaNoTitle.height() > plotArea.height());
        QCOMPARE(countPixels(image, QRect(0, 0, image.width(), plotAreaNoTitle.top() - 1), isDark),
                 0);
        QVERIFY(countPixels(image, plotAreaNoTitle, isRed) > 100);

        chart.SetTitleVisible(true);
        chart.RepaintNow();
        // Hiding and showing must be fully reversible: the same rectangle to the pixel, and the
        // text kept meanwhile.
        QCOMPARE(chart.plot()->axisRect()->rect(), plotArea);
        QCOMPARE(chart.TitleText(), QStringLiteral("Канал 3"));
    }

    // A single-sample spike among 200,000 flat store rows (many rows to each pixel column)
    // still reaches its height on screen, and nothing is drawn beyond the last row held.
    void denseStoreTraceKeepsSpikes() {
        // The rows fill half of a chart 770 pixels wide, which makes more than 500 rows to a pixel
        // column. Drawing one sample per column would almost surely miss the single spike at row
        // 123457.
        const int rows = 200000;
        QList<int32_t> values(rows, 0);
        values[123457] = 1000;
        StoreRows store(7, values);
        TChart chart(7);
        chart.resize(770, 120);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        chart.Series().AddStoreRows(0, rows);
        chart.LeftAxis().SetAutomatic(false);
        // The range leaves room above 1000 and below 0, so neither the spike's tip nor the flat
        // line falls on the edge of the plot area.
        chart.LeftAxis().SetMaximum(1100);
        chart.LeftAxis().SetMinimum(-100);
        chart.BottomAxis().SetAutomatic(false);
        chart.BottomAxis().SetMaximum(2 * rows); // the right half holds no data
        chart.BottomAxis().SetMinimum(0);
        chart.RepaintNow();
        const QImage image = chart.grab().toImage();
        QCPAxis* x = chart.plot()->xAxis;
        QCPAxis* y = chart.plot()->yAxis;
        const int spikeX = int(x->coordToPixel(123457));
        const int spikeTop = int(y->coordToPixel(1000));
        const int zeroY = int(y->coordToPixel(0));
        // coordToPixel gives a fraction that int() cuts off, so a square of 3 by 3 pixels around
        // the tip allows for a neighbouring pixel.
        QVERIFY(countPixels(image, QRect(spikeX - 1, spikeTop - 1, 3, 3), isRed) > 0);
        // This strip ends two rows above the zero line, so red in it can come only from the
        // spike's stem and not from the flat trace.
        QVERIFY(countPixels(image, QRect(spikeX - 1, spikeTop + 1, 3, zeroY - spikeTop - 2),
                            isRed) > 0);
        const int lastRowX = int(x->coordToPixel(rows - 1));
        const QRect plotArea = chart.plot()->axisRect()->rect();
        // One pixel row along zero must be red for nine tenths of the way to the last row held,
        // which proves the flat part is drawn without large gaps.
        QVERIFY(countPixels(image, QRect(plotArea.left(), zeroY, lastRowX - plotArea.left(), 1),
                            isRed) > (lastRowX - plotArea.left()) * 9 / 10);
        // Starting two columns past the last row allows for line width and rounding; beyond that
        // not one red pixel is accepted.
        QCOMPARE(countPixels(image,
                             QRect(lastRowX + 2, plotArea.top(), plotArea.right() - lastRowX - 2,
                                   plotArea.height()),
                             isRed),
                 0);
    }

    // The picture is made anew whenever what it shows changes: the points, either axis
    // range, or the place of the plot area.
    void pictureFollowsEveryChange() {
        TChart chart(1);
        chart.resize(600, 140);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        chart.BottomAxis().SetAutomatic(false);
        chart.BottomAxis().SetMaximum(100);
        chart.BottomAxis().SetMinimum(0);
        chart.LeftAxis().SetAutomatic(false);
        chart.LeftAxis().SetMaximum(100);
        chart.LeftAxis().SetMinimum(0);
        // Tells whether a flat trace is drawn at a value. The repaint comes first, so the value is
        // converted with the range now in force. It then asks for red over more than half the
        // width in a band three rows high, kept 5 pixels off both side edges.
        auto redRowAt = [&](double value) {
            chart.RepaintNow();
            const QImage image = chart.grab().toImage();
            const QRect area = chart.plot()->axisRect()->rect();
            const int row = int(chart.plot()->yAxis->coordToPixel(value));
            return countPixels(image, QRect(area.left() + 5, row - 1, area.width() - 10, 3),
                               isRed) > area.width() / 2;
        };
        for (int i = 0; i <= 100; ++i)
            chart.Series().AddXY(i, 20);
        QVERIFY(redRowAt(20));

        // The new points match the old ones in number and in X and differ only in Y, so a check of
        // the count alone would leave the old picture standing. The old line at 20 must be gone
        // too.
        chart.Series().Clear();
        for (int i = 0; i <= 100; ++i)
            chart.Series().AddXY(i, 70);
        QVERIFY(redRowAt(70));
        QVERIFY(!redRowAt(20));

        // Doubling the maximum moves 70 from 70 to 35 percent of the height, so a picture kept
        // because the points are unchanged would show the line in the wrong place.
        chart.LeftAxis().SetMaximum(200); // the same points, another range
        QVERIFY(redRowAt(70));
        QCOMPARE(int(chart.plot()->yAxis->range().upper), 200);

        chart.SetTitleVisible(false); // the plot area moves up
        QVERIFY(redRowAt(70));
        chart.SetTitleVisible(true);
        QVERIFY(redRowAt(70));
    }

    // A chart drawn through a run of changes (ranges that scroll, the title hidden and
    // shown, a resize, a range whose labels are wider) is laid out and labelled, at each
    // step, exactly as a chart drawn once in that state: nothing of an earlier layout or
    // label stays behind.
    void keptLayoutDrawsAsAFreshOne() {
        // Neighbouring states differ in few fields, so a stale part can be traced to its change.
        // The first step only scrolls from 0..199 to 37..236, the third only flips the flag, and
        // the last scrolls by 8 while the wide range stays.
        const std::vector<ChartState> states = {
            {0, 199, 0, 100, true, 140},          {37, 236, 0, 100, true, 140},
            {80, 279, -50, 100, true, 140},       {80, 279, -50, 100, false, 140},
            {913, 1112, -50, 100, false, 140},    {913, 1112, -50, 100, true, 170},
            {99000, 99199, -8e6, 8e6, true, 170}, {99008, 99207, -8e6, 8e6, true, 170},
        };
        // Rectangles and label texts are compared rather than pixels, so a failure names what was
        // left behind. A failed QCOMPARE returns from this lambda only, not from the test
        // function.
        CompareKeptWithFresh(states, [](TChart& kept, TChart& fresh, const ChartState&) {
            QCOMPARE(kept.PlotArea(), fresh.PlotArea());
            QCOMPARE(kept.plot()->xAxis->tickVectorLabels(),
                     fresh.plot()->xAxis->tickVectorLabels());
            QCOMPARE(kept.plot()->yAxis->tickVectorLabels(),
                     fresh.plot()->yAxis->tickVectorLabels());
            QCOMPARE(kept.plot()->xAxis->axisRect()->outerRect(),
                     fresh.plot()->xAxis->axisRect()->outerRect());
        });
    }

    // Painting that is scaled (an export, a high-density screen) goes through the painter
    // and still shows the trace, the grid and the axis lines.
    void scaledPaintingShowsThePicture() {
        TChart chart(2);
        chart.resize(500, 120);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        for (int i = 0; i < 50; ++i)
            chart.Series().AddXY(i, i % 10);
        chart.RepaintNow();
        const QRect area = chart.plot()->axisRect()->rect();
        const QImage image = chart.plot()->toPixmap(500, 120, 2.0).toImage();
        QCOMPARE(image.size(), QSize(1000, 240));
        // The rectangle was measured at normal scale, so its corner and its size are both doubled
        // to match the image of 1000 by 240.
        const QRect scaled(area.topLeft() * 2, area.size() * 2);
        QVERIFY(countPixels(image, scaled, isRed) > 100);
        QVERIFY(countPixels(image, scaled, [](QRgb c) { return c == qRgb(220, 220, 220); }) > 50);
        // The band runs from 3 rows above the plot area's lower edge to 2 below it, as the axis
        // line may fall on either side. Dark pixels over half the width mean a line, not scattered
        // label text.
        QVERIFY(countPixels(image, QRect(scaled.left(), scaled.bottom() - 3, scaled.width(), 6),
                            isDark) > scaled.width() / 2);
    }

    // Value labels on a chart only a few label heights tall stand apart, whatever the
    // range; a taller chart still gets several.
    void valueLabelsStandApart_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<QPointF>("range");
        QTest::addColumn<int>("fewestLabels");
        QTest::newRow("a run drifting down") << 77 << QPointF(-125000, -85000) << 1;
        QTest::newRow("a quiet channel") << 77 << QPointF(124700, 125300) << 1;
        QTest::newRow("small numbers") << 77 << QPointF(10600, 10800) << 1;
        QTest::newRow("the whole 24 bits") << 77 << QPointF(-8388608, 8388607) << 1;
        QTest::newRow("below one") << 77 << QPointF(0, 1) << 1;
        QTest::newRow("tall chart") << 400 << QPointF(-125000, -85000) << 3;
    }
    void valueLabelsStandApart() {
        QFETCH(int, height);
        QFETCH(QPointF, range);
        QFETCH(int, fewestLabels);
        TChart chart(1);
        chart.resize(770, height);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        chart.LeftAxis().SetAutomatic(false);
        chart.LeftAxis().SetMinimum(-1e9); // below any maximum here, so the next is taken
        chart.LeftAxis().SetMaximum(range.y());
        chart.LeftAxis().SetMinimum(range.x());
        chart.RepaintNow();
        QCPAxis* y = chart.plot()->yAxis;
        // Labels are centred on their ticks, so two of them stay clear of each other when the
        // ticks are at least one label height apart.
        const double labelHeight = QFontMetricsF(y->tickLabelFont()).height();
        QList<double> rows;
        // The tick vector may also hold ticks outside the visible range. They carry no label on
        // screen and must not count towards the minimum number.
        for (const double tick : y->tickVector())
            if (y->range().contains(tick))
                rows.append(y->coordToPixel(tick));
        QVERIFY2(rows.size() >= fewestLabels, qPrintable(QString::number(rows.size())));
        // Pixel rows fall as values rise, hence the absolute difference. With a single label there
        // is no pair and the loop does nothing.
        for (int i = 1; i < rows.size(); ++i)
            QVERIFY2(std::abs(rows[i] - rows[i - 1]) >= labelHeight,
                     qPrintable(QStringLiteral("%1 and %2 px").arg(rows[i - 1]).arg(rows[i])));
    }

    void plotAreasLineUp() {
        QWidget window;
        TChart small(0, &window);
        TChart large(1, &window);
        small.setGeometry(0, 0, 770, 77);
        large.setGeometry(0, 77, 770, 77);
        // The two charts need value labels of very different width, short fractions against seven
        // digits with a sign. A left margin fitted to each chart's own labels would put the same X
        // at different columns.
        small.Series().AddXY(0, 0.25);
        small.Series().AddXY(1, 0.5);
        large.Series().AddXY(0, -8388608);
        large.Series().AddXY(1, 8388607);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        small.RepaintNow();
        large.RepaintNow();
        QCOMPARE(small.plot()->axisRect()->rect().left(), large.plot()->axisRect()->rect().left());
        // Equal left edges would also result if both margins had collapsed to nothing, so a margin
        // must exist as well.
        QVERIFY(small.plot()->axisRect()->rect().left() > 0);
    }

    void doubleClickIsReported() {
        TChart chart(0);
        chart.resize(300, 80);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QSignalSpy clicks(&chart, &TChart::DblClick);
        // The click goes to the chart widget itself, and each double click must give exactly one
        // signal, over the plot area as in the margin.
        QTest::mouseDClick(&chart, Qt::LeftButton, {}, QPoint(150, 40));
        QCOMPARE(clicks.count(), 1);
        QTest::mouseDClick(&chart, Qt::LeftButton, {}, QPoint(3, 3)); // in the margin
        QCOMPARE(clicks.count(), 2);
    }
};

// Charts are widgets and need a QApplication, which this macro creates when Qt Widgets is in use;
// a main without a GUI could not show them.
QTEST_MAIN(TestChartLayer)
#include "tst_chartlayer.moc"
