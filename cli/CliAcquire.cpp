// acquire: the acquisition engine's run at the asked rate, as "Пуск" starts it and "Стоп"
// ends it, with every stored row written to the data file as it arrives and the statistics
// and limits at the end.
#include "AcquisitionEngine.h"
#include "CliAnalyse.h"
#include "CliCommands.h"
#include "CliOutput.h"
#include "CliSignals.h"
#include "CliStatistics.h"
#include "Functions.h"
#include "LinkHealth.h"
#include "OutputPath.h"
#include "ProgramVersion.h"
#include "StoreRowWriter.h"
#include "TestRecord.h"
#include "Uperemen.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>
#include <atomic>
#include <memory>

namespace {

enum class RunEnd { Done, StoreFull, Silent, Interrupted, FileFailed };

struct RunResult {
    RunEnd end = RunEnd::Done;
    int32_t rows = 0;
    qint64 ms = 0;
    StoreRowWriter::Failure fileFailure = StoreRowWriter::Failure::None;
};

// "после 1 строки", "после 606 строк".
QString AfterRows(int32_t rows) {
    const bool one = rows % 10 == 1 && rows % 100 != 11;
    return QStringLiteral("после %1 %2")
        .arg(rows)
        .arg(one ? QStringLiteral("строки") : QStringLiteral("строк"));
}

// The tool's side of a run: its settings come from the command line; it hears of a full
// store.
class ToolRun final : public RunSteps, public AcquisitionObserver {
public:
    explicit ToolRun(const CliRequest& request) : request_(request) {}

    RunSettings TakeRunSettings() override {
        RunSettings settings;
        settings.port = request_.port;
        settings.baud = request_.baud;
        settings.address = request_.address;
        settings.rate = request_.rate;
        settings.shift = request_.shift;
        settings.delayMs = request_.sleepMs;
        return settings;
    }
    void OnStoreFull() override { storeFull_.store(true); }
    bool StoreFilled() const { return storeFull_.load(); }

private:
    const CliRequest& request_;
    std::atomic<bool> storeFull_{false};
};

// Ticks at the rate, admits a cycle when none is in flight, and ends the run when its count
// or time is reached, the board has been silent too long, the operator interrupts or the
// file cannot be written.
RunResult Poll(const CliRequest& request, AcquisitionEngine& engine, const ToolRun& run,
               StoreRowWriter* writer) {
    QEventLoop loop;
    InterruptNotifier interrupt;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1000 / request.rate);
    QElapsedTimer clock;
    QElapsedTimer sinceGood;
    int32_t lastRows = 0;
    RunResult result;

    const auto finish = [&](RunEnd end) {
        tick.stop();
        result.end = end;
        loop.quit();
    };
    QObject::connect(&interrupt, &InterruptNotifier::Interrupted, &loop,
                     [&] { finish(RunEnd::Interrupted); });
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const int32_t rows = engine.PublishedRows();
        if (rows != lastRows) {
            lastRows = rows;
            sinceGood.restart();
        }
        // The rows stored since the last tick go to the file first: each is there within a
        // poll period of its arrival.
        if (writer != nullptr && !writer->WriteNew()) {
            finish(RunEnd::FileFailed);
        } else if (run.StoreFilled()) {
            finish(RunEnd::StoreFull);
        } else if ((request.count > 0 && rows >= request.count) ||
                   (request.seconds > 0 && clock.elapsed() >= qint64(request.seconds * 1000))) {
            finish(RunEnd::Done);
        } else if (sinceGood.elapsed() >= qint64(request.timeoutS * 1000)) {
            finish(RunEnd::Silent);
        } else {
            engine.Poll();
        }
    });
    clock.start();
    sinceGood.start();
    tick.start();
    if (InterruptNotifier::Pending()) {
        finish(RunEnd::Interrupted);
    } else {
        engine.Poll(); // the first poll at once, as the timer's first tick
        loop.exec();
    }
    result.ms = clock.elapsed();
    return result;
}

QString EndText(const RunResult& result, const CliRequest& request) {
    const BoardLine line{request.port, request.baud, request.address};
    switch (result.end) {
    case RunEnd::Silent:
        return QStringLiteral("плата не отвечает %1 с (%2); принято строк: %3")
            .arg(request.timeoutS)
            .arg(LineText(line))
            .arg(result.rows);
    case RunEnd::Interrupted:
        return QStringLiteral("опрос прерван; принято строк: %1").arg(result.rows);
    case RunEnd::FileFailed:
        return result.fileFailure == StoreRowWriter::Failure::DiskFull
                   ? QStringLiteral("%1: диск заполнен %2; файл кончается последней целой строкой")
                         .arg(request.out, AfterRows(result.rows))
                   : QStringLiteral("%1: запись не удалась %2; файл кончается последней целой "
                                    "строкой")
                         .arg(request.out, AfterRows(result.rows));
    case RunEnd::Done:
    case RunEnd::StoreFull:
        break;
    }
    return {};
}

} // namespace

AcquisitionRun AcquireRows(const CliRequest& request, AcquisitionEngine& engine) {
    AcquisitionRun run;
    // The file first: one that cannot be made stops the command before the board is asked.
    std::unique_ptr<QFile> file;
    if (!request.out.isEmpty()) {
        if (const QString refusal = OutputPathRefusal(request.out); !refusal.isEmpty()) {
            run.error = QStringLiteral("--out: %1").arg(refusal);
            return run;
        }
        file = std::make_unique<QFile>(request.out);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            run.error = QStringLiteral("не могу создать файл %1").arg(request.out);
            return run;
        }
    }

    std::unique_ptr<StoreRowWriter> writer;
    if (file) {
        writer = std::make_unique<StoreRowWriter>(*file, request.times);
    }
    ToolRun tool(request);
    engine.AddObserver(&tool);
    // The start sequence: the settings, the store emptied, the port.
    if (!engine.StartSequence(tool)) {
        engine.StopSequence(tool);
        engine.RemoveObserver(&tool);
        run.error = TakePortMessage();
        return run;
    }

    run.started = true;
    run.start = UtcText(QDateTime::currentDateTimeUtc());
    const LinkCounts before = engine.PollCounts();
    RunResult result = Poll(request, engine, tool, writer.get());
    // The stop sequence: a cycle in flight ends and may still store its row (the file gets
    // it too), then the port closes.
    engine.StopSequence(tool);
    engine.RemoveObserver(&tool);
    result.rows = engine.PublishedRows();
    if (writer && !writer->WriteNew()) {
        // The figures are of the rows the file holds, not of rows it could not take.
        result.end = RunEnd::FileFailed;
        result.fileFailure = writer->HowFailed();
        result.rows = writer->RowsWritten();
    }
    if (file) {
        file->close();
    }
    const LinkCounts counts = CountsSince(engine.PollCounts(), before);
    run.rows = result.rows;
    run.ms = result.ms;
    run.polls = qint64(counts.asked);
    run.dropped = qint64(counts.dropped());
    run.error = EndText(result, request);
    if (run.error.isEmpty() && result.rows == 0) {
        run.error = QStringLiteral("плата не прислала ни одного ответа (%1)")
                        .arg(LineText({request.port, request.baud, request.address}));
    }
    return run;
}

int RunAcquire(const CliRequest& request, AcquisitionEngine& engine) {
    const AcquisitionRun run = AcquireRows(request, engine);
    if (!run.started) {
        PrintError(run.error);
        return ExitError;
    }
    const ChannelFiguresSet figures = StoreFigures(run.rows);
    std::vector<LimitFailure> failures = CheckLimits(figures, request.limits, request.shift);
    if (request.limits.anySpectral()) {
        const std::vector<LimitFailure> spectral = CheckSpectralLimits(
            StoreAnalyses(run.rows, request.shift, request.rate), request.limits);
        failures.insert(failures.end(), spectral.begin(), spectral.end());
    }
    if (request.json) {
        QJsonObject json = StatisticsJson(figures, request.shift, run.rows, failures);
        json.insert(QStringLiteral("schema"), CliJsonSchema);
        json.insert(QStringLiteral("program_version"), ProgramVersion());
        json.insert(QStringLiteral("port"), request.port);
        json.insert(QStringLiteral("baud"), request.baud);
        json.insert(QStringLiteral("address"), request.address);
        json.insert(QStringLiteral("rate"), request.rate);
        json.insert(QStringLiteral("start"), run.start);
        json.insert(QStringLiteral("polls"), run.polls);
        json.insert(QStringLiteral("dropped"), run.dropped);
        json.insert(QStringLiteral("seconds"), double(run.ms) / 1000.0);
        PrintOut(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented)));
    } else {
        PrintOut(StatisticsTable(figures, request.shift) +
                 QStringLiteral("polls\t%1\nrows\t%2\ndropped\t%3\n")
                     .arg(run.polls)
                     .arg(run.rows)
                     .arg(run.dropped));
    }
    if (!run.error.isEmpty()) {
        PrintError(run.error);
        return ExitError;
    }
    if (!failures.empty()) {
        for (const QString& line : LimitFailureLines(failures)) {
            PrintError(line);
        }
        return ExitFailed;
    }
    return ExitPass;
}
