// Acquisition under its real load: the main window offscreen, polling a simulated board
// that runs as its own process (quillon-board-sim) on a pseudo-terminal at 115200 bit/s.
//
//   poll rate      polls stored per second at 50 polls/s and 1 ms delay, against what the
//                  tick-drop rule allows for the measured transaction time (the floor)
//   cpu, empty     CPU of this process (user + system) while acquiring, store nearly empty
//   cpu, full      the same with more than 1,000,000 rows in the store
//   cpu, stats     the same as empty with the statistics window open (it follows every tick)
//   cpu, journal   the same as empty with the run journal on (a folder in /tmp)
//   cpu, silent    a board that never answers
//   cpu, vanished  the board's process killed mid-run (the line is gone)
//   peak memory    resident high-water mark with a full store shown in full
//
// Seconds per CPU figure: QUILLON_BENCH_CPU_SECONDS (default 20, 2 in the quick run). Each
// figure is the median of QUILLON_BENCH_RUNS runs (default 3, 1 in the quick run).

#include "AcquisitionRuntime.h"
#include "BenchGoals.h"
#include "EventLoopChoice.h"
#include "Functions.h"
#include "PollCycle.h"
#include "StatisticsWindow.h"
#include "TCSpinEdit.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace {

// The live window at 50 polls/s: its share of a core, and that share over the idle window's.
constexpr double LiveShareGoal = 1.5;
constexpr double LiveFloorRatioGoal = 3.5;
// The same with the statistics window shown and following every tick.
constexpr double StatisticsShareGoal = 2.0;

int envInt(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double peakRssMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return -1;
}

// Lets the window run for `ms` in an event loop of its own, as the program's loop runs it:
// asleep until a timer or a descriptor wakes it. (A test's wait wakes every 10 ms to look
// again, which would be counted as the window's.)
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A simulated board in its own process; its first output line is the device path.
class BoardProcess {
public:
    explicit BoardProcess(const QStringList& extra) {
        process_.setProgram(QStringLiteral(QUILLON_BOARD_SIM));
        process_.setArguments(QStringList{QStringLiteral("--speed"), QStringLiteral("115200")} +
                              extra);
        process_.start();
        process_.waitForStarted();
        while (!process_.canReadLine() && process_.waitForReadyRead(5000)) {
        }
        path_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    }
    ~BoardProcess() { kill(); }
    QString path() const { return path_; }
    void kill() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    QProcess process_;
    QString path_;
};

class Bench {
public:
    Bench() {
        form_.show();
        form_.CSpinEditTimer->SetValue(50);
        form_.CSpinEditSleep->SetValue(1);
        form_.CSpinEditKolTochGraphOneMoment->SetValue(2000);
        form_.cbBaudRate->setCurrentIndex(form_.cbBaudRate->findText(QStringLiteral("115200")));
    }

    void usePort(const QString& path) {
        if (form_.cbNamePort->findText(path) < 0) {
            form_.cbNamePort->addItem(path);
        }
        form_.cbNamePort->setCurrentIndex(form_.cbNamePort->findText(path));
    }
    bool running() const { return form_.BitBtnPuskStop->text() == QStringLiteral("Стоп"); }
    void start() {
        form_.BitBtnPuskStop->click();
        (void)QTest::qWaitFor(
            [&] { return form_.TimerGraphic->isActive() && !form_.SequenceRunning(); }, 10000);
    }
    void stop() {
        if (running()) {
            form_.BitBtnPuskStop->click();
        }
        (void)QTest::qWaitFor([&] { return !form_.SequenceRunning() && !running(); }, 10000);
        (void)QTest::qWaitFor([&] { return !form_.TimerFullGraphics->isActive(); }, 10000);
    }

    // Median transaction time of a measurement read, measured with the port to itself.
    double transactionMs(const QString& path) {
        NamePort.store(path);
        BaudRate.store(115200);
        AdrPribor.store(1);
        SleepTime.store(1);
        PortOpen(70);
        std::vector<double> times;
        uint8_t reply[27];
        for (int i = 0; i < 60; ++i) {
            QElapsedTimer t;
            t.start();
            ReadBlock(0x81, 0xD0, 24, reply);
            times.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        ClosePort();
        return median(times);
    }

    // Polls stored per second over `seconds`, after a second of warm-up.
    double pollRate(const QString& path, int seconds) {
        usePort(path);
        start();
        QTest::qWait(1000);
        const int32_t before = KolDataGraph.load();
        QElapsedTimer t;
        t.start();
        QTest::qWait(seconds * 1000);
        const int32_t after = KolDataGraph.load();
        const double rate = double(after - before) * 1000.0 / double(t.elapsed());
        stop();
        return rate;
    }

    // Share of one core this process used over `seconds` of acquisition; `during` runs
    // once after the start (to pre-fill the store or pull the line away).
    double cpuShare(const QString& path, int seconds, const std::function<void()>& during) {
        usePort(path);
        start();
        if (during) {
            during();
        }
        runFor(1000);
        const double cpu0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        runFor(seconds * 1000);
        const double share = (cpuSeconds() - cpu0) / (double(t.elapsed()) / 1000.0) * 100.0;
        stop();
        return share;
    }

    // The floor: the same window standing idle (no acquisition) for `seconds`; `polled`
    // idles it under a test's wait instead, which wakes it every 10 ms.
    double idleShare(int seconds, bool polled = false) {
        runFor(500);
        const double cpu0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        if (polled) {
            QTest::qWait(seconds * 1000);
        } else {
            runFor(seconds * 1000);
        }
        return (cpuSeconds() - cpu0) / (double(t.elapsed()) / 1000.0) * 100.0;
    }

    void prefillStore(int32_t rows) {
        form_.TimerGraphic->stop();
        form_.Acquisition().Engine().WaitPollIdle();
        for (int c = 0; c < KanalCount; ++c) {
            for (int32_t r = 0; r < rows; ++r) {
                DataGraph[c][r] = int32_t((r * (c + 3)) % 20000) - 10000;
            }
        }
        KolDataGraph.store(rows, std::memory_order_release);
        form_.TimerGraphic->start();
    }

    double peakWithFullStoreShown() {
        for (int c = 0; c < KanalCount; ++c) {
            for (int32_t r = 0; r < DataGraphCapacity; ++r) {
                DataGraph[c][r] = int32_t((r * (c + 3)) % 20000) - 10000;
            }
        }
        KolDataGraph.store(DataGraphCapacity, std::memory_order_release);
        form_.TimerFullGraphicsTimer();
        for (int k = 1; k <= 8; ++k) {
            form_.Chart(k)->RepaintNow();
        }
        QTest::qWait(200);
        return peakRssMb();
    }

    TFormQuillon form_;
};

void row(const char* name, double value, const char* unit, const QString& floor,
         const QString& ratio, const char* goal, bool ok) {
    std::printf("%-34s %10.2f %-6s %12s %8s   %-28s %s\n", name, value, unit, qPrintable(floor),
                qPrintable(ratio), goal, ok ? "ok" : "MISSED");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    UseQtOwnEventLoop(); // the window's loop as the program runs it
    QApplication app(argc, argv);
    AcquisitionRuntime runtime; // before the window, ended after it
    BenchGoals goals(BenchQuick(argc, argv));
    const int runs = envInt("QUILLON_BENCH_RUNS", goals.Quick() ? 1 : 3);
    const int cpuSecondsPerRun = envInt("QUILLON_BENCH_CPU_SECONDS", goals.Quick() ? 2 : 20);
    const int shortSeconds = goals.Quick() ? cpuSecondsPerRun : std::max(5, cpuSecondsPerRun / 2);
    const int rateSeconds = goals.Quick() ? 5 : 10;

    Bench bench;
    FormQuillon = &bench.form_;
    std::printf("%-34s %10s %-6s %12s %8s   %-28s %s\n", "acquisition", "median", "", "floor",
                "ratio", "goal", "");

    std::vector<double> idle;
    for (int i = 0; i < runs; ++i) {
        idle.push_back(bench.idleShare(shortSeconds));
    }
    const double floorCpu = median(idle);
    // The live window's ratio goal was set against the window idling under a test's wait
    // (0.4 to 0.5 % of a core): a window in its own event loop idles at almost nothing, and
    // a ratio to that would say nothing. That floor is measured here too, for the ratio.
    std::vector<double> polledIdle;
    for (int i = 0; i < runs; ++i) {
        polledIdle.push_back(bench.idleShare(shortSeconds, true));
    }
    const double ratioFloor = median(polledIdle);
    std::printf("  (the window idling under a test's 10 ms wait: %.2f %%core)\n", ratioFloor);
    const QString floorText = QStringLiteral("%1 %core").arg(floorCpu, 0, 'f', 2);
    const QString tableFloor = BenchFigure(floorCpu, QStringLiteral("% of a core"));
    auto ratioOf = [&](double share) {
        return floorCpu > 0 ? QString::number(share / floorCpu, 'f', 1) : QStringLiteral("-");
    };
    row("cpu, idle window (the floor)", floorCpu, "%core", "-", "-", "-", true);

    {
        BoardProcess board({});
        const double cycle = bench.transactionMs(board.path());
        const double interval = 20.0;
        const double allowed = 1000.0 / (std::ceil(std::max(cycle, 1e-9) / interval) * interval);
        std::vector<double> rates;
        for (int i = 0; i < runs; ++i) {
            rates.push_back(bench.pollRate(board.path(), rateSeconds));
        }
        const double rate = median(rates);
        row("poll rate at 50/s, 115200, 1 ms", rate, "1/s",
            QStringLiteral("%1 1/s").arg(allowed, 0, 'f', 1),
            QString::number(rate / allowed, 'f', 3), "within 2 % of the floor",
            std::abs(rate / allowed - 1.0) <= 0.02);
        std::printf("  (transaction time %.2f ms)\n", cycle);
        goals.AtMost("poll rate, |rate / allowed - 1|", std::abs(rate / allowed - 1.0), 0.02);

        std::vector<double> empty;
        std::vector<double> full;
        for (int i = 0; i < runs; ++i) {
            empty.push_back(bench.cpuShare(board.path(), cpuSecondsPerRun, {}));
            full.push_back(bench.cpuShare(board.path(), cpuSecondsPerRun,
                                          [&] { bench.prefillStore(1'000'000); }));
        }
        std::vector<double> statistics;
        for (int i = 0; i < runs; ++i) {
            statistics.push_back(bench.cpuShare(board.path(), cpuSecondsPerRun,
                                                [&] { bench.form_.NStatistics->trigger(); }));
            bench.form_.findChild<StatisticsWindow*>()->hide();
        }
        std::vector<double> journaled;
        {
            QTemporaryDir journalDir;
            JournalSettings journal;
            journal.folder = journalDir.filePath(QStringLiteral("journal"));
            AcquisitionRuntime::Current().Journal().Configure(journal);
            for (int i = 0; i < runs; ++i) {
                journaled.push_back(bench.cpuShare(board.path(), cpuSecondsPerRun, {}));
            }
            AcquisitionRuntime::Current().Journal().Configure({});
        }
        const double e = median(empty);
        const double f = median(full);
        const double st = median(statistics);
        const double j = median(journaled);
        row("cpu acquiring, store nearly empty", e, "%core", floorText, ratioOf(e),
            "<= 1.5 %, <= 3.5 x floor", e <= LiveShareGoal && e <= LiveFloorRatioGoal * ratioFloor);
        row("cpu acquiring, store > 1,000,000", f, "%core", floorText, ratioOf(f),
            "<= 1.5 %, <= 3.5 x floor", f <= LiveShareGoal && f <= LiveFloorRatioGoal * ratioFloor);
        row("cpu acquiring, statistics open", st, "%core", floorText, ratioOf(st), "<= 2 %",
            st <= StatisticsShareGoal);
        row("cpu acquiring, journal on", j, "%core", floorText, ratioOf(j), "<= 5 %", j <= 5.0);
        // The window's own cost at 50 polls/s: a small multiple of what it takes standing
        // idle, measured in the same minutes. Shares of a core on a shared machine: judged in
        // the full run, whose floor is long enough to be steady.
        goals.AtMostOnThisMachine("cpu acquiring, store nearly empty, %core", e, LiveShareGoal);
        goals.AtMostOnThisMachine("cpu acquiring, store nearly empty / idle floor",
                                  e / std::max(ratioFloor, 1e-9), LiveFloorRatioGoal);
        goals.AtMostOnThisMachine("cpu acquiring, store > 1,000,000, %core", f, LiveShareGoal);
        goals.AtMostOnThisMachine("cpu acquiring, store > 1,000,000 / idle floor",
                                  f / std::max(ratioFloor, 1e-9), LiveFloorRatioGoal);
        goals.AtMostOnThisMachine("cpu acquiring, store > 1,000,000 less empty, %core", f - e, 1.0);
        goals.AtMostOnThisMachine("cpu acquiring, statistics open, %core", st, StatisticsShareGoal);
        goals.AtMostOnThisMachine("cpu acquiring, journal on, %core", j, 5.0);
        const QString core = QStringLiteral("% of a core");
        const QString idleFloor =
            BenchFigure(floorCpu, core) +
            QStringLiteral(" (the idle window; %1 idling under a test's 10 ms wait, the ratio's)")
                .arg(BenchFigure(ratioFloor, QStringLiteral("%")));
        auto liveMet = [&](double share) {
            return share <= LiveShareGoal && share <= LiveFloorRatioGoal * ratioFloor;
        };
        goals.Row(QStringLiteral("Poll rate at 50 polls/s, 115200 bit/s, 1 ms delay (board in its "
                                 "own process)"),
                  BenchFigure(rate, QStringLiteral("/s")),
                  BenchFigure(allowed, QStringLiteral("/s")) +
                      QStringLiteral(" allowed by the %1 ms transaction").arg(cycle, 0, 'f', 1),
                  QStringLiteral("within 2 %"), std::abs(rate / allowed - 1.0) <= 0.02);
        goals.Row(QStringLiteral("CPU while acquiring at 50 polls/s, store nearly empty"),
                  BenchFigure(e, core), idleFloor,
                  QStringLiteral("≤ 1.5 %, ≤ 3.5 × the 10 ms floor"), liveMet(e));
        goals.Row(QStringLiteral("CPU while acquiring, store above 1,000,000 rows"),
                  BenchFigure(f, core), idleFloor,
                  QStringLiteral("≤ 1.5 %, ≤ 3.5 × the 10 ms floor"), liveMet(f));
        goals.Row(QStringLiteral("CPU while acquiring with the statistics window shown"),
                  BenchFigure(st, core), idleFloor, QStringLiteral("≤ 2 %"),
                  st <= StatisticsShareGoal);
        goals.Row(QStringLiteral("CPU while acquiring with the run journal on"),
                  BenchFigure(j, core), idleFloor, QStringLiteral("≤ 5 %"), j <= 5.0);
    }
    {
        BoardProcess silent({QStringLiteral("--no-answer"), QStringLiteral("1")});
        std::vector<double> shares;
        for (int i = 0; i < runs; ++i) {
            shares.push_back(bench.cpuShare(silent.path(), shortSeconds, {}));
        }
        const double s = median(shares);
        row("cpu, silent board", s, "%core", floorText, ratioOf(s), "<= 2 %", s <= 2.0);
        goals.AtMostOnThisMachine("cpu, silent board, %core", s, 2.0);
        goals.Row(QStringLiteral("CPU with a silent board"),
                  BenchFigure(s, QStringLiteral("% of a core")), tableFloor,
                  QStringLiteral("≤ 2 %"), s <= 2.0);
    }
    {
        std::vector<double> shares;
        for (int i = 0; i < runs; ++i) {
            BoardProcess board({});
            shares.push_back(bench.cpuShare(board.path(), shortSeconds, [&] { board.kill(); }));
        }
        const double v = median(shares);
        row("cpu, board vanished", v, "%core", floorText, ratioOf(v), "<= 2 %", v <= 2.0);
        goals.AtMostOnThisMachine("cpu, board vanished, %core", v, 2.0);
        goals.Row(QStringLiteral("CPU with the board's line gone (process killed)"),
                  BenchFigure(v, QStringLiteral("% of a core")), tableFloor,
                  QStringLiteral("≤ 2 %"), v <= 2.0);
    }
    const double peak = bench.peakWithFullStoreShown();
    row("peak memory, full store shown", peak, "MB", "-", "-", "<= 120 MB", peak <= 120.0);
    goals.AtMost("peak memory, full store shown, MB", peak, 120.0);
    goals.Row(QStringLiteral("Peak resident memory, full store shown in full"),
              BenchFigure(peak, QStringLiteral("MB")), {}, QStringLiteral("≤ 120 MB"),
              peak <= 120.0);
    FormQuillon = nullptr;
    return goals.Finish();
}
