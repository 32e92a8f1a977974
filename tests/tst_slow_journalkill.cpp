// A run killed with SIGKILL: the main window acquires at 50 polls a second from a simulated
// board on a pseudo-terminal, in a process of its own (this program started again with
// "--acquire <port>", the journal switched on as the program entry does it), and is killed
// in the middle of the run. Its journal must hold every row stored up to one second before
// the kill, exactly as the board sent it, and nothing else: no row the board did not send as
// good, no row twice, and at most part of one line at its end. The next start offers the run
// and shows exactly those rows.

#include "AcquisitionRuntime.h"
#include "DataFile.h"
#include "JournalFolder.h"
#include "MainWindowFixture.h"
#include "PtyBoard.h"
#include "QuillonApplication.h"
#include "RowTimeText.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int Shift = 4; // the shift control's value at start

// The child: the program's window acquiring from the board at `port` until it is killed.
int Acquire(int argc, char** argv, const QString& port) {
    QuillonApplication app(argc, argv);
    AcquisitionRuntime runtime; // as the program's main() makes it
    EnableRunJournal(runtime.Journal());
    std::unique_ptr<TFormQuillon> form = OpenMainWindow();
    PollFast(*form);
    UsePort(*form, port);
    form->BitBtnPuskStop->click();
    QTimer started;
    started.setInterval(10);
    QObject::connect(&started, &QTimer::timeout, [&] {
        if (form->TimerGraphic->isActive() && !form->SequenceRunning()) {
            started.stop();
            std::printf("started\n");
            std::fflush(stdout);
        }
    });
    started.start();
    return app.exec();
}

// The journal line of the board's good reply `row`.
QByteArray LineOf(const std::array<uint8_t, 24>& reply, int32_t row) {
    DataFields fields;
    fields[0] = double(row);
    for (int c = 0; c < KanalCount; ++c) {
        fields[size_t(c) + 1] = double(Decoded(reply, c, Shift));
    }
    QByteArray line;
    AppendDataFileLine(line, fields);
    return line;
}

} // namespace

class TestJournalKill : public QObject {
    Q_OBJECT

private slots:
    void killedRunKeepsAllButTheLastSecond_data() {
        QTest::addColumn<int>("runMs");
        QTest::addColumn<bool>("misbehaving");
        QTest::newRow("3 s, a clean line") << 3000 << false;
        QTest::newRow("7.7 s, spoiled and broken-up replies") << 7700 << true;
    }
    void killedRunKeepsAllButTheLastSecond() {
        QFETCH(int, runMs);
        QFETCH(bool, misbehaving);
        QTemporaryDir data;
        QVERIFY(data.isValid());
        PtyBoardOptions options;
        options.seed = 20261216;
        if (misbehaving) {
            options.odds.wrongChecksum = 0.05;
            options.odds.pieces = 0.05;
            options.odds.strayBefore = 0.02;
            options.odds.strayAfter = 0.02;
        }
        PtyBoard board(options);
        QVERIFY(board.ok());

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("QUILLON_JOURNAL"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--acquire"), board.path()});
        QVERIFY(child.waitForStarted(10000));
        QByteArray said;
        QElapsedTimer wait;
        wait.start();
        while (!said.contains("started\n") && wait.elapsed() < 20000) {
            child.waitForReadyRead(100);
            said += child.readAllStandardOutput();
        }
        QVERIFY2(said.contains("started\n"), said.constData());

        // How many good replies the board had sent, and when.
        struct Sample {
            qint64 ms;
            size_t good;
        };
        std::vector<Sample> samples;
        // Killed no sooner than runMs, and once the board had sent enough good replies a
        // second before (as many as 40 a second would give): however slow this machine is
        // today, the journal then has rows to be checked against.
        const size_t enough = size_t(runMs / 1000 - 1) * 40;
        auto goodSecondBefore = [&samples](qint64 now) {
            size_t good = 0;
            for (const Sample& s : samples) {
                if (s.ms <= now - 1000) {
                    good = s.good;
                }
            }
            return good;
        };
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 120000) {
            const qint64 now = clock.elapsed();
            samples.push_back({now, board.goodMeasurements().size()});
            if (now >= runMs && goodSecondBefore(now) >= enough + 1) {
                break;
            }
            QTest::qWait(10);
        }
        const qint64 killedAt = clock.elapsed();
        QCOMPARE(::kill(pid_t(child.processId()), SIGKILL), 0);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const auto good = board.goodMeasurements();

        // Stored one second before the kill: at least the good replies sent by then, less
        // the one that may still have been on its way.
        const size_t sentBefore = goodSecondBefore(killedAt);
        const size_t required = sentBefore > 0 ? sentBefore - 1 : 0;
        QVERIFY2(required >= enough,
                 qPrintable(QStringLiteral("only %1 rows a second before the kill").arg(required)));

        const QString folder = QDir(data.path()).filePath(QStringLiteral("Quillon/journal"));
        const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files.size(), 1);
        QVERIFY2(files[0].endsWith(QLatin1String(".quil.part")), qPrintable(files[0]));
        QFile file(QDir(folder).filePath(files[0]));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        const size_t ended =
            EndedLinesLength(std::string_view(bytes.constData(), size_t(bytes.size())));
        QCOMPARE(ended % size_t(JournalLineBytes), size_t(0));
        const size_t rows = ended / size_t(JournalLineBytes);
        qInfo("killed after %lld ms: %zu rows journaled, %zu stored a second before the kill, %zu "
              "good replies sent in all, %lld bytes of a cut line",
              killedAt, rows, required, good.size(), qlonglong(bytes.size()) - qlonglong(ended));
        QVERIFY2(rows >= required, qPrintable(QStringLiteral("%1 rows journaled, %2 stored a "
                                                             "second before the kill")
                                                  .arg(rows)
                                                  .arg(required)));
        QVERIFY(rows <= good.size());
        // Each line: the nine fields of the board's reply, then its arrival time, never
        // earlier than the line before's.
        int64_t lastTime = 0;
        for (size_t i = 0; i < rows; ++i) {
            const QByteArray line = bytes.mid(qsizetype(i) * JournalLineBytes, JournalLineBytes);
            const QByteArray fields = LineOf(good[i], int32_t(i)).chopped(2);
            QVERIFY2(line.startsWith(fields) && line.endsWith("\r\n"),
                     qPrintable(QStringLiteral("line %1 differs from the board's reply").arg(i)));
            const std::optional<int64_t> time = ReadTimeField(line.chopped(2).toStdString());
            QVERIFY2(time && *time >= lastTime, line.constData());
            lastTime = *time;
        }
        const QByteArray cut = bytes.mid(qsizetype(ended));
        QVERIFY(cut.size() < JournalLineBytes);
        if (!cut.isEmpty()) {
            QVERIFY(rows < good.size());
            const QByteArray fields = LineOf(good[rows], int32_t(rows)).chopped(2);
            QVERIFY2(fields.startsWith(cut.left(fields.size())), cut.constData());
        }

        // The next start offers the run and shows exactly those rows.
        const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        EnableRunJournal(AcquisitionRuntime::Current().Journal());
        QCOMPARE(AcquisitionRuntime::Current().Journal().Settings().folder, folder);
        QString offered;
        QTimer answer;
        answer.setInterval(10);
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr && box->objectName() == QLatin1String("JournalRecoveryBox")) {
                offered = box->text();
                for (QAbstractButton* button : box->buttons()) {
                    if (button->text() == QStringLiteral("Показать")) {
                        button->click();
                    }
                }
            }
        });
        answer.start();
        std::unique_ptr<TFormQuillon> form = OpenMainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!offered.isEmpty(), 10000);
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        answer.stop();
        QVERIFY2(offered.contains(QStringLiteral("В его журнале")), qPrintable(offered));
        for (int k = 1; k <= 8; ++k) {
            QCOMPARE(form->Series(k).Count(), int(rows));
        }
        for (size_t i = 0; i < rows; ++i) {
            QCOMPARE(form->Series(1).GetxValue(int(i)), double(i));
            for (int k = 1; k <= 8; ++k) {
                QCOMPARE(form->Series(k).GetyValue(int(i)), double(Decoded(good[i], k - 1, Shift)));
            }
        }
        QVERIFY(CloseMainWindow(form, 10000));
        AcquisitionRuntime::Current().Journal().Configure({});
        if (oldHome.isNull()) {
            qunsetenv("XDG_DATA_HOME");
        } else {
            qputenv("XDG_DATA_HOME", oldHome);
        }
    }
};

int main(int argc, char** argv) {
    // The program's own name, so that its data folder is the program's.
    QCoreApplication::setApplicationName(QStringLiteral("Quillon"));
    if (argc == 3 && std::strcmp(argv[1], "--acquire") == 0) {
        return Acquire(argc, argv, QString::fromLocal8Bit(argv[2]));
    }
    QuillonApplication app(argc, argv);
    AcquisitionRuntime runtime; // as the program's main() makes it
    TestJournalKill test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_slow_journalkill.moc"
