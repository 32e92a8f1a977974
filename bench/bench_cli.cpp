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
//                  less its own one-row run, measured in the same round as the tool: the
//                  tool should need at most half of it
//
// Both print what they did ("polls", "rows"): a run counts only when it got whole replies
// to its polls at the rate, since one that waited out lost replies would look cheap. The
// two take turns at going first, so neither always runs on a machine the other has just
// warmed. The ratio judged is the median of the rounds' own ratios, a round's tool and
// script sharing the same minute: the script wakes for every byte or two of a reply as the
// board sends it (12 to 20 reads a poll), the tool about six times a poll, and what a wake
// costs on this machine moves from minute to minute, so the script's figure alone ranges
// from under 2 % to over 7 % of a core between ten-second runs, the tool's far less.
//
// Seconds per run: QUILLON_BENCH_CPU_SECONDS (default 10, 3 in the quick run). Each figure
// is the median of QUILLON_BENCH_RUNS rounds (default 5, 1 in the quick run).

#include "BenchGoals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int Rate = 50; // polls a second, the tool's and the script's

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
    QByteArray out;
};

// The "polls" and "rows" lines a run prints at its end (the tool and the script alike);
// -1 where one is missing.
struct PollCounts {
    qint64 polls = -1;
    qint64 rows = -1;
};

PollCounts CountsOf(const QByteArray& out) {
    PollCounts counts;
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split('\t');
        bool ok = false;
        const qint64 value = parts.size() == 2 ? parts[1].toLongLong(&ok) : -1;
        if (!ok) {
            continue;
        }
        if (parts[0] == "polls") {
            counts.polls = value;
        } else if (parts[0] == "rows") {
            counts.rows = value;
        }
    }
    return counts;
}

// Every poll but the one a stop may cut got its whole reply.
bool WholeReplies(const PollCounts& counts) {
    return counts.rows > 0 && counts.rows >= counts.polls - 1;
}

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
    measured.out = cli.readAllStandardOutput();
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
    const int runs = envInt("QUILLON_BENCH_RUNS", goals.Quick() ? 1 : 5);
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
                                QString::number(Rate),
                                QStringLiteral("--sleep"),
                                QStringLiteral("1"),
                                QStringLiteral("--out"),
                                dir.filePath(QStringLiteral("run.quil"))};

    std::printf("%-34s %10s %-6s %14s %8s   %-14s %s\n", "quillon-cli", "median", "", "floor",
                "ratio", "goal", "");
    const bool python = PythonSerialThere();
    const QStringList poller = {QStringLiteral(QUILLON_SERIAL_POLLER),
                                path,
                                QStringLiteral("115200"),
                                QString::number(Rate),
                                QString::number(seconds),
                                dir.filePath(QStringLiteral("script.txt"))};
    std::vector<double> floors;
    std::vector<double> shares;
    std::vector<double> steady;
    std::vector<double> scriptSteady;
    std::vector<double> scriptFloors;
    std::vector<double> ratios;
    bool allPassed = true;
    bool scriptPassed = python;
    bool whole = true;
    // At least 97 % of the polls the rate asks for, each with its whole reply.
    const qint64 ratePolls = qint64(Rate) * seconds * 97 / 100;
    bool rateKept = true;
    const auto tool = [&] {
        const Measured one =
            RunCli(common + QStringList{QStringLiteral("--count"), QStringLiteral("1")});
        floors.push_back(one.cpuSeconds);
        const Measured run =
            RunCli(common + QStringList{QStringLiteral("--seconds"), QString::number(seconds)});
        allPassed = allPassed && one.code == 0 && run.code == 0;
        shares.push_back(100.0 * run.cpuSeconds / std::max(run.wallSeconds, 1e-9));
        steady.push_back(PollingShare(run, one));
        return CountsOf(run.out);
    };
    const auto script = [&] {
        const Measured first = RunProgram(Python, poller + QStringList{QStringLiteral("1")});
        const Measured run = RunProgram(Python, poller);
        scriptPassed = scriptPassed && first.code == 0 && run.code == 0;
        scriptFloors.push_back(first.cpuSeconds);
        scriptSteady.push_back(PollingShare(run, first));
        return CountsOf(run.out);
    };
    for (int i = 0; i < runs; ++i) {
        PollCounts toolCounts;
        PollCounts scriptCounts;
        if (python && i % 2 == 1) {
            scriptCounts = script();
            toolCounts = tool();
        } else {
            toolCounts = tool();
            if (python) {
                scriptCounts = script();
            }
        }
        whole = whole && WholeReplies(toolCounts) && (!python || WholeReplies(scriptCounts));
        rateKept =
            rateKept && toolCounts.rows >= ratePolls && (!python || scriptCounts.rows >= ratePolls);
        const double scriptShare = python ? scriptSteady.back() : 0.0;
        if (scriptShare > 0) {
            ratios.push_back(steady.back() / scriptShare);
        }
        std::printf("round %d: tool %.2f %% (floor %.3f s, %lld polls, %lld rows)", i + 1,
                    steady.back(), floors.back(), toolCounts.polls, toolCounts.rows);
        if (python) {
            std::printf(", script %.2f %% (floor %.3f s, %lld polls, %lld rows), ratio %.2f",
                        scriptShare, scriptFloors.back(), scriptCounts.polls, scriptCounts.rows,
                        scriptShare > 0 ? steady.back() / scriptShare : 0.0);
        }
        std::printf("\n");
        std::fflush(stdout);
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
    // A round without a ratio leaves none to judge: missed, not met by a zero.
    const double toScript =
        ratios.size() == size_t(runs) ? median(ratios) : std::numeric_limits<double>::infinity();
    const bool validRuns = scriptPassed && allPassed && whole && (goals.Quick() || rateKept);
    if (python) {
        row("cpu, polling, pyserial script", scriptPolling, "%core", "-", "-", "-", scriptPassed);
        row("cpu, polling, tool / script", toScript, "x", "pyserial", "-", "<= 0.5",
            toScript <= 0.5 && validRuns);
    } else {
        std::printf("(no python3-serial: scripts/setup installs it)\n");
    }
    goals.Holds("the pyserial script is there and every run of it ended well", scriptPassed);
    goals.Holds("every poll of the tool and the script got its whole reply", whole);
    if (!goals.Quick()) {
        // A loaded machine may cost the tool a tick in a short quick run; the full run's
        // figures are only worth judging at the rate.
        goals.Holds("the tool and the script both polled at the rate (97 % of the polls)",
                    rateKept);
    }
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
                  QStringLiteral(" (the script, in the same rounds, taking turns)"),
              QStringLiteral("≤ 0.5 ×"), toScript <= 0.5 && validRuns);
    return goals.Finish();
}
