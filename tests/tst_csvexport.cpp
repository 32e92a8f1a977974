// CSV for analysis: the header, rows in codes and in units, times to the microsecond and a "."
// whatever the locale, the tenth field of a journal read back, and the tool's export of real
// files in a temporary folder (atomic: a failed export leaves the earlier file as it was).
#include "ChannelScale.h"
#include "CsvExport.h"
#include "DataFile.h"
#include "OutputPath.h"
#include "RowTimeText.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cmath>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One CSV row as bytes, its LF included. WriteCsvLine returns the position after the last
// character, so the length is the difference of the two pointers and no terminating zero is
// needed. The buffer must hold CsvLineMaxLength characters, the longest row.
QByteArray Line(const DataFields& point, int64_t micros, const CsvOptions& options) {
    char buffer[CsvLineMaxLength];
    return QByteArray(buffer, qsizetype(WriteCsvLine(point, micros, options, buffer) - buffer));
}

struct CliRun {
    // Stays -1 when the tool crashed or did not end within the wait, so a comparison with a real
    // exit code such as 0 or 2 fails then too.
    int code = -1;
    QByteArray err;
};

// Runs the command-line tool to its end with its settings looked up under configHome, so the
// settings of the user who runs the tests play no part. The rest of the environment is passed on
// unchanged.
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

// A file that cannot be opened reads as empty, so a missing file and an empty one look alike here.
// Callers compare with contents that are not empty.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Points of every kind a CSV meets: codes over the whole 24-bit range, fractions, the
// extremes of a double, zero of both signs, infinities and NaN; X runs on, some rows have no
// time.
void PutVariedPoints(PointColumns& points, std::vector<int64_t>& times, size_t count,
                     bool withTimes) {
    // Thirteen values that ordinary codes don't reach or that are easy to write wrongly. Infinity
    // and NaN must come out as empty fields.
    const double odd[] = {0.0,
                          -0.0,
                          0.1,
                          -1e-300,
                          std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::max(),
                          -std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(),
                          100000.0,
                          8388607.0,
                          -8388608.0,
                          123456.789};
    // A fixed start value gives the same points in each run, so a failure can be repeated.
    uint32_t noise = 2024;
    for (size_t i = 0; i < count; ++i) {
        DataFields point;
        // X is the row number. The time lookup in exportMatchesLineByLine uses X as an index into
        // the times and depends on this.
        point[0] = double(i);
        for (size_t k = 1; k < point.size(); ++k) {
            // Unsigned arithmetic wraps at 32 bits by definition, so the sequence needs no
            // explicit modulo.
            noise = noise * 1664525u + 1013904223u;
            // The upper 24 bits, 0 to 16777215, less 8388608 give a code from -8388608 to 8388607.
            // Where i + k is a multiple of 97 an odd value stands instead: row 96, channel 1 gives
            // index (0 + 1) % 13, the negative zero, and row 186, channel 8 gives (1 + 8) % 13,
            // which is 100000. Adding i / 97 lets a channel meet a different odd value each time
            // round.
            point[k] = (i + k) % 97 == 0 ? odd[(i / 97 + k) % std::size(odd)]
                                         : double(int32_t(noise >> 8) - 8388608);
        }
        points.push(point);
        if (withTimes) {
            // Row 999 and each thousandth row after it have no time. The product is taken in 64
            // bits because row 300006 is already at about 6.0e9 microseconds, beyond 32 bits.
            // Without times the vector stays empty and does not get a run of unknown ones.
            times.push_back(i % 1000 == 999 ? UnknownTime : int64_t(i) * 20011 + 3);
        }
    }
}

// The reference text for the exports: the header and then the rows in order on one thread. It uses
// the same row writer as Line, so a comparison with it checks how rows are split up and joined,
// while the form of a single row is checked against literal text in the lines test.
QByteArray LineByLine(const CsvRows& rows, const CsvOptions& options) {
    QByteArray text = CsvHeader(options);
    for (size_t i = 0; i < rows.Count(); ++i) {
        text += Line(rows.Fields(i), rows.Micros(i), options);
    }
    return text;
}

// Rows whose making runs out of memory at row `failAt`.
class StarvedRows final : public CsvRows {
public:
    // Only a reference to the rows is kept, so they must outlive this object. A failAt equal to
    // Count() lies after the last row, and then nothing is thrown.
    StarvedRows(const CsvRows& rows, size_t failAt) : rows_(rows), failAt_(failAt) {}
    size_t Count() const override { return rows_.Count(); }
    DataFields Fields(size_t i) const override {
        // The throw comes from inside the making of a row, as it would if a real source ran out of
        // memory, so the export meets it with part of the rows already made.
        if (i == failAt_) {
            throw std::bad_alloc();
        }
        return rows_.Fields(i);
    }
    int64_t Micros(size_t i) const override { return rows_.Micros(i); }

private:
    const CsvRows& rows_;
    size_t failAt_;
};

// The same points behind the interface Save reads the charts through, a block at a time.
class ColumnPointSource final : public DataPointSource {
public:
    // Holds a reference, so the columns must outlive the source.
    explicit ColumnPointSource(const PointColumns& points) : points_(points) {}
    size_t Count() const override { return points_.size(); }
    // Copies the points from `from` up to but not including `to`. The output arrays start at the
    // first copied point and not at point 0: for from = 512 the value of point 513 goes to index
    // 1.
    void Copy(size_t from, size_t to, double* x,
              const std::array<double*, DataChannelCount>& y) const override {
        for (size_t i = from; i < to; ++i) {
            *x++ = points_.x[i];
            for (size_t k = 0; k < y.size(); ++k) {
                y[k][i - from] = points_.y[k][i];
            }
        }
    }

private:
    const PointColumns& points_;
};

// Hidden files are listed too, so a temporary file left behind under a name with a leading dot
// also makes the comparison fail.
QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// The tests go from the small parts to the whole: the text of a time, a row and the header first,
// then the complete CSV in memory and in a file, and last the command-line tool run as a separate
// process. Rows reach the exporter through CsvRows, so the same checks serve columns in memory, a
// chart-like source and rows that fail on purpose.
class TestCsvExport : public QObject {
    Q_OBJECT
private slots:
    void times_data() {
        QTest::addColumn<qlonglong>("micros");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("field");
        // The journal field is a space and then the time set right in 13 characters: 0.000000 has
        // 8 characters and gets 6 spaces in all.
        QTest::newRow("zero") << 0LL << QByteArray("0.000000") << QByteArray("      0.000000");
        QTest::newRow("one poll") << 20113LL << QByteArray("0.020113")
                                  << QByteArray("      0.020113");
        QTest::newRow("hours") << 24000123456LL << QByteArray("24000.123456")
                               << QByteArray("  24000.123456");
        QTest::newRow("negative") << -1LL << QByteArray("-0.000001")
                                  << QByteArray("     -0.000001");
        // At 16 characters the time no longer fits 13 and is written whole. The leading space
        // stays, since without it the time would run into the ninth number of the line.
        QTest::newRow("wider than the field") << 123456789012345LL << QByteArray("123456789.012345")
                                              << QByteArray(" 123456789.012345");
    }
    void times() {
        QFETCH(qlonglong, micros);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, field);
        char buffer[TimeTextMaxLength];
        // The buffer is used again for the second form, so each result is copied into a QByteArray
        // before the next call.
        QCOMPARE(QByteArray(buffer, qsizetype(WriteSecondsText(micros, buffer) - buffer)), text);
        QCOMPARE(QByteArray(buffer, qsizetype(WriteTimeField(micros, buffer) - buffer)), field);
        // A journal line of nine fields and the time reads back the same time, and the nine
        // fields as they were.
        DataFields point{7, 1, -2, 3, -4, 5, -6, 7, -8};
        QByteArray line = DataLineText(point) + field;
        // For the negative row the optional must hold -1. A time of -1 microsecond is a value,
        // distinct from an empty optional.
        QCOMPARE(ReadTimeField(line.toStdString()), std::optional<int64_t>(micros));
        DataFields read{};
        // The line has ten numbers, yet the count returned is that of the data fields, so the time
        // must not be taken for one of them.
        QCOMPARE(ReadDataLine(line.toStdString(), read), DataFieldCount);
        QCOMPARE(read, point);
    }

    void timeFieldRead_data() {
        QTest::addColumn<QByteArray>("line");
        // Here -1 only marks rows that must give no time. None of these lines has a negative time,
        // so the mark is unambiguous.
        QTest::addColumn<qlonglong>("micros"); // -1: none
        QTest::newRow("nine fields only") << QByteArray("1 2 3 4 5 6 7 8 9") << -1LL;
        QTest::newRow("tenth") << QByteArray("1 2 3 4 5 6 7 8 9 1.5") << 1500000LL;
        QTest::newRow("whole seconds") << QByteArray("1 2 3 4 5 6 7 8 9 12") << 12000000LL;
        // 1.5 microseconds become 2, rounded and not cut off.
        QTest::newRow("more decimals rounded") << QByteArray("1 2 3 4 5 6 7 8 9 0.0000015") << 2LL;
        QTest::newRow("word") << QByteArray("1 2 3 4 5 6 7 8 9 x") << -1LL;
        // The number stops at the comma, and the field is refused as a whole. Reading it as 1
        // second would hide a wrong time.
        QTest::newRow("comma") << QByteArray("1 2 3 4 5 6 7 8 9 1,5") << -1LL;
        // Tabs separate fields as spaces do, and two in a row do not make an empty field between
        // them.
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
        // The Russian and German rows expect the same bytes as the C locale would give. A decimal
        // comma would also split a value into two CSV fields.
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
        // A default-constructed QLocale is a copy of the current default, kept so that it can be
        // set back.
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        CsvOptions options;
        options.units = scaled ? ValueUnits::Scaled : ValueUnits::Codes;
        // Channel 1: the converter's form, 2.5 V reference, gain 1, in volts; the next five
        // a quarter a code plus a half; the last two as codes.
        options.scales[0].kind = ChannelScale::Kind::Reference;
        options.scales[0].unitVolts = 1.0;
        // Index c is channel c + 1, so this sets channels 2 to 6. Code 3 then gives 3 * 0.25 + 0.5
        // = 1.25, and -1 gives 0.25. For channel 1 the lowest code, -8388608, is the whole
        // negative reference, -2.5.
        for (int c = 1; c <= 5; ++c) {
            options.scales[size_t(c)].unitsPerCode = 0.25;
            options.scales[size_t(c)].offset = 0.5;
        }
        const DataFields point{12, -8388608, 0, 1, -1, 3, 5, 6, 7};
        const QByteArray got = Line(point, 20113, options);
        // The locale goes back before the first comparison, because a failing QCOMPARE leaves the
        // function at once and the tests after it would run in the wrong locale.
        QLocale::setDefault(before);
        QCOMPARE(got, line);
        // What is written reads back as the same doubles.
        const QList<QByteArray> fields = got.trimmed().split(',');
        // Sample, time and eight channels. Channel index c is therefore field c + 2 of the row but
        // element c + 1 of the point, which holds X and no time.
        QCOMPARE(fields.size(), 10);
        for (int c = 0; c < 8; ++c) {
            const double want = scaled ? options.scales[size_t(c)].ToUnits(point[size_t(c) + 1], 0)
                                       : point[size_t(c) + 1];
            QCOMPARE(std::strtod(fields[c + 2].constData(), nullptr), want);
        }
    }

    void unknownTimeIsEmpty() {
        const DataFields point{3, 1, 2, 3, 4, 5, 6, 7, 8};
        // The field is left empty but its commas stay, so the channels keep their columns.
        QCOMPARE(Line(point, UnknownTime, CsvOptions{}), QByteArray("3,,1,2,3,4,5,6,7,8\n"));
        // A value no number can be is an empty field, not "inf".
        const DataFields odd{3, std::numeric_limits<double>::infinity(), -0.0, 3, 4, 5, 6, 7, 8};
        // Negative zero is written as plain 0, while the infinity before it leaves an empty field.
        QCOMPARE(Line(odd, 0, CsvOptions{}), QByteArray("3,0.000000,,0,3,4,5,6,7,8\n"));
    }

    void header_data() {
        QTest::addColumn<bool>("scaled");
        QTest::addColumn<QByteArray>("header");
        // A name with a comma or a quote is put in quotes and its own quotes are doubled. In codes
        // the mark (код) stands in place of the unit, even where a unit is set.
        QTest::newRow("codes") << false
                               << QByteArray("sample,time_s,Канал 1 (код),\"Ток, \"\"A\"\" (код)\","
                                             "Канал 3 (код),Канал 4 (код),Канал 5 (код),"
                                             "Канал 6 (код),Канал 7 (код),Канал 8 (код)\n");
        // In units a channel without a unit gets its name alone, with no empty brackets after it.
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
        // The flag is set before the work begins, so the outcome does not depend on how fast the
        // rows are made.
        cancelled.cancel = true;
        // The array still holds the full text of the first build, so the check after this shows
        // that a cancelled build clears it.
        QVERIFY(!BuildCsv(rows, CsvOptions{}, csv, &cancelled));
        QVERIFY(csv.isEmpty());
    }

    // The file made chunk by chunk on several threads holds exactly the rows written one
    // after the other, across the chunks' and the batches' seams.
    void exportMatchesLineByLine_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("scaled");
        QTest::addColumn<bool>("withTimes");
        QTest::addColumn<bool>("throughSource");
        QTest::newRow("no rows") << 0 << false << true << false;
        // With no times given, the rows must report the time as unknown and not read past the
        // empty vector.
        QTest::newRow("one row") << 1 << true << false << false;
        QTest::newRow("codes, many chunks") << 300007 << false << true << false;
        QTest::newRow("units, many chunks, no times") << 140001 << true << false << false;
        QTest::newRow("one row, read as the charts are") << 1 << false << true << true;
        QTest::newRow("codes, many chunks, read as the charts are")
            << 300007 << false << true << true;
        QTest::newRow("units, a part block, read as the charts are") << 513 << true << true << true;
    }
    void exportMatchesLineByLine() {
        QFETCH(int, count);
        QFETCH(bool, scaled);
        QFETCH(bool, withTimes);
        QFETCH(bool, throughSource);
        PointColumns points;
        std::vector<int64_t> times;
        PutVariedPoints(points, times, size_t(count), withTimes);
        CsvOptions options;
        options.units = scaled ? ValueUnits::Scaled : ValueUnits::Codes;
        options.scales[0].kind = ChannelScale::Kind::Reference;
        options.scales[0].unit = QStringLiteral("мкВ");
        // A third has no exact double, so this channel gives long fractions, and row lengths vary
        // much more than with round numbers.
        options.scales[3].unitsPerCode = 1.0 / 3.0;
        options.scales[3].offset = -7.25;
        options.shift = 2;
        const ColumnCsvRows columnRows(points, times);
        const QByteArray expected = LineByLine(columnRows, options);
        // Read as the window reads the charts: a block of points, each X's time looked up.
        const ColumnPointSource source(points);
        // X is the row number here, so it serves as the index. The range is tested on the double
        // before the conversion, since converting a negative or too large value to size_t is
        // undefined. The lambda refers to the times, which must stay alive and unchanged while
        // rows are read.
        const SourceCsvRows sourceRows(source, [&times](double x) {
            return x >= 0 && x < double(times.size()) ? times[size_t(x)] : UnknownTime;
        });
        // The cast gives both branches the common base type. The two row classes have no
        // conversion to each other, and the reference avoids a copy.
        const CsvRows& rows = throughSource ? static_cast<const CsvRows&>(sourceRows) : columnRows;

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        // A file is already there, so the export must replace it and not just create one.
        QVERIFY(WriteAll(path, "earlier"));
        FileProgress progress;
        // Starts at a value that is not the expected one, so the check for 0 shows that the export
        // sets it on success too.
        int error = -1;
        QCOMPARE(int(ExportCsv(path, rows, options, &progress, &error)), int(FileResult::Done));
        QCOMPARE(error, 0);
        QCOMPARE(progress.done.load(), int64_t(count));
        const QByteArray written = ReadAll(path);
        // Sizes first: a difference here is reported as two numbers, while the comparison of the
        // whole contents can only say that they differ.
        QCOMPARE(written.size(), expected.size());
        QVERIFY(written == expected);
        // The finished CSV is the only file in the folder, so nothing used on the way to it is
        // left.
        QCOMPARE(FilesIn(dir.path()), QStringList{QStringLiteral("out.csv")});
        // The text built in memory must be the same bytes as the file.
        QByteArray built;
        QVERIFY(BuildCsv(rows, options, built));
        QVERIFY(built == expected);
    }

    // An export that stops half-way leaves the earlier file and nothing else: cancelled, it
    // says so; out of memory, it is a failure with its reason, never taken for a cancel.
    void stoppedExportKeepsTheEarlierFile_data() {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("error");
        QTest::newRow("cancelled") << true << int(FileResult::Cancelled) << 0;
        QTest::newRow("out of memory") << false << int(FileResult::Failed) << ENOMEM;
    }
    void stoppedExportKeepsTheEarlierFile() {
        QFETCH(bool, cancel);
        QFETCH(int, result);
        QFETCH(int, error);
        PointColumns points;
        std::vector<int64_t> times;
        PutVariedPoints(points, times, 200000, true);
        const ColumnCsvRows rows(points, times);
        // When cancelling, the failing row lies past the end, so only the cancel flag can stop the
        // export. Otherwise 150000 of 200000 rows come before the failure, and the export is well
        // under way when it happens.
        const StarvedRows starved(rows, cancel ? rows.Count() : 150000);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        QVERIFY(WriteAll(path, "sample,time_s\n1,2\n"));
        FileProgress progress;
        progress.cancel = cancel;
        int got = -1;
        // The bad_alloc must come back as a result with ENOMEM and not leave ExportCsv as an
        // exception.
        QCOMPARE(int(ExportCsv(path, starved, CsvOptions{}, &progress, &got)), result);
        QCOMPARE(got, error);
        QCOMPARE(ReadAll(path), QByteArray("sample,time_s\n1,2\n"));
        QCOMPARE(FilesIn(dir.path()), QStringList{QStringLiteral("out.csv")});
        // The operator sees this text, so the reason must survive the way from the exception to
        // the error number.
        if (!cancel) {
            QCOMPARE(WriteErrorText(got), QStringLiteral("не хватает памяти"));
        }
    }

    // Python's own csv module reads what the tool exports while the tool runs in a locale
    // whose decimal mark is a comma: the header, every row, every value a number with a dot.
    void pythonReadsTheExport() {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty()) {
            // A missing interpreter fails the test and does not skip it, so the check cannot drop
            // out unnoticed.
            QFAIL("python3 is not installed (scripts/setup installs it)");
        }
        QProcess probe;
        // Setting a locale that is not installed raises an error in Python, which ends it with a
        // non-zero code. The printed mark shows that the locale really uses a comma, without which
        // the export below would prove nothing about it.
        probe.start(python, {QStringLiteral("-c"),
                             QStringLiteral("import locale; locale.setlocale(locale.LC_ALL, "
                                            "'ru_RU.UTF-8'); print(locale.localeconv()"
                                            "['decimal_point'], end='')")});
        QVERIFY(probe.waitForFinished(60000));
        if (probe.exitCode() != 0 || probe.readAllStandardOutput() != ",") {
            QFAIL("no ru_RU.UTF-8 locale with a decimal comma (scripts/setup makes it)");
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const int count = 3001;
        QByteArray journal;
        for (int i = 0; i < count; ++i) {
            // Row 1000, looked at below, has code 1000 * 997 - 8388608 = -7391608. The largest
            // product, 3000 * 997 = 2991000, is below 16777216, so the remainder changes nothing
            // at this count.
            const DataFields point{
                double(i), double(i * 997 % 16777216 - 8388608), -1, 2, 3, 4, 5, 6, double(-i)};
            char field[TimeTextMaxLength];
            journal += DataLineText(point) +
                       QByteArray(field, qsizetype(WriteTimeField(i * 20011 + 7, field) - field)) +
                       "\r\n";
        }
        const QString journalPath = dir.filePath(QStringLiteral("run.quil"));
        QVERIFY(WriteAll(journalPath, journal));
        const QString config = dir.filePath(QStringLiteral("config"));
        {
            // The block ends the life of the settings object, which writes the file in its
            // destructor. The tool started below must find it complete.
            QSettings settings(config + QStringLiteral("/Quillon/quillon.ini"),
                               QSettings::IniFormat);
            settings.setValue(QStringLiteral("scales/1/kind"), QStringLiteral("reference"));
            settings.setValue(QStringLiteral("scales/1/unit"), QStringLiteral("мкВ"));
            settings.setValue(QStringLiteral("scales/2/kind"), QStringLiteral("direct"));
            settings.setValue(QStringLiteral("scales/2/name"), QStringLiteral("Ток, \"A\""));
            settings.setValue(QStringLiteral("scales/2/unit"), QStringLiteral("мА"));
            settings.setValue(QStringLiteral("scales/2/unitsPerCode"), 0.001);
        }
        const QString csv = dir.filePath(QStringLiteral("run.csv"));
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        // LC_ALL overrides the other locale variables, so the tool gets the Russian locale
        // whatever the test itself was started with.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8"));
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(QUILLON_CLI_PATH),
                   {QStringLiteral("export"), journalPath, QStringLiteral("--csv"), csv,
                    QStringLiteral("--scaled")});
        QVERIFY(tool.waitForFinished(60000));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());

        // Prints the header's fields, the row count and the values of row 1000, or why not.
        const QString script = QStringLiteral(R"(
import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f))
header, body = rows[0], rows[1:]
for n, row in enumerate(body):
    if len(row) != len(header):
        sys.exit('row %d has %d fields' % (n, len(row)))
    for field in row:
        if ',' in field or not field.strip():
            sys.exit('row %d: field %r' % (n, field))
        float(field)
print('|'.join(header))
print(len(body))
print(' '.join(repr(float(v)) for v in body[1000]))
)");
        QProcess reader;
        // With -c the first argument after the script is sys.argv[1], the CSV path. A text given
        // to sys.exit goes to the standard error with exit code 1, and the check below shows it as
        // the reason.
        reader.start(python, {QStringLiteral("-c"), script, csv});
        QVERIFY(reader.waitForFinished(60000));
        QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
        const QList<QByteArray> out = reader.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(out.size(), 3);
        QCOMPARE(QString::fromUtf8(out[0]),
                 QStringLiteral("sample|time_s|Канал 1 (мкВ)|Ток, \"A\" (мА)|Канал 3|Канал 4|"
                                "Канал 5|Канал 6|Канал 7|Канал 8"));
        QCOMPARE(out[1].toInt(), count);
        // Python's doubles are the program's, to the last bit.
        const QList<QByteArray> values = out[2].split(' ');
        QCOMPARE(values.size(), 10);
        // These must match the settings written above, where channels count from 1: scales/2 is
        // scales[1]. What the settings leave out keeps its default in both places.
        ChannelScales scales = DefaultChannelScales();
        scales[0].kind = ChannelScale::Kind::Reference;
        scales[1].kind = ChannelScale::Kind::Direct;
        scales[1].unitsPerCode = 0.001;
        QCOMPARE(std::strtod(values[0].constData(), nullptr), 1000.0);
        // 1000 * 20011 + 7 = 20011007 microseconds.
        QCOMPARE(std::strtod(values[1].constData(), nullptr), 20.011007);
        QCOMPARE(std::strtod(values[2].constData(), nullptr),
                 scales[0].ToUnits(1000.0 * 997 - 8388608, 0));
        QCOMPARE(std::strtod(values[3].constData(), nullptr), scales[1].ToUnits(-1, 0));
        // Shows that the value compared really has a fraction. A whole number would pass in a
        // locale with a comma as well.
        QVERIFY(values[2].contains('.'));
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
            // The same points without the tenth field, so this file has no times.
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
        // The header, five rows and the empty piece after the last LF.
        QCOMPARE(lines.size(), 7);
        QVERIFY(lines[0].startsWith("sample,time_s,Вход (код),Канал 2 (код)"));
        // The row of sample 2: 2 * 20000 + 7 = 40007 microseconds, and code 10 * 2 = 20. The kept
        // scale does not touch it, as --scaled was not given, though the kept name is in the
        // header.
        QCOMPARE(lines[3], QByteArray("2,0.040007,20,-1,2,3,4,5,6,7"));

        // Writes over the CSV of the first run, so this also covers replacing an earlier export.
        run = Cli({QStringLiteral("export"), plainPath, QStringLiteral("--csv"), csv,
                   QStringLiteral("--scaled")},
                  config);
        QVERIFY2(run.code == 0, run.err.constData());
        lines = ReadAll(csv).split('\n');
        QVERIFY(lines[0].startsWith("sample,time_s,Вход (мВ),Канал 2,"));
        // No time, hence the empty second field, and 20 codes at 0.1 a code make 2.
        QCOMPARE(lines[3], QByteArray("2,,2,-1,2,3,4,5,6,7"));

        // A folder that refuses writing: the earlier CSV stays as it was, the reason is told.
        if (::geteuid() != 0) {
            const QByteArray before = ReadAll(csv);
            // Mode 0555 still lets the tool enter the folder and read the journal but not create a
            // file there. Root is not held by these bits, hence the condition around this block.
            // The mode is set back before the comparisons, since one that fails returns at once
            // and the temporary folder could then not be emptied.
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
        // Opening a pipe for writing waits until someone reads it. A tool that waited would not
        // end in time and give -1 here, so the expected 2 also shows that it gave up by itself.
        run = Cli({QStringLiteral("export"), journalPath, QStringLiteral("--csv"), fifo}, config);
        QCOMPARE(run.code, 2);
    }
};

QTEST_MAIN(TestCsvExport)
#include "tst_csvexport.moc"
