// quillon-cli results over real SQLite files in a temporary folder, written by the records
// code as `test` writes them: the listing's JSON reads back every text as stored (quotes,
// backslashes, control characters, other scripts), the table's fields, the order and the
// filters, and a database that cannot be read.

#include "CliRun.h"
#include "ResultsDatabase.h"
#include "TestRecord.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {

// Stores records through the database code in this process, then starts the real command-line
// program on the same file and checks its exit code, standard output and standard error. Sample
// builds a complete record with one failed measurement out of three, Store writes a list of them,
// and Run starts the child in an environment made from the test's temporary folder. Storing comes
// first: the database object goes out of scope when Store returns, before the child opens the
// file. The slots then compare the JSON or the tab-separated table with the records they kept in
// memory.
CliRun Run(const QStringList& args, const QString& dataHome) {
    return RunCli(QStringLiteral(QUILLON_CLI_PATH), args, CliEnvironment(dataHome));
}

// Every call takes a new id, so two samples with equal serial and start remain distinct records.
// Callers overwrite single fields afterwards to shape their case.
TestRecord Sample(const QString& serial, const QDateTime& start) {
    TestRecord r;
    r.id = NewRecordId();
    r.serial = serial;
    r.planName = QStringLiteral("final");
    r.planHash = QStringLiteral("c0ffee");
    r.programVersion = QStringLiteral("0.1.0");
    r.operatorName = QStringLiteral("petrova");
    r.station = QStringLiteral("bench-2");
    r.port = QStringLiteral("/dev/ttyUSB1");
    r.baud = 230400;
    r.address = 7;
    r.start = start;
    r.end = start.addMSecs(1250);
    r.rows = 40;
    r.rowsFile = QStringLiteral("/data/runs/a.quil");
    for (int k = 1; k <= 3; ++k) {
        Measurement m;
        m.channel = k;
        m.figure = QStringLiteral("std");
        m.unit = QStringLiteral("code");
        m.high = 10.0;
        m.value = 4.0 * k; // channel 3 fails
        // The verdict is computed from the limit and the value, so both must be set before this
        // line. The values are 4, 8 and 12 against a high of 10, which leaves one failure in
        // three.
        m.passed = MeasurementPasses(m);
        r.measurements.push_back(m);
    }
    // The outcome is set by hand and not derived from the measurements. A caller that changes it
    // leaves the counts as they are.
    r.outcome = TestOutcome::Fail;
    return r;
}

// Stops at the first record that cannot be inserted and prints the reason, since the caller's
// QVERIFY shows only that the result was false. An empty list still opens the database, which
// gives a file without records.
bool Store(const QString& path, const std::vector<TestRecord>& records) {
    QString error;
    auto db = ResultsDatabase::Open(path, &error);
    if (!db) {
        qWarning() << error;
        return false;
    }
    for (const TestRecord& r : records) {
        if (!db->Insert(r, &error)) {
            qWarning() << error;
            return false;
        }
    }
    return true;
}

} // namespace

class TestCliResults : public QObject {
    Q_OBJECT

private slots:
    // Every text field of a record comes back from the JSON listing as it was stored.
    void jsonKeepsEveryText_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("QB-0042");
        QTest::newRow("quotes and backslashes") << QStringLiteral("a \"b\" \\c\\ \\\"");
        QTest::newRow("control characters") << QStringLiteral("tab\there\nline\rret\bback\fform") +
                                                   QChar(0x01) + QChar(0x1f) + QChar(0x7f);
        QTest::newRow("other scripts") << QStringLiteral("Иванова Ж. — стенд №3, 測試 ✓");
        // This character takes two UTF-16 units in a QString, so handling each unit alone would
        // break it.
        QTest::newRow("outside the basic plane") << QStringLiteral("plan \U0001F50C");
        QTest::newRow("empty") << QString();
    }
    void jsonKeepsEveryText() {
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("results.sqlite"));
        // The single-digit parts and the 9 milliseconds make lost leading zeros or dropped
        // fractions visible in the start time.
        TestRecord r = Sample(text, QDateTime(QDate(2026, 5, 4), QTime(3, 2, 1, 9), Qt::UTC));
        r.planName = text;
        r.planHash = text;
        r.programVersion = text;
        r.operatorName = text;
        r.station = text;
        r.port = text;
        r.error = text;
        r.rowsFile = text;
        r.outcome = TestOutcome::Error;
        QVERIFY(Store(db, {r}));

        const CliRun run =
            Run({QStringLiteral("results"), QStringLiteral("--db"), db, QStringLiteral("--json")},
                dir.path());
        QCOMPARE(run.code, 0);
        QJsonParseError parse{};
        const QJsonDocument document = QJsonDocument::fromJson(run.out, &parse);
        QVERIFY2(parse.error == QJsonParseError::NoError, qPrintable(parse.errorString()));
        // As the record's own JSON says it, less what a listing leaves out and plus the counts.
        QJsonObject expected = RecordJson(r);
        expected.remove(QStringLiteral("measurements"));
        expected.remove(QStringLiteral("schema"));
        // Both counts come from Sample: three measurements, of which the third is over its limit.
        expected.insert(QStringLiteral("measurement_count"), 3);
        expected.insert(QStringLiteral("failed_count"), 1);
        // The schema stands once at the top of the listing, which is why it was taken out of the
        // expected record.
        QCOMPARE(document.object()[QLatin1String("schema")].toInt(), TestRecordSchema);
        const QJsonArray records = document.object()[QLatin1String("records")].toArray();
        QCOMPARE(records.size(), 1);
        // Comparing objects ignores key order and spacing; the comparison of bytes below covers
        // those.
        QCOMPARE(records[0].toObject(), expected);
        // In the layout an indented document has, byte for byte.
        QCOMPARE(run.out, document.toJson(QJsonDocument::Indented));
    }

    // Oldest first; the table's eight fields; the filters; an empty database lists nothing.
    void tableOrderAndFilters() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("results.sqlite"));
        const QDateTime t0(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
        std::vector<TestRecord> records;
        // Multiplying by 5 modulo 6 visits each hour once: n from 0 to 5 starts 0, 5, 4, 3, 2 and
        // 1 hours after 09:00. Odd n are SN-1, so that serial gets the offsets 5, 3 and 1.
        for (int n = 0; n < 6; ++n) {
            // Stored out of order: the listing sorts by start.
            records.push_back(
                Sample(QStringLiteral("SN-%1").arg(n % 2), t0.addSecs(3600 * ((n * 5) % 6))));
        }
        // One record differs in outcome, so the outcome column cannot pass by being constant. Its
        // measurements still include the failed one.
        records[4].outcome = TestOutcome::Pass;
        QVERIFY(Store(db, records));
        const auto list = [&](const QStringList& extra) {
            return Run(QStringList{QStringLiteral("results"), QStringLiteral("--db"), db} + extra,
                       dir.path());
        };
        const CliRun all = list({});
        QCOMPARE(all.code, 0);
        QVERIFY(all.err.isEmpty());
        const QList<QByteArray> lines = all.out.split('\n');
        // Six records end in six line feeds, and splitting on them leaves a seventh, empty piece.
        QCOMPARE(lines.size(), 7);
        QVERIFY(lines.last().isEmpty());
        QString previous;
        for (int i = 0; i < 6; ++i) {
            const QList<QByteArray> fields = lines[i].split('\t');
            QCOMPARE(fields.size(), 8);
            const QString start = QString::fromUtf8(fields[0]);
            // The start texts sort as the times do, so comparing strings is enough. Strictly
            // greater also rejects a record listed twice, and the first line passes because
            // previous begins empty.
            QVERIFY2(start > previous, qPrintable(start));
            previous = start;
            const auto stored =
                std::find_if(records.begin(), records.end(), [&](const TestRecord& r) {
                    // The last field is the id. The listing order differs from the order of
                    // insertion, so position cannot link a line to its record.
                    return r.id == QString::fromUtf8(fields[7]);
                });
            QVERIFY(stored != records.end());
            QCOMPARE(start, UtcText(stored->start));
            QCOMPARE(QString::fromUtf8(fields[1]), stored->serial);
            QCOMPARE(QString::fromUtf8(fields[2]), OutcomeName(stored->outcome));
            QCOMPARE(fields[3], QByteArray("final"));
            QCOMPARE(fields[4], QByteArray("bench-2"));
            QCOMPARE(fields[5], QByteArray("petrova"));
            // Failed over total, the same on every line, including the record marked as passed.
            QCOMPARE(fields[6], QByteArray("1/3"));
        }
        // SN-1 started at 10:00, 12:00 and 14:00 UTC; a time keeps its hours and its zone.
        const struct {
            const char* since;
            int lines;
        } sinces[] = {{"2026-12-01T11:00:00Z", 2}, {"2026-12-01T13:00:00+02:00", 2},
                      {"2026-12-01T12:00:00", 2},  {"2026-12-01T12:00:00.001Z", 1},
                      {"2026-12-01", 3},           {"2026-12-02", 0}};
        // 11:00Z keeps the runs at 12:00 and 14:00, and 13:00+02:00 is that same moment, so it
        // keeps two as well. One millisecond past 12:00 leaves only 14:00. A bare date takes in
        // the whole day, and the next day finds nothing.
        for (const auto& since : sinces) {
            const CliRun one = list({QStringLiteral("--serial"), QStringLiteral("SN-1"),
                                     QStringLiteral("--since"), QString::fromLatin1(since.since)});
            QCOMPARE(one.code, 0);
            // The message carries the time being tried, since a failure inside this loop would not
            // otherwise tell which entry broke.
            QVERIFY2(one.out.count('\n') == since.lines, since.since);
            QVERIFY(!one.out.contains("SN-0"));
        }

        const QString fresh = dir.filePath(QStringLiteral("fresh.sqlite"));
        QVERIFY(Store(fresh, {}));
        const CliRun none = Run(
            {QStringLiteral("results"), QStringLiteral("--db"), fresh, QStringLiteral("--json")},
            dir.path());
        QCOMPARE(none.code, 0);
        QCOMPARE(
            QJsonDocument::fromJson(none.out).object()[QLatin1String("records")].toArray().size(),
            0);
    }

    // A file that is no database: status 2 and one line, nothing on the standard output.
    void unreadableDatabaseIsAnError() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("results.sqlite"));
        QFile file(db);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The content matters: SQLite accepts an empty file as a new database, while 8192 bytes
        // without its header are refused.
        file.write(QByteArray(8192, 'x'));
        file.close();
        const CliRun run = Run({QStringLiteral("results"), QStringLiteral("--db"), db}, dir.path());
        QCOMPARE(run.code, 2);
        QVERIFY(run.out.isEmpty());
        QCOMPARE(run.err.count('\n'), 1);
        // The one line has to contain the path, so a user with several databases can tell which
        // one failed.
        QVERIFY2(run.err.contains(db.toUtf8()), run.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestCliResults)
#include "tst_cliresults.moc"
