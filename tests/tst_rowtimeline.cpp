// Sample numbers and seconds both ways over a run's stamps, the silent spells among them found
// a batch of rows at a time, and the bands they make on a chart, merged when there are many.
#include "RowTimeline.h"
#include "SilentSpellBands.h"

#include <QTest>
#include <cmath>
#include <vector>

class TestRowTimeline : public QObject {
    Q_OBJECT
private slots:
    void bothWays_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("seconds");
        // Rows at 0, 20, 40 ms, then silent until 1 s, then 1.02 s.
        QTest::newRow("first row") << 0.0 << 0.0;
        QTest::newRow("a row") << 2.0 << 0.04;
        QTest::newRow("between rows") << 1.5 << 0.03;
        QTest::newRow("across the silence") << 2.5 << 0.52;
        QTest::newRow("last row") << 4.0 << 1.02;
        QTest::newRow("past the end") << 5.0 << 1.04;
        QTest::newRow("before the start") << -1.0 << -0.02;
    }
    void bothWays() {
        QFETCH(double, x);
        QFETCH(double, seconds);
        const std::vector<int64_t> micros{0, 20000, 40000, 1000000, 1020000};
        const RowTimeline timeline(micros.data(), int32_t(micros.size()));
        QVERIFY(std::fabs(timeline.SecondsAt(x) - seconds) < 1e-9);
        QVERIFY(std::fabs(timeline.SampleAt(seconds) - x) < 1e-9);
    }

    void edges() {
        const RowTimeline none;
        QVERIFY(none.Empty());
        QCOMPARE(none.SecondsAt(3.0), 3.0);
        const std::vector<int64_t> one{500000};
        const RowTimeline single(one.data(), 1);
        QCOMPARE(single.SecondsAt(2.0), 2.5);
        QCOMPARE(single.SampleAt(2.5), 2.0);
        // Rows that arrived at once: the time finds the first of them.
        const std::vector<int64_t> same{0, 10, 10, 10, 20};
        const RowTimeline ties(same.data(), 5);
        QVERIFY(std::fabs(ties.SampleAt(10e-6) - 1.0) < 1e-9);
    }

    void spells_data() {
        QTest::addColumn<QList<qlonglong>>("micros");
        QTest::addColumn<QList<int>>("batches"); // rows seen at each look
        QTest::addColumn<QList<int>>("after");   // the spells found
        QTest::newRow("steady") << QList<qlonglong>{0, 20000, 40000, 60000} << QList<int>{4}
                                << QList<int>{};
        QTest::newRow("three periods is not yet")
            << QList<qlonglong>{0, 20000, 80000, 100000} << QList<int>{4} << QList<int>{};
        QTest::newRow("just over three")
            << QList<qlonglong>{0, 20000, 80001, 100000} << QList<int>{4} << QList<int>{1};
        QTest::newRow("split across looks") << QList<qlonglong>{0, 20000, 500000, 520000, 900000}
                                            << QList<int>{2, 3, 5} << QList<int>{1, 3};
    }
    void spells() {
        QFETCH(QList<qlonglong>, micros);
        QFETCH(QList<int>, batches);
        QFETCH(QList<int>, after);
        const std::vector<int64_t> stamps(micros.begin(), micros.end());
        SilentSpellFinder finder;
        finder.Reset(20000);
        for (const int rows : batches) {
            finder.Scan(stamps.data(), rows);
        }
        QList<int> found;
        for (const SilentSpell& spell : finder.Spells()) {
            found << spell.after;
            QCOMPARE(spell.micros, stamps[size_t(spell.after) + 1] - stamps[size_t(spell.after)]);
        }
        QCOMPARE(found, after);
        // A new run starts the count again.
        finder.Reset(20000);
        QVERIFY(finder.Spells().empty());
        QCOMPARE(finder.Scanned(), 0);
    }

    void bandsMerge() {
        // Two spells far apart stay two bands; a thousand close together share a few.
        std::vector<SilentSpell> spells{{10, 1}, {5000, 1}};
        QCOMPARE(SpellBands(spells, 100000),
                 (std::vector<SpellBand>{{10.0, 11.0}, {5000.0, 5001.0}}));
        spells.clear();
        for (int i = 0; i < 1000; ++i) {
            spells.push_back({i * 100, 1});
        }
        const std::vector<SpellBand> bands = SpellBands(spells, 100000);
        QVERIFY(bands.size() <= size_t(MaxSilentSpellBands));
        QCOMPARE(bands.front().first, 0.0);
        QCOMPARE(bands.back().last, 99901.0);
    }
};

QTEST_MAIN(TestRowTimeline)
#include "tst_rowtimeline.moc"
