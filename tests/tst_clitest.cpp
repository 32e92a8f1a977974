// quillon-cli test and results against the simulated board on a real pseudo-terminal: a
// plan that passes, one that fails with one line per failed limit, the plan's configuration
// written to the board, hostile plans refused before the board is asked, and the record in
// JSON, JUnit XML and an SQLite file in a temporary folder.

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
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the real command-line program as a child against a simulated board on a pseudo-terminal
// that this process holds, and checks both ends: what the child prints and writes, and what the
// board received. A slot usually writes a plan file, opens the board, runs `test` with the options
// BoardLine adds, and then reads the results back, often with a second child running `results`.
// Each slot has its own temporary folder, which also serves as the child's data folder, so runs
// within a slot share a default database and slots do not. The board must be up before the child
// starts and stay alive until it ends.
CliRun Run(const QStringList& args, const QString& dataHome) {
    return RunCli(QStringLiteral(QUILLON_CLI_PATH), args, CliEnvironment(dataHome));
}

// A file that is missing or cannot be opened gives empty bytes, so the checks that follow fail on
// absent content.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file object closes on return, so the plan is flushed to disk before a child reads it. A
// failed or short write gives an empty path.
QString WritePlan(const QTemporaryDir& dir, const QByteArray& plan) {
    const QString path = dir.filePath(QStringLiteral("plan.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(plan) != plan.size()) {
        return {};
    }
    return path;
}

// The simulated board's channels wander by up to millions of codes: a deviation of 1e9 is
// never reached, 0.001 always is.
const QByteArray PassingLimits =
    "[{\"figure\": \"std\", \"high\": 1e9, \"unit\": \"code\"},"
    " {\"figure\": \"effective_bits\", \"channels\": [1, 2], \"low\": 1, \"unit\": \"bit\"}]";
// The first limit names three channels and fails on each. The second names none, so it applies to
// all eight and passes, which shows that passing limits add nothing to the error output.
const QByteArray FailingLimits =
    "[{\"figure\": \"std\", \"channels\": [2, 4, 7], \"high\": 0.001, \"unit\": \"code\"},"
    " {\"figure\": \"range\", \"high\": 1e9, \"unit\": \"code\"}]";

// The extra text goes in unchanged after the limits, so it must be a piece of JSON that begins
// with a comma. Joining text instead of building an object lets a case add keys the program does
// not know.
QByteArray Plan(const QByteArray& limits, const QByteArray& extra = {}) {
    return "{\"schema\": 1, \"name\": \"bench final\", \"acquisition\": {\"rate\": 50, "
           "\"count\": 40}, \"limits\": " +
           limits + extra + "}";
}

} // namespace

class TestCliTest : public QObject {
    Q_OBJECT

private slots:
    void outcomeAndRecord_data() {
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("failed"); // the stderr lines
        QTest::newRow("pass") << Plan(PassingLimits) << 0 << QStringList{};
        QTest::newRow("fail on three channels")
            << Plan(FailingLimits) << 1
            << QStringList{QStringLiteral("канал 2: std "), QStringLiteral("канал 4: std "),
                           QStringLiteral("канал 7: std ")};
    }
    void outcomeAndRecord() {
        QFETCH(QByteArray, plan);
        QFETCH(int, code);
        QFETCH(QStringList, failed);
        QTemporaryDir dir;
        const QString planPath = WritePlan(dir, plan);
        PtyBoard board;
        QVERIFY(board.ok());
        const QString db = dir.filePath(QStringLiteral("results.sqlite"));
        const QString record = dir.filePath(QStringLiteral("record.json"));
        const QString junit = dir.filePath(QStringLiteral("junit.xml"));
        const QString rows = dir.filePath(QStringLiteral("rows.quil"));
        const CliRun run =
            Run(QStringList{QStringLiteral("test"), QStringLiteral("--plan"), planPath,
                            QStringLiteral("--serial"), QStringLiteral("QB-0042"),
                            QStringLiteral("--operator"), QStringLiteral("petrov"),
                            QStringLiteral("--db"), db, QStringLiteral("--record"), record,
                            QStringLiteral("--junit"), junit, QStringLiteral("--out"), rows} +
                    BoardLine(board),
                dir.path());
        QCOMPARE(run.code, code);
        const QStringList lines =
            QString::fromUtf8(run.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The passing plan must leave standard error empty, and the failing one must print exactly
        // three lines in channel order.
        QCOMPARE(lines.size(), failed.size());
        for (qsizetype i = 0; i < failed.size(); ++i) {
            // Only the beginning of each line is compared, because the measured number after it
            // changes from run to run.
            QVERIFY2(lines[i].startsWith(QStringLiteral("quillon-cli: ") + failed[i]),
                     qPrintable(lines[i]));
        }

        const QJsonObject json = QJsonDocument::fromJson(ReadAll(record)).object();
        QCOMPARE(json[QLatin1String("serial")].toString(), QStringLiteral("QB-0042"));
        QCOMPARE(json[QLatin1String("outcome")].toString(),
                 code == 0 ? QStringLiteral("pass") : QStringLiteral("fail"));
        QCOMPARE(json[QLatin1String("plan")][QLatin1String("name")].toString(),
                 QStringLiteral("bench final"));
        // A SHA-256 digest has 32 bytes, which makes 64 hexadecimal digits.
        QCOMPARE(json[QLatin1String("plan")][QLatin1String("sha256")].toString().size(), 64);
        QCOMPARE(json[QLatin1String("operator")].toString(), QStringLiteral("petrov"));
        // No station was given on the command line, so its value depends on the machine and only
        // its presence can be checked.
        QVERIFY(!json[QLatin1String("station")].toString().isEmpty());
        QCOMPARE(json[QLatin1String("baud")].toInt(), 115200);
        QCOMPARE(json[QLatin1String("port")].toString(), board.path());
        QCOMPARE(json[QLatin1String("rows")].toInt(), 40);
        QVERIFY(json[QLatin1String("start")].toString().endsWith(QLatin1Char('Z')));
        QCOMPARE(json[QLatin1String("rows_file")].toString(), rows);
        const int measurements = json[QLatin1String("measurements")].toArray().size();
        // One measurement per limit and channel. The passing plan has std on 8 channels and
        // effective_bits on 2, which makes 10; the failing plan has std on 3 and range on 8, which
        // makes 11.
        QCOMPARE(measurements, code == 0 ? 10 : 11);

        const QByteArray xml = ReadAll(junit);
        // The space after the name keeps an enclosing testsuites element from matching.
        QVERIFY(xml.contains("<testsuite "));
        QCOMPARE(xml.count("<testcase "), measurements);
        // Passed measurements appear as test cases too, but only failed limits carry a failure
        // element.
        QCOMPARE(xml.count("<failure "), failed.size());

        PointColumns points;
        // The raw rows are read back with the data file reader, and their number must equal the
        // count in the plan.
        QCOMPARE(ReadDataFileSorted(rows, points, 0.0), FileResult::Done);
        QCOMPARE(points.size(), size_t(40));

        // A second process reads what the first one stored, so the record must have reached the
        // file and not just the memory of the run.
        const CliRun listed =
            Run({QStringLiteral("results"), QStringLiteral("--db"), db, QStringLiteral("--serial"),
                 QStringLiteral("QB-0042"), QStringLiteral("--json")},
                dir.path());
        QCOMPARE(listed.code, 0);
        const QJsonArray records =
            QJsonDocument::fromJson(listed.out).object()[QLatin1String("records")].toArray();
        QCOMPARE(records.size(), 1);
        // The record file and the database row carry the same id, so either can be used to find
        // the other.
        QCOMPARE(records[0][QLatin1String("id")], json[QLatin1String("id")]);
        QCOMPARE(records[0][QLatin1String("failed_count")].toInt(), failed.size());
    }

    // The plan's configuration is written and read back before the acquisition.
    void planConfigurationReachesTheBoard() {
        QTemporaryDir dir;
        const QString planPath =
            WritePlan(dir, Plan(PassingLimits, ", \"config\": {\"gain\": 5, \"filtering\": 2}"));
        PtyBoard board;
        QVERIFY(board.ok());
        const CliRun run = Run(QStringList{QStringLiteral("test"), QStringLiteral("--plan"),
                                           planPath, QStringLiteral("--serial"),
                                           QStringLiteral("QB-1"), QStringLiteral("--no-db")} +
                                   BoardLine(board),
                               dir.path());
        // The exit status comes first and shows the child's error text, because the registers mean
        // little if the run stopped early.
        QVERIFY2(run.code == 0, run.err.constData());
        // Taken from the board's own registers and not from the program's output, so it proves the
        // write arrived. Index 3 is 243 - 240.
        QCOMPARE(int(board.registers()[3]), 5); // 243, gain
        QCOMPARE(int(board.registers()[6]), 2); // 246, filtering
        // The default database stays untouched with --no-db.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("quillon/results.sqlite"))));
    }

    // Refused before the board is asked: exit 2, one line naming what is wrong, no record.
    void hostileInputIsRefused_data() {
        QTest::addColumn<QByteArray>("plan"); // empty: no plan file
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("said");
        QTest::newRow("missing plan") << QByteArray() << "QB-1"
                                      << "нет такого файла плана";
        // The expected text is the path of the bad value inside the plan, with list entries
        // counted from 0, so an author can find it in a long file.
        QTest::newRow("low above high")
            << Plan("[{\"figure\": \"std\", \"low\": 9, \"high\": 1, \"unit\": \"code\"}]")
            << "QB-1"
            << "limits[0].low:";
        // The operator is an option of the command and a field of the record, but not a key of the
        // plan. Unknown keys are refused and not ignored, so a misspelt one cannot drop a setting
        // unnoticed.
        QTest::newRow("unknown key") << Plan(PassingLimits, ", \"operator\": \"x\"") << "QB-1"
                                     << "operator: неизвестный ключ";
        // Written out in full because Plan fixes the acquisition part, and this case needs a text
        // where the count should be a number.
        QTest::newRow("wrong type")
            << QByteArray("{\"schema\": 1, \"name\": \"x\", \"acquisition\": {\"count\": "
                          "\"many\"}, \"limits\": []}")
            << "QB-1"
            << "acquisition.count:";
        QTest::newRow("unknown register")
            << Plan(PassingLimits, ", \"config\": {\"volume\": 3}") << "QB-1"
            << "config.volume:";
        // The arguments go to the child as a list without a shell, so the line feed arrives inside
        // the serial. The error still has to stay on one line, which the count of line feeds below
        // checks.
        QTest::newRow("serial with a line feed") << Plan(PassingLimits) << "QB\n1"
                                                 << "--serial:";
    }
    void hostileInputIsRefused() {
        QFETCH(QByteArray, plan);
        QFETCH(QString, serial);
        QFETCH(QString, said);
        QTemporaryDir dir;
        // An empty plan column leads to a path where nothing was written, which is how the missing
        // file is produced.
        const QString planPath =
            plan.isEmpty() ? dir.filePath(QStringLiteral("none.json")) : WritePlan(dir, plan);
        PtyBoard board;
        QVERIFY(board.ok());
        const QString db = dir.filePath(QStringLiteral("results.sqlite"));
        const CliRun run =
            Run(QStringList{QStringLiteral("test"), QStringLiteral("--plan"), planPath,
                            QStringLiteral("--serial"), serial, QStringLiteral("--db"), db} +
                    BoardLine(board),
                dir.path());
        QCOMPARE(run.code, 2);
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY2(QString::fromUtf8(run.err).contains(said), run.err.constData());
        // No request reached the board, so the plan and the serial were judged before any traffic.
        QVERIFY(board.requests().empty());
        // The refusal comes before the database is created, and a run that never began leaves no
        // trace in it.
        QVERIFY(!QFile::exists(db));
    }

    // A silent board is an error, and the record of it is kept all the same.
    void silentBoardIsAnErrorRecord() {
        QTemporaryDir dir;
        // The short timeout keeps the wait for a board that will not answer to about half a second
        // instead of the default.
        const QString planPath = WritePlan(
            dir, "{\"schema\": 1, \"name\": \"x\", \"acquisition\": {\"count\": 10, \"timeout\": "
                 "0.5}, \"limits\": [{\"figure\": \"std\", \"high\": 5, \"unit\": \"code\"}]}");
        PtyBoard board;
        QVERIFY(board.ok());
        // The port still opens, so the run gets as far as asking and fails for want of a reply. It
        // must be set before the child starts, or the first requests would be answered.
        board.setSilent(true);
        const CliRun run =
            Run(QStringList{QStringLiteral("test"), QStringLiteral("--plan"), planPath,
                            QStringLiteral("--serial"), QStringLiteral("QB-7")} +
                    BoardLine(board),
                dir.path());
        // The same status as for refused input, but here the run had begun, so the listing below
        // must find a record.
        QCOMPARE(run.code, 2);
        // The default database is in the data folder.
        const CliRun listed = Run({QStringLiteral("results")}, dir.path());
        QCOMPARE(listed.code, 0);
        // Trimming removes the final line feed, which would otherwise stick to the last field.
        const QList<QByteArray> fields = listed.out.trimmed().split('\t');
        QCOMPARE(fields.size(), 8);
        QCOMPARE(fields[1], QByteArray("QB-7"));
        QCOMPARE(fields[2], QByteArray("error"));
        // Without rows nothing was measured, so the plan's limit counts neither as failed nor as
        // passed.
        QCOMPARE(fields[6], QByteArray("0/0"));
        const auto since = [&](const QString& when) {
            return Run({QStringLiteral("results"), QStringLiteral("--since"), when}, dir.path());
        };
        // A date long past must give the full listing byte for byte, and one far ahead gives
        // nothing and is no error. A word that is no date is refused with status 2.
        QCOMPARE(since(QStringLiteral("2000-01-01")).out, listed.out);
        QCOMPARE(since(QStringLiteral("2999-01-01T00:00:00")).out, QByteArray());
        QCOMPARE(since(QStringLiteral("вчера")).code, 2);
    }

    // SIGKILL in the middle of the acquisition: no half record, and the rows file is whole
    // up to its last row.
    void killedRunLeavesNoHalfRecord() {
        QTemporaryDir dir;
        // Thirty seconds at this rate is up to 1500 rows, so the kill after some 30 measurements
        // falls well before the end.
        const QString planPath = WritePlan(
            dir, "{\"schema\": 1, \"name\": \"x\", \"acquisition\": {\"rate\": 50, \"seconds\": "
                 "30}, \"limits\": [{\"figure\": \"std\", \"high\": 1e9, \"unit\": \"code\"}]}");
        const QString db = dir.filePath(QStringLiteral("results.sqlite"));
        const QString rows = dir.filePath(QStringLiteral("rows.quil"));
        PtyBoard board;
        QVERIFY(board.ok());
        // Run hands back a finished child, so this slot holds the process itself to be able to
        // kill it halfway.
        QProcess child;
        StartCli(child, QStringLiteral(QUILLON_CLI_PATH),
                 QStringList{QStringLiteral("test"), QStringLiteral("--plan"), planPath,
                             QStringLiteral("--serial"), QStringLiteral("QB-K"),
                             QStringLiteral("--db"), db, QStringLiteral("--out"), rows} +
                     BoardLine(board),
                 CliEnvironment(dir.path()));
        QVERIFY(child.waitForStarted());
        // Waiting for answers the board has given, instead of a fixed time, makes sure the
        // acquisition is under way on slow machines too.
        QTRY_VERIFY_WITH_TIMEOUT(board.goodMeasurements().size() >= 30, 30000);
        // On Unix this sends SIGKILL, which a process cannot catch, so no cleanup code in the
        // child runs.
        child.kill();
        QVERIFY(child.waitForFinished(30000));
        PointColumns points;
        QCOMPARE(ReadDataFileSorted(rows, points, 0.0), FileResult::Done);
        // At least one and not 30: the board counts what it answered, and the child may have been
        // killed before the latest answers were written.
        QVERIFY(points.size() >= 1);
        const CliRun listed =
            Run({QStringLiteral("results"), QStringLiteral("--db"), db}, dir.path());
        // Asking for the results after a killed run succeeds and prints nothing, so no partly
        // filled record is shown.
        QCOMPARE(listed.code, 0);
        QVERIFY(listed.out.isEmpty());
    }

    // What scripts rely on: no command is usage on stderr with status 2; the table has dots
    // and the JSON snake_case keys, its schema and the run's metadata; no window text.
    void outputForScripts() {
        QTemporaryDir dir;
        const CliRun none = Run({}, dir.path());
        QCOMPARE(none.code, 2);
        QVERIFY(none.out.isEmpty());
        // The text names a command, so it is the usage and not some other message.
        QVERIFY(none.err.contains("acquire"));

        PtyBoard board;
        QVERIFY(board.ok());
        const QStringList acquire =
            QStringList{QStringLiteral("acquire"), QStringLiteral("--rate"), QStringLiteral("50"),
                        QStringLiteral("--count"), QStringLiteral("10")} +
            BoardLine(board);
        const CliRun table = Run(acquire, dir.path());
        QCOMPARE(table.code, 0);
        const QList<QByteArray> lines = table.out.split('\n');
        QCOMPARE(lines[0], QByteArray("channel\tcount\tmean\tstd\trange\tmin\tmax\teffective_bits\t"
                                      "noise_free_bits"));
        for (int c = 1; c <= 8; ++c) {
            const QList<QByteArray> cells = lines[c].split('\t');
            QCOMPARE(cells.size(), 9);
            for (const QByteArray& cell : cells) {
                bool number = false;
                // On a byte array this conversion uses the C locale whatever the system is set to,
                // so a decimal comma would not count as a number.
                cell.toDouble(&number);
                QVERIFY2(number && !cell.contains(','), lines[c].constData());
            }
        }
        QVERIFY(!table.out.contains("Нет точек"));

        const CliRun json = Run(acquire + QStringList{QStringLiteral("--json")}, dir.path());
        QCOMPARE(json.code, 0);
        const QJsonObject object = QJsonDocument::fromJson(json.out).object();
        // This is the schema of the acquire output, numbered separately from the plan's, which is
        // 1 in this file.
        QCOMPARE(object[QLatin1String("schema")].toInt(), 2);
        QCOMPARE(object[QLatin1String("port")].toString(), board.path());
        QCOMPARE(object[QLatin1String("baud")].toInt(), 115200);
        QCOMPARE(object[QLatin1String("address")].toInt(), 1);
        QCOMPARE(object[QLatin1String("rate")].toInt(), 50);
        QVERIFY(object[QLatin1String("start")].toString().endsWith(QLatin1Char('Z')));
        QVERIFY(!object[QLatin1String("program_version")].toString().isEmpty());
        const QJsonObject first = object[QLatin1String("channels")].toArray()[0].toObject();
        QVERIFY(first.contains(QLatin1String("std")));
        QVERIFY(!first.contains(QLatin1String("sko")));

        const CliRun config = Run(QStringList{QStringLiteral("config"), QStringLiteral("read"),
                                              QStringLiteral("--json")} +
                                      BoardLine(board),
                                  dir.path());
        QCOMPARE(config.code, 0);
        const QJsonArray registers =
            QJsonDocument::fromJson(config.out).object()[QLatin1String("registers")].toArray();
        QCOMPARE(registers[1][QLatin1String("key")].toString(), QStringLiteral("baud_code"));
        // Register 241 holds a code from 0 to 6, so the entry also states the speed that the code
        // stands for.
        QCOMPARE(registers[1][QLatin1String("baud")].toInt(), 115200);
    }

    // COM9 made a link to a pseudo-terminal, as a bench does for a board behind a socket:
    // it opens, so `ports` calls it present.
    void portsCallsALinkThatOpensPresent() {
        // COM numbers count from 1 and the ttyS devices from 0, so COM9 is ttyS8.
        const QByteArray com9 = "/dev/ttyS8";
        struct stat info {};
        // Creating a link in /dev takes root. lstat looks at the name itself and does not follow
        // it, so a dangling link also counts as taken; symlink would fail on it.
        if (::geteuid() != 0 || ::lstat(com9.constData(), &info) == 0) {
            QSKIP("needs root and no /dev/ttyS8 of the machine's own");
        }
        PtyBoard board;
        QVERIFY(board.ok());
        QVERIFY(::symlink(QFile::encodeName(board.path()).constData(), com9.constData()) == 0);
        QTemporaryDir dir;
        // The link is removed right after this run and before the results are checked, because a
        // failing check leaves the slot at once and would leave the link in /dev.
        const CliRun run = Run({QStringLiteral("ports")}, dir.path());
        ::unlink(com9.constData());
        QCOMPARE(run.code, 0);
        const QList<QByteArray> lines = run.out.split('\n');
        // The tab ends the name, so COM90 and its like cannot match.
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [](const QByteArray& l) { return l.startsWith("COM9\t"); });
        // Checked before the iterator is used, since the next check reads the line it points to.
        QVERIFY(line != lines.end());
        QVERIFY2(line->contains("есть в системе"), line->constData());
    }
};

QTEST_GUILESS_MAIN(TestCliTest)
#include "tst_clitest.moc"
