// The board finder on a real pseudo-terminal with the simulated board in this process.
//
//   one try, silent     the cost of asking one speed and address of a line where nothing
//                       answers, per speed; the floor is what a try waits by design (the
//                       pause before the request and the first-byte wait)
//   one try, a board    the cost of a try that a board answers: its reply on the line and
//                       the quiet that must follow it
//   found ...           from the start of a search to the board found: at the panel's speed
//                       and address, and at a forgotten speed (the panel's address)
//   full search         every speed and address of a silent line, once (it takes a while)
//
// Each figure but the full search is the median of QUILLON_BENCH_RUNS runs (default 3; the
// quick run takes fewer tries a run and leaves the full search out). A try's cost is judged
// against the waits it makes by design, so those goals hold on any machine.

#include "AcquisitionRuntime.h"
#include "BenchGoals.h"
#include "BoardEngine.h"
#include "BoardFinder.h"
#include "Frames.h"
#include "LinkOwner.h"
#include "PtyBoardServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

const std::vector<int> Speeds = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr int SleepMs = 10; // the request delay the program starts with

int envInt(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

BoardOptions Board(int baud, int address) {
    BoardOptions options;
    options.registers[0] = uint8_t(address);
    options.registers[1] = uint8_t(CodeForBaud(baud));
    options.baud = baud;
    options.strictSpeed = true;
    options.keepRecord = false;
    return options;
}

// Median time of one try of (baud, address) on `port`, with the waits a search uses there.
int TriesPerRun = 30;

double tryMs(const QString& port, int baud, int address, bool answered, double* floorMs) {
    LineSettings settings;
    settings.BaudRate = baud;
    LinkOwner::Current().Link().open(port, settings, 70);
    const auto frame =
        BuildReadRequest(uint8_t(address | ReadFlag), FirstParamRegister, ParamCount);
    // After a silent try the pause is what is left of the request delay; after an answer
    // it is the whole delay.
    const auto first = FinderTryTiming(baud, false, SleepMs, 0);
    const auto timing = FinderTryTiming(baud, false, SleepMs, answered ? 0 : first.firstByteMs);
    std::vector<double> times;
    for (int i = 0; i < TriesPerRun; ++i) {
        uint8_t reply[FinderReplyLength] = {};
        QElapsedTimer clock;
        clock.start();
        LinkOwner::Current().Link().probe(frame.data(), RequestLength, reply, FinderReplyLength,
                                          timing);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    LinkOwner::Current().Link().close();
    const double byteMs = 10000.0 / baud;
    *floorMs = answered
                   ? timing.pauseMs + (RequestLength + FinderReplyLength) * byteMs + timing.quietMs
                   : timing.pauseMs + timing.firstByteMs;
    return median(times);
}

// From the start of a search to the first board found, in ms; -1 when none was.
double foundMs(const QString& port, int panelBaud, int panelAddress) {
    FinderRequest request;
    request.port = port;
    request.tries = FinderOrder(Speeds, panelBaud, panelAddress);
    request.likelyTries = FinderLikelyTries(Speeds, panelBaud, panelAddress);
    request.sleepMs = SleepMs;
    std::atomic<bool> cancel{false};
    double at = -1;
    QElapsedTimer clock;
    clock.start();
    RunBoardSearch(request, cancel, [&](int, const FinderTry&, FinderReply verdict) {
        if (IsBoard(verdict) && at < 0) {
            at = double(clock.nsecsElapsed()) / 1e6;
            cancel.store(true);
        }
    });
    return at;
}

void row(const char* name, double value, const char* unit, double floor, const char* goal,
         bool ok) {
    const QString floorText = floor > 0 ? QString::number(floor, 'f', 2) : QStringLiteral("-");
    const QString ratio = floor > 0 ? QString::number(value / floor, 'f', 2) : QStringLiteral("-");
    std::printf("%-34s %10.2f %-3s %10s %8s   %-22s %s\n", name, value, unit, qPrintable(floorText),
                qPrintable(ratio), goal, ok ? "ok" : "MISSED");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    AcquisitionRuntime runtime;
    BenchGoals goals(BenchQuick(argc, argv));
    // Three runs in the quick run too: a try costs tens of milliseconds, and the median of
    // three keeps one stall of a loaded machine from reading as a slower finder.
    const int runs = envInt("QUILLON_BENCH_RUNS", 3);
    if (goals.Quick())
        TriesPerRun = 10;
    std::printf("%-34s %10s %-3s %10s %8s   %-22s %s\n", "board finder", "median", "", "floor",
                "ratio", "goal", "");
    // The table's rows: the try that went furthest beyond its designed wait, by kind.
    struct Worst {
        double ms = 0;
        double floor = 0;
        int baud = 0;
        void take(double m, double f, int b) {
            if (baud == 0 || m - f > ms - floor)
                *this = {m, f, b};
        }
    };
    Worst worstSilent;
    Worst worstBoard;

    {
        PtyBoardServer silent(Board(9600, 1));
        silent.withEngine([](BoardEngine& engine) {
            engine.setSilent(true);
            return 0;
        });
        const QString port = QString::fromStdString(silent.slavePath());
        for (int baud : Speeds) {
            std::vector<double> values;
            double floor = 0;
            for (int i = 0; i < runs; ++i) {
                values.push_back(tryMs(port, baud, 5, false, &floor));
            }
            const double ms = median(values);
            const QByteArray name = QStringLiteral("one try, silent, %1").arg(baud).toLatin1();
            row(name.constData(), ms, "ms", floor, "<= floor + 3 ms", ms <= floor + 3.0);
            worstSilent.take(ms, floor, baud);
            goals.AtMost(QStringLiteral("one try, silent, %1, ms beyond the floor").arg(baud),
                         ms - floor, 3.0);
        }
    }
    for (int baud : {9600, 115200}) {
        PtyBoardServer board(Board(baud, 5));
        const QString port = QString::fromStdString(board.slavePath());
        std::vector<double> values;
        double floor = 0;
        for (int i = 0; i < runs; ++i) {
            values.push_back(tryMs(port, baud, 5, true, &floor));
        }
        const double ms = median(values);
        const QByteArray name = QStringLiteral("one try, a board, %1").arg(baud).toLatin1();
        row(name.constData(), ms, "ms", floor, "<= floor + 3 ms", ms <= floor + 3.0);
        worstBoard.take(ms, floor, baud);
        goals.AtMost(QStringLiteral("one try, a board, %1, ms beyond the floor").arg(baud),
                     ms - floor, 3.0);
    }
    {
        PtyBoardServer board(Board(9600, 1));
        const QString port = QString::fromStdString(board.slavePath());
        std::vector<double> values;
        for (int i = 0; i < runs; ++i) {
            values.push_back(foundMs(port, 9600, 1));
        }
        const double ms = median(values);
        row("found, panel's speed and address", ms, "ms", 0, "<= 1000 ms", ms >= 0 && ms <= 1000);
        goals.Holds("found at the panel's speed and address", ms >= 0);
        goals.AtMost("found at the panel's speed and address, ms", ms, 1000.0);
        for (const auto& [what, worst] : {std::pair{QStringLiteral("silent line"), worstSilent},
                                          std::pair{QStringLiteral("board answering"), worstBoard}})
            goals.Row(
                QStringLiteral("One try of the board search, %1 (the slowest speed, %2 bit/s)")
                    .arg(what)
                    .arg(worst.baud),
                BenchFigure(worst.ms, QStringLiteral("ms")),
                BenchFigure(worst.floor, QStringLiteral("ms")) +
                    QStringLiteral(" (what the try waits by design)"),
                QStringLiteral("≤ floor + 3 ms"), worst.ms <= worst.floor + 3.0);
        goals.Row(QStringLiteral("Board found at the panel's speed and address"),
                  BenchFigure(ms, QStringLiteral("ms")), {}, QStringLiteral("≤ 1000 ms"),
                  ms >= 0 && ms <= 1000.0);
    }
    {
        PtyBoardServer board(Board(38400, 5));
        const QString port = QString::fromStdString(board.slavePath());
        std::vector<double> values;
        for (int i = 0; i < runs; ++i) {
            values.push_back(foundMs(port, 9600, 5));
        }
        const double ms = median(values);
        row("found, speed forgotten (38400)", ms, "ms", 0, "-", ms >= 0);
        goals.Holds("found at a forgotten speed", ms >= 0);
    }
    if (!goals.Quick()) {
        PtyBoardServer silent(Board(9600, 1));
        silent.withEngine([](BoardEngine& engine) {
            engine.setSilent(true);
            return 0;
        });
        FinderRequest request;
        request.port = QString::fromStdString(silent.slavePath());
        request.tries = FinderOrder(Speeds, 9600, 1);
        request.likelyTries = FinderLikelyTries(Speeds, 9600, 1);
        request.sleepMs = SleepMs;
        // The floor: what the tries wait by design, one after another.
        double floorMs = 0;
        int quietBefore = 0;
        for (size_t i = 0; i < request.tries.size(); ++i) {
            const auto timing = FinderTryTiming(
                request.tries[i].baud, int(i) < request.likelyTries, SleepMs,
                i > 0 && request.tries[i].baud == request.tries[i - 1].baud ? quietBefore : 0);
            floorMs += timing.pauseMs + timing.firstByteMs;
            quietBefore = timing.firstByteMs;
        }
        std::atomic<bool> cancel{false};
        QElapsedTimer clock;
        clock.start();
        const FinderEnd end = RunBoardSearch(request, cancel, {});
        const double seconds = double(clock.elapsed()) / 1000.0;
        row("full search, silent line", seconds, "s", floorMs / 1000.0, "<= 60 s",
            end == FinderEnd::Completed && seconds <= 60.0);
        goals.Holds("full search completed", end == FinderEnd::Completed);
        goals.AtMost("full search, s", seconds, 60.0);
        goals.Row(QStringLiteral("Full board search of a silent line, every speed and address"),
                  BenchFigure(seconds, QStringLiteral("s")),
                  BenchFigure(floorMs / 1000.0, QStringLiteral("s")) +
                      QStringLiteral(" (what the tries wait by design)"),
                  QStringLiteral("≤ 60 s"), end == FinderEnd::Completed && seconds <= 60.0);
    }
    return goals.Finish();
}
