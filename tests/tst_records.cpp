// Test plans, records and the results database without a board: plan validation by a table
// of hostile plans, the figures limits name, the JSON and JUnit writers, and SQLite files
// in a temporary folder (schema, whole records, bound parameters, the spool).

#include "PlanFigures.h"
#include "RecordStore.h"
#include "ResultsDatabase.h"
#include "TestPlan.h"
#include "TestRecord.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// Joins text into a schema 1 plan named final. The pieces go in unescaped: limits must be a whole
// JSON array, acquisition a whole object, and extra has to begin with a comma because it lands
// after the limits array and before the closing brace.
QByteArray Plan(const QByteArray& limits, const QByteArray& acquisition = "{\"count\": 100}",
                const QByteArray& extra = {}) {
    return "{\"schema\": 1, \"name\": \"final\", \"acquisition\": " + acquisition +
           ", \"limits\": " + limits + extra + "}";
}

TestRecord SampleRecord(const QString& serial, const QDateTime& start, int measurements = 3) {
    TestRecord r;
    r.id = NewRecordId();
    r.serial = serial;
    r.planName = QStringLiteral("final");
    r.planHash = QStringLiteral("ab12");
    r.programVersion = QStringLiteral("0.1.0");
    r.operatorName = QStringLiteral("ivanova");
    r.station = QStringLiteral("bench-3");
    r.port = QStringLiteral("/dev/ttyUSB0");
    r.baud = 115200;
    r.address = 1;
    r.start = start;
    // 2500 ms is what the JUnit test expects back as a time of 2.5 and the JSON test as an end of
    // 21:05:05.620.
    r.end = start.addMSecs(2500);
    r.rowsFile = QStringLiteral("/tmp/run.quil");
    r.rows = 256;
    for (int i = 0; i < measurements; ++i) {
        Measurement m;
        // Channels run 1 to 8 and wrap, so the 160-measurement record still uses valid channel
        // numbers.
        m.channel = i % 8 + 1;
        m.figure = i % 2 == 0 ? QStringLiteral("std") : QStringLiteral("snr");
        m.unit = i % 2 == 0 ? QStringLiteral("code") : QStringLiteral("dB");
        // Even measurements have no low bound, so a record carries both absent and present bounds
        // through the writers and the database.
        m.low = i % 2 == 0 ? std::nullopt : std::optional(90.0);
        m.high = 10.0 + i;
        // Index 2 alone is left without a value and gets a reason instead. A record of three
        // therefore covers the missing-value path as well.
        m.value = i == 2 ? std::nullopt : std::optional(5.25 + i);
        m.reason = m.value ? QString() : QStringLiteral("тон не найден");
        // Must come after the bounds and the value are set, since the verdict is computed from
        // them.
        m.passed = MeasurementPasses(m);
        r.measurements.push_back(m);
    }
    // Set outright, not derived from the measurements.
    r.outcome = TestOutcome::Fail;
    return r;
}

// Compares through the JSON form, so a field counts here if RecordJson writes it. A mismatch marks
// the test failed but returns from this helper alone; the calling test goes on to its next line.
void CompareRecords(const TestRecord& a, const TestRecord& b) {
    QCOMPARE(QJsonDocument(RecordJson(a)).toJson(), QJsonDocument(RecordJson(b)).toJson());
}

} // namespace

class TestRecords : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a plan having one mistake with the key path the error must begin with. Rows
    // without limits put the mistake early in the document, so the parser has to report it before
    // complaining of what else is absent.
    void hostilePlansNameTheKey_data() {
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<QString>("key"); // the error starts with it
        const QByteArray good = "[{\"figure\": \"std\", \"high\": 10, \"unit\": \"code\"}]";
        QTest::newRow("not JSON") << QByteArray("{\"schema\": 1,") << "JSON";
        QTest::newRow("no schema") << QByteArray("{\"name\": \"x\"}") << "schema";
        QTest::newRow("newer schema") << QByteArray("{\"schema\": 2, \"name\": \"x\"}") << "schema";
        // A misspelt key has to be refused, not ignored: otherwise a plan could run without the
        // limits its writer believed were in it.
        QTest::newRow("unknown top key")
            << Plan(good, "{\"count\": 10}", ", \"limts\": []") << "limts";
        QTest::newRow("name a number") << QByteArray("{\"schema\": 1, \"name\": 5}") << "name";
        QTest::newRow("count and seconds")
            << Plan(good, "{\"count\": 10, \"seconds\": 1}") << "acquisition";
        // One above 50, the rate that planExpandsLimitsChannelByChannel accepts, so the two tests
        // together pin the upper edge.
        QTest::newRow("rate too high")
            << Plan(good, "{\"count\": 10, \"rate\": 51}") << "acquisition.rate";
        QTest::newRow("count a string") << Plan(good, "{\"count\": \"10\"}") << "acquisition.count";
        QTest::newRow("count fractional") << Plan(good, "{\"count\": 10.5}") << "acquisition.count";
        QTest::newRow("unknown acquisition key")
            << Plan(good, "{\"count\": 10, \"speed\": 9600}") << "acquisition.speed";
        QTest::newRow("low above high")
            << Plan("[{\"figure\": \"std\", \"low\": 5, \"high\": 1, \"unit\": \"code\"}]")
            << "limits[0].low";
        QTest::newRow("unknown limit key")
            << Plan("[{\"figure\": \"std\", \"hihg\": 5, \"unit\": \"code\"}]") << "limits[0].hihg";
        QTest::newRow("unknown figure")
            << Plan("[{\"figure\": \"sko\", \"high\": 5, \"unit\": \"code\"}]")
            << "limits[0].figure";
        QTest::newRow("wrong unit")
            << Plan("[{\"figure\": \"snr\", \"low\": 90, \"unit\": \"bit\"}]") << "limits[0].unit";
        // With neither bound there is no single key to blame, so the path stops at the limit
        // itself.
        QTest::newRow("no bound") << Plan("[{\"figure\": \"std\", \"unit\": \"code\"}]")
                                  << "limits[0]";
        QTest::newRow("high a string")
            << Plan("[{\"figure\": \"std\", \"high\": \"5\", \"unit\": \"code\"}]")
            << "limits[0].high";
        // Indexes in the path count from 0 while channels count from 1: the 9 is the second
        // element, hence channels[1].
        QTest::newRow("channel 9")
            << Plan(
                   "[{\"figure\": \"std\", \"high\": 5, \"unit\": \"code\", \"channels\": [1, 9]}]")
            << "limits[0].channels[1]";
        // Taking the brackets off the good limit lets a second one join it in the same array. The
        // first names no channels and so covers all eight; the second repeats std for channel 3,
        // and the blame falls on the later entry, limits[1].
        QTest::newRow("same limit twice") << Plan("[" + good.mid(1, good.size() - 2) +
                                                  ", {\"figure\": \"std\", \"high\": 5, "
                                                  "\"unit\": \"code\", \"channels\": [3]}]")
                                          << "limits[1]";
        QTest::newRow("config value an array")
            << Plan(good, "{\"count\": 10}", ", \"config\": {\"gain\": [1]}") << "config.gain";
    }
    void hostilePlansNameTheKey() {
        QFETCH(QByteArray, plan);
        QFETCH(QString, key);
        const TestPlanParse parse = ParseTestPlan(plan);
        QVERIFY(!parse.plan);
        // The colon makes the match exact. Without it the key limits[0] would also accept an error
        // about limits[0].low.
        QVERIFY2(parse.error.startsWith(key + QLatin1Char(':')), qPrintable(parse.error));
        // The message has to fit one line.
        QVERIFY(!parse.error.contains(QLatin1Char('\n')));
    }

    void planExpandsLimitsChannelByChannel() {
        const QByteArray document =
            Plan("[{\"figure\": \"std\", \"high\": 10, \"unit\": \"code\"},"
                 " {\"figure\": \"snr\", \"channels\": [2, 5], \"low\": 90.5, \"unit\": \"dB\"}]",
                 "{\"seconds\": 2.5, \"rate\": 50, \"shift\": 2}",
                 ", \"config\": {\"gain\": 3, \"stability\": \"100000\"}");
        // The std limit names no channels and becomes eight entries, channels 1 to 8; the snr
        // limit adds one for channel 2 and one for channel 5. That makes 10, in the order of the
        // document and then of the channels.
        const TestPlanParse parse = ParseTestPlan(document);
        QVERIFY2(parse.plan, qPrintable(parse.error));
        const TestPlan& plan = *parse.plan;
        QCOMPARE(plan.name, QStringLiteral("final"));
        QCOMPARE(plan.rate, 50);
        QCOMPARE(plan.seconds, 2.5);
        // Seconds and count exclude each other, so a plan given in seconds leaves count at 0.
        QCOMPARE(plan.count, 0);
        QCOMPARE(plan.shift, 2);
        QCOMPARE(plan.limits.size(), size_t(10));
        QCOMPARE(plan.limits[7].channel, 8);
        QCOMPARE(plan.limits[8].channel, 2);
        QCOMPARE(plan.limits[9].figure, QStringLiteral("snr"));
        QCOMPARE(*plan.limits[9].low, 90.5);
        // A bound the plan does not give stays empty; it does not turn into 0, which would be a
        // real limit.
        QVERIFY(!plan.limits[9].high);
        QVERIFY(plan.anySpectral());
        QCOMPARE(plan.config.size(), size_t(2));
        // SHA-256 written as hexadecimal: 32 bytes, two digits each.
        QCOMPARE(plan.hash.size(), 64);
        // The hash is of the bytes: a changed plan is a different plan.
        QVERIFY(ParseTestPlan(document + " ").plan->hash != plan.hash);
    }

    // The inputs are fixed in figuresByName: deviation 2, minimum 96, maximum 104. Range is 104 -
    // 96 = 8, and the bit figures agree with 24 - log2(2) = 23 and 24 - log2(8) = 21. The NaN rows
    // cover three ways to have no figure: too few values, a sine result without a tone, and no
    // sine result at all.
    void figuresByName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("withSine");
        QTest::addColumn<double>("value"); // NaN: none
        QTest::newRow("std") << "std" << 10 << false << 2.0;
        // The deviation is still set to 2 in this row. The count of 1 alone must make the figure
        // absent.
        QTest::newRow("std of one value") << "std" << 1 << false << qQNaN();
        QTest::newRow("range") << "range" << 10 << false << 8.0;
        QTest::newRow("mean") << "mean" << 10 << false << 100.0;
        QTest::newRow("effective bits, shift 0") << "effective_bits" << 10 << false << 23.0;
        QTest::newRow("noise-free bits") << "noise_free_bits" << 10 << false << 21.0;
        QTest::newRow("snr") << "snr" << 10 << true << 101.5;
        QTest::newRow("enob") << "enob" << 10 << true << 16.5;
        QTest::newRow("thd, no tone") << "thd" << 10 << true << qQNaN();
        QTest::newRow("sfdr without the spectrum") << "sfdr" << 10 << false << qQNaN();
    }
    void figuresByName() {
        QFETCH(QString, name);
        QFETCH(int, count);
        QFETCH(bool, withSine);
        QFETCH(double, value);
        ChannelFigures f;
        f.count = count;
        f.mean = 100;
        f.sko = 2;
        f.min = 96;
        f.max = 104;
        SineFigures sine;
        sine.snrDb = Figure::Of(101.5);
        sine.enob = Figure::Of(16.5);
        sine.thdDb = Figure::None(QStringLiteral("тон не найден"));
        // The 0 is the shift. A null sine pointer means no spectrum was computed, and spectral
        // figures must then come back empty with a reason.
        const Figure figure = MeasurePlanFigure(name, f, 0, withSine ? &sine : nullptr);
        QVERIFY(FindPlanFigure(name) != nullptr);
        // NaN in the table means no figure is expected. The result must then test false and
        // explain itself, because that reason is what a record shows in place of the value.
        if (qIsNaN(value)) {
            QVERIFY(!figure);
            QVERIFY(!figure.reason.isEmpty());
        } else {
            QVERIFY(figure);
            QCOMPARE(*figure, value);
        }
    }

    // Both bounds are inclusive: 1 and 10 pass against 1 to 10. An absent bound does not restrict,
    // so -80 passes with a low of -90 and no high. An absent value fails even though nothing was
    // exceeded.
    void limitsPassInsideOnly_data() {
        QTest::addColumn<double>("value"); // NaN: none
        QTest::addColumn<double>("low");   // NaN: no bound
        QTest::addColumn<double>("high");
        QTest::addColumn<bool>("passed");
        QTest::newRow("inside") << 5.0 << 1.0 << 10.0 << true;
        QTest::newRow("on the low bound") << 1.0 << 1.0 << 10.0 << true;
        QTest::newRow("on the high bound") << 10.0 << 1.0 << 10.0 << true;
        QTest::newRow("below") << 0.5 << 1.0 << 10.0 << false;
        QTest::newRow("above, no low") << 11.0 << qQNaN() << 10.0 << false;
        QTest::newRow("negative dB, no high") << -80.0 << -90.0 << qQNaN() << true;
        QTest::newRow("no value") << qQNaN() << qQNaN() << 10.0 << false;
    }
    void limitsPassInsideOnly() {
        QFETCH(double, value);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(bool, passed);
        // Table columns hold plain doubles, so NaN marks an absent one and is turned into an empty
        // optional here.
        const auto optional = [](double v) { return qIsNaN(v) ? std::nullopt : std::optional(v); };
        Measurement m;
        m.value = optional(value);
        m.low = optional(low);
        m.high = optional(high);
        QCOMPARE(MeasurementPasses(m), passed);
    }

    void recordJsonAndJUnit() {
        // The serial holds the characters that XML and JSON must escape, so a writer that pastes
        // it in raw breaks the checks below.
        const TestRecord record =
            SampleRecord(QStringLiteral("SN<&\"1>"),
                         QDateTime(QDate(2026, 12, 17), QTime(21, 5, 3, 120), Qt::UTC));
        const QJsonObject json = RecordJson(record);
        QCOMPARE(json[QLatin1String("schema")].toInt(), TestRecordSchema);
        QCOMPARE(json[QLatin1String("start")].toString(),
                 QStringLiteral("2026-12-17T21:05:03.120Z"));
        QCOMPARE(json[QLatin1String("end")].toString(), QStringLiteral("2026-12-17T21:05:05.620Z"));
        QCOMPARE(json[QLatin1String("outcome")].toString(), QStringLiteral("fail"));
        QCOMPARE(json[QLatin1String("plan")][QLatin1String("sha256")].toString(),
                 QStringLiteral("ab12"));
        const QJsonArray measurements = json[QLatin1String("measurements")].toArray();
        QCOMPARE(measurements.size(), 3);
        // isNull is false for a key that is not there, so this also proves that the value is
        // written as an explicit null.
        QVERIFY(measurements[2][QLatin1String("value")].isNull());
        QCOMPARE(measurements[2][QLatin1String("reason")].toString(),
                 QStringLiteral("тон не найден"));
        QVERIFY(measurements[0][QLatin1String("low")].isNull());

        // JUnit: well-formed whatever the serial holds, one test case per measurement.
        QXmlStreamReader xml(RecordJUnit(record));
        int cases = 0;
        int failures = 0;
        QXmlStreamAttributes suite;
        // atEnd also turns true when the text is malformed, so the loop stops on bad XML as well.
        // The hasError check after it tells the two endings apart.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) {
                continue;
            }
            if (xml.name() == QLatin1String("testsuite")) {
                suite = xml.attributes();
            }
            cases += xml.name() == QLatin1String("testcase") ? 1 : 0;
            failures += xml.name() == QLatin1String("failure") ? 1 : 0;
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // The suite's own totals are checked against the elements counted in the loop: 3 cases, of
        // which the snr below 90 and the measurement without a value fail.
        QCOMPARE(suite.value(QLatin1String("tests")).toString(), QStringLiteral("3"));
        QCOMPARE(suite.value(QLatin1String("failures")).toString(), QStringLiteral("2"));
        QCOMPARE(suite.value(QLatin1String("time")).toString(), QStringLiteral("2.5"));
        // The reader undoes the escaping, so the serial must come back exactly as it went in.
        QVERIFY(suite.value(QLatin1String("name")).toString().contains(QStringLiteral("SN<&\"1>")));
        QCOMPARE(cases, 3);
        QCOMPARE(failures, 2);
    }

    void recordFileFailureLeavesTheOldOne() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("record.json"));
        QVERIFY(WriteRecordFile(path, "old", nullptr));
        // A folder without write permission refuses new, renamed and deleted entries, while the
        // old file itself could still be opened for writing. Failing here with the old text intact
        // shows that the file is not overwritten in place.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        QString error;
        const bool written = WriteRecordFile(path, "new", &error);
        // Put back before any check can leave the test, or the temporary folder could not be
        // emptied and removed.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Root is not bound by permission bits, so the second write succeeds and there is no
        // failure to examine.
        if (written) {
            QSKIP("the folder stays writable (running as root)");
        }
        QVERIFY(!error.isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old"));
    }

    void sqliteKeepsWholeRecords() {
        QTemporaryDir dir;
        // Neither folder exists yet, so Open has to create the whole path.
        const QString path = dir.filePath(QStringLiteral("deep/folder/results.sqlite"));
        QString error;
        const QDateTime t0(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
        // A serial that would break SQL text stays data.
        const QString hostile = QStringLiteral("x'); DROP TABLE records; --");
        const TestRecord a = SampleRecord(hostile, t0);
        // A far longer record, later compared whole, to show that no measurement is lost or
        // reordered.
        const TestRecord b = SampleRecord(QStringLiteral("SN-2"), t0.addDays(1), 160);
        const TestRecord c = SampleRecord(hostile, t0.addDays(2));
        {
            // Lives in its own block so that the connection is closed before the file is opened
            // again below.
            auto db = ResultsDatabase::Open(path, &error);
            QVERIFY2(db, qPrintable(error));
            QCOMPARE(db->SchemaVersion(), ResultsSchemaVersion);
            for (const TestRecord& r : {a, b, c}) {
                QVERIFY2(db->Insert(r, &error), qPrintable(error));
            }
            QVERIFY(db->Insert(a, &error)); // the same id again: stored once
        }
        auto db = ResultsDatabase::Open(path, &error); // reopened: no migration again
        QVERIFY2(db, qPrintable(error));
        RecordQuery query;
        query.serial = hostile;
        // Records come oldest first: a started at t0 and c two days later. Two results also show
        // that the repeated insert of a added nothing.
        std::vector<ListedRecord> listed = db->Records(query, &error);
        QCOMPARE(listed.size(), size_t(2));
        QCOMPARE(listed[0].record.id, a.id);
        QCOMPARE(listed[0].measurementCount, 3);
        QCOMPARE(listed[0].failedCount, 2);
        // One hour past t0 drops a and keeps c.
        query.since = t0.addSecs(3600);
        listed = db->Records(query, &error);
        QCOMPARE(listed.size(), size_t(1));
        QCOMPARE(listed[0].record.id, c.id);
        query = {};
        // The since bound is inclusive: b starts exactly one day after t0 and must be listed,
        // followed by c.
        query.since = t0.addDays(1);
        // Asks for the measurements themselves; the earlier queries checked their counts alone.
        query.measurements = true;
        listed = db->Records(query, &error);
        QCOMPARE(listed.size(), size_t(2));
        CompareRecords(listed[0].record, b);
        QVERIFY(db->Remove(b.id, &error));
        // An empty query lists everything, so a and c remain.
        QCOMPARE(db->Records({}, &error).size(), size_t(2));
    }

    // A record is whole or absent: a measurement the database refuses takes the record back.
    void aRefusedMeasurementLeavesNoHalfRecord() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("results.sqlite"));
        QString error;
        auto db = ResultsDatabase::Open(path, &error);
        QVERIFY(db);
        {
            // A second connection plants a trigger, which is stored in the database file and so
            // also binds the connection db already holds. It refuses the measurement at position 2
            // alone; the record's own row and its other measurements would be accepted.
            QSqlDatabase raw =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            raw.setDatabaseName(path);
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            QVERIFY(q.exec(
                QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON measurements "
                               "WHEN NEW.position = 2 BEGIN SELECT RAISE(ABORT, 'full'); END")));
            raw.close();
        }
        // Has to stand outside the block: Qt needs the connection's QSqlDatabase and QSqlQuery
        // objects gone before the name is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        const TestRecord r = SampleRecord(QStringLiteral("SN-9"), QDateTime::currentDateTimeUtc());
        QVERIFY(!db->Insert(r, &error));
        // The trigger's own text must reach the caller, not just a general failure.
        QVERIFY(error.contains(QStringLiteral("full")));
        QVERIFY(db->Records({}, &error).empty());
        // Looked up by id too, since a leftover row would block or confuse a later insert of the
        // same record.
        QVERIFY(!db->Record(r.id, &error));
    }

    // A server that cannot be reached: the record waits in the spool; a local file is
    // never spooled.
    void unreachableServerSpools() {
        QTemporaryDir dir;
        const QString spool = dir.filePath(QStringLiteral("spool.sqlite"));
        // An absolute path as host names a socket folder to PostgreSQL clients. This one is never
        // created, so the connection fails without touching a network.
        const QString target = QStringLiteral("postgresql://bench:secret@/results?host=%1")
                                   .arg(dir.filePath(QStringLiteral("nosocket")));
        const TestRecord r = SampleRecord(QStringLiteral("SN-5"), QDateTime::currentDateTimeUtc());
        const StoreOutcome outcome = StoreRecord(r, target, spool);
        QVERIFY(!outcome.stored);
        QVERIFY2(outcome.spooled, qPrintable(outcome.error));
        // The password from the target must not reach a message that is shown or logged.
        QVERIFY(!outcome.error.contains(QStringLiteral("secret")));
        QString error;
        auto db = ResultsDatabase::Open(spool, &error);
        QVERIFY(db);
        const auto pending = db->PendingTargets(&error);
        QCOMPARE(pending.size(), size_t(1));
        QCOMPARE(pending[0].first, r.id);
        // PushSpool is given the spool's path and nothing else, so the target has to be kept with
        // the waiting record, unchanged.
        QCOMPARE(pending[0].second, target);
        // Closes the spool before PushSpool opens the same file.
        db.reset();
        // Still unreachable: nothing leaves the spool.
        const PushOutcome push = PushSpool(spool);
        QCOMPARE(push.pushed, 0);
        QCOMPARE(push.left, 1);
        QCOMPARE(push.errors.size(), 1);

        // A plain file stands where the folder should be, so the path can be neither created nor
        // opened. The spool is usable at this point, yet a local target must report its error and
        // not be spooled.
        const QString blocked = dir.filePath(QStringLiteral("file/results.sqlite"));
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const StoreOutcome local = StoreRecord(r, blocked, spool);
        QVERIFY(!local.stored);
        QVERIFY(!local.spooled);
        QVERIFY(!local.error.isEmpty());
    }
};

// Runs on a core application without a GUI, which is enough for Qt SQL and its drivers.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
