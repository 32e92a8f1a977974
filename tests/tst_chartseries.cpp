// The data side of a chart series against a plain vector of points: store rows read from
// a small vector source, own points, shared file columns, deletions and clears in random
// mixes. The runs a series keeps (store ranges, own vectors, shared columns, split and
// merged as points come and go) must always read back as the plain list would.

#include "ChartSeries.h"
#include "DataFile.h"
#include "SeriesPointSource.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int SourceRows = 300;

// Eight columns of samples in vectors, standing in for the program's store.
class VectorSource final : public SampleSource {
public:
    explicit VectorSource(uint32_t seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int32_t> sample(-8388608, 8388607);
        for (auto& column : columns_) {
            column.resize(SourceRows);
            for (int32_t& v : column)
                v = sample(random);
        }
    }
    const int32_t* Column(int channel) const override { return columns_[size_t(channel)].data(); }
    int32_t Rows() const override { return SourceRows; }

private:
    std::array<std::vector<int32_t>, 8> columns_;
};

// What the series must hold: the points in order, and whether each is a store row kept as
// such (only those make HoldsOnlyStoreRows true).
struct ModelPoint {
    double x;
    double y;
    bool storeRow;
};

class Model {
public:
    std::vector<ModelPoint> points;

    // Where AddXY puts a point: after the last point whose X is not greater.
    void add(double x, double y, bool storeRow) {
        const auto at = std::upper_bound(points.begin(), points.end(), x,
                                         [](double v, const ModelPoint& p) { return v < p.x; });
        // A store row that falls among the points held is copied in as a number.
        const bool kept = storeRow && at == points.end();
        points.insert(at, {x, y, kept});
    }
    int countBelow(double x, bool inclusive) const {
        if (std::isnan(x))
            return int(points.size());
        return int(std::count_if(points.begin(), points.end(), [&](const ModelPoint& p) {
            return inclusive ? p.x <= x : p.x < x;
        }));
    }
};

// A sorted block of file points (as Load shares them among the eight series).
std::shared_ptr<PointColumns> fileBlock(std::mt19937& random, int n, double from, double to) {
    auto block = std::make_shared<PointColumns>();
    std::uniform_real_distribution<double> x(from, to);
    std::uniform_int_distribution<int> y(-1000, 1000);
    std::vector<double> xs(static_cast<size_t>(n));
    for (double& v : xs)
        v = std::round(x(random) * 2.0) / 2.0; // halves, so equal X happen
    std::sort(xs.begin(), xs.end());
    DataFields fields{};
    for (double v : xs) {
        fields[0] = v;
        for (size_t c = 1; c < fields.size(); ++c)
            fields[c] = double(y(random));
        block->push(fields);
    }
    return block;
}

} // namespace

class TestChartSeries : public QObject {
    Q_OBJECT

    // Everything a reader asks of a series agrees with the plain list.
    static void compare(const TLineSeries& series, const Model& model, std::mt19937& random,
                        const QString& step) {
        const int n = int(model.points.size());
        QVERIFY2(series.Count() == n,
                 qPrintable(step +
                            QStringLiteral(": %1 points, %2 expected").arg(series.Count()).arg(n)));
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (int i = 0; i < n; ++i) {
            const ModelPoint& p = model.points[size_t(i)];
            QVERIFY2(series.GetxValue(i) == p.x && series.GetyValue(i) == p.y,
                     qPrintable(step + QStringLiteral(": point %1 is (%2, %3), (%4, %5) expected")
                                           .arg(i)
                                           .arg(series.GetxValue(i))
                                           .arg(series.GetyValue(i))
                                           .arg(p.x)
                                           .arg(p.y)));
            lo = std::min(lo, p.y);
            hi = std::max(hi, p.y);
        }
        QCOMPARE(series.MinYValue(), n == 0 ? 0.0 : lo);
        QCOMPARE(series.MaxYValue(), n == 0 ? 0.0 : hi);
        const bool onlyStore = std::all_of(model.points.begin(), model.points.end(),
                                           [](const ModelPoint& p) { return p.storeRow; });
        QCOMPARE(series.HoldsOnlyStoreRows(), onlyStore);

        std::uniform_real_distribution<double> where(-10.0, SourceRows + 10.0);
        for (int k = 0; k < 4; ++k) {
            const double x = k == 0 && n > 0 ? model.points[size_t(n / 2)].x : where(random);
            QCOMPARE(series.CountBelow(x, true), model.countBelow(x, true));
            QCOMPARE(series.CountBelow(x, false), model.countBelow(x, false));
        }

        // A random stretch read run by run and copied: the same Y, in order.
        std::uniform_int_distribution<int> index(-2, n + 2);
        int from = index(random);
        int to = index(random);
        if (from > to)
            std::swap(from, to);
        std::vector<double> visited;
        series.ForEachRun(
            from, to,
            [&](const int32_t* p, int count) {
                for (int i = 0; i < count; ++i)
                    visited.push_back(double(p[i]));
            },
            [&](const double* p, int count) { visited.insert(visited.end(), p, p + count); });
        const int a = std::clamp(from, 0, n);
        const int b = std::clamp(to, 0, n);
        QCOMPARE(int(visited.size()), std::max(0, b - a));
        std::vector<double> xs(size_t(std::max(0, b - a)));
        std::vector<double> ys(xs.size());
        series.CopyPoints(from, to, xs.data(), ys.data());
        for (int i = a; i < b; ++i) {
            const ModelPoint& p = model.points[size_t(i)];
            QCOMPARE(visited[size_t(i - a)], p.y);
            QCOMPARE(xs[size_t(i - a)], p.x);
            QCOMPARE(ys[size_t(i - a)], p.y);
        }

        // The column envelope of the same stretch, at a scale of many points to a column
        // and of few (the two ways store rows are gathered), against columns grouped from
        // the plain list. Scales and offsets are powers of two, so no column edge depends
        // on rounding.
        const std::array<double, 5> scales{4.0, 0.5, 0.25, 1.0 / 16, 1.0 / 64};
        const double xScale = scales[std::uniform_int_distribution<size_t>(0, 4)(random)];
        const double xOffset = std::uniform_int_distribution<int>(-200, 200)(random) / 4.0;
        const std::vector<SeriesColumn> expected = modelEnvelope(model, a, b, xOffset, xScale);
        std::vector<SeriesColumn> columns;
        series.ForEachColumn(from, to, xOffset, xScale,
                             [&](const SeriesColumn& c) { columns.push_back(c); });
        QCOMPARE(int(columns.size()), int(expected.size()));
        for (size_t k = 0; k < columns.size(); ++k) {
            const SeriesColumn& c = columns[k];
            const SeriesColumn& e = expected[k];
            QVERIFY2(c.col == e.col && c.points == e.points && c.px == e.px && c.first == e.first &&
                         c.last == e.last && c.min == e.min && c.max == e.max,
                     qPrintable(step + QStringLiteral(": column %1 of [%2, %3) at scale %4")
                                           .arg(e.col)
                                           .arg(a)
                                           .arg(b)
                                           .arg(xScale)));
        }
    }

    // Columns grouped from the plain list: points [a, b) in order, a new column wherever
    // floor(xOffset + x * xScale) changes.
    static std::vector<SeriesColumn> modelEnvelope(const Model& model, int a, int b, double xOffset,
                                                   double xScale) {
        std::vector<SeriesColumn> columns;
        for (int i = a; i < b; ++i) {
            const ModelPoint& p = model.points[size_t(i)];
            const double px = xOffset + p.x * xScale;
            const auto col = int64_t(std::floor(px));
            if (columns.empty() || columns.back().col != col)
                columns.push_back({col, 0, px, p.y, p.y, p.y, p.y});
            SeriesColumn& c = columns.back();
            ++c.points;
            c.last = p.y;
            c.min = std::min(c.min, p.y);
            c.max = std::max(c.max, p.y);
        }
        return columns;
    }

private slots:
    // Random mixes, each op followed by a full comparison. The weights lean towards what
    // the program does (store rows appended, the oldest point deleted) while still
    // splitting runs with points and deletions in their middle.
    void randomMixesReadBackAsAPlainList_data() {
        QTest::addColumn<uint32_t>("seed");
        QTest::addColumn<int>("channel");
        for (uint32_t seed = 1; seed <= 24; ++seed)
            QTest::addRow("seed %u", seed) << seed << int(seed % 8);
    }
    void randomMixesReadBackAsAPlainList() {
        QFETCH(uint32_t, seed);
        QFETCH(int, channel);
        const VectorSource source(seed);
        int changes = 0;
        TLineSeries series(channel, source, [&] { ++changes; });
        Model model;
        std::mt19937 random(seed * 7919u);
        std::uniform_int_distribution<int> op(0, 99);
        int nextRow = 0;
        const auto column = source.Column(channel);

        for (int step = 0; step < 400; ++step) {
            const int kind = op(random);
            QString name;
            const int before = changes;
            bool changing = true;
            if (kind < 30) {
                // Store rows: mostly the next ones, sometimes an earlier stretch (they then
                // fall among the points held).
                const bool earlier = op(random) < 25;
                int first = earlier ? std::uniform_int_distribution<int>(0, SourceRows - 1)(random)
                                    : nextRow;
                first = std::min(first, SourceRows);
                const int end =
                    std::min(SourceRows, first + std::uniform_int_distribution<int>(0, 12)(random));
                if (op(random) < 30 && end > first) {
                    series.AddStoreRow(first);
                    model.add(double(first), double(column[first]), true);
                    name = QStringLiteral("AddStoreRow(%1)").arg(first);
                    nextRow = std::max(nextRow, first + 1);
                } else {
                    series.AddStoreRows(first, end);
                    for (int r = first; r < end; ++r)
                        model.add(double(r), double(column[r]), true);
                    name = QStringLiteral("AddStoreRows(%1, %2)").arg(first).arg(end);
                    nextRow = std::max(nextRow, end);
                    changing = end > first;
                }
            } else if (kind < 50) {
                const double x = std::round(std::uniform_real_distribution<double>(
                                                -5.0, SourceRows + 5.0)(random) *
                                            2.0) /
                                 2.0;
                const double y = double(std::uniform_int_distribution<int>(-50, 50)(random));
                series.AddXY(x, y);
                model.add(x, y, false);
                name = QStringLiteral("AddXY(%1, %2)").arg(x).arg(y);
            } else if (kind < 58) {
                const double from =
                    std::uniform_real_distribution<double>(-5.0, SourceRows)(random);
                auto block = fileBlock(random, std::uniform_int_distribution<int>(0, 20)(random),
                                       from, from + 40.0);
                const std::vector<double>& ys = block->y[size_t(channel)];
                for (size_t i = 0; i < block->size(); ++i)
                    model.add(block->x[i], ys[i], false);
                changing = block->size() > 0;
                series.AddPoints(block);
                name = QStringLiteral("AddPoints(%1 points from %2)").arg(block->size()).arg(from);
            } else if (kind < 96) {
                if (model.points.empty()) {
                    changing = false;
                    name = QStringLiteral("nothing to delete");
                } else {
                    // The oldest point most of the time, as the live view does; else any.
                    const int index = op(random) < 50
                                          ? 0
                                          : std::uniform_int_distribution<int>(
                                                0, int(model.points.size()) - 1)(random);
                    series.Delete(index);
                    model.points.erase(model.points.begin() + index);
                    name = QStringLiteral("Delete(%1)").arg(index);
                }
            } else {
                series.Clear();
                model.points.clear();
                nextRow = std::uniform_int_distribution<int>(0, SourceRows - 1)(random);
                name = QStringLiteral("Clear");
            }
            if (changing)
                QVERIFY2(changes > before, qPrintable(name + QStringLiteral(" told nobody")));
            compare(series, model, random, QStringLiteral("step %1, %2").arg(step).arg(name));
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Refused requests change nothing.
    void requestsOutsideThePointsAreRefused_data() {
        QTest::addColumn<int>("request");
        QTest::newRow("rows beyond the source") << 0;
        QTest::newRow("rows before row 0") << 1;
        QTest::newRow("rows ending before they start") << 2;
        QTest::newRow("a point index past the end") << 3;
        QTest::newRow("a negative point index") << 4;
    }
    void requestsOutsideThePointsAreRefused() {
        QFETCH(int, request);
        const VectorSource source(3);
        TLineSeries series(2, source);
        series.AddStoreRows(0, 10);
        series.AddXY(20.5, 7.0);
        auto refused = [&] {
            switch (request) {
            case 0:
                series.AddStoreRows(SourceRows - 1, SourceRows + 1);
                break;
            case 1:
                series.AddStoreRow(-1);
                break;
            case 2:
                series.AddStoreRows(8, 4);
                break;
            case 3:
                series.Delete(11);
                break;
            default:
                series.GetyValue(-1);
                break;
            }
        };
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, refused());
        QCOMPARE(series.Count(), 11);
        QCOMPARE(series.GetyValue(3), double(source.Column(2)[3]));
        QCOMPARE(series.GetxValue(10), 20.5);
    }

    // Points without a value stay out of the envelope: a column of them only is not
    // visited, and one with values takes its first, last and extremes from those.
    void theEnvelopeLeavesOutPointsWithoutAValue_data() {
        QTest::addColumn<QVector<double>>("ys");
        QTest::addColumn<QVector<double>>("expected"); // col, points, first, last, min, max
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("values only")
            << QVector<double>{3, -1, 5, 2} << QVector<double>{0, 4, 3, 2, -1, 5};
        QTest::newRow("leading and trailing gaps")
            << QVector<double>{nan, 4, 7, nan} << QVector<double>{0, 3, 4, 7, 4, 7};
        QTest::newRow("a gap inside")
            << QVector<double>{1, nan, -6} << QVector<double>{0, 3, 1, -6, -6, 1};
        QTest::newRow("gaps only") << QVector<double>{nan, nan} << QVector<double>{};
    }
    void theEnvelopeLeavesOutPointsWithoutAValue() {
        QFETCH(QVector<double>, ys);
        QFETCH(QVector<double>, expected);
        const VectorSource source(5);
        TLineSeries series(1, source);
        // Four points to a column: column 0 holds them all, column 1 one more value.
        for (int i = 0; i < ys.size(); ++i)
            series.AddXY(i * 0.25, ys[i]);
        series.AddXY(1.0, 9.0);
        std::vector<SeriesColumn> columns;
        series.ForEachColumn(0, series.Count(), 0.0, 1.0,
                             [&](const SeriesColumn& c) { columns.push_back(c); });
        QCOMPARE(int(columns.size()), expected.isEmpty() ? 1 : 2);
        const SeriesColumn& last = columns.back();
        QVERIFY(last.col == 1 && last.points == 1 && last.first == 9.0 && last.max == 9.0);
        if (expected.isEmpty())
            return;
        const SeriesColumn& c = columns.front();
        QCOMPARE(double(c.col), expected[0]);
        QCOMPARE(double(c.points), expected[1]);
        QCOMPARE(c.first, expected[2]);
        QCOMPARE(c.last, expected[3]);
        QCOMPARE(c.min, expected[4]);
        QCOMPARE(c.max, expected[5]);
    }

    // Points taken for a file (Save, the CSV export) stay as they were taken while the
    // charts go on changing, read on another thread as the file job reads them; whether
    // they are snapshots or copies.
    void takenPointsStayAsTheyWere_data() {
        QTest::addColumn<bool>("copyNow");
        QTest::newRow("snapshots") << false;
        QTest::newRow("copied at once") << true;
    }
    void takenPointsStayAsTheyWere() {
        QFETCH(bool, copyNow);
        const VectorSource source(11);
        auto file = std::make_shared<PointColumns>();
        for (int i = 0; i < 40; ++i) {
            DataFields point{};
            point[0] = 200.0 + i * 0.5;
            for (size_t k = 1; k < point.size(); ++k)
                point[k] = double(i) * double(k) - 3.25;
            file->push(point);
        }
        std::vector<std::unique_ptr<TLineSeries>> charts;
        std::array<const TLineSeries*, DataChannelCount> series{};
        for (int k = 0; k < DataChannelCount; ++k) {
            charts.push_back(std::make_unique<TLineSeries>(k, source));
            charts.back()->AddStoreRows(0, 120);
            charts.back()->AddXY(150.5, -k - 0.125);
            charts.back()->AddPoints(file);
            series[size_t(k)] = charts.back().get();
        }
        PointColumns expected;
        const int count = charts[0]->Count();
        expected.x.resize(size_t(count));
        for (int k = 0; k < DataChannelCount; ++k) {
            expected.y[size_t(k)].resize(size_t(count));
            charts[size_t(k)]->CopyPoints(0, count, k == 0 ? expected.x.data() : nullptr,
                                          expected.y[size_t(k)].data());
        }

        const std::unique_ptr<DataPointSource> taken = PointsAsTheyAreNow(series, copyNow);
        PointColumns read;
        std::thread job([&] {
            read.x.resize(taken->Count());
            std::array<double*, DataChannelCount> columns{};
            for (size_t k = 0; k < read.y.size(); ++k) {
                read.y[k].resize(taken->Count());
                columns[k] = read.y[k].data();
            }
            taken->Copy(0, taken->Count(), read.x.data(), columns);
        });
        for (auto& chart : charts) {
            chart->Delete(0);
            chart->AddXY(-5.0, 1.0);
            chart->AddXY(130.0, 2.0);
            chart->AddStoreRow(160);
        }
        charts[3]->Clear();
        job.join();

        QCOMPARE(read.x, expected.x);
        for (size_t k = 0; k < read.y.size(); ++k)
            QCOMPARE(read.y[k], expected.y[k]);
    }

    // A channel outside 0..7 has no column to read.
    void aChannelOutsideTheEightIsRefused() {
        const VectorSource source(4);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, TLineSeries(8, source));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, TLineSeries(-1, source));
    }
};

QTEST_GUILESS_MAIN(TestChartSeries)
#include "tst_chartseries.moc"
