// The data side of a chart series against a plain vector of points: store rows read from
// a small vector source, own points, shared file columns, deletions and clears in random
// mixes. The runs a series keeps (store ranges, own vectors, shared columns, split and
// merged as points come and go) must always read back as the plain list would.

#include "ChartSeries.h"
#include "DataFile.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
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

    // A channel outside 0..7 has no column to read.
    void aChannelOutsideTheEightIsRefused() {
        const VectorSource source(4);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, TLineSeries(8, source));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, TLineSeries(-1, source));
    }
};

QTEST_GUILESS_MAIN(TestChartSeries)
#include "tst_chartseries.moc"
