// Ending the program in the middle of its work, the way main() ends it: the main window
// closes (a run is stopped first), the window goes with its acquisition engine, then the
// runtime main() made before the window ends the journal and the link. It must end within a
// second, with a board that answers or one that has gone silent, and leave no thread of the
// program's running.

#include "AcquisitionRuntime.h"
#include "BoardProtocol.h"
#include "Frames.h"
#include "Functions.h"
#include "MainWindowFixture.h"
#include "PtyBoard.h"
#include "QuillonTestMain.h"
#include "SettingsLink.h"
#include "UNastroyka.h"
#include "UPoiskPribora.h"
#include "Uperemen.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

#include <memory>

namespace {

// The threads of this process by id, with their names.
QMap<QString, QString> Threads() {
    QMap<QString, QString> threads;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        threads.insert(id, comm.open(QIODevice::ReadOnly)
                               ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                               : QString());
    }
    return threads;
}

// Threads that came after `before` and are still there; Qt's pool keeps idle helpers of
// its own for a while, which are no one's leak.
QStringList ThreadsLeft(const QMap<QString, QString>& before) {
    QStringList left;
    const QMap<QString, QString> now = Threads();
    for (auto it = now.begin(); it != now.end(); ++it) {
        if (!before.contains(it.key()) && !it.value().contains(QStringLiteral("pooled"))) {
            left << QStringLiteral("%1 (%2)").arg(it.key(), it.value());
        }
    }
    return left;
}

// A joined thread may take a moment more to leave the system's list of the process's
// threads (Qt's wait ends just before the thread's last steps).
bool NoThreadLeft(const QMap<QString, QString>& before) {
    return QTest::qWaitFor([&] { return ThreadsLeft(before).isEmpty(); }, 2000);
}

constexpr qint64 ShutdownBudgetMs = 1000;

// What main() makes before its window: the runtime of a program of its own over the test
// program's, with the run journal on (in a folder of the test's) unless the environment
// turns it off.
std::unique_ptr<AcquisitionRuntime> StartProgram() {
    static QTemporaryDir home;
    auto runtime = std::make_unique<AcquisitionRuntime>();
    if (qEnvironmentVariable("QUILLON_JOURNAL") != QLatin1String("0") && home.isValid()) {
        JournalSettings settings;
        settings.folder = home.filePath(QStringLiteral("journal"));
        runtime->Journal().Configure(settings);
    }
    return runtime;
}

} // namespace

class TestShutdown : public QObject {
    Q_OBJECT

    // Closes the window as the operator does and ends what main() ends after it; returns
    // how long that took.
    static qint64 EndProgram(std::unique_ptr<TFormQuillon>& form,
                             std::unique_ptr<AcquisitionRuntime>& runtime,
                             std::unique_ptr<QWidget> other = nullptr) {
        QElapsedTimer clock;
        clock.start();
        other.reset();
        form->close();
        (void)QTest::qWaitFor([&] { return !form->isVisible(); }, 10000);
        FormQuillon = nullptr;
        form.reset();
        runtime.reset();
        return clock.elapsed();
    }

private slots:
    // A runtime ends every thread the link and the journal started for it, and the program
    // can make another afterwards that works as the first did: the test programs make one
    // in turn for each case of this file, over the one their main() made.
    void aRuntimeEndsItsThreadsAndAnotherFollows() {
        PtyBoard board;
        QVERIFY(board.ok());
        AcquisitionRuntime* const outer = &AcquisitionRuntime::Current();
        const QMap<QString, QString> before = Threads();
        for (int round = 0; round < 2; ++round) {
            std::unique_ptr<AcquisitionRuntime> runtime = StartProgram();
            QCOMPARE(&AcquisitionRuntime::Current(), runtime.get());
            NamePort.store(board.path());
            BaudRate.store(115200);
            AdrPribor.store(1);
            QVERIFY(PortOpen(LinkReadTimeoutMs));
            uint8_t reply[MeasurementReplyLength] = {};
            QVERIFY(ReadBlock(0x81, MeasurementRegister, MeasurementCount, reply));
            std::atomic<bool> read{false};
            SettingsLink::Read({board.path(), 115200, 1},
                               [&read](const ConfigReadResult& result) { read = result.ok; });
            QTRY_VERIFY_WITH_TIMEOUT(read.load(), 10000);
            runtime->Journal().Begin();
            // The link's thread, the settings window's and (with the journal on) the
            // journal's are running now.
            QVERIFY(ThreadsLeft(before).size() >= 2);
            runtime.reset();
            QCOMPARE(&AcquisitionRuntime::Current(), outer);
            QVERIFY2(NoThreadLeft(before),
                     qPrintable(ThreadsLeft(before).join(QStringLiteral(", "))));
        }
    }

    void whileAcquiring() {
        PtyBoard board;
        QVERIFY(board.ok());
        const QMap<QString, QString> before = Threads();
        std::unique_ptr<AcquisitionRuntime> runtime = StartProgram();
        std::unique_ptr<TFormQuillon> form = OpenMainWindow();
        UsePort(*form, board.path());
        PollFast(*form);
        form->BitBtnPuskStop->click();
        QTRY_VERIFY_WITH_TIMEOUT(KolDataGraph.load() >= 20, 30000);
        const qint64 ms = EndProgram(form, runtime);
        QVERIFY2(ms < ShutdownBudgetMs, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        QVERIFY2(NoThreadLeft(before), qPrintable(ThreadsLeft(before).join(QStringLiteral(", "))));
    }

    void whileTheBoardFinderRuns() {
        PtyBoard board;
        QVERIFY(board.ok());
        board.setSilent(true);
        const QMap<QString, QString> before = Threads();
        std::unique_ptr<AcquisitionRuntime> runtime = StartProgram();
        std::unique_ptr<TFormQuillon> form = OpenMainWindow();
        auto* port = new QComboBox;
        auto* baud = new QComboBox;
        auto* address = new QComboBox;
        port->addItem(board.path());
        for (int code = 0; BaudForCode(code) > 0; ++code) {
            baud->addItem(QString::number(BaudForCode(code)));
        }
        for (int a = 1; a <= 127; ++a) {
            address->addItem(QString::number(a));
        }
        auto holder = std::make_unique<QWidget>();
        port->setParent(holder.get());
        baud->setParent(holder.get());
        address->setParent(holder.get());
        auto* finder = new TFormPoiskPribora({port, baud, address}, holder.get());
        finder->show();
        QTRY_VERIFY_WITH_TIMEOUT(finder->Search().Running(), 10000);
        QTest::qWait(300); // a few tries in, one in flight
        QVERIFY(finder->Search().Running());
        const qint64 ms = EndProgram(form, runtime, std::move(holder));
        QVERIFY2(ms < ShutdownBudgetMs, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        QVERIFY2(NoThreadLeft(before), qPrintable(ThreadsLeft(before).join(QStringLiteral(", "))));
    }

    void whileTheSettingsWindowWaitsOnASilentBoard() {
        PtyBoard board;
        QVERIFY(board.ok());
        board.setSilent(true);
        const QMap<QString, QString> before = Threads();
        std::unique_ptr<AcquisitionRuntime> runtime = StartProgram();
        std::unique_ptr<TFormQuillon> form = OpenMainWindow();
        UsePort(*form, board.path());
        std::unique_ptr<TFormNastroyka> settings = form->CreateSettingsWindow();
        settings->show();
        // The read of the registers is under way and waits for a reply that never comes
        // (thirty read waits of 70 ms).
        QTRY_VERIFY_WITH_TIMEOUT(!board.requests().empty(), 10000);
        QVERIFY(!settings->ReadFinished());
        const qint64 ms = EndProgram(form, runtime, std::move(settings));
        QVERIFY2(ms < ShutdownBudgetMs, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        QVERIFY2(NoThreadLeft(before), qPrintable(ThreadsLeft(before).join(QStringLiteral(", "))));
    }
};

QUILLON_TEST_MAIN(TestShutdown)
#include "tst_shutdown.moc"
