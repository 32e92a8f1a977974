// quillon-cli acquiring from the board simulator (its own process, a pseudo-terminal at
// 115200 bit/s) at 50 polls a second with 1 ms before each request, writing its data file.
//
//   cpu, acquire   CPU of the tool's process (user + system, from the kernel's account of
//                  the reaped child) over the wall time of the run, in per cent of one core
//   floor          CPU of the same command taking one row: starting, opening and ending
//   cpu, polling   the run's CPU less the floor, over its wall time: what polling itself
//                  costs, the goal's figure (a bench run lasts minutes, not ten seconds)
//   pyserial       the same polling by a bench script of about fifty lines with pyserial
//                  (support/serial_poller.py, Debian's python3-serial) on the same board,
//                  less its own one-row run, measured alternately with the tool: the tool
//                  should need at most half of it
//
// Seconds per run: QUILLON_BENCH_CPU_SECONDS (default 10, 3 in the quick run). Each figure
// is the median of QUILLON_BENCH_RUNS runs (default 3, 1 in the quick run).

#include "BenchGoals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

int envInt(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Measured {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    int code = -1;
};

// Runs a program to its end; only it is reaped meanwhile, so the children's account grows
// by its CPU alone.
Measured RunProgram(const QString& program, const QStringList& args) {
    Measured measured;
    const double before = childrenCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QProcess cli;
    cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cli.start(program, args);
    if (cli.waitForFinished(600000)) {
        measured.code = cli.exitCode();
    }
    measured.wallSeconds = double(wall.elapsed()) / 1000.0;
    measured.cpuSeconds = childrenCpuSeconds() - before;
    return measured;
}

Measured RunCli(const QStringList& args) {
    return RunProgram(QStringLiteral(QUILLON_CLI), args);
}

// The system's Python, where Debian's python3-serial is.
const QString Python = QStringLiteral("/usr/bin/python3");

bool PythonSerialThere() {
    QProcess probe;
    probe.start(Python, {QStringLiteral("-c"), QStringLiteral("import serial")});
    return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

double PollingShare(const Measured& run, const Measured& one) {
    return 100.0 * (run.cpuSeconds - one.cpuSeconds) / std::max(run.wallSeconds, 1e-9);
}

void row(const char* name, double value, const char* unit, const QString& floor,
         const QString& ratio, const char* goal, bool ok) {
    std::printf("%-34s %10.2f %-6s %14s %8s   %-14s %s\n", name, value, unit, qPrintable(floor),
                qPrintable(ratio), goal, ok ? "ok" : "MISSED");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchGoals goals(BenchQuick(argc, argv));
    const int runs = envInt("QUILLON_BENCH_RUNS", goals.Quick() ? 1 : 3);
    const int seconds = envInt("QUILLON_BENCH_CPU_SECONDS", goals.Quick() ? 3 : 10);

    QProcess board;
    board.setProgram(QStringLiteral(QUILLON_BOARD_SIM));
    board.setArguments({QStringLiteral("--speed"), QStringLiteral("115200")});
    board.start();
    board.waitForStarted();
    while (!board.canReadLine() && board.waitForReadyRead(5000)) {
    }
    const QString path = QString::fromLocal8Bit(board.readLine()).trimmed();
    QTemporaryDir dir;
    const QStringList common = {QStringLiteral("acquire"),
                                QStringLiteral("--port"),
                                path,
                                QStringLiteral("--baud"),
                                QStringLiteral("115200"),
                                QStringLiteral("--rate"),
                                QStringLiteral("50"),
                                QStringLiteral("--sleep"),
                                QStringLiteral("1"),
                                QStringLiteral("--out"),
                                dir.filePath(QStringLiteral("run.quil"))};

    std::printf("%-34s %10s %-6s %14s %8s   %-14s %s\n", "quillon-cli", "median", "", "floor",
                "ratio", "goal", "");
    const bool python = PythonSerialThere();
    const QStringList script = {QStringLiteral(QUILLON_SERIAL_POLLER),
                                path,
                                QStringLiteral("115200"),
                                QStringLiteral("50"),
                                QString::number(seconds),
                                dir.filePath(QStringLiteral("script.txt"))};
    std::vector<double> floors;
    std::vector<double> shares;
    std::vector<double> steady;
    std::vector<double> scriptSteady;
    bool allPassed = true;
    bool scriptPassed = python;
    for (int i = 0; i < runs; ++i) {
        const Measured one =
            RunCli(common + QStringList{QStringLiteral("--count"), QStringLiteral("1")});
        floors.push_back(one.cpuSeconds);
        const Measured run =
            RunCli(common + QStringList{QStringLiteral("--seconds"), QString::number(seconds)});
        allPassed = allPassed && one.code == 0 && run.code == 0;
        shares.push_back(100.0 * run.cpuSeconds / std::max(run.wallSeconds, 1e-9));
        steady.push_back(PollingShare(run, one));
        if (python) {
            // Right after the tool, on the same board, so both see the same machine.
            const Measured first = RunProgram(Python, script + QStringList{QStringLiteral("1")});
            const Measured poller = RunProgram(Python, script);
            scriptPassed = scriptPassed && first.code == 0 && poller.code == 0;
            scriptSteady.push_back(PollingShare(poller, first));
        }
    }
    board.kill();
    board.waitForFinished(5000);

    const double floorCpu = median(floors);
    const double share = median(shares);
    const double runCpu = share / 100.0 * seconds;
    row("cpu of a one-row run (the floor)", floorCpu, "s", "-", "-", "-", true);
    const double polling = median(steady);
    const QString floorText = QStringLiteral("%1 s").arg(floorCpu, 0, 'f', 3);
    const QString ratio =
        floorCpu > 0 ? QString::number(runCpu / floorCpu, 'f', 1) : QStringLiteral("-");
    row("cpu, acquire 50/s with --out", share, "%core", floorText, ratio, "-", allPassed);
    row("cpu, polling (run less the floor)", polling, "%core", floorText, ratio, "<= 2 %",
        polling <= 2.0 && allPassed);
    const double scriptPolling = python ? median(scriptSteady) : 0.0;
    const double toScript = scriptPolling > 0 ? polling / scriptPolling : 0.0;
    if (python) {
        row("cpu, polling, pyserial script", scriptPolling, "%core", "-", "-", "-", scriptPassed);
        row("cpu, polling, tool / script", toScript, "x", "pyserial", "-", "<= 0.5",
            toScript <= 0.5 && scriptPassed && allPassed);
    } else {
        std::printf("(no python3-serial: scripts/setup installs it)\n");
    }
    goals.Holds("the pyserial script is there and every run of it ended well", scriptPassed);
    goals.AtMostOnThisMachine("cpu, polling, tool / pyserial script", toScript, 0.5);
    goals.Holds("every run of the tool ended well", allPassed);
    goals.AtMostOnThisMachine("cpu, polling, %core", polling, 2.0);
    goals.Row(QStringLiteral("`quillon-cli acquire` at 50 polls/s, file written (start-up left "
                             "out)"),
              BenchFigure(polling, QStringLiteral("% of a core")),
              BenchFigure(floorCpu, QStringLiteral("s")) +
                  QStringLiteral(" (CPU of a one-row run, the start-up)"),
              QStringLiteral("≤ 2 %"), polling <= 2.0 && allPassed);
    goals.Row(QStringLiteral("`quillon-cli acquire` polling CPU over a 50-line pyserial script's, "
                             "both at 50 polls/s"),
              BenchFigure(toScript, QStringLiteral("×")),
              BenchFigure(scriptPolling, QStringLiteral("% of a core")) +
                  QStringLiteral(" (the script, run alternately)"),
              QStringLiteral("≤ 0.5 ×"), toScript <= 0.5 && scriptPassed && allPassed);
    return goals.Finish();
}
