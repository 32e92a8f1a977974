// Unplugging: the line vanishes in the middle of a run, as when a USB serial adapter is
// pulled out. The program keeps running without spinning, keeps every sample stored
// before, saves and stops as usual, and runs again once a board is back at the same path.
//
// The port is opened through a symbolic link that the test points at the pseudo-terminal
// of the board of the moment, as a udev name for an adapter would be.

#include "DataFile.h"
#include "FileDialogs.h"
#include "Frames.h"
#include "Functions.h"
#include "LinkHealth.h"
#include "MainWindowFixture.h"
#include "PtyBoard.h"
#include "QuillonTestMain.h"
#include "TCSpinEdit.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int Shift = 4; // the control's value at start

// Processor time of the whole process (every thread), user and system, in seconds.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool PointLink(const QString& link, const QString& target) {
    ::unlink(QFile::encodeName(link).constData());
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) ==
           0;
}

} // namespace

class TestUnplug : public QObject {
    Q_OBJECT

    std::unique_ptr<TFormQuillon> form;
    QStringList messages;

    bool running() const { return IsRunning(*form); }
    void press() { form->BitBtnPuskStop->click(); }
    void waitIdle() { QVERIFY(WaitIdle(*form, 15000)); }

    // Saves what the charts show into `name` and returns the file's points.
    std::vector<DataFields> save(const QString& name) {
        TFileDialog::ExecuteHook = [name](TFileDialog& dialog) {
            dialog.FileName = name;
            return dialog.DialogKind() == TFileDialog::Kind::Save;
        };
        form->NSaveDataGraphClick();
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        const QByteArray bytes = file.readAll();
        return ReadDataFile(std::string_view(bytes.constData(), size_t(bytes.size())));
    }

private slots:
    void init() {
        messages.clear();
        SetPortMessageHandler([this](const QString& text) { messages << text; });
        form = OpenMainWindow();
        PollFast(*form);
    }
    void cleanup() {
        TFileDialog::ExecuteHook = nullptr;
        QVERIFY(CloseMainWindow(form, 15000));
        SetPortMessageHandler({});
    }

    void lineVanishesMidRunAndComesBack() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString link = dir.filePath(QStringLiteral("ttyQuillon"));
        auto board = std::make_unique<PtyBoard>();
        QVERIFY(board->ok());
        QVERIFY(PointLink(link, board->path()));
        UsePort(*form, link);

        press();
        QTRY_VERIFY_WITH_TIMEOUT(running() && form->TimerGraphic->isActive(), 10000);
        waitIdle();
        QTRY_VERIFY_WITH_TIMEOUT(KolDataGraph.load() >= 50, 10000);

        board->hangUp();
        const auto sent = board->goodMeasurements();
        // A reply on the wire when the line went may be lost; nothing before it.
        QTest::qWait(300);
        const int32_t kept = KolDataGraph.load();
        QVERIFY2(size_t(kept) == sent.size() || size_t(kept) + 1 == sent.size(),
                 qPrintable(QStringLiteral("stored %1 of %2").arg(kept).arg(sent.size())));
        QCOMPARE(FirstStoreDifference(sent, kept, Shift), -1);

        // Polls keep failing for a while, and the run goes on: a good many polls go out on the
        // dead line and none stores anything. (That the program waits there rather than
        // spins is a goal of the acquisition benchmark: "cpu, board vanished".)
        const uint64_t askedBefore = PollLinkCounters().Snapshot().asked;
        const double cpuBefore = ProcessCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTRY_VERIFY_WITH_TIMEOUT(PollLinkCounters().Snapshot().asked >= askedBefore + 100, 60000);
        const double share = (ProcessCpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0);
        qInfo("unplugged: 100 failed polls in %.1f s at %.1f %% of one core",
              wall.elapsed() / 1000.0, share * 100.0);
        QVERIFY(running());
        QVERIFY(form->TimerGraphic->isActive());
        QCOMPARE(KolDataGraph.load(), kept);
        QCOMPARE(FirstStoreDifference(sent, kept, Shift), -1);
        QVERIFY(messages.isEmpty());

        // Save while still running: the live window, the newest samples.
        const auto live = save(dir.filePath(QStringLiteral("live.quil")));
        const int32_t window = std::min(kept, KolTochGraphOneMoment.load());
        QCOMPARE(live.size(), size_t(window));
        QCOMPARE(live.back()[0], double(kept - 1));
        QCOMPARE(live.back()[1], double(DataGraph[0][kept - 1]));

        press();
        waitIdle();
        QVERIFY(!running());
        for (QWidget* control : form->SettingsGroup()) {
            QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!form->TimerFullGraphics->isActive(), 5000);
        const auto whole = save(dir.filePath(QStringLiteral("whole.quil")));
        QCOMPARE(whole.size(), size_t(kept));
        for (int32_t i = 0; i < kept; ++i) {
            QCOMPARE(whole[size_t(i)][0], double(i));
            for (int c = 0; c < 8; ++c) {
                QCOMPARE(whole[size_t(i)][size_t(c) + 1],
                         double(Decoded(sent[size_t(i)], c, Shift)));
            }
        }

        // The adapter is plugged in again: a new line at the same name.
        PtyBoardOptions second;
        second.seed = 2;
        board = std::make_unique<PtyBoard>(second);
        QVERIFY(board->ok());
        QVERIFY(PointLink(link, board->path()));
        press();
        QTRY_VERIFY_WITH_TIMEOUT(running() && form->TimerGraphic->isActive(), 10000);
        waitIdle();
        QTRY_VERIFY_WITH_TIMEOUT(KolDataGraph.load() >= 20, 10000);
        press();
        waitIdle();
        QVERIFY(messages.isEmpty());
        const auto again = board->goodMeasurements();
        QCOMPARE(size_t(KolDataGraph.load()), again.size());
        QCOMPARE(FirstStoreDifference(again, KolDataGraph.load(), Shift), -1);
    }
};

QUILLON_TEST_MAIN(TestUnplug)
#include "tst_slow_unplug.moc"
