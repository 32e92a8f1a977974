// quillon-cli's converter test: `analyse` of a data file against the analysis run in this
// process on the same columns, and `acquire`'s sine-wave limits on a run of the simulated
// board with a test sine on a real pseudo-terminal.

#include "ChannelAnalysis.h"
#include "CliRun.h"
#include "DataFile.h"
#include "PtyBoard.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <numbers>
#include <random>

namespace {

CliRun Run(const QStringList& args) {
    // QUILLON_CLI_PATH is a macro that must expand to a string literal, since QStringLiteral
    // accepts nothing else.
    return RunCli(QStringLiteral(QUILLON_CLI_PATH), args);
}

// Channel 1 a sine with a harmonic and noise, channel 2 flat, channel 3 noise alone, the
// rest a slow random walk.
PointColumns Columns(int rows) {
    PointColumns points;
    // The seed is fixed, so repeated runs of one build see the same columns. Each row draws from
    // the generator three times, for the walk, channel 1 and channel 3 in that order; adding or
    // moving a draw changes the noise in everything after it.
    std::mt19937_64 random(5);
    std::normal_distribution<double> gauss(0.0, 15.0);
    double walk = 0.0;
    for (int n = 0; n < rows; ++n) {
        // 0.0217 cycles a row is about 46 rows a cycle, and 9000 rows hold 195.3 cycles, so the
        // tone falls between bins on purpose.
        const double x = 2.0 * std::numbers::pi * 0.0217 * n;
        walk += gauss(random);
        DataFields f{};
        f[0] = n;
        // The second harmonic is 2.5e3 against 2.5e6, a ratio of 0.001 or -60 dB, which the THD
        // check further down relies on.
        f[1] = std::round(2.5e6 * std::cos(x) + 2.5e3 * std::cos(2 * x) + gauss(random));
        f[2] = 42;
        f[3] = std::round(gauss(random));
        for (size_t c = 4; c <= 8; ++c) {
            f[c] = std::round(walk);
        }
        points.push(f);
    }
    return points;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. A failed QVERIFY or QCOMPARE returns from the slot, so later lines may rely on what
// earlier ones checked.
class TestCliAnalyse : public QObject {
    Q_OBJECT

private slots:
    void analyseMatchesTheAnalysis_data() {
        // The options go to the command line and the other columns to the in-process analysis, so
        // both halves of a row must describe the same settings. An option left out has to match
        // the tool's default: the first row expects Blackman-Harris without --window, the second a
        // shift of 0 and a rate of 0 for none given.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("shift");
        QTest::addColumn<int>("window");
        QTest::newRow("rate and shift")
            << QStringList{QStringLiteral("--rate"), QStringLiteral("50"),
                           QStringLiteral("--shift"), QStringLiteral("2")}
            << 50.0 << 2 << int(WindowKind::BlackmanHarris);
        QTest::newRow("no rate, Hann")
            << QStringList{QStringLiteral("--window"), QStringLiteral("hann")} << 0.0 << 0
            << int(WindowKind::Hann);
    }
    void analyseMatchesTheAnalysis() {
        QFETCH(QStringList, options);
        QFETCH(double, rate);
        QFETCH(int, shift);
        QFETCH(int, window);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("run.quil"));
        const PointColumns points = Columns(9000);
        QByteArray bytes;
        for (size_t i = 0; i < points.size(); ++i) {
            AppendDataFileLine(bytes, points.at(i));
        }
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        // QFile buffers its writes, so the file has to be closed before another process reads it.
        file.close();

        const CliRun run =
            Run(QStringList{QStringLiteral("analyse"), name, QStringLiteral("--json")} << options);
        QVERIFY2(run.code == 0, run.err.constData());
        // Output that is not JSON gives an empty object here, and the row count then fails as 0
        // against 9000.
        const QJsonObject json = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(json.value(QStringLiteral("rows")).toInt(), 9000);
        const QJsonArray channels = json.value(QStringLiteral("channels")).toArray();
        QCOMPARE(channels.size(), 8);

        SpectrumOptions o;
        o.rate = rate;
        o.shift = shift;
        o.window = WindowKind(window);
        for (int c = 0; c < 8; ++c) {
            const ChannelAnalysis a = AnalyseChannel(points.y[size_t(c)], o);
            const QJsonObject channel = channels[c].toObject();
            const QJsonObject reasons = channel.value(QStringLiteral("reasons")).toObject();
            const std::pair<const char*, Figure> figures[] = {
                {"fundamental_hz", a.sine.fundamentalHz},
                {"amplitude_dbfs", a.sine.amplitudeDbfs},
                {"snr_db", a.sine.snrDb},
                {"sinad_db", a.sine.sinadDb},
                {"thd_db", a.sine.thdDb},
                {"sfdr_db", a.sine.sfdrDb},
                {"enob", a.sine.enob},
                {"fit_enob", a.fit.enob},
                {"noise_density", a.sine.noiseDensity}};
            for (const auto& [key, figure] : figures) {
                const QJsonValue value = channel.value(QLatin1String(key));
                if (figure) {
                    // QCOMPARE on doubles allows a relative difference of about 1e-12, so the JSON
                    // has to carry nearly full precision.
                    QCOMPARE(value.toDouble(), *figure);
                } else {
                    // A key that is absent reads as undefined, not null, so the tool must write
                    // the key with an explicit null and put the reason under the same name in
                    // "reasons".
                    QVERIFY2(value.isNull(), key);
                    QCOMPARE(reasons.value(QLatin1String(key)).toString(), figure.reason);
                }
            }
            const QJsonValue allan = channel.value(QStringLiteral("allan"));
            if (rate > 0 && a.allan.error.isEmpty()) {
                const QJsonArray pairs = allan.toArray();
                QCOMPARE(pairs.size(), qsizetype(a.allan.points.size()));
                // The first pair is the shortest averaging time, one row interval: 1 / 50 = 0.02 s
                // in the row with a rate.
                QCOMPARE(pairs[0].toArray()[0].toDouble(), 1.0 / rate);
                QCOMPARE(pairs[0].toArray()[1].toDouble(), a.allan.points[0].adev);
            } else {
                QVERIFY(allan.isNull());
                QVERIFY(!reasons.value(QStringLiteral("allan")).toString().isEmpty());
            }
        }
        // The sine channel has its figures (Hann's sidelobes bury a tone that is not in
        // whole bins); the flat one and the noise say why not.
        if (o.window == WindowKind::BlackmanHarris) {
            const QJsonObject sine = channels[0].toObject();
            // The sine's RMS is 2.5e6 / √2, about 1.77e6, against noise of 15, so roughly 101 dB
            // is expected and 80 leaves ample room. A null figure would read as 0 and fail both
            // checks.
            QVERIFY(sine.value(QStringLiteral("snr_db")).toDouble() > 80);
            QVERIFY(std::abs(sine.value(QStringLiteral("thd_db")).toDouble() + 60) < 0.5);
        }
        // The loop above only shows that both sides agree; these two comparisons pin the wording
        // itself, for either window.
        QCOMPARE(channels[1]
                     .toObject()
                     .value(QStringLiteral("reasons"))
                     .toObject()
                     .value(QStringLiteral("snr_db")),
                 QJsonValue(QStringLiteral("канал постоянен")));
        QCOMPARE(channels[2]
                     .toObject()
                     .value(QStringLiteral("reasons"))
                     .toObject()
                     .value(QStringLiteral("snr_db")),
                 QJsonValue(QStringLiteral("тон не найден")));
    }

    void analyseOfAMissingFile() {
        const CliRun run =
            Run({QStringLiteral("analyse"), QStringLiteral("/nonexistent/run.quil")});
        // Unreadable input exits with 2, distinct from the 1 that a missed limit gives in the sine
        // test below.
        QCOMPARE(run.code, 2);
        QVERIFY(run.err.contains("не могу прочитать файл данных /nonexistent/run.quil"));
        QVERIFY(run.out.isEmpty());
        const CliRun help = Run({QStringLiteral("analyse"), QStringLiteral("--help")});
        QCOMPARE(help.code, 0);
        QVERIFY(help.out.contains("--window") && help.out.contains("tau_s"));
    }

    void sineLimitsSetTheExitStatus_data() {
        QTest::addColumn<QStringList>("limits");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("failed"); // in the error line
        // The third harmonic at -70 dominates the error, so SINAD is near 70 dB and ENOB near (70
        // - 1.76) / 6.02 = 11.3, above the limits of 60 and 10.
        QTest::newRow("loose limits pass")
            << QStringList{QStringLiteral("--min-snr"),   QStringLiteral("80"),
                           QStringLiteral("--min-sinad"), QStringLiteral("60"),
                           QStringLiteral("--min-enob"),  QStringLiteral("10"),
                           QStringLiteral("--channels"),  QStringLiteral("1")}
            << 0 << QByteArray();
        // THD near -70 lies above the maximum of -80, while the SNR limit still holds.
        QTest::newRow("THD above its limit")
            << QStringList{QStringLiteral("--min-snr"),  QStringLiteral("80"),
                           QStringLiteral("--max-thd"),  QStringLiteral("-80"),
                           QStringLiteral("--channels"), QStringLiteral("1")}
            << 1 << QByteArray("канал 1: max-thd");
        // Channel 2 carries noise alone, so it has no ENOB. A figure that is missing counts as a
        // missed limit, and the error line gives the reason in brackets.
        QTest::newRow("ENOB of a channel without a tone")
            << QStringList{QStringLiteral("--min-enob"), QStringLiteral("1"),
                           QStringLiteral("--channels"), QStringLiteral("2")}
            << 1 << QByteArray("канал 2: min-enob нет (тон не найден)");
    }
    void sineLimitsSetTheExitStatus() {
        QFETCH(QStringList, limits);
        QFETCH(int, code);
        QFETCH(QByteArray, failed);
        PtyBoardOptions options;
        // 128 rows hold 16 whole cycles: the tone stays in its bins.
        QVERIFY(ParseTestSignals("1,cycles=0.125,amplitude=2e6,noise=10,h3=-70;2,noise=30",
                                 options.testSignals)
                    .empty());
        PtyBoard board(options);
        QVERIFY(board.ok());
        const CliRun run = Run(QStringList{QStringLiteral("acquire"), QStringLiteral("--rate"),
                                           QStringLiteral("50"), QStringLiteral("--count"),
                                           QStringLiteral("128")} +
                               BoardLine(board) + limits);
        QCOMPARE(run.code, code);
        if (code == 0) {
            // A passing run must also leave the error stream empty, not just exit with 0.
            QVERIFY2(run.err.isEmpty(), run.err.constData());
        } else {
            QVERIFY2(run.err.contains(failed), run.err.constData());
        }
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display. The moc include below
// it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCliAnalyse)
#include "tst_clianalyse.moc"
