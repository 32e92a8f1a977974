// What the accessibility bridge costs a live tick: the main window's live view (eight charts
// of 2,000 points, 9 new rows, the eight repaints) timed in a virtual X server with a session
// bus and the accessibility bus up, in processes that differ only in the bridge:
//
//   off        the bridge idle, as on a desktop where no assistive technology runs
//   on         the bridge forced on, nobody listening
//   listened   the bridge on and a client registered for every event, saying nothing
//
// Each process times its ticks and reports their median; the three kinds run in turns,
// several rounds, and each figure is the median of its rounds. The goal is a ratio to "off"
// measured in the same run; it is judged in the full run only, as the quick run's two rounds
// are too few for it.
//
// Needs Xvfb, dbus-daemon, at-spi-bus-launcher and Python's pyatspi (scripts/setup installs
// them for the screen reader test).
//
// Everything runs on one processor: the X server, the buses, the registry, the listener and
// the timed processes. A repaint hands its picture to the X server and waits for it, and on a
// virtual machine that wait alone was 0.6 ms a tick longer when the scheduler happened to put
// the X server on the other processor: which processes it placed together decided a ratio
// more than the bridge did. On one processor the placement is the same for every kind, and
// whatever the bridge makes any process do during a tick lies in the tick's time.

#include "AcquisitionRuntime.h"
#include "BenchGoals.h"
#include "BenchSupport.h"
#include "ChartLayer.h"
#include "TCSpinEdit.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sched.h>
#include <signal.h>
#include <vector>

namespace {

constexpr int LiveWindow = 2000;
constexpr int RowsPerTick = 9;
constexpr int WarmUpTicks = 20;

enum class Bridge { Off, On, Listened };
constexpr Bridge Bridges[] = {Bridge::Off, Bridge::On, Bridge::Listened};

const char* bridgeName(Bridge bridge) {
    switch (bridge) {
    case Bridge::Off:
        return "off";
    case Bridge::On:
        return "on";
    case Bridge::Listened:
        return "listened";
    }
    return "?";
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// ---------------------------------------------------------------------------------------
// The timed process: the main window on the X server, its live view ticking.

// The accessibility events sent while counted, each passed on to the bridge as if no one
// counted.
int eventsCounted = 0;
void CountAndPass(QAccessibleEvent* event) {
    ++eventsCounted;
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(CountAndPass);
}

int runTicks(int argc, char** argv, int ticks) {
    QApplication app(argc, argv);
    AcquisitionRuntime runtime; // before the window, ended after it
    const bool wantActive = qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    TFormQuillon form;
    form.CSpinEditKolTochGraphOneMoment->SetValue(LiveWindow);
    KolTochGraphOneMoment.store(LiveWindow);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form, 10000)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    if (wantActive)
        (void)QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000);
    QTest::qWait(100);

    const int32_t rows = LiveWindow + RowsPerTick * (ticks + WarmUpTicks + 1);
    for (int c = 0; c < KanalCount; ++c)
        for (int32_t r = 0; r < rows; ++r)
            DataGraph[c][r] = int32_t((r * (c + 3)) % 20000) - 10000 + (r * 7919 + c) % 301;
    PosViewGraph.store(0);
    KolDataGraph.store(LiveWindow, std::memory_order_release);
    auto tick = [&form] {
        KolDataGraph.store(KolDataGraph.load() + RowsPerTick, std::memory_order_release);
        form.TimerViewDataGraphicTimer();
        for (int k = 1; k <= KanalCount; ++k)
            form.Chart(k)->RepaintNow();
    };
    auto settle = [] { QCoreApplication::processEvents(); };
    form.TimerViewDataGraphicTimer();
    settle();
    // The warm-up ticks are counted, untimed: a live tick has nothing to tell a screen
    // reader, so the bridge should hear of none.
    QAccessible::installUpdateHandler(CountAndPass);
    for (int i = 0; i < WarmUpTicks; ++i) {
        tick();
        settle();
    }
    QAccessible::installUpdateHandler(nullptr);
    const double ms = MedianMs(ticks, settle, tick);
    const bool shown = form.Series(1).Count() == LiveWindow;
    std::printf("%.5f %d %d %d\n", ms, QAccessible::isActive() ? 1 : 0, shown ? 1 : 0,
                eventsCounted);
    return 0;
}

// ---------------------------------------------------------------------------------------
// The parent: the X server, the buses and the listener, the timed processes in turns.

// Keeps this process, and every process it starts from now on, on the first processor it
// may run on; false when it cannot.
bool StayOnOneProcessor() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            return sched_setaffinity(0, sizeof one, &one) == 0;
        }
    }
    return false;
}

class Desktop {
public:
    ~Desktop() {
        StopListener();
        if (busPid_ > 0)
            ::kill(busPid_, SIGTERM);
        for (QProcess* process : {&launcher_, &xvfb_}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
        }
    }

    // Starts the X server, the session bus and the accessibility bus; false, with the reason
    // on the standard error, when one of them does not come up.
    bool Start() {
        if (!runtime_.isValid())
            return failed("no temporary folder");
        QFile::setPermissions(runtime_.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env_.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
        env_.remove(QStringLiteral("QT_ACCESSIBILITY"));
        env_.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

        // -displayfd picks a free display and writes its number once the server listens.
        xvfb_.setProgram(QStringLiteral("Xvfb"));
        xvfb_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                            QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp")});
        xvfb_.setProcessChannelMode(QProcess::SeparateChannels);
        xvfb_.setStandardErrorFile(QProcess::nullDevice());
        xvfb_.start();
        if (!xvfb_.waitForStarted(10000))
            return failed("Xvfb does not start");
        QByteArray display;
        QElapsedTimer limit;
        limit.start();
        while (!display.contains('\n') && limit.elapsed() < 20000 &&
               xvfb_.state() == QProcess::Running) {
            xvfb_.waitForReadyRead(200);
            display += xvfb_.readAllStandardOutput();
        }
        if (!display.contains('\n'))
            return failed("Xvfb gave no display");
        env_.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + display.trimmed());

        QProcess bus;
        bus.setProcessEnvironment(env_);
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--fork"),
                   QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
        if (!bus.waitForFinished(10000) || bus.exitCode() != 0)
            return failed("dbus-daemon does not start");
        const QList<QByteArray> lines = bus.readAllStandardOutput().split('\n');
        if (lines.size() < 2)
            return failed("dbus-daemon gave no address");
        busPid_ = lines[1].trimmed().toInt();
        env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                    QString::fromUtf8(lines[0].trimmed()));

        launcher_.setProcessEnvironment(env_);
        launcher_.setStandardOutputFile(QProcess::nullDevice());
        launcher_.setStandardErrorFile(QProcess::nullDevice());
        launcher_.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                        {QStringLiteral("--launch-immediately")});
        if (!launcher_.waitForStarted(10000))
            return failed("at-spi-bus-launcher does not start");
        limit.restart();
        while (!a11yBusUp()) {
            if (limit.elapsed() > 30000)
                return failed("the accessibility bus does not answer");
            QThread::msleep(100);
        }
        return true;
    }

    // Registers a client for every object, window and focus event; false when it does not
    // say it has.
    bool StartListener() {
        listener_.setProcessEnvironment(env_);
        listener_.setStandardErrorFile(QProcess::nullDevice());
        listener_.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral("import pyatspi, sys\n"
                                                  "def heard(event): pass\n"
                                                  "pyatspi.Registry.registerEventListener("
                                                  "heard, 'object:', 'window:', 'focus:')\n"
                                                  "print('ready', flush=True)\n"
                                                  "pyatspi.Registry.start()\n")});
        QByteArray said;
        QElapsedTimer limit;
        limit.start();
        while (!said.contains("ready") && limit.elapsed() < 20000 &&
               listener_.state() != QProcess::NotRunning) {
            listener_.waitForReadyRead(200);
            said += listener_.readAllStandardOutput();
        }
        return said.contains("ready");
    }

    void StopListener() {
        if (listener_.state() != QProcess::NotRunning) {
            listener_.terminate();
            if (!listener_.waitForFinished(5000)) {
                listener_.kill();
                listener_.waitForFinished(5000);
            }
        }
    }

    struct Ticks {
        double ms = 0;
        bool active = false;
        bool shown = false;
        int events = 0; // accessibility events sent by the untimed warm-up ticks
    };
    // One timed process; nothing when it fails.
    std::optional<Ticks> Time(Bridge bridge, int ticks) {
        QProcessEnvironment env = env_;
        if (bridge != Bridge::Off)
            env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        QProcess timed;
        timed.setProcessEnvironment(env);
        timed.setStandardErrorFile(QProcess::nullDevice());
        timed.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--ticks"), QString::number(ticks)});
        if (!timed.waitForFinished(120000) || timed.exitCode() != 0)
            return std::nullopt;
        const QList<QByteArray> fields = timed.readAllStandardOutput().trimmed().split(' ');
        if (fields.size() != 4)
            return std::nullopt;
        return Ticks{fields[0].toDouble(), fields[1] == "1", fields[2] == "1", fields[3].toInt()};
    }

private:
    bool failed(const char* why) {
        std::fprintf(stderr, "%s\n", why);
        return false;
    }

    bool a11yBusUp() {
        QProcess ask;
        ask.setProcessEnvironment(env_);
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                   QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                   QStringLiteral("org.a11y.Bus.GetAddress")});
        return ask.waitForFinished(5000) && ask.exitStatus() == QProcess::NormalExit &&
               ask.exitCode() == 0;
    }

    QTemporaryDir runtime_;
    QProcessEnvironment env_;
    QProcess xvfb_;
    QProcess launcher_;
    QProcess listener_;
    qint64 busPid_ = 0;
};

int runBench(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchGoals goals(BenchQuick(argc, argv));
    const int rounds = goals.Quick() ? 2 : 5;
    const int ticks = goals.Quick() ? 60 : 300;

    const bool oneProcessor = StayOnOneProcessor();
    Desktop desktop;
    if (!desktop.Start()) {
        goals.Holds("an X server, a session bus and the accessibility bus", false);
        return goals.Finish();
    }
    std::vector<double> times[3];
    bool allRan = true;
    bool bridgeAsAsked = true;
    bool allShown = true;
    bool noEvents = true;
    bool listenerReady = true;
    for (int round = 0; round < rounds; ++round) {
        for (Bridge bridge : Bridges) {
            if (bridge == Bridge::Listened && !desktop.StartListener())
                listenerReady = false;
            const std::optional<Desktop::Ticks> timed = desktop.Time(bridge, ticks);
            desktop.StopListener();
            if (!timed) {
                allRan = false;
                continue;
            }
            times[int(bridge)].push_back(timed->ms);
            bridgeAsAsked = bridgeAsAsked && timed->active == (bridge != Bridge::Off);
            allShown = allShown && timed->shown;
            noEvents = noEvents && timed->events == 0;
        }
    }
    const double off = median(times[int(Bridge::Off)]);
    const double on = median(times[int(Bridge::On)]);
    const double listened = median(times[int(Bridge::Listened)]);

    std::printf("live tick (8 x 2,000, 9 rows, repaint) on an X server, %d rounds of %d ticks\n",
                rounds, ticks);
    std::printf("%-28s %10s %8s   %s\n", "bridge", "median ms", "/ off", "goal");
    for (Bridge bridge : Bridges) {
        const double ms = median(times[int(bridge)]);
        std::printf("%-28s %10.3f %8.3f   %s\n", bridgeName(bridge), ms, off > 0 ? ms / off : 0.0,
                    bridge == Bridge::Off ? "-" : "<= 1.1 x off");
    }
    goals.Holds("every process kept to one processor", oneProcessor);
    goals.Holds("every timed process ran and reported", allRan && off > 0);
    goals.Holds("the bridge was on where forced and off where not", bridgeAsAsked);
    goals.Holds("the live view showed 2,000 points a chart", allShown);
    goals.Holds("the listener registered", listenerReady);
    goals.Holds("live ticks sent the bridge no accessibility event", noEvents);
    if (off > 0) {
        // Each figure is a different process's median, and those move by up to a sixth
        // from one process to the next on a busy machine: a ratio of a few of them is
        // judged in the full run, with its five rounds, not in the quick one.
        goals.AtMostOnThisMachine("live tick, bridge on / off", on / off, 1.1);
        goals.AtMostOnThisMachine("live tick, listened / off", listened / off, 1.1);
    }
    goals.AtMostOnThisMachine("live tick, bridge off, ms", off, 2.0);
    return goals.Finish();
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--ticks") == 0)
            return runTicks(argc, argv, std::max(1, std::atoi(argv[i + 1])));
    return runBench(argc, argv);
}
