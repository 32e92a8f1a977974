// Save and Load of chart data at the largest size the program produces: the eight charts
// after the full-history view of a full store, 1,200,001 points, a file of about 130 MB.
//
//   save         NSaveDataGraphClick on the real window (dialog answered by its hook)
//   load         NLoadDataGraphClick of that file into a window with empty charts
//   floor write  the same bytes written with one QFile write
//   floor read   the file read with one QFile readAll
//   load blank   NLoadDataGraphClick of a file of 10,000,000 blank lines (10 MB), each a point
//                by the reading rules: what a point costs when the file itself costs nothing
//   recover      the same points as the run journal a crash left (1,200,001 rows and a cut
//                line): found, set aside and shown on the charts, as accepting the offer at
//                start does (the question itself not counted)
//   and, for information, the same bytes written the way Save replaces a file: a temporary
//   file flushed to the disk and renamed over the target
//
// Every measurement runs in a process of its own (this program started again with
// "--measure <what> <file>"), so the heap of one does not flatter or burden the next. Peak
// memory is the high-water mark of the resident set (VmHWM) reset just before the command,
// less the resident set at that moment. Each figure is the median of several runs.

#include "AcquisitionRuntime.h"
#include "BenchGoals.h"
#include "FileDialogs.h"
#include "JournalFolder.h"
#include "JournalWindows.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int BlankLines = 10'000'000;

struct Measure {
    double ms = 0.0;
    double cpuMs = 0.0; // user and system time of the process
    double extraBytes = 0.0;
};

double cpuMsSoFar() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1e3 +
           (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1e3;
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when not there.
double statusBytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).replace("kB", "").trimmed().toDouble() * 1024.0;
    return 0.0;
}

// Starts a new high-water mark at the present resident set.
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

template <class F> Measure measure(F&& work) {
    resetPeak();
    const double before = statusBytes("VmRSS");
    const double cpuBefore = cpuMsSoFar();
    QElapsedTimer timer;
    timer.start();
    work();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    return {ms, cpuMsSoFar() - cpuBefore, std::max(0.0, statusBytes("VmHWM") - before)};
}

void fillStore() {
    // Deterministic signals over the whole 24-bit range, so every field has its full width.
    uint32_t noise = 12345;
    for (int c = 0; c < KanalCount; ++c) {
        for (int32_t r = 0; r < DataGraphCapacity; ++r) {
            noise = noise * 1664525u + 1013904223u;
            DataGraph[c][r] = int32_t(noise >> 8) - 8388608;
        }
    }
    KolDataGraph.store(DataGraphCapacity, std::memory_order_release);
}

QByteArray readWhole(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One measurement in this process; prints "<ms> <extra bytes>".
int measureOne(const QString& what, const QString& path) {
    Measure m;
    bool wrong = false; // the command did not do its whole work
    if (what == QLatin1String("floor-write")) {
        const QByteArray bytes = readWhole(path);
        const QString copy = path + QStringLiteral(".copy");
        m = measure([&] {
            QFile file(copy);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                std::fprintf(stderr, "cannot write %s\n", qPrintable(copy));
        });
        QFile::remove(copy);
    } else if (what == QLatin1String("floor-safe-write")) {
        // What replacing a file safely costs by itself: a temporary file, flushed to the
        // disk, renamed over the target.
        const QByteArray bytes = readWhole(path);
        const QString copy = path + QStringLiteral(".copy");
        m = measure([&] {
            QSaveFile file(copy);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
                !file.commit())
                std::fprintf(stderr, "cannot write %s\n", qPrintable(copy));
        });
        QFile::remove(copy);
    } else if (what == QLatin1String("floor-read")) {
        qsizetype size = 0;
        m = measure([&] { size = readWhole(path).size(); });
        if (size == 0)
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
    } else {
        TFormQuillon form;
        FormQuillon = &form;
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) {
            std::fprintf(stderr, "the window was not shown\n");
            return 1;
        }
        TFileDialog::ExecuteHook = [&path](TFileDialog& dialog) {
            dialog.FileName = path;
            return true;
        };
        if (what == QLatin1String("save")) {
            fillStore();
            form.TimerFullGraphicsTimer();
            QCoreApplication::processEvents(); // the re-plot's repaint, before the clock
            m = measure([&] { form.NSaveDataGraphClick(); });
        } else if (what == QLatin1String("recover")) {
            // Switched on after the window is made, so that it does not ask first.
            JournalSettings journal;
            journal.folder = QFileInfo(path).absolutePath();
            AcquisitionRuntime::Current().Journal().Configure(journal);
            QCoreApplication::processEvents();
            m = measure([&] {
                const std::vector<JournalEntry> unfinished = UnfinishedJournals(journal.folder);
                if (!unfinished.empty())
                    ShowUnfinishedJournal(form, unfinished.front());
            });
            if (form.Series(8).Count() != DataGraphCapacity) {
                std::fprintf(stderr, "recovered %d points\n", form.Series(8).Count());
                wrong = true;
            }
            AcquisitionRuntime::Current().Journal().Configure({});
        } else {
            QCoreApplication::processEvents();
            m = measure([&] { form.NLoadDataGraphClick(); });
            const int expected =
                what == QLatin1String("load-blank") ? BlankLines : DataGraphCapacity;
            if (form.Series(8).Count() != expected) {
                std::fprintf(stderr, "loaded %d points\n", form.Series(8).Count());
                wrong = true;
            }
        }
        TFileDialog::ExecuteHook = nullptr;
        FormQuillon = nullptr;
    }
    std::printf("%.3f %.3f %.0f\n", m.ms, m.cpuMs, m.extraBytes);
    return wrong ? 1 : 0;
}

// A run journal as a crash leaves it: the rows of `source`, part of one more line, on the
// disk (as the journal's own syncs leave it), not yet offered.
bool putCrashedJournal(const QString& source, const QString& journal) {
    QDir folder = QFileInfo(journal).absoluteDir();
    for (const QString& name : folder.entryList(QDir::Files))
        folder.remove(name);
    QFile file(journal);
    const QByteArray bytes = readWhole(source) + QByteArray("   1200001      -12345");
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return false;
    return ::fsync(file.handle()) == 0;
}

Measure runChild(const QString& what, const QString& path) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--measure"), what, path});
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "measuring %s failed\n", qPrintable(what));
        return {-1.0, 0.0, 0.0};
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 3)
        return {-1.0, 0.0, 0.0};
    return {fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble()};
}

double median(const std::vector<Measure>& measures, double Measure::*field) {
    std::vector<double> values;
    for (const Measure& m : measures)
        values.push_back(m.*field);
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void row(const char* name, double ms, double floorMs, double cpuMs, double extraMb,
         const char* goal) {
    if (floorMs > 0)
        std::printf("%-26s %10.3f %10.3f %8.2f %10.3f %9.1f   %s\n", name, ms, floorMs,
                    ms / floorMs, cpuMs, extraMb, goal);
    else
        std::printf("%-26s %10.3f %10s %8s %10.3f %9.1f   %s\n", name, ms, "-", "-", cpuMs, extraMb,
                    goal);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AcquisitionRuntime runtime; // before the window, ended after it
    if (argc == 4 && std::strcmp(argv[1], "--measure") == 0)
        return measureOne(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    BenchGoals goals(BenchQuick(argc, argv));
    const int runs = goals.Quick() ? 1 : 5;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString file = dir.filePath(QStringLiteral("full.quil"));
    const QString blankFile = dir.filePath(QStringLiteral("blank.quil"));
    {
        QFile blank(blankFile);
        if (!blank.open(QIODevice::WriteOnly) ||
            blank.write(QByteArray(BlankLines, '\n')) != BlankLines) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(blankFile));
            return 1;
        }
    }
    const QString journal = dir.filePath(QStringLiteral("journal/2026-12-16_10-31-05.quil.part"));
    QDir(dir.path()).mkpath(QStringLiteral("journal"));
    std::vector<Measure> save, write, safeWrite, load, read, loadBlank, recover;
    bool measured = true;
    for (int i = 0; i < runs; ++i) {
        save.push_back(runChild(QStringLiteral("save"), file));
        write.push_back(runChild(QStringLiteral("floor-write"), file));
        safeWrite.push_back(runChild(QStringLiteral("floor-safe-write"), file));
        load.push_back(runChild(QStringLiteral("load"), file));
        read.push_back(runChild(QStringLiteral("floor-read"), file));
        if (putCrashedJournal(file, journal))
            recover.push_back(runChild(QStringLiteral("recover"), journal));
        if (i < 3)
            loadBlank.push_back(runChild(QStringLiteral("load-blank"), blankFile));
    }
    const double fileBytes = double(QFileInfo(file).size());
    const double mb = 1024.0 * 1024.0;
    auto ms = [](const std::vector<Measure>& m) { return median(m, &Measure::ms); };
    auto cpu = [](const std::vector<Measure>& m) { return median(m, &Measure::cpuMs); };
    auto extra = [](const std::vector<Measure>& m) { return median(m, &Measure::extraBytes); };

    std::printf("file: %d points, %.1f MB; %d runs, each in a process of its own\n",
                DataGraphCapacity, fileBytes / mb, runs);
    std::printf("%-26s %10s %10s %8s %10s %9s   %s\n", "benchmark", "median ms", "floor ms",
                "ratio", "cpu ms", "peak+ MB", "goal");
    row("save (1,200,001 points)", ms(save), ms(write), cpu(save), extra(save) / mb,
        "<= 200 ms, <= 10 x floor, peak+ <= 0.7 x file");
    row("load (1,200,001 points)", ms(load), ms(read), cpu(load), extra(load) / mb,
        "<= 1500 ms, peak+ <= 2 x file");
    if (!recover.empty())
        row("recover journal (1,200,001)", ms(recover), ms(read), cpu(recover), extra(recover) / mb,
            "<= 1500 ms, as load");
    row("  floor: one write", ms(write), 0.0, cpu(write), extra(write) / mb, "-");
    row("  write, flush, rename", ms(safeWrite), 0.0, cpu(safeWrite), extra(safeWrite) / mb,
        "- (what Save's safe replacement costs alone)");
    row("  floor: one readAll", ms(read), 0.0, cpu(read), extra(read) / mb, "-");
    row("load (10 M blank lines)", ms(loadBlank), 0.0, cpu(loadBlank), extra(loadBlank) / mb,
        "peak+ <= 100 B a point + 2 x file");
    std::printf("peak+ / file size: save %.2f, load %.2f\n", extra(save) / fileBytes,
                extra(load) / fileBytes);
    // What each point costs beyond twice its file.
    std::printf("peak+ per point beyond 2 x file: load %.1f B, load of blank lines %.1f B\n",
                std::max(0.0, extra(load) - 2.0 * fileBytes) / DataGraphCapacity,
                std::max(0.0, extra(loadBlank) - 2.0 * BlankLines) / BlankLines);
    std::printf("peak+ per point: load %.1f B, load of blank lines %.1f B\n",
                extra(load) / DataGraphCapacity, extra(loadBlank) / BlankLines);
    for (const auto* measures : {&save, &write, &safeWrite, &load, &read, &loadBlank, &recover})
        for (const Measure& m : *measures)
            measured = measured && m.ms >= 0;
    goals.Holds("every measurement ran to its end", measured && !recover.empty());
    goals.AtMost("save, peak+ / file", extra(save) / fileBytes, 0.7);
    goals.AtMost("load, peak+ / file", extra(load) / fileBytes, 2.0);
    goals.AtMost("load of blank lines, peak+ beyond 2 x file, B a point",
                 std::max(0.0, extra(loadBlank) - 2.0 * BlankLines) / BlankLines, 100.0);
    goals.AtMostOnThisMachine("save, ms", ms(save), 200.0);
    // The floor (one write into the page cache) swings from 20 to 300 ms with what the
    // machine's other work leaves in the cache: judged in the full run only.
    goals.AtMostOnThisMachine("save / one write", ms(save) / ms(write), 10.0);
    goals.AtMostOnThisMachine("load, ms", ms(load), 1500.0);
    if (!recover.empty())
        goals.AtMostOnThisMachine("recover journal, ms", ms(recover), 1500.0);
    const QString sec = QStringLiteral("s");
    const QString oneRead = BenchFigure(ms(read) / 1000, sec) + QStringLiteral(" (one read)");
    goals.Row(QStringLiteral("Save 1,200,001 points (%1 MB file)").arg(fileBytes / 1e6, 0, 'f', 0),
              BenchFigure(ms(save) / 1000, sec),
              BenchFigure(ms(write) / 1000, sec) + QStringLiteral(" (one write)"),
              QStringLiteral("≤ 0.2 s, ≤ 10 × floor"),
              ms(save) <= 200.0 && ms(save) <= 10.0 * ms(write));
    goals.Row(QStringLiteral("Load the same file"), BenchFigure(ms(load) / 1000, sec), oneRead,
              QStringLiteral("≤ 1.5 s"), ms(load) <= 1500.0);
    if (!recover.empty())
        goals.Row(QStringLiteral("Show a crashed run's journal of 1,200,001 rows (found, cut line "
                                 "dropped, loaded)"),
                  BenchFigure(ms(recover) / 1000, sec), oneRead, QStringLiteral("≤ 1.5 s"),
                  ms(recover) <= 1500.0);
    goals.Row(QStringLiteral("Peak extra memory, Save / Load"),
              QStringLiteral("%1 / %2 × file")
                  .arg(extra(save) / fileBytes, 0, 'f', 2)
                  .arg(extra(load) / fileBytes, 0, 'f', 2),
              {}, QStringLiteral("≤ 0.7 / ≤ 2 × file"),
              extra(save) <= 0.7 * fileBytes && extra(load) <= 2.0 * fileBytes);
    const double blankBeyond = std::max(0.0, extra(loadBlank) - 2.0 * BlankLines) / BlankLines;
    goals.Row(QStringLiteral("Load of 10,000,000 blank lines (10 MB)"),
              BenchFigure(ms(loadBlank) / 1000, sec) +
                  QStringLiteral(", %1 bytes a point beyond 2 × file").arg(blankBeyond, 0, 'f', 0),
              {}, QStringLiteral("≤ 100 bytes a point + 2 × file"), blankBeyond <= 100.0);
    return goals.Finish();
}
