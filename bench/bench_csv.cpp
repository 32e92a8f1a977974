// CSV export and row stamps under the program's heaviest loads.
//
//   csv export      the full store (8 x 1,200,001 rows) with the rows' times, as "Экспорт
//                   CSV…" after Stop does it: the charts' points read where they are, the
//                   CSV made and written whole to a file; floor: writing the same number of
//                   bytes whole
//   csv gui part    what the export does on the GUI thread before its job: the eight charts'
//                   points taken as they are; beside it, copying them into columns, as it did
//                   before and still does while a run starts or ends
//   csv memory      the memory the export takes at its peak beyond what was in use before,
//                   against the size of the CSV it wrote (goal: at most twice)
//   stamp           storing a row as the poll cycle does (decode, store, stamp, publish),
//                   with its stamp; floor: the same without the stamp (the stamp is the
//                   difference); judged against the shortest poll period, 20 ms
//   live tick       one live-view tick on 8 charts x 2,000 points (9 new rows) with the
//                   values in microvolts and seconds on the sample axis; floor: the same
//                   tick with codes and sample numbers
//
// Each figure is the median of several runs; the floor is measured in the same run.

#include "AcquisitionRuntime.h"
#include "BenchGoals.h"
#include "BenchSupport.h"
#include "ChartSeries.h"
#include "CsvExport.h"
#include "DataFile.h"
#include "Frames.h"
#include "OutputPath.h"
#include "PollCycle.h"
#include "RowTimes.h"
#include "SeriesPointSource.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM").
double StatusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stod(line.substr(prefix.size())) * 1024.0;
        }
    }
    return 0.0;
}

// The peak of resident memory starts again from what is resident now.
void ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void row(const char* name, double value, double floor, const char* unit) {
    if (floor > 0)
        std::printf("%-28s %12.3f %12.3f %8.3f   %s\n", name, value, floor, value / floor, unit);
    else
        std::printf("%-28s %12.3f %12s %8s   %s\n", name, value, "-", "-", unit);
}

// The eight charts' series after the full-history view: every store row on each.
struct StoreCharts {
    explicit StoreCharts(int32_t rows) {
        for (size_t k = 0; k < owned.size(); ++k) {
            owned[k] = std::make_unique<TLineSeries>(int(k));
            owned[k]->AddStoreRows(0, rows);
            series[k] = owned[k].get();
        }
    }
    std::array<std::unique_ptr<TLineSeries>, DataChannelCount> owned;
    std::array<const TLineSeries*, DataChannelCount> series{};
};

// What "Экспорт CSV…" does after Stop: the eight charts' series hold the store's rows; the
// job reads them through snapshots, each row's time looked up by its X, and writes the CSV.
FileResult ExportLikeTheWindow(const QString& path, int* error) {
    const int32_t rows = KolDataGraph.load(std::memory_order_acquire);
    const StoreCharts charts(rows);
    const std::unique_ptr<DataPointSource> points = PointsAsTheyAreNow(charts.series, false);
    CsvOptions options;
    options.units = ValueUnits::Scaled;
    for (ChannelScale& scale : options.scales) {
        scale.kind = ChannelScale::Kind::Reference;
        scale.unit = QStringLiteral("мкВ");
    }
    const SourceCsvRows csvRows(*points, [rows](double x) {
        return x >= 0 && x < double(rows) ? RowTimes::instance().Micros(int32_t(x)) : UnknownTime;
    });
    return ExportCsv(path, csvRows, options, nullptr, error);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AcquisitionRuntime runtime; // before the window, ended after it
    BenchGoals goals(BenchQuick(argc, argv));
    const int runs = goals.Quick() ? 3 : 7;
    QTemporaryDir dir;
    goals.Holds(QStringLiteral("a temporary folder"), dir.isValid());
    // The scales set here never reach the operator's own settings.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());

    // Stamps as a run at 50 polls a second leaves them.
    FillStoreWithWaves(100000);
    RowTimes& times = RowTimes::instance();
    times.Start();
    const int32_t rows = KolDataGraph.load();
    std::printf("%-28s %12s %12s %8s\n", "figure", "value", "floor", "ratio");

    const QString csv = dir.filePath(QStringLiteral("full.csv"));
    int error = 0;
    FileResult result = FileResult::Failed;
    const double exportMs = MedianMs(
        runs, [] {}, [&] { result = ExportLikeTheWindow(csv, &error); });
    goals.Holds(QStringLiteral("the CSV was written"), result == FileResult::Done);
    const double csvBytes = double(QFileInfo(csv).size());
    const QByteArray same(qsizetype(csvBytes), 'x');
    const QString plain = dir.filePath(QStringLiteral("plain.bin"));
    const double writeMs = MedianMs(
        runs, [] {}, [&] { WriteFileWhole(plain, same); });
    row("csv export, ms", exportMs, writeMs, "full store, 1,200,001 rows");

    // What the export does on the GUI thread before its job: the charts' points taken (the
    // charts after the full-history view, every store row on each series); beside it, the
    // copy into columns it made there before, and still makes while a run starts or ends.
    double takeMs = 0.0;
    double copyMs = 0.0;
    {
        const StoreCharts charts(rows);
        const auto& series = charts.series;
        std::unique_ptr<DataPointSource> taken;
        takeMs = MedianMs(
            runs, [&] { taken.reset(); }, [&] { taken = PointsAsTheyAreNow(series, false); });
        copyMs = MedianMs(
            runs, [&] { taken.reset(); }, [&] { taken = PointsAsTheyAreNow(series, true); });
        goals.Holds(QStringLiteral("the charts' points were taken whole"),
                    taken != nullptr && taken->Count() == size_t(rows));
    }
    row("csv gui part, ms", takeMs, copyMs, "points taken / copied into columns");

    QFile::remove(csv);
    QFile::remove(plain);
    const double before = StatusBytes("VmRSS");
    ResetPeak();
    ExportLikeTheWindow(csv, &error);
    const double extra = StatusBytes("VmHWM") - before;
    row("csv memory, MB", extra / 1e6, csvBytes / 1e6, "peak beyond the start / csv size");

    // Storing rows with and without the stamp, over the whole store.
    uint8_t reply[MeasurementReplyLength] = {};
    for (int i = 0; i < MeasurementReplyLength; ++i) {
        reply[i] = uint8_t(i * 37);
    }
    const auto storeAll = [&](bool stamp) {
        KolDataGraph.store(0, std::memory_order_release);
        for (int32_t r = 0; r < rows; ++r) {
            if (stamp) {
                StoreMeasurement(reply);
            } else {
                const int32_t index = KolDataGraph.load(std::memory_order_relaxed);
                for (int c = 0; c < KanalCount; ++c) {
                    DataGraph[c][index] = DecodeReading(reply, c, 0);
                }
                KolDataGraph.store(index + 1, std::memory_order_release);
            }
        }
    };
    const double withMs = MedianMs(
        runs, [] {}, [&] { storeAll(true); });
    const double withoutMs = MedianMs(
        runs, [] {}, [&] { storeAll(false); });
    const double stampNs = std::max(0.0, withMs - withoutMs) * 1e6 / rows;
    row("store a row, ns", withMs * 1e6 / rows, withoutMs * 1e6 / rows, "with the stamp / without");
    row("stamp, ns", stampNs, 0, "the difference");

    // The live view of a run with units and a time axis.
    FillStoreWithWaves(100000);
    times.Start();
    for (int32_t r = 0; r < rows; ++r) {
        times.Stamp(r);
    }
    TFormQuillon form;
    FormQuillon = &form;
    form.show();
    goals.Holds(QStringLiteral("the window was shown"), QTest::qWaitForWindowExposed(&form));
    ChannelScales scales = DefaultChannelScales();
    for (ChannelScale& scale : scales) {
        scale.kind = ChannelScale::Kind::Reference;
        scale.unit = QStringLiteral("мкВ");
    }
    form.SetChannelScales(scales);
    const int32_t width = 2000;
    KolTochGraphOneMoment.store(width);
    for (int k = 1; k <= 8; ++k) {
        form.Series(k).Clear();
        form.Chart(k)->BottomAxis().SetAutomatic(true);
    }
    int32_t kol = width;
    PosViewGraph.store(0);
    KolDataGraph.store(kol, std::memory_order_release);
    form.TimerViewDataGraphicTimer();
    const int tickRuns = goals.Quick() ? 31 : 101;
    auto tick = [&] {
        std::vector<double> handler;
        for (int i = 0; i < tickRuns; ++i) {
            QCoreApplication::processEvents();
            kol += 9;
            QElapsedTimer timer;
            timer.start();
            KolDataGraph.store(kol, std::memory_order_release);
            form.TimerViewDataGraphicTimer();
            handler.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(handler.begin(), handler.end());
        return handler[handler.size() / 2];
    };
    const double plainTick = tick();
    form.SetValueUnits(ValueUnits::Scaled);
    form.SetTimeAxis(true);
    const double unitsTick = tick();
    row("live tick, ms", unitsTick, plainTick, "units and time / codes and samples");
    form.SetValueUnits(ValueUnits::Codes);
    form.SetTimeAxis(false);
    form.close();
    FormQuillon = nullptr;

    goals.AtMostOnThisMachine(QStringLiteral("live tick with units and time, ms"), unitsTick, 1.0);
    goals.AtMostOnThisMachine(QStringLiteral("CSV export of the full store, ms"), exportMs, 1500);
    goals.AtMostOnThisMachine(QStringLiteral("CSV export's GUI-thread part, ms"), takeMs, 16.0);
    goals.AtMost(QStringLiteral("CSV export: extra memory / CSV size"), extra / csvBytes, 2.0);
    // Nothing measurable: a stamp takes under 2e-5 of the shortest poll period (400 ns of 20 ms).
    goals.AtMost(QStringLiteral("stamp / shortest poll period"), stampNs / 20e6, 2e-5);
    const QString ms = QStringLiteral("ms");
    goals.Row(QStringLiteral("CSV export of the full store, 1,200,001 rows"),
              BenchFigure(exportMs, ms),
              BenchFigure(writeMs, ms) + QStringLiteral(" (one write of as many bytes)"),
              QStringLiteral("≤ 1500 ms, extra memory ≤ 2 × CSV"),
              exportMs <= 1500.0 && extra <= 2.0 * csvBytes);
    goals.Row(QStringLiteral("One live-view tick with units and time on the axes"),
              BenchFigure(unitsTick, ms),
              BenchFigure(plainTick, ms) + QStringLiteral(" (codes and sample numbers)"),
              QStringLiteral("≤ 1 ms"), unitsTick <= 1.0);
    return goals.Finish();
}
