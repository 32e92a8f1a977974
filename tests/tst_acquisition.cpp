// Acquisition end to end: the real main window, the real serial path and a simulated
// board on a pseudo-terminal.

#include "ByteLine.h"
#include "DeviceLink.h"
#include "Frames.h"
#include "Functions.h"
#include "LinkHealth.h"
#include "MainWindowFixture.h"
#include "PollCycle.h"
#include "PtyBoard.h"
#include "QuillonTestMain.h"
#include "TCSpinEdit.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TestAcquisition : public QObject {
    Q_OBJECT

    std::unique_ptr<TFormQuillon> form;
    std::mutex messagesMutex;
    QStringList messages; // written by the port-message handler on the sequence thread

    QStringList shownMessages() {
        std::lock_guard lock(messagesMutex);
        return messages;
    }

    void usePort(const QString& path) { UsePort(*form, path); }
    // As a Start leaves them: the left axes hold the ranges the views fit.
    void leftAxesManual() {
        for (int k = 1; k <= 8; ++k) {
            form->Chart(k)->LeftAxis().SetAutomatic(false);
        }
    }
    bool running() const { return IsRunning(*form); }
    void press() { form->BitBtnPuskStop->click(); }
    void waitIdle() { QVERIFY(WaitIdle(*form, 10000)); }
    void start() {
        QVERIFY(!running());
        press();
        QTRY_VERIFY_WITH_TIMEOUT(form->TimerGraphic->isActive(), 10000);
        waitIdle();
    }
    void stop() {
        QVERIFY(running());
        press();
        waitIdle();
        QVERIFY(!running());
        QVERIFY(!form->TimerGraphic->isActive());
    }
    void compareStore(const std::vector<std::array<uint8_t, 24>>& sent, int shift) {
        const int32_t stored = KolDataGraph.load();
        QCOMPARE(size_t(stored), sent.size());
        for (int32_t i = 0; i < stored; ++i) {
            for (int c = 0; c < 8; ++c) {
                if (DataGraph[c][i] != Decoded(sent[size_t(i)], c, shift)) {
                    QFAIL(qPrintable(QStringLiteral("row %1 channel %2 differs").arg(i).arg(c)));
                }
            }
        }
    }

private slots:
    void init() {
        {
            std::lock_guard lock(messagesMutex);
            messages.clear();
        }
        SetPortMessageHandler([this](const QString& text) {
            // Runs on the sequence thread while the sequence waits: the caption it reads was
            // set by a step that has already ended, so the read is ordered after it.
            const QString caption = form->BitBtnPuskStop->text();
            std::lock_guard lock(messagesMutex);
            messages << text + QStringLiteral(" | ") + caption;
        });
        form = OpenMainWindow();
        PollFast(*form);
    }
    void cleanup() {
        QVERIFY(CloseMainWindow(form, 10000));
        SetPortMessageHandler({});
    }

    void storesExactlyTheRowsTheBoardSent_data() {
        QTest::addColumn<int>("shift");
        QTest::addColumn<double>("spoiled");
        QTest::newRow("shift 0, clean line") << 0 << 0.0;
        QTest::newRow("shift 4, clean line") << 4 << 0.0;
        QTest::newRow("shift 4, bad checksums, silences, pieces, stray bytes") << 4 << 0.15;
    }
    void storesExactlyTheRowsTheBoardSent() {
        QFETCH(int, shift);
        QFETCH(double, spoiled);
        PtyBoardOptions options;
        options.seed = 7;
        options.odds.wrongChecksum = spoiled;
        options.odds.noAnswer = spoiled / 10; // each silence costs the full 2.1 s
        options.odds.shortReply = spoiled / 2;
        options.odds.pieces = spoiled;
        options.odds.strayBefore = spoiled;
        options.odds.strayAfter = spoiled;
        PtyBoard board(options);
        usePort(board.path());
        form->CSpinEditPorazryadniySdvig->SetValue(shift);
        // What the controller tells of the run as it goes.
        QObject listener;
        std::vector<int32_t> toldRows;
        LinkCounts toldCounts;
        connect(&form->Acquisition(), &AcquisitionController::RowsPublished, &listener,
                [&](int32_t rows) { toldRows.push_back(rows); });
        connect(&form->Acquisition(), &AcquisitionController::PollsSeen, &listener,
                [&](const LinkCounts& counts) { toldCounts = counts; });
        const LinkCounts before = PollLinkCounters().Snapshot();
        start();
        QTRY_VERIFY_WITH_TIMEOUT(KolDataGraph.load() >= 40, 60000);
        stop();
        QVERIFY(shownMessages().isEmpty());
        compareStore(board.goodMeasurements(), shift);
        QVERIFY(toldRows.size() > 2);
        QVERIFY(std::is_sorted(toldRows.begin(), toldRows.end()));
        QCOMPARE(toldRows.back(), KolDataGraph.load());
        const LinkCounts run = CountsSince(toldCounts, before);
        QCOMPARE(run.good, uint64_t(KolDataGraph.load()));
        QCOMPARE(run.asked, run.good + run.dropped());
        QCOMPARE(run.dropped() > 0, spoiled > 0);
        // After the full-history re-plot every stored row is on the charts.
        QTRY_COMPARE_WITH_TIMEOUT(form->Series(1).Count(), KolDataGraph.load(), 5000);
        for (int k = 1; k <= 8; ++k) {
            QCOMPARE(form->Series(k).Count(), KolDataGraph.load());
            QCOMPARE(form->Series(k).GetxValue(0), 0.0);
            QCOMPARE(form->Series(k).GetyValue(5), double(DataGraph[k - 1][5]));
        }
    }

    // What a poll saw reaches the window at the next poll tick; it is told at once, with no
    // tick, when the ticks are far apart or when answers come back or stop.
    void pollIsToldAtOnceWhenTicksAreFarOrAnswersChange_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("silentBefore");
        QTest::addColumn<bool>("silentAfter");
        QTest::addColumn<bool>("toldAtOnce");
        QTest::newRow("1 poll/s, answering") << 1 << false << false << true;
        QTest::newRow("1 poll/s, answers stop") << 1 << false << true << true;
        QTest::newRow("50 polls/s, answers come back") << 50 << true << false << true;
        QTest::newRow("50 polls/s, answers stop") << 50 << false << true << true;
        QTest::newRow("50 polls/s, answering: the next tick tells")
            << 50 << false << false << false;
    }
    void pollIsToldAtOnceWhenTicksAreFarOrAnswersChange() {
        QFETCH(int, rate);
        QFETCH(bool, silentBefore);
        QFETCH(bool, silentAfter);
        QFETCH(bool, toldAtOnce);
        PtyBoard board;
        board.setSilent(silentBefore);
        usePort(board.path());
        form->CSpinEditTimer->SetValue(rate);
        AcquisitionEngine& engine = form->Acquisition().Engine();
        const uint64_t askedAtStart = engine.PollCounts().asked;
        start();
        // A run's first answered poll is a change, and told at once: a few polls later what
        // the line shows has settled (a silent board's polls are slow, and one is enough).
        const uint64_t settled = silentBefore || rate < 50 ? 1 : 3;
        QTRY_VERIFY_WITH_TIMEOUT(engine.PollCounts().asked >= askedAtStart + settled, 15000);
        // No more ticks: a poll admitted now is told only by its own report.
        form->TimerGraphic->stop();
        engine.WaitPollIdle();
        QTest::qWait(200); // a report still on its way to the window arrives
        board.setSilent(silentAfter);
        const LinkCounts before = engine.PollCounts();
        QObject listener;
        bool told = false;
        connect(&form->Acquisition(), &AcquisitionController::PollsSeen, &listener,
                [&](const LinkCounts& counts) { told = told || counts.asked > before.asked; });
        QVERIFY(engine.Poll());
        engine.WaitPollIdle();
        QCOMPARE(engine.PollCounts().asked, before.asked + 1);
        QCOMPARE(engine.PollCounts().good, before.good + (silentAfter ? 0 : 1));
        if (toldAtOnce) {
            QTRY_VERIFY_WITH_TIMEOUT(told, 10000);
        } else {
            QTest::qWait(300);
            QVERIFY(!told);
            form->TimerGraphicTimer();
            QVERIFY(told); // the tick tells before it admits the next poll
        }
        stop();
    }

    void silentBoardStoresNothingAndSaysNothing() {
        PtyBoard board;
        board.setSilent(true);
        usePort(board.path());
        form->CSpinEditSleep->SetValue(1);
        start();
        // Polls went out and found no answer.
        QTRY_VERIFY_WITH_TIMEOUT(board.requests().size() >= 5, 30000);
        QCOMPARE(KolDataGraph.load(), 0);
        stop();
        QCOMPARE(KolDataGraph.load(), 0);
        QVERIFY(shownMessages().isEmpty());
        QTRY_VERIFY(!form->TimerFullGraphics->isActive());
        QCOMPARE(form->Series(1).Count(), 0);
        QCOMPARE(form->Chart1->LeftAxis().Minimum(), -10.0);
        QCOMPARE(form->Chart1->LeftAxis().Maximum(), 10.0);
    }

    void failedOpenStillRunsAndShowsMessageUnderStopCaption() {
        usePort(QStringLiteral("/dev/quillon-no-such-port"));
        start();
        const QStringList shown = shownMessages();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(
            shown[0],
            QStringLiteral(
                "Не могу открыть \"/dev/quillon-no-such-port\": нет такого устройства | Стоп"));
        QVERIFY(form->TimerViewDataGraphic->isActive());
        QVERIFY(!form->cbNamePort->isEnabled());
        QVERIFY(form->CSpinEditZazorOnGraphic->isEnabled());
        QVERIFY(form->CSpinEditSleep->isEnabled());
        // Polls went on, on the port that is not there.
        const uint64_t asked = PollLinkCounters().Snapshot().asked;
        QTRY_VERIFY_WITH_TIMEOUT(PollLinkCounters().Snapshot().asked >= asked + 3, 30000);
        QCOMPARE(KolDataGraph.load(), 0);
        stop();
        for (QWidget* control : form->SettingsGroup()) {
            QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
        }
    }

    void settingsGroupLockedWhileRunning() {
        PtyBoard board;
        usePort(board.path());
        start();
        for (QWidget* control : form->SettingsGroup()) {
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        }
        for (QWidget* control :
             QList<QWidget*>{form->BitBtnPuskStop, form->CSpinEditZazorOnGraphic,
                             form->CSpinEditSleep, form->Label16, form->CheckBoxTitleGraph}) {
            QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
        }
        QCOMPARE(form->TimerGraphic->interval(), 20);
        stop();
    }

    void fullStoreStopsOnceAndNeverRestarts() {
        PtyBoard board;
        board.setSilent(true);
        usePort(board.path());
        start();
        form->Acquisition().Engine().WaitPollIdle();
        KolDataGraph.store(DataGraphCapacity - 1);
        PosViewGraph.store(DataGraphCapacity - 1);
        const size_t before = board.goodMeasurements().size();
        board.setSilent(false);
        QTRY_VERIFY_WITH_TIMEOUT(!running(), 10000);
        waitIdle();
        QCOMPARE(KolDataGraph.load(), DataGraphCapacity);
        const auto sent = board.goodMeasurements();
        QVERIFY(sent.size() >= before + 2);
        for (int c = 0; c < 8; ++c) {
            QCOMPARE(DataGraph[c][DataGraphCapacity - 1], Decoded(sent[before], c, 4));
        }
        // Later requests that found the store full did not start a new run: the poll worker
        // is done, and whatever it handed to the window has been delivered.
        form->Acquisition().Engine().WaitPollIdle();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(!running());
        QVERIFY(!form->TimerGraphic->isActive());
        QCOMPARE(KolDataGraph.load(), DataGraphCapacity);
    }

    void stopDuringSlowTransactionKeepsItsReply() {
        PtyBoard board;
        usePort(board.path());
        start();
        QTRY_VERIFY_WITH_TIMEOUT(KolDataGraph.load() >= 3, 10000);
        board.setResponseDelayMs(400);
        const int requestsBefore = int(board.requests().size());
        QTRY_VERIFY_WITH_TIMEOUT(int(board.requests().size()) > requestsBefore, 5000);
        press(); // Stop while the board is still "thinking"
        waitIdle();
        QVERIFY(!running());
        // The reply of the transaction in flight was received whole and stored: the
        // port was not closed under it.
        compareStore(board.goodMeasurements(), 4);
    }

    void startRightAfterStopNeverMixesRuns() {
        PtyBoard board;
        usePort(board.path());
        start();
        QTRY_VERIFY_WITH_TIMEOUT(KolDataGraph.load() >= 20, 10000);
        press();
        press(); // at once: waits for the stop to finish, then starts again
        QTRY_VERIFY_WITH_TIMEOUT(running() && form->TimerGraphic->isActive(), 10000);
        waitIdle();
        QTRY_VERIFY_WITH_TIMEOUT(KolDataGraph.load() >= 10, 10000);
        stop();
        const auto sent = board.goodMeasurements();
        const int32_t stored = KolDataGraph.load();
        QVERIFY(size_t(stored) < sent.size());
        // The new run holds exactly the last `stored` replies, from index 0.
        const size_t first = sent.size() - size_t(stored);
        for (int32_t i = 0; i < stored; ++i) {
            QCOMPARE(DataGraph[0][i], Decoded(sent[first + size_t(i)], 0, 4));
        }
    }

    void closingDuringRunStopsCleanly() {
        PtyBoard board;
        usePort(board.path());
        start();
        QTRY_VERIFY_WITH_TIMEOUT(KolDataGraph.load() >= 3, 10000);
        form->close();
        QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 10000);
        QVERIFY(!running());
        QVERIFY(!form->TimerGraphic->isActive());
        QVERIFY(!form->TimerViewDataGraphic->isActive());
        QVERIFY(!FlagOpros.load());
        // The port was closed: another open of the same line works.
        NamePort.store(board.path());
        QVERIFY(PortOpen(70));
        ClosePort();
    }

    // A tick that finds a cycle in flight is dropped, not queued behind it; Shutdown lets
    // the cycle in flight end and admits none afterwards.
    void pollWorkerDropsTicksInFlightAndAdmitsNoneAfterShutdown() {
        PtyBoard board;
        QVERIFY(board.ok());
        NamePort.store(board.path());
        BaudRate.store(board.baudRate());
        AdrPribor.store(1);
        QVERIFY(PortOpen(LinkReadTimeoutMs));
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
        int cycles = 0;
        PollSeen seen = PollSeen::NoReply;
        const auto release = [&] {
            {
                std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
        };
        // A failed check below still lets the held cycle end before the worker is gone.
        struct Releaser {
            std::function<void()> release;
            ~Releaser() { release(); }
        };
        bool returnedWhileHeld = false;
        {
            PollWorker worker([&](const PollResult& result) {
                // Holds the cycle open until the test lets it go.
                std::unique_lock lock(mutex);
                entered = true;
                ++cycles;
                seen = result.seen;
                changed.notify_all();
                changed.wait(lock, [&] { return released; });
            });
            const Releaser releaser{release};
            QVERIFY(worker.TryAdmit());
            {
                std::unique_lock lock(mutex);
                QVERIFY(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
            }
            for (int tick = 0; tick < 5; ++tick) {
                QVERIFY(!worker.TryAdmit());
            }
            std::atomic<bool> shutdownCalled{false};
            std::atomic<bool> shutdownReturned{false};
            std::thread ender([&] {
                shutdownCalled.store(true);
                worker.Shutdown();
                shutdownReturned.store(true);
            });
            while (!shutdownCalled.load()) {
                std::this_thread::yield();
            }
            QTest::qWait(50); // room for a Shutdown that does not wait to return at once
            returnedWhileHeld = shutdownReturned.load();
            release();
            ender.join();
            QVERIFY(!FlagOpros.load());
            QVERIFY(!worker.TryAdmit());
        }
        QVERIFY(!returnedWhileHeld);
        QCOMPARE(cycles, 1);
        QCOMPARE(seen, PollSeen::Good); // the one cycle asked the board and heard it
        ClosePort();
    }

    void liveWindowScrollsAndTrims() {
        // Drive the live view directly from a store we fill ourselves.
        form->CSpinEditKolTochGraphOneMoment->SetValue(200);
        KolTochGraphOneMoment.store(200);
        ZazorOnGraphic.store(10);
        leftAxesManual();
        for (int32_t i = 0; i < 201; ++i) {
            for (int c = 0; c < 8; ++c) {
                DataGraph[c][i] = (i == 0) ? 100000 : i * (c + 1);
            }
        }
        for (int k = 1; k <= 8; ++k) {
            form->Series(k).Clear();
            form->Chart(k)->BottomAxis().SetAutomatic(true);
        }
        PosViewGraph.store(0);
        KolDataGraph.store(200);
        form->TimerViewDataGraphicTimer();
        QCOMPARE(form->Series(1).Count(), 200);
        QVERIFY(form->Chart1->BottomAxis().Automatic());
        KolDataGraph.store(201);
        form->TimerViewDataGraphicTimer();
        for (int k = 1; k <= 8; ++k) {
            QCOMPARE(form->Series(k).Count(), 200);
            QCOMPARE(form->Series(k).GetxValue(0), 1.0);
            QVERIFY(!form->Chart(k)->BottomAxis().Automatic());
            QCOMPARE(form->Chart(k)->BottomAxis().Minimum(), 1.0);
            QCOMPARE(form->Chart(k)->BottomAxis().Maximum(), 200.0);
        }
        // The spike at X = 0 just scrolled out: it still widens chart 1, not chart 2.
        QVERIFY(form->Chart1->LeftAxis().Maximum() > 100000);
        QVERIFY(form->Chart2->LeftAxis().Maximum() < 1000);
    }

    void fullHistoryCoversTheWholeRun() {
        ZazorOnGraphic.store(10);
        leftAxesManual();
        for (int32_t i = 0; i < 5000; ++i) {
            for (int c = 0; c < 8; ++c) {
                DataGraph[c][i] = 100 + (i % 201);
            }
        }
        DataGraph[3][0] = 1000; // a spike at the very beginning
        KolDataGraph.store(5000);
        form->TimerFullGraphics->start();
        QTRY_VERIFY(!form->TimerFullGraphics->isActive());
        for (int k = 1; k <= 8; ++k) {
            QCOMPARE(form->Series(k).Count(), 5000);
            QCOMPARE(form->Series(k).GetxValue(4999), 4999.0);
        }
        QCOMPARE(form->Chart1->LeftAxis().Minimum(), 80.0);
        QCOMPARE(form->Chart1->LeftAxis().Maximum(), 320.0);
        QCOMPARE(form->Chart4->LeftAxis().Maximum(), 1000.0 + 90.0);
        QCOMPARE(PosViewGraph.load(), 5000);
    }

    void marginChangeRefitsOnlyWhenStopped() {
        for (int32_t i = 0; i < 3; ++i) {
            for (int c = 0; c < 8; ++c) {
                DataGraph[c][i] = 100 + 100 * i;
            }
        }
        KolDataGraph.store(3);
        leftAxesManual();
        form->TimerFullGraphicsTimer();
        QCOMPARE(form->Chart5->LeftAxis().Minimum(), 80.0);
        form->CSpinEditZazorOnGraphic->SetValue(20);
        QCOMPARE(ZazorOnGraphic.load(), 20);
        for (int k = 1; k <= 8; ++k) {
            QCOMPARE(form->Chart(k)->LeftAxis().Minimum(), 60.0);
            QCOMPARE(form->Chart(k)->LeftAxis().Maximum(), 340.0);
        }
        // During a run the margin is taken but the live view does the fitting.
        usePort(SimulatedBoardPortName());
        start();
        form->TimerViewDataGraphic->stop(); // keep the live view from fitting meanwhile
        const double during = form->Chart1->LeftAxis().Minimum();
        form->CSpinEditZazorOnGraphic->SetValue(50);
        QCOMPARE(ZazorOnGraphic.load(), 50);
        QCOMPARE(form->Chart1->LeftAxis().Minimum(), during);
        stop();
    }
};

QUILLON_TEST_MAIN(TestAcquisition)
#include "tst_acquisition.moc"
