// Ending the program in the middle of its work, the way main() ends it: the main window
// closes (a run is stopped first), the window goes with its acquisition engine, then the
// link layer ends (ShutDownLink). It must end within a second, with a board that answers
// or one that has gone silent, and leave no thread of the program's running.

#include "BoardProtocol.h"
#include "LinkShutdown.h"
#include "MainWindowFixture.h"
#include "PtyBoard.h"
#include "UNastroyka.h"
#include "UPoiskPribora.h"
#include "Uperemen.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTest>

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

} // namespace

class TestShutdown : public QObject {
    Q_OBJECT

    // Closes the window as the operator does and ends what main() ends after it; returns
    // how long that took.
    static qint64 EndProgram(std::unique_ptr<TFormQuillon>& form,
                             std::unique_ptr<QWidget> other = nullptr) {
        QElapsedTimer clock;
        clock.start();
        other.reset();
        form->close();
        (void)QTest::qWaitFor([&] { return !form->isVisible(); }, 10000);
        FormQuillon = nullptr;
        form.reset();
        ShutDownLink();
        return clock.elapsed();
    }

private slots:
    void initTestCase() {
        // Whatever an earlier use of the link started is ended before the threads are counted.
        ShutDownLink();
    }

    void whileAcquiring() {
        PtyBoard board;
        QVERIFY(board.ok());
        const QMap<QString, QString> before = Threads();
        std::unique_ptr<TFormQuillon> form = OpenMainWindow();
        UsePort(*form, board.path());
        PollFast(*form);
        form->BitBtnPuskStop->click();
        QTRY_VERIFY_WITH_TIMEOUT(KolDataGraph.load() >= 20, 30000);
        const qint64 ms = EndProgram(form);
        QVERIFY2(ms < ShutdownBudgetMs, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        QVERIFY2(NoThreadLeft(before), qPrintable(ThreadsLeft(before).join(QStringLiteral(", "))));
    }

    void whileTheBoardFinderRuns() {
        PtyBoard board;
        QVERIFY(board.ok());
        board.setSilent(true);
        const QMap<QString, QString> before = Threads();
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
        const qint64 ms = EndProgram(form, std::move(holder));
        QVERIFY2(ms < ShutdownBudgetMs, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        QVERIFY2(NoThreadLeft(before), qPrintable(ThreadsLeft(before).join(QStringLiteral(", "))));
    }

    void whileTheSettingsWindowWaitsOnASilentBoard() {
        PtyBoard board;
        QVERIFY(board.ok());
        board.setSilent(true);
        const QMap<QString, QString> before = Threads();
        std::unique_ptr<TFormQuillon> form = OpenMainWindow();
        UsePort(*form, board.path());
        std::unique_ptr<TFormNastroyka> settings = form->CreateSettingsWindow();
        settings->show();
        // The read of the registers is under way and waits for a reply that never comes
        // (thirty read waits of 70 ms).
        QTRY_VERIFY_WITH_TIMEOUT(!board.requests().empty(), 10000);
        QVERIFY(!settings->ReadFinished());
        const qint64 ms = EndProgram(form, std::move(settings));
        QVERIFY2(ms < ShutdownBudgetMs, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        QVERIFY2(NoThreadLeft(before), qPrintable(ThreadsLeft(before).join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TestShutdown)
#include "tst_shutdown.moc"
