// The results database at production sizes, in SQLite files in a temporary folder:
//
//   write record    one record of 8 channels x 20 measurements written as `test` writes it
//                   (one transaction); goal 20 ms
//   results         `quillon-cli results` over 100,000 records: all of them as the table
//                   and as JSON, and one board's by serial since a date (the index on serial
//                   and time); goal 1 s each, the tool's whole run as a script sees it
//
// Each figure is the median of several runs.

#include "BenchGoals.h"
#include "ResultsDatabase.h"
#include "TestRecord.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Made-up records from Record feed both halves of the run: main first times Insert on a small
// database inside this process, then has Fill build a second file with this many rows and runs the
// command-line tool on it as a child process through ToolMs. Speed alone is not enough, since the
// lines the tool prints are checked against this count too. The labels that say 100,000 are plain
// text and do not follow a change here.
constexpr int Records = 100000;

// Serial, station and outcome follow from n alone, so the data has the same shape on each run;
// only the id is new. Serials repeat every 5,000 records: n = 42 and n = 5042 both give QB-00042.
TestRecord Record(int n, const QDateTime& start, int measurements) {
    TestRecord r;
    r.id = NewRecordId();
    r.serial = QStringLiteral("QB-%1").arg(n % 5000, 5, 10, QLatin1Char('0'));
    r.planName = QStringLiteral("final");
    r.planHash = QString(64, QLatin1Char('a'));
    r.programVersion = QStringLiteral("0.1.0");
    r.operatorName = QStringLiteral("bench");
    r.station = QStringLiteral("station-%1").arg(n % 12);
    r.port = QStringLiteral("/dev/ttyUSB0");
    r.baud = 115200;
    r.address = 1;
    r.start = start;
    r.end = start.addSecs(20);
    r.rows = 512;
    r.outcome = n % 17 == 0 ? TestOutcome::Fail : TestOutcome::Pass;
    for (int i = 0; i < measurements; ++i) {
        Measurement m;
        // Channels go round 1 to 8, so 160 measurements come out as 20 for each channel.
        m.channel = i % 8 + 1;
        m.figure = QStringLiteral("std");
        m.unit = QStringLiteral("code");
        m.high = 40;
        m.value = 12.5 + i;
        m.passed = true;
        r.measurements.push_back(m);
    }
    return r;
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty. With 7
// values it returns the one at index 3; with an even count it would return the upper of the two
// middle ones.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Fills the records table in one transaction, as many benches would over months.
bool Fill(const QString& path) {
    QString error;
    // Opened first so that the tables the INSERT below names exist; the rows then go in through a
    // connection of this function's own.
    if (!ResultsDatabase::Open(path, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    bool ok = true;
    {
        // The query and the database handle live in this inner block because Qt needs both gone
        // before removeDatabase drops the connection name.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        ok = db.open() && db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "INSERT INTO records (id, serial, plan_name, plan_sha256, program_version, operator, "
            "station, port, baud, address, started_at, ended_at, outcome, error, rows_file, "
            "row_count, measurement_count, failed_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?)"));
        const QDateTime t0(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        for (int n = 0; ok && n < Records; ++n) {
            // Records start 300 seconds apart, so 100,000 of them span about 347 days. No
            // measurements are built, as only the records table is filled; the count of 160 bound
            // below is a literal.
            const TestRecord r = Record(n, t0.addSecs(qint64(n) * 300), 0);
            for (const QVariant& v :
                 {QVariant(r.id), QVariant(r.serial), QVariant(r.planName), QVariant(r.planHash),
                  QVariant(r.programVersion), QVariant(r.operatorName), QVariant(r.station),
                  QVariant(r.port), QVariant(r.baud), QVariant(r.address),
                  QVariant(UtcText(r.start)), QVariant(UtcText(r.end)),
                  QVariant(OutcomeName(r.outcome)), QVariant(QStringLiteral("")),
                  QVariant(QStringLiteral("")), QVariant(qint64(r.rows)), QVariant(160),
                  QVariant(0)}) {
                // Values are bound by position, so their order must match the column list, 18 of
                // each. After each exec the binding starts again at the first placeholder.
                q.addBindValue(v);
            }
            // A failed insert ends the loop and skips the commit, so no partly filled table is
            // kept.
            ok = q.exec();
        }
        ok = ok && db.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return ok;
}

// The clock starts before the process does and stops once it has ended, so launch, query and
// printing all count; counting the lines does not. A run that fails or takes over 60 seconds
// returns 1e9 ms, which sorts last and misses any goal if it becomes the median, and leaves lines
// unchanged.
double ToolMs(const QStringList& args, qint64* lines) {
    QProcess tool;
    QElapsedTimer clock;
    clock.start();
    tool.start(QStringLiteral(QUILLON_CLI), args);
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0) {
        return 1e9;
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    *lines = tool.readAllStandardOutput().count('\n');
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchGoals goals(BenchQuick(argc, argv));
    const int runs = goals.Quick() ? 3 : 7;
    QTemporaryDir dir;

    // One record of 8 x 20 measurements, written as `test` writes it.
    {
        QString error;
        auto db = ResultsDatabase::Open(dir.filePath(QStringLiteral("write.sqlite")), &error);
        goals.Holds(QStringLiteral("the database opens"), db != nullptr);
        std::vector<double> ms;
        const QDateTime t0 = QDateTime::currentDateTimeUtc();
        // Gives 9 or 21 samples, or none if the database did not open. Each record is built before
        // its clock starts, so only Insert is timed.
        for (int i = 0; db && i < runs * 3; ++i) {
            const TestRecord r = Record(i, t0.addSecs(i), 160);
            QElapsedTimer clock;
            clock.start();
            const bool ok = db->Insert(r, &error);
            ms.push_back(double(clock.nsecsElapsed()) / 1e6);
            goals.Holds(QStringLiteral("record %1 written").arg(i), ok);
        }
        // Median cannot take an empty list, which is what a failed open leaves.
        if (!ms.empty()) {
            std::printf("write record (8 x 20 measurements)  %8.2f ms\n", Median(ms));
            goals.AtMostOnThisMachine(QStringLiteral("write a record of 160 measurements, ms"),
                                      Median(ms), 20.0);
            goals.Row(QStringLiteral("Write one test record of 8 × 20 measurements"),
                      BenchFigure(Median(ms), QStringLiteral("ms")), {}, QStringLiteral("≤ 20 ms"),
                      Median(ms) <= 20.0);
        }
    }

    // `results` over 100,000 records.
    const QString big = dir.filePath(QStringLiteral("big.sqlite"));
    goals.Holds(QStringLiteral("100,000 records stored"), Fill(big));
    std::vector<double> all;
    std::vector<double> json;
    std::vector<double> one;
    qint64 allLines = 0;
    qint64 jsonLines = 0;
    qint64 oneLines = 0;
    // The three queries take turns, so a slow spell of the machine is spread over all of them. The
    // line counts kept are those of the last run that succeeded.
    for (int i = 0; i < runs; ++i) {
        all.push_back(ToolMs({QStringLiteral("results"), QStringLiteral("--db"), big}, &allLines));
        json.push_back(ToolMs(
            {QStringLiteral("results"), QStringLiteral("--db"), big, QStringLiteral("--json")},
            &jsonLines));
        // QB-00042 has 20 records, one every 5,000 rows. The first of March is 59 days in, near
        // row 16,992, so rows 20,042 to 95,042 match: 16 records.
        one.push_back(ToolMs({QStringLiteral("results"), QStringLiteral("--db"), big,
                              QStringLiteral("--serial"), QStringLiteral("QB-00042"),
                              QStringLiteral("--since"), QStringLiteral("2026-03-01")},
                             &oneLines));
    }
    // Holds only if the table has exactly one line per record on standard output, so a heading
    // printed there would break it.
    goals.Holds(QStringLiteral("results lists all 100,000"), allLines == Records);
    // 21 lines a record in the indented JSON, and 5 around them.
    goals.Holds(QStringLiteral("results --json lists all 100,000"),
                jsonLines == qint64(Records) * 21 + 5);
    goals.Holds(QStringLiteral("results finds one board's records"), oneLines > 0);
    std::printf("results, all 100,000 records          %8.1f ms\n", Median(all));
    std::printf("results --json, all 100,000 records   %8.1f ms\n", Median(json));
    std::printf("results --serial --since (%lld)        %8.1f ms\n", oneLines, Median(one));
    goals.AtMostOnThisMachine(QStringLiteral("results over 100,000 records, ms"), Median(all),
                              1000.0);
    goals.AtMostOnThisMachine(QStringLiteral("results --json over 100,000 records, ms"),
                              Median(json), 1000.0);
    goals.AtMostOnThisMachine(QStringLiteral("results of one serial since a date, ms"), Median(one),
                              1000.0);
    // The row passes only if the listing was complete as well as quick, so a fast but short answer
    // does not count.
    goals.Row(QStringLiteral("`quillon-cli results` over 100,000 records, all listed"),
              BenchFigure(Median(all), QStringLiteral("ms")), {}, QStringLiteral("≤ 1000 ms"),
              allLines == Records && Median(all) <= 1000.0);
    goals.Row(QStringLiteral("The same, one board's serial since a date"),
              BenchFigure(Median(one), QStringLiteral("ms")), {}, QStringLiteral("≤ 1000 ms"),
              oneLines > 0 && Median(one) <= 1000.0);
    return goals.Finish();
}
