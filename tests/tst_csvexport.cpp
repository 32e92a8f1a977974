// CSV for analysis: the header, rows in codes and in units, times to the microsecond and a "."
// whatever the locale, the tenth field of a journal read back, and the tool's export of real
// files in a temporary folder (atomic: a failed export leaves the earlier file as it was).
#include "ChannelScale.h"
#include "CsvExport.h"
#include "DataFile.h"
#include "RowTimeText.h"

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Line(const DataFields& point, int64_t micros, const CsvOptions& options) {
    char buffer[CsvLineMaxLength];
    return QByteArray(buffer, qsizetype(WriteCsvLine(point, micros, options, buffer) - buffer));
}

struct CliRun {
    int code = -1;
    QByteArray err;
};

CliRun Cli(const QStringList& args, const QString& configHome) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(QUILLON_CLI_PATH), args);
    CliRun run;
    if (child.waitForFinished(60000) && child.exitStatus() == QProcess::NormalExit) {
        run.code = child.exitCode();
    }
    run.err = child.readAllStandardError();
    return run;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestCsvExport : public QObject {
    Q_OBJECT
private slots:
    void times_data() {
        QTest::addColumn<qlonglong>("micros");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("zero") << 0LL << QByteArray("0.000000") << QByteArray("      0.000000");
        QTest::newRow("one poll") << 20113LL << QByteArray("0.020113")
                                  << QByteArray("      0.020113");
        QTest::newRow("hours") << 24000123456LL << QByteArray("24000.123456")
                               << QByteArray("  24000.123456");
        QTest::newRow("negative") << -1LL << QByteArray("-0.000001")
                                  << QByteArray("     -0.000001");
        QTest::newRow("wider than the field") << 123456789012345LL << QByteArray("123456789.012345")
                                              << QByteArray(" 123456789.012345");
    }
    void times() {
        QFETCH(qlonglong, micros);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, field);
        char buffer[TimeTextMaxLength];
        QCOMPARE(QByteArray(buffer, qsizetype(WriteSecondsText(micros, buffer) - buffer)), text);
        QCOMPARE(QByteArray(buffer, qsizetype(WriteTimeField(micros, buffer) - buffer)), field);
        // A journal line of nine fields and the time reads back the same time, and the nine
        // fields as they were.
        DataFields point{7, 1, -2, 3, -4, 5, -6, 7, -8};
        QByteArray line = DataLineText(point) + field;
        QCOMPARE(ReadTimeField(line.toStdString()), std::optional<int64_t>(micros));
        DataFields read{};
        QCOMPARE(ReadDataLine(line.toStdString(), read), DataFieldCount);
        QCOMPARE(read, point);
    }

    void timeFieldRead_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qlonglong>("micros"); // -1: none
        QTest::newRow("nine fields only") << QByteArray("1 2 3 4 5 6 7 8 9") << -1LL;
        QTest::newRow("tenth") << QByteArray("1 2 3 4 5 6 7 8 9 1.5") << 1500000LL;
        QTest::newRow("whole seconds") << QByteArray("1 2 3 4 5 6 7 8 9 12") << 12000000LL;
        QTest::newRow("more decimals rounded") << QByteArray("1 2 3 4 5 6 7 8 9 0.0000015") << 2LL;
        QTest::newRow("word") << QByteArray("1 2 3 4 5 6 7 8 9 x") << -1LL;
        QTest::newRow("comma") << QByteArray("1 2 3 4 5 6 7 8 9 1,5") << -1LL;
        QTest::newRow("tabs") << QByteArray("1\t2 3 4 5 6 7 8 9\t\t0.25") << 250000LL;
    }
    void timeFieldRead() {
        QFETCH(QByteArray, line);
        QFETCH(qlonglong, micros);
        const std::optional<int64_t> got = ReadTimeField(line.toStdString());
        QCOMPARE(got.has_value(), micros >= 0);
        if (got) {
            QCOMPARE(qlonglong(*got), micros);
        }
    }

    // Rows as Python or a spreadsheet reads them, in whatever locale the program runs.
    void lines_data() {
        QTest::addColumn<bool>("scaled");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("codes") << false << "C"
                               << QByteArray("12,0.020113,-8388608,0,1,-1,3,5,6,7\n");
        QTest::newRow("codes, Russian")
            << false << "ru_RU" << QByteArray("12,0.020113,-8388608,0,1,-1,3,5,6,7\n");
        QTest::newRow("scaled, Russian")
            << true << "ru_RU" << QByteArray("12,0.020113,-2.5,0.5,0.75,0.25,1.25,1.75,6,7\n");
        QTest::newRow("scaled, German")
            << true << "de_DE" << QByteArray("12,0.020113,-2.5,0.5,0.75,0.25,1.25,1.75,6,7\n");
    }
    void lines() {
        QFETCH(bool, scaled);
        QFETCH(QString, locale);
        QFETCH(QByteArray, line);
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        CsvOptions options;
        options.units = scaled ? ValueUnits::Scaled : ValueUnits::Codes;
        // Channel 1: the converter's form, 2.5 V reference, gain 1, in volts; the next five
        // a quarter a code plus a half; the last two as codes.
        options.scales[0].kind = ChannelScale::Kind::Reference;
        options.scales[0].unitVolts = 1.0;
        for (int c = 1; c <= 5; ++c) {
            options.scales[size_t(c)].unitsPerCode = 0.25;
            options.scales[size_t(c)].offset = 0.5;
        }
        const DataFields point{12, -8388608, 0, 1, -1, 3, 5, 6, 7};
        const QByteArray got = Line(point, 20113, options);
        QLocale::setDefault(before);
        QCOMPARE(got, line);
        // What is written reads back as the same doubles.
        const QList<QByteArray> fields = got.trimmed().split(',');
        QCOMPARE(fields.size(), 10);
        for (int c = 0; c < 8; ++c) {
            const double want = scaled ? options.scales[size_t(c)].ToUnits(point[size_t(c) + 1], 0)
                                       : point[size_t(c) + 1];
            QCOMPARE(std::strtod(fields[c + 2].constData(), nullptr), want);
        }
    }

    void unknownTimeIsEmpty() {
        const DataFields point{3, 1, 2, 3, 4, 5, 6, 7, 8};
        QCOMPARE(Line(point, UnknownTime, CsvOptions{}), QByteArray("3,,1,2,3,4,5,6,7,8\n"));
        // A value no number can be is an empty field, not "inf".
        const DataFields odd{3, std::numeric_limits<double>::infinity(), -0.0, 3, 4, 5, 6, 7, 8};
        QCOMPARE(Line(odd, 0, CsvOptions{}), QByteArray("3,0.000000,,0,3,4,5,6,7,8\n"));
    }

    void header_data() {
        QTest::addColumn<bool>("scaled");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("codes") << false
                               << QByteArray("sample,time_s,Канал 1 (код),\"Ток, \"\"A\"\" (код)\","
                                             "Канал 3 (код),Канал 4 (код),Канал 5 (код),"
                                             "Канал 6 (код),Канал 7 (код),Канал 8 (код)\n");
        QTest::newRow("units") << true
                               << QByteArray("sample,time_s,Канал 1 (мкВ),\"Ток, \"\"A\"\" (мА)\","
                                             "Канал 3,Канал 4,Канал 5,Канал 6,Канал 7,Канал 8\n");
    }
    void header() {
        QFETCH(bool, scaled);
        QFETCH(QByteArray, header);
        CsvOptions options;
        options.units = scaled ? ValueUnits::Scaled : ValueUnits::Codes;
        options.scales[0].unit = QStringLiteral("мкВ");
        options.scales[1].name = QStringLiteral("Ток, \"A\"");
        options.scales[1].unit = QStringLiteral("мА");
        QCOMPARE(CsvHeader(options), header);
    }

    void buildAndCancel() {
        PointColumns points;
        std::vector<int64_t> times;
        for (int i = 0; i < 50000; ++i) {
            points.push(DataFields{double(i), double(i), double(-i), 0, 1, 2, 3, 4, 5});
            times.push_back(int64_t(i) * 20000);
        }
        const ColumnCsvRows rows(points, times);
        QByteArray csv;
        FileProgress progress;
        QVERIFY(BuildCsv(rows, CsvOptions{}, csv, &progress));
        QCOMPARE(progress.done.load(), int64_t(50000));
        const QList<QByteArray> lines = csv.split('\n');
        QCOMPARE(lines.size(), 50002); // the header, the rows, and nothing after the last LF
        QCOMPARE(lines[50000], QByteArray("49999,999.980000,49999,-49999,0,1,2,3,4,5"));
        FileProgress cancelled;
        cancelled.cancel = true;
        QVERIFY(!BuildCsv(rows, CsvOptions{}, csv, &cancelled));
        QVERIFY(csv.isEmpty());
    }

    // The tool: a journal with times and a file without, codes and the kept scales; a CSV
    // that cannot be written leaves the earlier one whole.
    void toolExportsFiles() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QByteArray journal;
        QByteArray plain;
        for (int i = 0; i < 5; ++i) {
            const DataFields point{double(i), double(10 * i), -1, 2, 3, 4, 5, 6, 7};
            char field[TimeTextMaxLength];
            journal += DataLineText(point) +
                       QByteArray(field, qsizetype(WriteTimeField(i * 20000 + 7, field) - field)) +
                       "\r\n";
            plain += DataLineText(point) + "\r\n";
        }
        const QString journalPath = dir.filePath(QStringLiteral("run.quil"));
        const QString plainPath = dir.filePath(QStringLiteral("plain.quil"));
        QVERIFY(WriteAll(journalPath, journal));
        QVERIFY(WriteAll(plainPath, plain));
        // The scales the window keeps: channel 1 a tenth of a millivolt a code.
        const QString config = dir.filePath(QStringLiteral("config"));
        {
            QSettings settings(config + QStringLiteral("/Quillon/quillon.ini"),
                               QSettings::IniFormat);
            settings.setValue(QStringLiteral("scales/1/kind"), QStringLiteral("direct"));
            settings.setValue(QStringLiteral("scales/1/name"), QStringLiteral("Вход"));
            settings.setValue(QStringLiteral("scales/1/unit"), QStringLiteral("мВ"));
            settings.setValue(QStringLiteral("scales/1/unitsPerCode"), 0.1);
        }
        const QString csv = dir.filePath(QStringLiteral("run.csv"));
        CliRun run =
            Cli({QStringLiteral("export"), journalPath, QStringLiteral("--csv"), csv}, config);
        QVERIFY2(run.code == 0, run.err.constData());
        QList<QByteArray> lines = ReadAll(csv).split('\n');
        QCOMPARE(lines.size(), 7);
        QVERIFY(lines[0].startsWith("sample,time_s,Вход (код),Канал 2 (код)"));
        QCOMPARE(lines[3], QByteArray("2,0.040007,20,-1,2,3,4,5,6,7"));

        run = Cli({QStringLiteral("export"), plainPath, QStringLiteral("--csv"), csv,
                   QStringLiteral("--scaled")},
                  config);
        QVERIFY2(run.code == 0, run.err.constData());
        lines = ReadAll(csv).split('\n');
        QVERIFY(lines[0].startsWith("sample,time_s,Вход (мВ),Канал 2,"));
        QCOMPARE(lines[3], QByteArray("2,,2,-1,2,3,4,5,6,7"));

        // A folder that refuses writing: the earlier CSV stays as it was, the reason is told.
        if (::geteuid() != 0) {
            const QByteArray before = ReadAll(csv);
            QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0555) == 0);
            run =
                Cli({QStringLiteral("export"), journalPath, QStringLiteral("--csv"), csv}, config);
            ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
            QCOMPARE(run.code, 2);
            QVERIFY2(run.err.contains("Cannot create file"), run.err.constData());
            QCOMPARE(ReadAll(csv), before);
        }
        // Nothing to read, and a pipe in place of the CSV: refused, nothing written.
        run = Cli({QStringLiteral("export"), dir.filePath(QStringLiteral("none.quil")),
                   QStringLiteral("--csv"), dir.filePath(QStringLiteral("x.csv"))},
                  config);
        QCOMPARE(run.code, 2);
        QVERIFY(run.err.contains("Cannot open file"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.csv"))));
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
        run = Cli({QStringLiteral("export"), journalPath, QStringLiteral("--csv"), fifo}, config);
        QCOMPARE(run.code, 2);
    }
};

QTEST_MAIN(TestCsvExport)
#include "tst_csvexport.moc"
