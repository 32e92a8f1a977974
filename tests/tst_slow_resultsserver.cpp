// The results database on a real PostgreSQL server the test starts itself (Debian's
// postgresql, a private data folder and socket, torn down after): records from quillon-cli
// test land on the server, a server stopped in the middle of a run sends the record to the
// local spool, and `results --push` delivers it once the server is back.

#include "CliRun.h"
#include "PtyBoard.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

// Walks the sorted version folders from the last to the first, so with 15 and 17 side by side it
// returns the bin folder of 17. A folder without pg_ctl is passed over, since it cannot start a
// server. When none fits, the result is empty and initTestCase fails with a message.
QString PostgresBin() {
    const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql"))
                                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (qsizetype i = versions.size() - 1; i >= 0; --i) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(versions[i]);
        if (QFile::exists(bin + QStringLiteral("/pg_ctl"))) {
            return bin;
        }
    }
    return {};
}

// The server refuses to run as root: as root, its tools run as the postgres user.
bool RunServerTool(const QString& tool, const QStringList& args, QByteArray* output = nullptr) {
    QProcess child;
    // The error stream is merged in, so that output also holds the reason for a failure.
    child.setProcessChannelMode(QProcess::MergedChannels);
    if (::geteuid() == 0) {
        child.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=postgres"),
                                                           QStringLiteral("--regid=postgres"),
                                                           QStringLiteral("--clear-groups"), tool} +
                                                   args);
    } else {
        child.start(tool, args);
    }
    // Twice the 60 s that StartServer allows pg_ctl, so pg_ctl gives up first and its own message
    // can be read.
    const bool finished = child.waitForFinished(120000);
    if (output != nullptr) {
        *output = child.readAll();
    }
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

} // namespace

class TestResultsServer : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString bin_;
    QString data_;
    QString socket_;
    QString url_;
    // Cleared only by a stop that succeeded, so cleanupTestCase tries once more after one that
    // failed.
    bool running_ = false;

    // Used for the first start and for the restart in the middle of a test; both work on the same
    // data folder, so earlier records survive. With -w, pg_ctl returns once the server is ready or
    // the 60 s are over. The -k option puts the socket into the folder that url_ names as its
    // host, and -F turns off fsync, which a throwaway database does not need.
    bool StartServer() {
        QByteArray output;
        running_ = RunServerTool(bin_ + QStringLiteral("/pg_ctl"),
                                 {QStringLiteral("-D"), data_, QStringLiteral("-l"),
                                  data_ + QStringLiteral("/server.log"), QStringLiteral("-w"),
                                  QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"),
                                  QStringLiteral("-k %1 -c listen_addresses='' -F").arg(socket_),
                                  QStringLiteral("start")},
                                 &output);
        if (!running_) {
            qWarning() << output;
        }
        return running_;
    }
    // Fast mode disconnects the clients instead of waiting for them to leave; -w returns only when
    // the server is down, so what follows in the test really meets an absent server.
    bool StopServer() {
        const bool stopped =
            RunServerTool(bin_ + QStringLiteral("/pg_ctl"),
                          {QStringLiteral("-D"), data_, QStringLiteral("-w"), QStringLiteral("-m"),
                           QStringLiteral("fast"), QStringLiteral("stop")});
        running_ = running_ && !stopped;
        return stopped;
    }

    // Built anew for each command, because url_ is set only at the end of initTestCase. The home
    // folder is the same each time, so a later push finds the spool that an earlier run left.
    QProcessEnvironment Environment() const {
        return CliEnvironment(dir_.filePath(QStringLiteral("home")), url_);
    }
    CliRun Run(const QStringList& args) {
        return RunCli(QStringLiteral(QUILLON_CLI_PATH), args, Environment());
    }

    // The length is part of the file name: 0.3 gives plan-0.3.json and 3.0 gives plan-3.json, so
    // the two tests do not share a plan. The limit of 1e9 is set far out because the tests count
    // on a pass. The file is closed when the function returns, before the command reads it.
    QString PlanFile(double seconds) {
        const QString path = dir_.filePath(QStringLiteral("plan-%1.json").arg(seconds));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QStringLiteral("{\"schema\": 1, \"name\": \"line plan\", \"acquisition\": "
                                      "{\"rate\": 50, \"seconds\": %1}, \"limits\": [{\"figure\": "
                                      "\"std\", \"high\": 1e9, \"unit\": \"code\"}]}")
                           .arg(seconds)
                           .toUtf8());
        }
        return path;
    }

    // Also writes the plan file, as a side effect of building the arguments.
    QStringList TestArgs(const PtyBoard& board, const QString& serial, double seconds) {
        return QStringList{QStringLiteral("test"), QStringLiteral("--plan"), PlanFile(seconds),
                           QStringLiteral("--serial"), serial} +
               BoardLine(board);
    }

    // Asks through the command line rather than the database. A failed command gives an empty
    // array and a warning with its error text, so the caller's size check fails with the reason in
    // the log.
    QJsonArray Listed(const QString& serial) {
        const CliRun run = Run({QStringLiteral("results"), QStringLiteral("--serial"), serial,
                                QStringLiteral("--json")});
        if (run.code != 0) {
            qWarning() << run.err;
            return {};
        }
        return QJsonDocument::fromJson(run.out).object()[QLatin1String("records")].toArray();
    }

private slots:
    // The order matters: the folders exist before they change owner, and they belong to the
    // postgres user before initdb writes there under that user.
    void initTestCase() {
        bin_ = PostgresBin();
        if (bin_.isEmpty()) {
            QFAIL("PostgreSQL's server is not installed (scripts/setup installs postgresql)");
        }
        QVERIFY(dir_.isValid());
        data_ = dir_.filePath(QStringLiteral("data"));
        socket_ = dir_.filePath(QStringLiteral("socket"));
        QVERIFY(QDir().mkpath(socket_));
        QVERIFY(QDir().mkpath(data_));
        if (::geteuid() == 0) {
            // The server's own folders belong to its user; the test's folder is passable.
            QVERIFY(QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ExeOwner | QFile::ReadOther |
                                                           QFile::ExeOther));
            for (const QString& folder : {data_, socket_}) {
                QVERIFY(QProcess::execute(QStringLiteral("chown"),
                                          {QStringLiteral("postgres:postgres"), folder}) == 0);
            }
        }
        QByteArray output;
        // The superuser is named bench and trust asks for no password, which is why url_ carries
        // the name alone.
        QVERIFY2(RunServerTool(bin_ + QStringLiteral("/initdb"),
                               {QStringLiteral("-D"), data_, QStringLiteral("-U"),
                                QStringLiteral("bench"), QStringLiteral("-A"),
                                QStringLiteral("trust"), QStringLiteral("--no-sync"),
                                QStringLiteral("-E"), QStringLiteral("UTF8")},
                               &output),
                 output.constData());
        QVERIFY(StartServer());
        // A host that is a folder path makes the client library connect through the socket in it;
        // the postgres database is one initdb creates.
        url_ = QStringLiteral("postgresql://bench@/postgres?host=%1").arg(socket_);
    }

    // The server is a process of its own and would outlive the test; it has to stop before dir_
    // removes its data folder.
    void cleanupTestCase() {
        if (running_) {
            StopServer();
        }
    }

    void recordsLandOnTheServer() {
        PtyBoard board;
        QVERIFY(board.ok());
        const CliRun run = Run(TestArgs(board, QStringLiteral("LINE-1"), 0.3));
        QVERIFY2(run.code == 0, run.err.constData());
        // A record sent to the spool is announced on the error stream, as the next test checks, so
        // silence here means direct delivery.
        QVERIFY2(run.err.isEmpty(), run.err.constData());
        const QJsonArray records = Listed(QStringLiteral("LINE-1"));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0][QLatin1String("outcome")].toString(), QStringLiteral("pass"));
        QCOMPARE(records[0][QLatin1String("measurement_count")].toInt(), 8);
        // Nothing waits in the spool.
        QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("home/quillon/spool.sqlite"))));
    }

    // The server stops while the board is polled: the record waits in the spool, whole,
    // and reaches the server after --push once it is back.
    void serverLostMidRunSpoolsThenPushes() {
        PtyBoard board;
        QVERIFY(board.ok());
        QProcess child;
        // Started without waiting for its end, so that the server can be stopped while the command
        // is still polling.
        StartCli(child, QStringLiteral(QUILLON_CLI_PATH),
                 TestArgs(board, QStringLiteral("LINE-2"), 3.0), Environment());
        QVERIFY(child.waitForStarted());
        // Three good replies prove that polling has begun, and at a rate of 50 they take only a
        // small part of the 3 s run.
        QTRY_VERIFY_WITH_TIMEOUT(board.goodMeasurements().size() >= 3, 30000);
        QVERIFY(StopServer());
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitCode(), 0); // the board passed; the network fault loses nothing
        const QString err = QString::fromUtf8(child.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("results --push")), qPrintable(err));
        QVERIFY(QFile::exists(dir_.filePath(QStringLiteral("home/quillon/spool.sqlite"))));

        // Still down: the record stays where it is.
        CliRun push = Run({QStringLiteral("results"), QStringLiteral("--push")});
        // A push that leaves a record behind reports it through exit code 2 and the count of those
        // left.
        QCOMPARE(push.code, 2);
        QVERIFY2(push.out.contains("left\t1"), push.out.constData());

        QVERIFY(StartServer());
        push = Run({QStringLiteral("results"), QStringLiteral("--push")});
        QVERIFY2(push.code == 0, push.err.constData());
        QVERIFY2(push.out.contains("pushed\t1\nleft\t0"), push.out.constData());
        const QJsonArray records = Listed(QStringLiteral("LINE-2"));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0][QLatin1String("measurement_count")].toInt(), 8);
        // More rows than the three replies waited for: the record covers the run beyond that
        // point.
        QVERIFY(records[0][QLatin1String("rows")].toInt() > 3);
        // A second push has nothing left to send.
        push = Run({QStringLiteral("results"), QStringLiteral("--push")});
        QCOMPARE(push.code, 0);
        QVERIFY(push.out.contains("pushed\t0\nleft\t0"));
        // Still one record, so the repeated push has not stored it twice.
        QCOMPARE(Listed(QStringLiteral("LINE-2")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestResultsServer)
#include "tst_slow_resultsserver.moc"
