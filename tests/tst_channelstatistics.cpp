// Channel statistics against a two-pass double-precision reference on known data, the texts
// the table shows and copies, and the histogram with its normal curve.
#include "ChannelHistogram.h"
#include "ChannelStatistics.h"
#include "StatisticsReference.h"
#include "ValueAxisTicks.h"

#include <QTest>
#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

namespace {

// Deterministic pseudo-random numbers.
struct Lcg {
    // A fixed seed, and MakeData starts a new generator on each call, so a row gets the same data
    // in each run and a failure can be repeated.
    uint32_t state = 20240917u;
    uint32_t next() {
        // Unsigned arithmetic wraps modulo 2^32 by definition, and the generator relies on that.
        // With a signed type the overflow would be undefined.
        state = state * 1664525u + 1013904223u;
        return state;
    }
    // Uniform in [lo, hi].
    int32_t in(int32_t lo, int32_t hi) {
        // The width is computed in 64 bits because hi - lo can overflow an int32_t. For 24 bits it
        // is 8388607 + 8388608 + 1 = 16777216. The range must be narrower than all of int32_t,
        // whose width of 2^32 would turn into 0 as a divisor.
        return int32_t(int64_t(lo) + int64_t(next() % uint32_t(int64_t(hi) - lo + 1)));
    }
};

// Builds `count` samples of the named kind. The shift narrows the range to 24 - shift bits: at
// shift 4 it runs from -524288 to 524287. An unknown kind matches no branch and leaves zeros.
std::vector<int32_t> MakeData(const QString& kind, int count, int shift) {
    const int32_t top = (int32_t(1) << (23 - shift)) - 1;
    const int32_t bottom = -(int32_t(1) << (23 - shift));
    std::vector<int32_t> data(static_cast<size_t>(count));
    Lcg lcg;
    for (int i = 0; i < count; ++i) {
        int32_t& v = data[size_t(i)];
        if (kind == QLatin1String("constant")) {
            v = 12345;
        } else if (kind == QLatin1String("ramp")) {
            // Starting a third of the way below zero gives both signs and a mean that is not zero.
            // For 10000 samples the ramp goes from -3333 to 6666.
            v = i - count / 3;
        } else if (kind == QLatin1String("extremes")) {
            // Starts at the bottom, so an odd count holds one more of it: 1001 samples are 501
            // lows and 500 highs, and a count of 1 is a single low.
            v = i % 2 == 0 ? bottom : top;
        } else if (kind == QLatin1String("uniform")) {
            v = lcg.in(bottom, top);
        } else if (kind == QLatin1String("noise on a large mean")) {
            // A quiet channel near the top of the range: the noise is a millionth of the mean.
            v = top - 300 + lcg.in(-200, 200);
        } else if (kind == QLatin1String("int32 extremes")) {
            // Outside the 24-bit range on purpose: the squares reach 2^62, and the 7 in between
            // keeps the data from being a plain two-value case.
            v = i % 3 == 0 ? INT32_MIN : i % 3 == 1 ? INT32_MAX : 7;
        }
    }
    return data;
}

// Feeds `data` in runs of `run` values, as a series hands them out: as store samples, as
// doubles of the series' own, or the first half one way and the rest the other.
ChannelFigures Accumulate(const std::vector<int32_t>& data, const QString& path, int run) {
    ChannelAccumulator accumulator;
    const std::vector<double> values(data.begin(), data.end());
    const int count = int(data.size());
    for (int start = 0; start < count; start += run) {
        // The last run is shorter when `run` does not divide the count: 10000 samples in runs of
        // 777 end with a run of 676.
        const int n = std::min(run, count - start);
        // The mixed path switches at a run boundary, not inside a run. With 1001 samples in runs
        // of 100, the runs starting at 0 to 400 go in as samples and those from 500 on as doubles.
        const bool asValues = path == QLatin1String("values") ||
                              (path == QLatin1String("mixed") && start >= count / 2);
        if (asValues) {
            accumulator.AddValues(values.data() + start, n);
        } else {
            accumulator.AddSamples(data.data() + start, n);
        }
    }
    return accumulator.Figures();
}

// Relative agreement; a reference of 0 must be met to the same fraction of the data's span.
bool Agrees(double got, double expected, double span, double relative) {
    // A relative error against 0 has no meaning, so the span takes the place of the expected
    // value. It counts as at least 1, which keeps the limit above zero for constant data.
    const double scale = expected != 0.0 ? std::fabs(expected) : std::max(span, 1.0);
    return std::fabs(got - expected) <= relative * scale;
}

// Takes all the data in one run. An empty vector is allowed and gives figures with a count of 0,
// which the "no samples" rows use.
ChannelFigures FiguresOf(const std::vector<int32_t>& data) {
    ChannelAccumulator accumulator;
    accumulator.AddSamples(data.data(), int(data.size()));
    return accumulator.Figures();
}

} // namespace

// Most slots feed known data to ChannelAccumulator and check its figures, or the texts made from
// them. The histogram slots go one step further and pass the figures to HistogramBuilder together
// with the same data.
class TestChannelStatistics : public QObject {
    Q_OBJECT
private slots:
    void figures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("shift");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("run");
        const QStringList paths{QStringLiteral("samples"), QStringLiteral("values"),
                                QStringLiteral("mixed")};
        // The same data must give the same figures whichever way it comes in, so the main rows are
        // repeated for samples, doubles and a mix of the two.
        for (const QString& path : paths) {
            const QByteArray p = path.toUtf8();
            QTest::newRow("constant " + p) << "constant" << 1000 << 0 << path << 1000;
            QTest::newRow("ramp " + p) << "ramp" << 10000 << 0 << path << 777;
            QTest::newRow("full-scale extremes, shift 0 " + p)
                << "extremes" << 1001 << 0 << path << 100;
            // One sample has no spread, so this row checks that a divisor of N - 1 = 0 does not
            // spoil the figures.
            QTest::newRow("one sample " + p) << "extremes" << 1 << 0 << path << 1;
            QTest::newRow("two samples " + p) << "extremes" << 2 << 0 << path << 1;
            // Thirty runs of 40000 leave a last run of a single sample, which must still be
            // counted.
            QTest::newRow("1,200,001 uniform over 24 bits " + p)
                << "uniform" << 1200001 << 0 << path << 40000;
            // The hardest case for rounding. The squares add up to about 8.4e19, where
            // neighbouring doubles are 16384 apart, while the squared deviations add up to only
            // about 1.6e10. Subtracting two rounded sums would miss the required 1e-9 by far.
            QTest::newRow("1,200,001 noise on a large mean " + p)
                << "noise on a large mean" << 1200001 << 0 << path << 65536;
        }
        // Covers shifts 0 to 8, each with data that fills its own range. Runs of 4096 over 5000
        // samples give one long and one short run.
        for (int shift = 0; shift <= 8; ++shift) {
            QTest::addRow("uniform over the range of shift %d", shift)
                << "uniform" << 5000 << shift << "samples" << 4096;
            QTest::addRow("extremes of shift %d", shift)
                << "extremes" << 5000 << shift << "samples" << 4096;
        }
        // Samples wider than 24 bits are still legal input, so the sums may not assume that a
        // sample's size stays within 2^23.
        QTest::newRow("samples beyond 24 bits (int32 extremes)")
            << "int32 extremes" << 100000 << 0 << "samples" << 100000;
        QTest::newRow("1,200,001 in one run across many blocks")
            << "uniform" << 1200001 << 0 << "samples" << 1200001;
    }
    void figures() {
        QFETCH(QString, kind);
        QFETCH(int, count);
        QFETCH(int, shift);
        QFETCH(QString, path);
        QFETCH(int, run);
        const std::vector<int32_t> data = MakeData(kind, count, shift);
        // The reference goes over the data on its own and not through the accumulator, so an error
        // in the accumulator cannot hide in both numbers.
        const Reference expected = TwoPass(data);
        const ChannelFigures got = Accumulate(data, path, run);

        QCOMPARE(got.count, expected.count);
        QCOMPARE(got.min, expected.min);
        QCOMPARE(got.max, expected.max);
        // Holds for the doubles path too: what counts is that the values are whole numbers, not
        // which method took them in.
        QVERIFY(got.integral);
        // The span gives Agrees a yardstick for a reference of zero, where there is nothing to be
        // relative to.
        const double span = expected.max - expected.min;
        QVERIFY2(Agrees(got.mean, expected.mean, span, 1e-9),
                 qPrintable(QStringLiteral("mean %1, reference %2")
                                .arg(got.mean, 0, 'g', 17)
                                .arg(expected.mean, 0, 'g', 17)));
        if (expected.sko == 0.0) {
            QCOMPARE(got.sko, 0.0); // exactly: the resolutions then show 24 - s
        } else {
            QVERIFY2(Agrees(got.sko, expected.sko, span, 1e-9),
                     qPrintable(QStringLiteral("sko %1, reference %2")
                                    .arg(got.sko, 0, 'g', 17)
                                    .arg(expected.sko, 0, 'g', 17)));
        }
    }

    void nothingAdded() {
        // An accumulator that was given nothing must still return figures. Its count of 0 is what
        // tells readers that the other fields mean nothing, and both resolutions come back empty.
        const ChannelFigures figures = ChannelAccumulator().Figures();
        QCOMPARE(figures.count, int64_t(0));
        QVERIFY(!EffectiveBits(figures, 0));
        QVERIFY(!NoiseFreeBits(figures, 0));
    }

    void fractionalValues() {
        const std::vector<double> values{0.25, 1.5, -2.75, 3.0};
        ChannelAccumulator accumulator;
        accumulator.AddValues(values.data(), int(values.size()));
        const ChannelFigures figures = accumulator.Figures();
        // A single fractional value is enough to clear the flag, even though 3.0 is whole. The
        // flag decides later how the extremes are printed and how histogram bins are laid out.
        QVERIFY(!figures.integral);
        QCOMPARE(figures.min, -2.75);
        QCOMPARE(figures.max, 3.0);
        // (0.25 + 1.5 - 2.75 + 3.0) / 4 = 2 / 4 = 0.5.
        QCOMPARE(figures.mean, 0.5);
        // Deviations 0.25 - 0.5 ... : 0.0625 + 1 + 10.5625 + 6.25 = 17.875 over 3.
        QVERIFY(qFuzzyCompare(figures.sko, std::sqrt(17.875 / 3.0)));
    }

    // Full-scale extremes of each shift's range leave no noise-free bit and half an
    // effective one; a channel without noise keeps all 24 - s bits.
    void resolutions_data() {
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<int>("shift");
        QTest::addColumn<QString>("effective");
        QTest::addColumn<QString>("noiseFree");
        for (int s = 0; s <= 8; ++s) {
            const int top = (1 << (23 - s)) - 1;
            const int bottom = -(1 << (23 - s));
            const QString whole = QStringLiteral("%1,00").arg(24 - s);
            // For two values the deviation is their distance over √2. The distance is almost
            // 2^(24-s), so log2 of √2 leaves 0,50 effective bits, and log2 of nearly 1 leaves 0,00
            // free of noise.
            QTest::addRow("full scale, shift %d", s) << QList<int>{bottom, top} << s << "0,50"
                                                     << "0,00";
            // Without noise the formula would divide by zero, so the result is set to the whole
            // width: 24,00 bits at shift 0, 16,00 at shift 8.
            QTest::addRow("constant, shift %d", s)
                << QList<int>{top, top, top} << s << whole << whole;
            // One sample is not the same as a quiet channel. Its deviation is unknown, so the
            // cells show a dash and not the full width.
            QTest::addRow("one sample, shift %d", s) << QList<int>{top} << s << "—"
                                                     << "—";
            // The deviation of 0 and 2 is √2 and the range is 2, so at shift 0 the bits are 24 -
            // 0.5 = 23,50 and 24 - 1 = 23,00.
            QTest::addRow("0 and 2, shift %d", s)
                << QList<int>{0, 2} << s << QStringLiteral("%1,50").arg(23 - s)
                << QStringLiteral("%1,00").arg(23 - s);
        }
        QTest::newRow("no samples") << QList<int>{} << 4 << "—"
                                    << "—";
    }
    void resolutions() {
        QFETCH(QList<int>, values);
        QFETCH(int, shift);
        QFETCH(QString, effective);
        QFETCH(QString, noiseFree);
        const ChannelFigures figures =
            FiguresOf(std::vector<int32_t>(values.begin(), values.end()));
        const QStringList texts = StatisticsRowTexts(figures, shift);
        // The two resolutions are read by position below, so a row of another length would make
        // those indexes wrong or out of range.
        QCOMPARE(texts.size(), StatisticsColumnCount);
        QCOMPARE(texts[6], effective);
        QCOMPARE(texts[7], noiseFree);
        // Checks the unrounded numbers where the formula applies. With fewer than two samples the
        // optionals are empty, and with zero deviation the division has no finite result.
        if (figures.count > 1 && figures.sko > 0.0) {
            QCOMPARE(*EffectiveBits(figures, shift),
                     std::log2(std::ldexp(1.0, 24 - shift) / figures.sko));
            QCOMPARE(*NoiseFreeBits(figures, shift),
                     std::log2(std::ldexp(1.0, 24 - shift) / figures.Range()));
        }
    }

    void rowTexts_data() {
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<int>("shift");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("no samples")
            << QList<int>{} << 4 << QStringList{"0", "—", "—", "—", "—", "—", "—", "—"};
        // The mean and both extremes are known from one sample and the range is 0. The deviation
        // needs two, and both resolutions go with it.
        QTest::newRow("one sample: no deviation, no resolutions")
            << QList<int>{-37} << 4 << QStringList{"1", "-37,00", "—", "0", "-37", "-37", "—", "—"};
        // The deviation is 1/√2, shown as 0,71. At shift 4 the scale is 2^20, so the effective
        // bits are 20 + 0.5 and the noise-free bits, with a range of 1, are 20.
        QTest::newRow("two samples")
            << QList<int>{0, 1} << 4
            << QStringList{"2", "0,50", "0,71", "1", "0", "1", "20,50", "20,00"};
        QTest::newRow("constant") << QList<int>{5, 5, 5} << 4
                                  << QStringList{"3", "5,00", "0,00",  "0",
                                                 "5", "5",    "20,00", "20,00"};
        // Widest whole-number cells for 24-bit data. The deviation is 16777215 / √2, or
        // 11863282,50, and the mean is -0.5 because the negative side has one more code.
        QTest::newRow("full-scale extremes at shift 0")
            << QList<int>{-8388608, 8388607} << 0
            << QStringList{"2",        "-0,50",   "11863282,50", "16777215",
                           "-8388608", "8388607", "0,50",        "0,00"};
        // The mean is -0.001, which would print as "-0,00" after rounding. The deviation is
        // √0.001, about 0.032, so the effective bits come to 20 + 4.98 = 24,98: they may exceed
        // the 20 bits of the code and are not cut to them.
        QList<int> almostZero(1000, 0);
        almostZero[0] = -1;
        QTest::newRow("a mean that rounds to zero shows no minus sign")
            << almostZero << 4
            << QStringList{"1000", "0,00", "0,03", "1", "-1", "0", "24,98", "20,00"};
    }
    void rowTexts() {
        QFETCH(QList<int>, values);
        QFETCH(int, shift);
        QFETCH(QStringList, texts);
        const ChannelFigures figures =
            FiguresOf(std::vector<int32_t>(values.begin(), values.end()));
        QCOMPARE(StatisticsRowTexts(figures, shift), texts);
    }

    void fractionalExtremesShowDecimals() {
        const std::vector<double> values{2.75, 1.0};
        ChannelAccumulator accumulator;
        accumulator.AddValues(values.data(), 2);
        const QStringList texts = StatisticsRowTexts(accumulator.Figures(), 0);
        QCOMPARE(texts[3], QStringLiteral("1,75"));
        // The number of decimals is chosen for each cell: a whole extreme prints without them even
        // when the channel holds fractions.
        QCOMPARE(texts[4], QStringLiteral("1"));
        QCOMPARE(texts[5], QStringLiteral("2,75"));
    }

    void rangeText_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("firstX");
        QTest::addColumn<double>("lastX");
        QTest::addColumn<QString>("text");
        // With no points the text is fixed and the two ends are not used, so callers may pass
        // anything for them.
        QTest::newRow("none") << 0 << 0.0 << 0.0 << "Нет точек на графиках";
        QTest::newRow("whole run") << 1200001 << 0.0 << 1200000.0 << "Отсчёты с 0 по 1200000";
        QTest::newRow("live window") << 200 << 801.0 << 1000.0 << "Отсчёты с 801 по 1000";
        // Each end is formatted by itself: the fractional one gets two decimals and the whole one
        // gets none.
        QTest::newRow("file X with a fraction") << 2 << -1.5 << 2.0 << "Отсчёты с -1,50 по 2";
    }
    void rangeText() {
        QFETCH(int, count);
        QFETCH(double, firstX);
        QFETCH(double, lastX);
        QFETCH(QString, text);
        QCOMPARE(StatisticsRangeText(count, firstX, lastX), text);
    }

    void tableText() {
        // Value-initialised, so the six channels not filled below have a count of 0 and must print
        // as rows of dashes.
        std::array<ChannelFigures, 8> figures{};
        figures[0] = FiguresOf({0, 1});
        figures[7] = FiguresOf({5});
        const QString text = StatisticsTableText(StatisticsRangeText(2, 10.0, 11.0), figures, 4);
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 1 + 1 + 8 + 1); // range, titles, eight channels, final line end
        QCOMPARE(lines[0], QStringLiteral("Отсчёты с 10 по 11"));
        QCOMPARE(lines[1], QStringLiteral("Канал\tN\tСреднее\tСКО\tРазмах\tМин\tМакс\t"
                                          "Эфф. разрядов\tРазрядов без шума"));
        QCOMPARE(lines[2], QStringLiteral("Канал 1\t2\t0,50\t0,71\t1\t0\t1\t20,50\t20,00"));
        QCOMPARE(lines[3], QStringLiteral("Канал 2\t0\t—\t—\t—\t—\t—\t—\t—"));
        QCOMPARE(lines[9], QStringLiteral("Канал 8\t1\t5,00\t—\t0\t5\t5\t—\t—"));
        // The text ends with a line end, so splitting it leaves one empty piece at the back.
        QCOMPARE(lines[10], QString());
    }

    void uint128_data() {
        QTest::addColumn<quint64>("a");
        QTest::addColumn<quint64>("b");
        QTest::addColumn<quint64>("hi");
        QTest::addColumn<quint64>("lo");
        QTest::newRow("small") << quint64(3) << quint64(5) << quint64(0) << quint64(15);
        // 2^32 · 2^32 = 2^64, the smallest power of two that no longer fits the low word: it
        // becomes 1 in the high word and 0 in the low.
        QTest::newRow("carry out of the low word")
            << (quint64(1) << 32) << (quint64(1) << 32) << quint64(1) << quint64(0);
        // (2^64 - 1)^2 = 2^128 - 2^65 + 1, so the high word is 2^64 - 2 and the low word 1. Every
        // partial product is at its largest here, and so are the carries.
        QTest::newRow("largest") << ~quint64(0) << ~quint64(0) << ~quint64(0) - 1 << quint64(1);
        // The size of a sum of 1,200,001 samples at full scale is about 1.0e13. Its square, about
        // 1.0e26, needs the second word, so this is a product that real data can reach.
        QTest::newRow("full-scale sum squared")
            << quint64(8388608) * 1200001 << quint64(8388608) * 1200001 << quint64(0x53d1b5)
            << quint64(0x37c0400000000000);
    }
    void uint128() {
        QFETCH(quint64, a);
        QFETCH(quint64, b);
        QFETCH(quint64, hi);
        QFETCH(quint64, lo);
        const UInt128 product = UInt128::Product(a, b);
        QCOMPARE(product.hi, hi);
        QCOMPARE(product.lo, lo);
        // Subtracting one factor's worth back borrows across the words.
        const UInt128 back = product.Minus(UInt128::Product(a, b - 1));
        // a · b - a · (b - 1) leaves exactly a, provided b is at least 1. For 2^32 squared the low
        // word starts at 0, so the subtraction has to borrow from the high word, which ends at 0.
        QCOMPARE(back.hi, quint64(0));
        QCOMPARE(back.lo, a);
        QVERIFY(qFuzzyCompare(product.ToDouble(), double(a) * double(b)));
    }

    void histogram_data() {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<bool>("asSamples");
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("width");
        QTest::addColumn<QList<qint64>>("counts");
        // Equal values have no range to divide, so they get one bin of width 1 with the value in
        // its middle: 7 lies in 6.5 to 7.5.
        QTest::newRow("constant: one bin")
            << QList<double>{7, 7, 7, 7} << true << 6.5 << 1.0 << QList<qint64>{4};
        QTest::newRow("two values: a bin each, centred on them")
            << QList<double>{0, 1} << true << -0.5 << 1.0 << QList<qint64>{1, 1};
        QList<double> ramp;
        for (int i = 0; i < 100; ++i) {
            ramp << i;
        }
        // With whole numbers the edges lie on halves, so no value can sit on an edge. The first
        // bin, -0.5 to 9.5, holds 0 to 9, and each later one holds the next ten.
        QTest::newRow("ramp of 100: 10 bins of 10 values")
            << ramp << true << -0.5 << 10.0
            << QList<qint64>{10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
        // The layout follows from the figures saying the data is whole, so doubles holding whole
        // numbers must get the same bins as samples.
        QTest::newRow("the same ramp as doubles")
            << ramp << false << -0.5 << 10.0
            << QList<qint64>{10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
        // (3.0 - 0.5) / 4 = 0.625 puts the edges at 0.5, 1.125, 1.75, 2.375 and 3.0. The maximum
        // sits on the last edge and would fall into a fifth bin, so it is counted in the fourth.
        QTest::newRow("fractions: even bins from min to max, max in the last")
            << QList<double>{0.5, 1.5, 2.5, 3.0} << false << 0.5 << 0.625
            << QList<qint64>{1, 1, 0, 2};
        // 999999 and 1000000 lie on either side of the edge at 999999.5. A small rounding error in
        // picking the bin would move one of them and change the counts.
        QTest::newRow("wide whole-number bins: a value on each side of every edge")
            << QList<double>{0, 999999, 1000000, 1999999, 2000000, 2999999, 3000000, 3999999}
            << true << -0.5 << 1000000.0 << QList<qint64>{2, 2, 2, 2};
        // The span holds 2^32 whole numbers. A third of that is rounded up to 1431655766, so the
        // three bins of whole width cover it all. The arithmetic must not be done in 32 bits.
        QTest::newRow("the int32 extremes")
            << QList<double>{-2147483648.0, 2147483647.0} << true << -2147483648.5 << 1431655766.0
            << QList<qint64>{1, 0, 1};
        QTest::newRow("negative whole numbers") << QList<double>{-3, -3, -2, -1, -1, -1} << true
                                                << -3.5 << 1.0 << QList<qint64>{2, 1, 3};
    }
    void histogram() {
        QFETCH(QList<double>, values);
        QFETCH(bool, asSamples);
        QFETCH(double, first);
        QFETCH(double, width);
        QFETCH(QList<qint64>, counts);
        const std::vector<double> doubles(values.begin(), values.end());
        const std::vector<int32_t> samples(values.begin(), values.end());
        ChannelAccumulator accumulator;
        if (asSamples) {
            accumulator.AddSamples(samples.data(), int(samples.size()));
        } else {
            accumulator.AddValues(doubles.data(), int(doubles.size()));
        }
        // A histogram takes two passes over the same data: the figures fix the bins first, then
        // the values are counted into them. Different data in the second pass would not fit the
        // bins.
        HistogramBuilder builder(accumulator.Figures());
        if (asSamples) {
            builder.AddSamples(samples.data(), int(samples.size()));
        } else {
            builder.AddValues(doubles.data(), int(doubles.size()));
        }
        const HistogramBins& bins = builder.Bins();
        QCOMPARE(bins.first, first);
        QCOMPARE(bins.width, width);
        QCOMPARE(QList<qint64>(bins.counts.begin(), bins.counts.end()), counts);
    }

    void histogramOfNothing() {
        // Figures of an empty channel give no bins. A sample added anyway must be dropped and not
        // written into an empty vector.
        HistogramBuilder builder{ChannelFigures{}};
        const int32_t sample = 1;
        builder.AddSamples(&sample, 1);
        QVERIFY(builder.Bins().counts.empty());
    }

    void histogramOfAFullRun() {
        const std::vector<int32_t> data = MakeData(QStringLiteral("uniform"), 1200001, 0);
        const ChannelFigures figures = FiguresOf(data);
        HistogramBuilder builder(figures);
        builder.AddSamples(data.data(), int(data.size()));
        const HistogramBins& bins = builder.Bins();
        QVERIFY(bins.counts.size() <= 100 && bins.counts.size() >= 99); // about the most
        // The counts must add up to the number of samples, so none was lost at an edge or counted
        // twice.
        QCOMPARE(std::accumulate(bins.counts.begin(), bins.counts.end(), int64_t(0)),
                 int64_t(data.size()));
        // The data is whole, so the width must be a whole number too. Otherwise some bins would
        // cover more whole values than others and even data would look uneven.
        QCOMPARE(bins.width, std::floor(bins.width));
        // Rounding the width must not leave the maximum beyond the last edge.
        QVERIFY(bins.first + bins.width * double(bins.counts.size()) >= figures.max);
    }

    // A file's values far beyond any 24-bit reading: every cell stays as narrow as a
    // full-scale figure, and no resolution goes below none.
    void absurdFileValuesFitTheCells() {
        const std::vector<double> values{-1e150, 1e150};
        ChannelAccumulator accumulator;
        // The squares are about 1e300, still inside a double's range, so the deviation is finite:
        // 2e150 / √2, shown as 1,41e+150.
        accumulator.AddValues(values.data(), int(values.size()));
        const QStringList texts = StatisticsRowTexts(accumulator.Figures(), 4);
        // The list has its own parentheses because the preprocessor would otherwise split the
        // macro's arguments at the commas inside the braces.
        QCOMPARE(texts, (QStringList{"2", "0,00", "1,41e+150", "2,00e+150", "-1,00e+150",
                                     "1,00e+150", "0,00", "0,00"}));
        for (const QString& text : texts) {
            QVERIFY2(text.size() <= QStringLiteral("-8388608,00").size(), qPrintable(text));
        }
    }

    // The histogram's value axis: round steps, a label for each tick that differs from every
    // other, and an offset shown once where the values sit far from zero for their spread.
    void valueAxisTicks_data() {
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<QString>("firstLabel");
        QTest::addColumn<QString>("lastLabel");
        QTest::newRow("small whole numbers") << 0.0 << 10.0 << ""
                                             << "0"
                                             << "10";
        // The end labels are the outermost round steps inside the range. The axis does not put
        // ticks at the limits themselves.
        QTest::newRow("the 24-bit scale") << -8388608.0 << 8388607.0 << ""
                                          << "-7500000"
                                          << "7500000";
        QTest::newRow("fractions") << 0.5 << 0.6 << ""
                                   << "0,50"
                                   << "0,60";
        // Full labels would be long and differ only in their last digits. With 10^8 taken out,
        // 99999990 becomes -10,0 and 100000010 becomes 10,0.
        QTest::newRow("near 10^8, tens apart") << 99999990.0 << 100000010.0 << "+1·10⁸"
                                               << "-10,0"
                                               << "10,0";
        QTest::newRow("near -10^8, units apart") << -100000003.0 << -99999997.0 << "-1·10⁸"
                                                 << "-3"
                                                 << "3";
        QTest::newRow("5000000 and a fraction") << 5000000.0 << 5000001.0 << "+5000000"
                                                << "0,0"
                                                << "1,0";
        // The values are large, but so is their spread, so no offset is taken out and the labels
        // carry the power of ten themselves.
        QTest::newRow("hundreds of millions") << 1e8 << 5e8 << ""
                                              << "1·10⁸"
                                              << "5·10⁸";
        QTest::newRow("absurd file values") << -1e200 << 1e200 << ""
                                            << "-1·10²⁰⁰"
                                            << "1·10²⁰⁰";
        // With equal limits there is no step to choose, and one tick stands on the value.
        QTest::newRow("one value") << 7.0 << 7.0 << ""
                                   << "7"
                                   << "7";
    }
    void valueAxisTicks() {
        QFETCH(double, lo);
        QFETCH(double, hi);
        QFETCH(QString, offset);
        QFETCH(QString, firstLabel);
        QFETCH(QString, lastLabel);
        const ValueAxisTicks axis = MakeValueAxisTicks(lo, hi);
        QCOMPARE(axis.offset, offset);
        // Ticks and labels are matched by index, so the two lists must be equally long. This comes
        // before the loop that indexes one by the other.
        QCOMPARE(int(axis.labels.size()), int(axis.ticks.size()));
        QVERIFY(!axis.ticks.empty());
        QCOMPARE(axis.labels.first(), firstLabel);
        QCOMPARE(axis.labels.last(), lastLabel);
        // One tick is accepted for a single value. An axis with a real range needs at least four
        // to be readable.
        QVERIFY(axis.ticks.size() == 1 || axis.ticks.size() >= 4);
        for (size_t i = 0; i < axis.ticks.size(); ++i) {
            // Ticks are multiples of a step and may miss a limit by rounding, so a billionth of
            // the span is allowed. For a single value the slack is 0 and the tick must match
            // exactly.
            const double slack = (hi - lo) * 1e-9;
            QVERIFY(axis.ticks[i] >= lo - slack && axis.ticks[i] <= hi + slack);
            // The label must occur once in the whole list: too few decimals would give
            // neighbouring ticks the same text.
            QCOMPARE(axis.labels.count(axis.labels[qsizetype(i)]), 1);
            QVERIFY2(axis.labels[qsizetype(i)].size() <= 12, qPrintable(axis.labels[qsizetype(i)]));
        }
    }

    void normalCurve() {
        // Arguments in order: mean 10, deviation 2, 1000 samples, bin width 0.5, from 2 to 18 in
        // 201 points. The points are 16 / 200 = 0.08 apart, and index 100 falls on the mean.
        const CurvePoints curve = NormalCurve(10.0, 2.0, 1000, 0.5, 2.0, 18.0, 201);
        QCOMPARE(int(curve.x.size()), 201);
        QCOMPARE(curve.x.front(), 2.0);
        QCOMPARE(curve.x.back(), 18.0);
        // At the mean: N * width / (sko * sqrt(2 pi)).
        QVERIFY(
            qFuzzyCompare(curve.y[100], 1000 * 0.5 / (2.0 * std::sqrt(2.0 * std::numbers::pi))));
        QVERIFY(qFuzzyCompare(curve.y[0], curve.y[200])); // symmetric about the mean
        // 25 points of 0.08 are 2.0, one deviation from the mean, where a normal curve has dropped
        // to exp(-1/2) of its peak, about 0.607.
        QVERIFY(qFuzzyCompare(curve.y[100] * std::exp(-0.5), curve.y[100 + 25]));
        // A deviation of 0 would divide by zero in the height and in the exponent, so the result
        // is a curve without points.
        QVERIFY(NormalCurve(10.0, 0.0, 1000, 1.0, 0.0, 20.0, 201).x.empty());
    }
};

// Runs without an application object. The slots here call plain functions and need neither widgets
// nor an event loop.
QTEST_APPLESS_MAIN(TestChannelStatistics)
#include "tst_channelstatistics.moc"
