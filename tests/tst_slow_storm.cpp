// Start/stop storm: hundreds of presses of the Start/Stop button at random (seeded)
// moments against a simulated board on a pseudo-terminal, while transactions are slow,
// while the board keeps silent, and with full-store stop requests mixed in.
//
// Throughout: never two start/stop sequences at once; whenever none runs, the caption,
// the poll and live-view timers and the settings group agree. At every pause: the run
// that just ended holds exactly the last good replies the board sent, so no transaction
// lost its reply to a port closed under it and no run mixed with the one before.

#include "Frames.h"
#include "Functions.h"
#include "MainWindowFixture.h"
#include "PollCycle.h"
#include "PtyBoard.h"
#include "QuillonTestMain.h"
#include "TCSpinEdit.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <random>

namespace {

constexpr int Shift = 4; // the control's value at start

} // namespace

class TestStorm : public QObject {
    Q_OBJECT

    std::unique_ptr<TFormQuillon> form;
    QStringList messages;
    QStringList violations;
    std::unique_ptr<QTimer> watcher;
    int statesChecked = 0;

    bool running() const { return IsRunning(*form); }
    void press() { form->BitBtnPuskStop->click(); }
    // The engine's count of the start/stop sequences (its seam for this test).
    AcquisitionEngine::SequenceCounts sequences() const {
        return form->Acquisition().Engine().Sequences();
    }

    // Runs every few milliseconds on the GUI thread, between the sequences' own steps.
    void checkState() {
        if (sequences().running > 1) {
            violations << QStringLiteral("two sequences at once");
        }
        if (form->SequenceRunning()) {
            return;
        }
        ++statesChecked;
        const bool stop = running();
        if (form->TimerGraphic->isActive() != stop ||
            form->TimerViewDataGraphic->isActive() != stop) {
            violations << QStringLiteral("caption %1 with poll timer %2, live-view timer %3")
                              .arg(form->BitBtnPuskStop->text())
                              .arg(form->TimerGraphic->isActive())
                              .arg(form->TimerViewDataGraphic->isActive());
        }
        for (QWidget* control : form->SettingsGroup()) {
            if (control->isEnabled() == stop) {
                violations << QStringLiteral("caption %1 with %2 %3")
                                  .arg(form->BitBtnPuskStop->text(), control->objectName(),
                                       control->isEnabled() ? QStringLiteral("enabled")
                                                            : QStringLiteral("disabled"));
            }
        }
    }

    // Lets the storm settle, stopped, and checks the run that ended.
    void settleAndCheck(PtyBoard& board, int& runsChecked) {
        QTRY_VERIFY_WITH_TIMEOUT(!form->SequenceRunning(), 15000);
        if (running()) {
            press();
            QTRY_VERIFY_WITH_TIMEOUT(!form->SequenceRunning(), 15000);
        }
        QVERIFY(!running());
        checkState();
        QVERIFY2(violations.isEmpty(), qPrintable(violations.mid(0, 5).join(QLatin1Char('\n'))));
        const int32_t stored = KolDataGraph.load();
        if (stored > DataGraphCapacity - 100) {
            return; // a run that began near the end of the store: its rows were not polled
        }
        // The port is closed now: nothing more reaches the board. The run holds exactly
        // the last `stored` good replies.
        const auto good = board.goodMeasurements();
        QVERIFY(size_t(stored) <= good.size());
        const size_t first = good.size() - size_t(stored);
        for (int32_t i = 0; i < stored; ++i) {
            for (int c = 0; c < 8; ++c) {
                if (DataGraph[c][i] != Decoded(good[first + size_t(i)], c, Shift)) {
                    QFAIL(qPrintable(QStringLiteral("row %1 of %2 differs").arg(i).arg(stored)));
                }
            }
        }
        ++runsChecked;
    }

private slots:
    void init() {
        messages.clear();
        violations.clear();
        statesChecked = 0;
        SetPortMessageHandler([this](const QString& text) { messages << text; });
        form = OpenMainWindow();
        PollFast(*form);
        watcher = std::make_unique<QTimer>();
        watcher->setInterval(2);
        connect(watcher.get(), &QTimer::timeout, this, [this] { checkState(); });
        watcher->start();
    }
    void cleanup() {
        watcher.reset();
        QVERIFY(CloseMainWindow(form, 15000));
        SetPortMessageHandler({});
    }

    void pressesAtRandomMoments_data() {
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("maxDelayMs");   // board response delay, changed at random
        QTest::addColumn<double>("silence");   // chance per press to fall silent or speak again
        QTest::addColumn<double>("fullStore"); // chance per press of a full-store request
        QTest::newRow("slow transactions") << 200 << 300 << 0.0 << 0.0;
        QTest::newRow("silent board") << 80 << 0 << 0.5 << 0.0;
        QTest::newRow("full-store requests mixed in") << 120 << 60 << 0.0 << 0.4;
    }
    void pressesAtRandomMoments() {
        QFETCH(int, presses);
        QFETCH(int, maxDelayMs);
        QFETCH(double, silence);
        QFETCH(double, fullStore);

        PtyBoard board;
        QVERIFY(board.ok());
        UsePort(*form, board.path());

        std::mt19937 random(uint32_t(qHash(QString::fromLatin1(QTest::currentDataTag()))));
        const auto chance = [&](double p) {
            return std::uniform_real_distribution<double>(0, 1)(random) < p;
        };
        const auto upTo = [&](int n) { return std::uniform_int_distribution<int>(0, n)(random); };

        const int sequencesBefore = sequences().run;
        bool silent = false;
        int fullStoreRequests = 0;
        int runsChecked = 0;
        int clicks = 0;
        for (int n = 1; n <= presses; ++n) {
            if (maxDelayMs > 0 && chance(0.3)) {
                board.setResponseDelayMs(upTo(maxDelayMs));
            }
            if (chance(silence)) {
                silent = !silent;
                board.setSilent(silent);
            }
            const bool fullStoreNow = chance(fullStore);
            if (fullStoreNow) {
                QTRY_VERIFY_WITH_TIMEOUT(!form->SequenceRunning(), 15000);
            }
            if (fullStoreNow && running()) {
                // As the store fills: a silent board, the cycle in flight ended, the
                // counters moved to just below the capacity; then the board speaks again.
                board.setSilent(true);
                form->Acquisition().Engine().WaitPollIdle();
                if (running() && !form->SequenceRunning()) {
                    const int32_t near = DataGraphCapacity - 1 - upTo(3);
                    KolDataGraph.store(near);
                    PosViewGraph.store(near);
                    ++fullStoreRequests;
                }
                board.setSilent(silent);
            }
            press();
            ++clicks;
            if (chance(0.2)) {
                press(); // a double press
                ++clicks;
            }
            QTest::qWait(upTo(120));
            if (n % 40 == 0) {
                settleAndCheck(board, runsChecked);
                if (QTest::currentTestFailed()) {
                    return;
                }
            }
        }
        board.setSilent(false);
        settleAndCheck(board, runsChecked);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!form->TimerFullGraphics->isActive(), 5000);
        QVERIFY2(violations.isEmpty(), qPrintable(violations.mid(0, 5).join(QLatin1Char('\n'))));
        QCOMPARE(sequences().peak, 1);
        QVERIFY(messages.isEmpty());
        const int sequencesRun = sequences().run - sequencesBefore;
        QVERIFY(sequencesRun > 0);
        qInfo("storm %s: %d presses, %d sequences, %d full-store requests, %d runs checked, "
              "%d states checked, %zu good replies",
              QTest::currentDataTag(), clicks, sequencesRun, fullStoreRequests, runsChecked,
              statesChecked, board.goodMeasurements().size());
    }
};

QUILLON_TEST_MAIN(TestStorm)
#include "tst_slow_storm.moc"
