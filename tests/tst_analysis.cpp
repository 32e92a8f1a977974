// The spectrum, the sine-wave figures, the four-parameter fit and the Allan deviation on
// synthetic records whose content is known: a coherent sine, harmonics at set levels
// (some folding back into the band) and white noise; each figure against the value the
// record's own components give.
#include "ChannelAnalysis.h"
#include "FftPlans.h"

#include <QTest>
#include <cmath>
#include <future>
#include <numbers>
#include <random>
#include <vector>

namespace {

// One harmonic to add to the test sine. The level is an amplitude ratio in decibels, so -80 on an
// amplitude of 4.0e6 gives 400 codes. An order below 2 has no place in the harmonic list that
// sineFigures() indexes by order - 2.
struct Tone {
    int order = 1;
    double dbc = 0.0; // level relative to the fundamental
};

// A generated record with the mean-square power of each component kept apart, so a test can form
// SNR from signal and noise, and SINAD from signal against noise plus harmonics. The first two
// powers come from the requested amplitudes; the noise power is measured on the finished samples.
struct Record {
    std::vector<double> samples;
    double signalPower = 0.0;   // A² / 2
    double harmonicPower = 0.0; // Σ a_h² / 2
    double noisePower = 0.0;    // what rounding and noise actually put in, mean square
};

// offset + A cos(2π f n + φ) + harmonics + white noise of σ, rounded to whole codes as the
// store holds them (round = false keeps the exact values).
Record MakeRecord(int count, double cyclesPerSample, double amplitude, double sigma,
                  const std::vector<Tone>& harmonics, bool round = true, double offset = 1234.0,
                  double phase = 0.3, unsigned seed = 7) {
    Record r;
    r.samples.resize(size_t(count));
    std::mt19937_64 random(seed);
    // The distribution needs a positive σ, so zero is replaced by 1. With sigma at zero the sample
    // loop draws nothing from it, and the replacement adds no noise.
    std::normal_distribution<double> noise(0.0, sigma > 0 ? sigma : 1.0);
    r.signalPower = amplitude * amplitude / 2.0;
    std::vector<double> amplitudes;
    for (const Tone& tone : harmonics) {
        // Divided by 20 because dbc scales an amplitude; the power on the next line is then half
        // its square. For 400 codes that is 80000.
        amplitudes.push_back(amplitude * std::pow(10.0, tone.dbc / 20.0));
        r.harmonicPower += amplitudes.back() * amplitudes.back() / 2.0;
    }
    std::vector<double> added(static_cast<size_t>(count));
    double mean = 0.0;
    for (int n = 0; n < count; ++n) {
        const double x = 2.0 * std::numbers::pi * cyclesPerSample * n;
        double clean = offset + amplitude * std::cos(x + phase);
        for (size_t h = 0; h < harmonics.size(); ++h) {
            // The harmonics get fixed, unequal phases of 0.7, 1.4, 2.1 and so on, in list order,
            // so the waveform is the same on each run.
            clean += amplitudes[h] * std::cos(harmonics[h].order * x + 0.7 * double(h + 1));
        }
        double y = clean + (sigma > 0 ? noise(random) : 0.0);
        if (round) {
            y = std::round(y);
        }
        r.samples[size_t(n)] = y;
        // What is left after the clean value is taken away is the drawn noise plus the rounding
        // error. With σ = 0 and rounding on, the rounding error alone becomes the record's noise.
        added[size_t(n)] = y - clean;
        mean += added[size_t(n)];
    }
    // The mean is removed before squaring, so a constant shift from the noise or the rounding
    // counts as offset and not as noise power.
    mean /= count;
    for (const double a : added) {
        r.noisePower += (a - mean) * (a - mean);
    }
    r.noisePower /= count;
    return r;
}

// For ratios of powers. A ratio of amplitudes needs a factor of 20 instead, as in the full-scale
// check of sineFigures().
double Db(double ratio) {
    return 10.0 * std::log10(ratio);
}

// Every figure has a finite value or a reason.
void VerifyFigure(const Figure& f, const char* what) {
    if (f) {
        QVERIFY2(std::isfinite(*f), what);
    } else {
        QVERIFY2(!f.reason.isEmpty(), what);
    }
}

// Accepts a missing figure as long as it carries a reason, so it suits good and bad input alike. A
// failed check returns from this helper and marks the test failed, but the calling test function
// goes on.
void VerifyAllFigures(const ChannelAnalysis& a) {
    const SineFigures& s = a.sine;
    // The first entry spells out std::pair because the element type of the list is deduced from
    // it; the bare braces after it are converted to that type.
    for (const auto& [f, what] : {std::pair{&s.fundamentalHz, "frequency"},
                                  {&s.amplitude, "amplitude"},
                                  {&s.amplitudeDbfs, "dbfs"},
                                  {&s.snrDb, "snr"},
                                  {&s.sinadDb, "sinad"},
                                  {&s.thdDb, "thd"},
                                  {&s.sfdrDb, "sfdr"},
                                  {&s.enob, "enob"},
                                  {&s.noiseDensity, "density"},
                                  {&a.fit.enob, "fit enob"}}) {
        VerifyFigure(*f, what);
    }
    // A figure can be finite or explained and still be printed badly, so the texts are searched
    // too, in either letter case.
    for (const QString& text : SineFigureTexts(a)) {
        QVERIFY2(!text.contains(QLatin1String("nan"), Qt::CaseInsensitive), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("inf"), Qt::CaseInsensitive), qPrintable(text));
    }
}

} // namespace

// Each slot ending in _data fills a table whose columns the slot of the same name fetches by name,
// once per row. A renamed column must be changed in both.
class TestAnalysis : public QObject {
    Q_OBJECT

private slots:
    void sineFigures_data();
    void sineFigures();
    void badInput_data();
    void badInput();
    void sineFit_data();
    void sineFit();
    void enobsAgree_data();
    void enobsAgree();
    void allanSlopes_data();
    void allanSlopes();
    void plansSharedAcrossThreads();
    void windowNames();
};

void TestAnalysis::sineFigures_data() {
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("segment"); // 0: whole record
    QTest::addColumn<int>("cycles");  // per segment (coherent)
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<double>("sigma");
    QTest::addColumn<int>("shift");
    QTest::addColumn<std::vector<Tone>>("harmonics");
    // Bins where harmonic 2, 3, ... must be found: folded ones above half the length.
    QTest::addColumn<std::vector<int>>("bins");

    // The column is a plain int, so the window kind is cast here and cast back in sineFigures().
    const int bh = int(WindowKind::BlackmanHarris);
    // Order 4 is left out on purpose of the tones, yet the row below still lists bin 4084 = 4 ×
    // 1021 for it: a harmonic's place is reported whether or not a tone sits there.
    const std::vector<Tone> some{{2, -80.0}, {3, -90.0}, {5, -100.0}};
    QTest::newRow("bh, no harmonics") << bh << 65536 << 0 << 1021 << 4.0e6 << 30.0 << 0
                                      << std::vector<Tone>{} << std::vector<int>{};
    // The cycle counts in this table are odd and the lengths are powers of two, so the samples of
    // a segment fall on distinct phases and the rounding error does not repeat in a short pattern.
    QTest::newRow("bh, harmonics in band") << bh << 65536 << 0 << 1021 << 4.0e6 << 30.0 << 0 << some
                                           << std::vector<int>{2042, 3063, 4084, 5105};
    // 12007 cycles: the 3rd lands at 36021, folded to 65536 - 36021 = 29515; the 5th at
    // 60035, folded to 5501; the 6th at 72042 - 65536 = 6506 (wrapped, not mirrored).
    QTest::newRow("bh, folded harmonics") << bh << 65536 << 0 << 12007 << 3.0e6 << 20.0 << 0
                                          << std::vector<Tone>{{3, -85.0}, {5, -95.0}, {6, -92.0}}
                                          << std::vector<int>{24014, 29515, 17508, 5501, 6506};
    // Shift 4 lowers full scale from 2^23 to 2^19 = 524288 codes, so an amplitude of 2.0e5 must
    // read about -8.4 dBFS.
    QTest::newRow("hann, shift 4") << int(WindowKind::Hann) << 32768 << 0 << 511 << 2.0e5 << 5.0
                                   << 4 << some << std::vector<int>{1022, 1533};
    QTest::newRow("flat-top") << int(WindowKind::FlatTop) << 65536 << 0 << 3001 << 1.0e6 << 10.0
                              << 0 << some << std::vector<int>{6002, 9003};
    QTest::newRow("rectangular") << int(WindowKind::Rectangular) << 16384 << 0 << 1001 << 5.0e5
                                 << 10.0 << 0 << some << std::vector<int>{2002, 3003};
    // 601 cycles belong to one segment of 8192, not to the record; the whole 65536 samples hold
    // 4808. Segments overlapping by half give 2 × 65536 / 8192 - 1 = 15.
    QTest::newRow("welch, 15 segments") << bh << 8 * 8192 << 8192 << 601 << 1.0e6 << 40.0 << 0
                                        << some << std::vector<int>{1202, 1803};
}

void TestAnalysis::sineFigures() {
    QFETCH(int, window);
    QFETCH(int, count);
    QFETCH(int, segment);
    QFETCH(int, cycles);
    QFETCH(double, amplitude);
    QFETCH(double, sigma);
    QFETCH(int, shift);
    QFETCH(std::vector<Tone>, harmonics);
    QFETCH(std::vector<int>, bins);

    // The transform length sets the bin width, so frequency and expected bins are both counted
    // against the segment when there is one.
    const int length = segment > 0 ? segment : count;
    const Record r = MakeRecord(count, double(cycles) / length, amplitude, sigma, harmonics);
    SpectrumOptions options;
    options.window = WindowKind(window);
    options.segment = segment;
    options.shift = shift;
    options.rate = 1000.0;
    const ChannelAnalysis a = AnalyseChannel(r.samples, options);
    VerifyAllFigures(a);
    const SineFigures& s = a.sine;
    QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
    QCOMPARE(a.spectrum.segment, length);
    QCOMPARE(a.spectrum.segments, segment > 0 ? 2 * count / segment - 1 : 1);

    // In the row with harmonics in band, the noise is 900 against a signal power of 8e12, an SNR
    // near 99.5 dB. The harmonics add 1.11e-8 of the signal power and pull SINAD down to about
    // 79.5 dB.
    const double snr = Db(r.signalPower / r.noisePower);
    const double sinad = Db(r.signalPower / (r.noisePower + r.harmonicPower));
    QVERIFY2(std::abs(*s.snrDb - snr) < 0.1, qPrintable(QString::number(*s.snrDb - snr)));
    QVERIFY2(std::abs(*s.sinadDb - sinad) < 0.1, qPrintable(QString::number(*s.sinadDb - sinad)));
    // The usual conversion from SINAD to bits: 79.5 dB gives (79.5 - 1.76) / 6.02, about 12.9.
    QVERIFY(std::abs(*s.enob - (sinad - 1.76) / 6.02) < 0.02);
    QVERIFY(std::abs(*s.fundamentalHz - cycles * 1000.0 / length) < 1e-6 * *s.fundamentalHz);
    // Full scale is the peak amplitude 2^(23 - shift), so each step of shift raises the reading by
    // about 6 dB for the same codes.
    QVERIFY(std::abs(*s.amplitudeDbfs - 20 * std::log10(amplitude / std::ldexp(1.0, 23 - shift))) <
            0.01);
    // White noise spreads evenly from 0 to half the rate of 1000, hence 500. With σ = 30 the
    // density is the root of 900 / 500, about 1.34 codes per root hertz.
    const double density = std::sqrt(r.noisePower / 500.0);
    QVERIFY(std::abs(*s.noiseDensity / density - 1.0) < 0.02);

    if (harmonics.empty()) {
        QVERIFY(*s.thdDb < snr - 20); // only the noise in the harmonics' bins
    } else {
        const double thd = Db(r.harmonicPower / r.signalPower);
        QVERIFY2(std::abs(*s.thdDb - thd) < 0.1, qPrintable(QString::number(*s.thdDb - thd)));
        // The largest spur is the largest harmonic; a coherent tone's peak bin carries the
        // same share of its power for every tone.
        double largest = -1e9;
        // SFDR is a positive distance and dbc a negative level, so the two must cancel: 80 dB
        // against a largest harmonic of -80. The start value lies below all the levels in the
        // table.
        for (const Tone& tone : harmonics) {
            largest = std::max(largest, tone.dbc);
        }
        QVERIFY2(std::abs(*s.sfdrDb + largest) < 0.1,
                 qPrintable(QString::number(*s.sfdrDb + largest)));
        for (const Tone& tone : harmonics) {
            // The list starts at the second harmonic, so order 5 is at index 3.
            const Harmonic& found = s.harmonics[size_t(tone.order - 2)];
            QVERIFY(found.dbc);
            // A single harmonic near the noise floor beats with the noise in its own bins.
            QVERIFY2(std::abs(*found.dbc - tone.dbc) < 0.5,
                     qPrintable(QStringLiteral("harmonic %1: %2").arg(tone.order).arg(*found.dbc)));
        }
    }
    // The bins run on from order 2 without gaps, including orders that have no tone. In the folded
    // row the 4th harmonic at 48028 is expected at 65536 - 48028 = 17508.
    for (size_t i = 0; i < bins.size(); ++i) {
        QCOMPARE(std::lround(s.harmonics[i].bin), long(bins[i]));
    }
}

void TestAnalysis::badInput_data() {
    QTest::addColumn<std::vector<double>>("samples");
    QTest::addColumn<int>("segment");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("reason"); // in the SNR's text; empty: SNR has a value
    QTest::addColumn<QString>("hzReason");

    // One good tone record serves both the oversized segment and the zero rate, so in those rows
    // the options alone are at fault.
    const std::vector<double> tone = MakeRecord(4096, 0.1, 1e5, 3.0, {}).samples;
    std::mt19937_64 random(3);
    std::normal_distribution<double> gauss(0.0, 10.0);
    std::vector<double> noise(4096);
    for (double& v : noise) {
        v = std::round(gauss(random));
    }
    QTest::newRow("empty") << std::vector<double>{} << 0 << 10.0 << "мало отсчётов"
                           << "мало отсчётов";
    // These ten samples are also constant, so the row fixes which reason wins: too few samples is
    // reported ahead of a constant channel.
    QTest::newRow("ten samples") << std::vector<double>(10, 5.0) << 0 << 10.0 << "мало отсчётов"
                                 << "мало отсчётов";
    QTest::newRow("segment over the record") << tone << 8192 << 10.0 << "при сегменте 8192"
                                             << "при сегменте 8192";
    QTest::newRow("flat") << std::vector<double>(5000, -77.0) << 0 << 10.0 << "канал постоянен"
                          << "канал постоянен";
    QTest::newRow("noise only") << noise << 0 << 10.0 << "тон не найден"
                                << "тон не найден";
    // Ratios in decibels need no sample rate, so SNR keeps its value here while the frequency in
    // hertz does not.
    QTest::newRow("rate zero") << tone << 0 << 0.0 << ""
                               << "частота опроса неизвестна";
}

void TestAnalysis::badInput() {
    QFETCH(std::vector<double>, samples);
    QFETCH(int, segment);
    QFETCH(double, rate);
    QFETCH(QString, reason);
    QFETCH(QString, hzReason);

    SpectrumOptions options;
    options.segment = segment;
    options.rate = rate;
    const ChannelAnalysis a = AnalyseChannel(samples, options);
    VerifyAllFigures(a);
    const QStringList texts = SineFigureTexts(a);
    if (reason.isEmpty()) {
        QVERIFY(a.sine.snrDb);
    } else {
        QVERIFY(!a.sine.snrDb);
        // The texts are found by position: index 0 is the frequency and index 2 the SNR.
        // Reordering the lines in SineFigureTexts() breaks these checks.
        QVERIFY2(texts[2].startsWith(QStringLiteral("— (")) && texts[2].contains(reason),
                 qPrintable(texts[2]));
        QVERIFY(!a.fit.enob);
    }
    // No row in the table can give a frequency in hertz, including the one with a good tone, so
    // this holds outside the branch above.
    QVERIFY(!a.sine.fundamentalHz);
    QVERIFY2(a.sine.fundamentalHz.reason.contains(hzReason),
             qPrintable(a.sine.fundamentalHz.reason));
    // Without a rate, the figures that need seconds or hertz must be withheld, and the Allan curve
    // stays in samples.
    if (rate == 0.0) {
        QVERIFY(texts[0].endsWith(QStringLiteral(" бин"))); // the tone's place, in bins
        QVERIFY(!a.sine.noiseDensity);
        QVERIFY(!a.allan.inSeconds);
    }
    // Picks out the constant records by content. The size test comes first because front() and
    // back() must not be called on the empty record.
    if (samples.size() >= 3 && samples.front() == samples.back() &&
        std::all_of(samples.begin(), samples.end(), [&](double v) { return v == samples[0]; })) {
        QVERIFY(a.allan.points.empty());
        QVERIFY(!a.allan.error.isEmpty());
    }
    if (reason == QStringLiteral("тон не найден")) {
        // A record of noise alone still has a noise density.
        QVERIFY(a.sine.noiseDensity);
        // σ = 10 gives a power of 100, spread over 5 Hz at a rate of 10: the root of 20, about
        // 4.47. Rounding adds roughly 1/12 to the power, far inside the 5 % allowed.
        QVERIFY(std::abs(*a.sine.noiseDensity / std::sqrt(100.0 / 5.0) - 1.0) < 0.05);
    }
}

void TestAnalysis::sineFit_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("guess"); // relative error of the first guess; NaN: the spectrum's
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<double>("phase");
    QTest::addColumn<double>("offset");

    // A guess of NaN marks the rows that go through AnalyseChannel(); the others call FitSine()
    // directly.
    QTest::newRow("from the spectrum") << 65536 << 0.0123456789 << qQNaN() << 3.0e6 << 0.3 << 12.5;
    // Under three cycles: the tone sits in DC's lobe, so the guess comes from elsewhere.
    QTest::newRow("low, few cycles")
        << 4000 << 0.00071 << 0.3 / (4000 * 0.00071) << 100.0 << -2.0 << -5.0e5;
    // 4876.543 cycles in the record, so the tone lies about midway between two bins and no bin
    // holds its true frequency.
    QTest::newRow("near half the rate") << 10000 << 0.4876543 << qQNaN() << 7.0e5 << 1.0 << 0.0;
    QTest::newRow("guess a third of a bin off")
        << 1200001 << 0.0314159 << 0.33 / (1200001 * 0.0314159) << 4.0e6 << 2.5 << 100.0;
}

void TestAnalysis::sineFit() {
    QFETCH(int, count);
    QFETCH(double, frequency);
    QFETCH(double, guess);
    QFETCH(double, amplitude);
    QFETCH(double, phase);
    QFETCH(double, offset);

    // No noise and no rounding: the samples are an exact sine up to floating-point error, which is
    // what allows tolerances of one millionth and a residual near zero.
    const Record r = MakeRecord(count, frequency, amplitude, 0.0, {}, false, offset, phase);
    SineFit fit;
    if (std::isnan(guess)) {
        fit = AnalyseChannel(r.samples, {}, {true, false}).fit;
    } else {
        fit = FitSine(r.samples, frequency * (1.0 + guess));
    }
    QVERIFY2(fit.error.isEmpty(), qPrintable(fit.error));
    QVERIFY2(std::abs(fit.amplitude / amplitude - 1.0) < 1e-6,
             qPrintable(QString::number(fit.amplitude / amplitude - 1.0)));
    QVERIFY2(std::abs(fit.frequency / frequency - 1.0) < 1e-6,
             qPrintable(QString::number(fit.frequency / frequency - 1.0)));
    // A phase is known only up to whole turns. The remainder brings the difference into -π to π,
    // so a fitted 4.283 matches an expected -2.0.
    QVERIFY(std::abs(std::remainder(fit.phase - phase, 2 * std::numbers::pi)) < 1e-5);
    // The allowance scales with the amplitude, not the offset: in the few-cycles row it is 0.0001
    // codes on an offset of -500000.
    QVERIFY(std::abs(fit.offset - offset) < 1e-6 * amplitude);
    QVERIFY(fit.residualRms < 1e-6 * amplitude);
}

void TestAnalysis::enobsAgree_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<double>("sigma");

    // A power of 5e9 against noise of 400 is about 71 dB, or 11.5 bits.
    QTest::newRow("coherent, 12 bits") << 65536 << 1021.0 / 65536 << 1.0e5 << 20.0;
    QTest::newRow("not coherent, 12 bits") << 65536 << 0.0123456 << 1.0e5 << 20.0;
    // 16 bits is beyond the sidelobes of Blackman-Harris (-92 dB) unless the tone is coherent.
    QTest::newRow("coherent, 16 bits") << 262144 << 9883.0 / 262144 << 2.0e5 << 2.0;
    // Only the rounding error, about 1/12 of a squared code, limits this record: 45000 × 12 is
    // some 57 dB, or 9.2 bits.
    QTest::newRow("rounding alone") << 65536 << 0.0999 << 300.0 << 0.0;
}

void TestAnalysis::enobsAgree() {
    QFETCH(int, count);
    QFETCH(double, frequency);
    QFETCH(double, amplitude);
    QFETCH(double, sigma);

    const Record r = MakeRecord(count, frequency, amplitude, sigma, {});
    const ChannelAnalysis a = AnalyseChannel(r.samples, {}, {true, false});
    // The two estimates are compared with each other and not with the record's own powers, so an
    // error common to both would pass here; sineFigures() covers the absolute value.
    QVERIFY(a.sine.enob && a.fit.enob);
    QVERIFY2(std::abs(*a.sine.enob - *a.fit.enob) < 0.1,
             qPrintable(QStringLiteral("%1 %2").arg(*a.sine.enob).arg(*a.fit.enob)));
}

// The expected slopes are those of a log-log plot: averaging white noise lowers the deviation as
// the root of τ, while a random walk drifts further apart as the root of τ.
void TestAnalysis::allanSlopes_data() {
    QTest::addColumn<bool>("walk");
    QTest::addColumn<double>("slope");
    QTest::addColumn<unsigned>("seed");

    QTest::newRow("white noise") << false << -0.5 << 11u;
    QTest::newRow("white noise, another seed") << false << -0.5 << 12u;
    QTest::newRow("random walk") << true << 0.5 << 13u;
    QTest::newRow("random walk, another seed") << true << 0.5 << 14u;
}

void TestAnalysis::allanSlopes() {
    QFETCH(bool, walk);
    QFETCH(double, slope);
    QFETCH(unsigned, seed);

    const int count = 1 << 20;
    std::mt19937_64 random(seed);
    std::normal_distribution<double> gauss(0.0, 10.0);
    std::vector<double> samples(static_cast<size_t>(count));
    double level = 1000.0;
    for (double& v : samples) {
        // The walk adds each draw to the last level; white noise starts again from 1000 for each
        // sample.
        level = walk ? level + gauss(random) : 1000.0 + gauss(random);
        v = level;
    }
    const AllanCurve curve = OverlappingAllan(samples, 50.0);
    QVERIFY(curve.error.isEmpty());
    QVERIFY(curve.inSeconds);
    QCOMPARE(curve.points.front().tau, 1.0 / 50.0);
    // Together these bound the longest averaging to between a sixth and a third of the record.
    // With count / 3 = 349525, a last m of 262144 passes both.
    QVERIFY(curve.points.back().m <= count / 3);
    QVERIFY(curve.points.back().m * 2 > count / 3);
    // The slope of the τ that many averages back (up to a hundredth of the record), from
    // m = 4 on: a sampled random walk's variance is σ² (2m² + 1) / 6m, off the m/3 line by
    // half at m = 1.
    std::vector<AllanPoint> trusted;
    for (const AllanPoint& point : curve.points) {
        // The upper limit is 10485 samples here; beyond it too few independent averages remain for
        // a steady slope.
        if (point.m >= 4 && point.m <= count / 100) {
            trusted.push_back(point);
        }
    }
    const double fitted = AllanSlope(trusted);
    QVERIFY2(std::abs(fitted - slope) < 0.05 * std::abs(slope),
             qPrintable(QString::number(fitted)));
    if (!walk) {
        // At m = 1 the variance is half the mean square of neighbouring differences. For white
        // noise that is 2σ² / 2, so the first point must read σ itself, 10.
        QVERIFY(std::abs(curve.points.front().adev / 10.0 - 1.0) < 0.02);
    }
}

void TestAnalysis::plansSharedAcrossThreads() {
    // Compares pointers, not contents: two requests for one length must share the same plan
    // object.
    QCOMPARE(RealFftOf(1000).get(), RealFftOf(1000).get());
    // Spectra of several lengths at once on four threads give what one thread gives.
    const Record r = MakeRecord(50000, 0.0217, 1e5, 10.0, {{2, -60.0}});
    std::vector<int> lengths{4096, 5000, 6144, 10000, 12288, 30000, 48000, 50000};
    std::vector<std::vector<double>> alone;
    for (const int length : lengths) {
        SpectrumOptions o;
        o.segment = length;
        alone.push_back(ComputeSpectrum(r.samples, o).power);
    }
    std::vector<std::future<std::vector<double>>> together;
    for (int t = 0; t < 4; ++t) {
        for (const int length : lengths) {
            // The length is copied because the loop variable moves on while the task runs. The
            // record is shared by reference and outlives the tasks, since the futures are declared
            // after it and wait for them.
            together.push_back(std::async(std::launch::async, [&r, length] {
                SpectrumOptions o;
                o.segment = length;
                return ComputeSpectrum(r.samples, o).power;
            }));
        }
    }
    for (size_t i = 0; i < together.size(); ++i) {
        // The futures were queued as four rounds over the eight lengths, so the remainder finds
        // the matching single-thread result. No tolerance is given: sharing a plan must not change
        // the values.
        QCOMPARE(together[i].get(), alone[i % lengths.size()]);
    }
    QCOMPARE(SmoothLengthAtMost(1200001), 1200000);
    // 1029 = 3 × 7³ is nearer but is not accepted, so a factor of 7 does not count as smooth here.
    // 1200000 = 2^7 × 3 × 5^5 does, and 16 shows that a length already smooth is returned
    // unchanged.
    QCOMPARE(SmoothLengthAtMost(1031), 1024);
    QCOMPARE(SmoothLengthAtMost(16), 16);
}

void TestAnalysis::windowNames() {
    for (const WindowKind kind : AllWindows()) {
        // Names must survive the round trip and be matched without regard to letter case, while an
        // unknown name gives no value instead of falling back to a default window.
        QCOMPARE(WindowFromName(WindowName(kind)), std::optional(kind));
        QCOMPARE(WindowFromName(WindowName(kind).toUpper()), std::optional(kind));
    }
    QCOMPARE(AllWindows().front(), WindowKind::BlackmanHarris);
    QVERIFY(!WindowFromName(QStringLiteral("kaiser")));
}

// Runs on a core application without a GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestAnalysis)
#include "tst_analysis.moc"
