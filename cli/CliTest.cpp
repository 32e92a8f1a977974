// test: one board through a test plan — the plan's configuration written and checked, an
// acquisition, the plan's limits on every channel — and the record of it in JSON, JUnit XML
// and the results database.
#include "CliAnalyse.h"
#include "CliCommands.h"
#include "CliConfig.h"
#include "CliOutput.h"
#include "CliRegisters.h"
#include "CliSignals.h"
#include "CliStatistics.h"
#include "DataFile.h"
#include "OutputPath.h"
#include "PlanFigures.h"
#include "ProgramVersion.h"
#include "RecordStore.h"
#include "TestPlan.h"
#include "Uperemen.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSysInfo>

namespace {

// A plan is a few kilobytes; anything near this is not one.
constexpr qint64 PlanFileLimit = qint64(1) << 20;
// Counted in UTF-16 units, as QString::size counts them.
constexpr int SerialLimit = 64;

// Prints its own message for each way to fail, so the caller has just to stop. The plan is
// returned after its size, its syntax and its row count have all been accepted.
std::optional<TestPlan> LoadPlan(const QString& name) {
    const QFileInfo info(name);
    QFile file;
    if (!info.exists()) {
        PrintError(QStringLiteral("%1: нет такого файла плана").arg(name));
        return std::nullopt;
    }
    if (!info.isFile() || !OpenRegularFile(name, file)) {
        PrintError(QStringLiteral("%1: не могу прочитать план (нужен обычный файл)").arg(name));
        return std::nullopt;
    }
    // One byte past the limit is enough to tell a file that is too large from one that just fits,
    // without reading the rest: 1048576 bytes are accepted, 1048577 are not.
    const QByteArray bytes = file.read(PlanFileLimit + 1);
    if (bytes.size() > PlanFileLimit) {
        PrintError(QStringLiteral("%1: файл больше %2 КБ — это не план")
                       .arg(name)
                       .arg(PlanFileLimit / 1024));
        return std::nullopt;
    }
    const TestPlanParse parse = ParseTestPlan(bytes);
    if (!parse.plan) {
        PrintError(QStringLiteral("%1: %2").arg(name, parse.error));
        return std::nullopt;
    }
    // Refused here, while the board is still untouched, and not after its configuration has been
    // written.
    if (parse.plan->count > DataGraphCapacity) {
        PrintError(
            QStringLiteral("%1: acquisition.count: не больше %2").arg(name).arg(DataGraphCapacity));
        return std::nullopt;
    }
    return parse.plan;
}

// The plan's registers as the board takes them; an unknown key or value names itself.
std::optional<std::vector<RowValue>> PlanRegisters(const TestPlan& plan, const QString& name) {
    std::vector<RowValue> values;
    for (const auto& [key, value] : plan.config) {
        // The pair is put back into the command line's form so that a plan is held to the same
        // names and ranges as an assignment typed by hand.
        const AssignmentParse parse = ParseAssignment(key + QLatin1Char('=') + value);
        if (!parse.error.isEmpty()) {
            PrintError(QStringLiteral("%1: config.%2: %3").arg(name, key, parse.error));
            return std::nullopt;
        }
        // One key can bring several bytes: "stability" adds three. The plan's order is kept, so a
        // later key wins over an earlier one for the same row when ApplyRowValues runs.
        values.insert(values.end(), parse.values.begin(), parse.values.end());
    }
    return values;
}

// A serial number is data: any printable text, one line, of a sane length.
QString SerialProblem(const QString& serial) {
    if (serial.size() > SerialLimit) {
        return QStringLiteral("--serial: не длиннее %1 знаков").arg(SerialLimit);
    }
    // The code is shown as four hexadecimal digits, so a tab is reported as U+0009, which can be
    // read where the character itself could not.
    for (const QChar c : serial) {
        if (!c.isPrint()) {
            return QStringLiteral("--serial: непечатаемый знак U+%1")
                .arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    // A space is printable and passes the loop above, so the ends are checked apart; spaces inside
    // are accepted. An empty serial raises no problem here.
    if (serial.trimmed() != serial) {
        return QStringLiteral("--serial: пробелы в начале или в конце");
    }
    return {};
}

// Writes the plan's registers and reads them back; what differs, or why it could not.
QString ConfigureBoard(const CliRequest& request, const std::vector<RowValue>& registers) {
    QString why;
    const std::optional<ParamBytes> read = ReadBoardConfiguration(request, &why);
    if (!read) {
        return why;
    }
    // The wanted state is the board's own bytes with the plan's rows laid over them, so registers
    // the plan does not name keep their values. Nothing is written when the plan of writes is
    // empty, but the check below is still made.
    const ParamWritePlan writes = PlanParamWrites(*read, ApplyRowValues(*read, registers));
    if (!writes.writes.empty()) {
        const ConfigWriteResult result = WriteBoardConfiguration(request, writes);
        if (!result.allDone()) {
            // This return leaves early, so the port has to be closed here as well.
            CloseSettingsPort();
            return QStringLiteral("плата не подтвердила запись: %1")
                .arg(UnwrittenRegisterNames(result).join(QStringLiteral(", ")));
        }
    }
    CloseSettingsPort();
    // The board is read afresh, because a confirmed write does not by itself show what the
    // registers now hold.
    const std::optional<ParamBytes> check = ReadBoardConfiguration(request, &why);
    if (!check) {
        return why;
    }
    // The port is released before RunTest goes on to the acquisition.
    CloseSettingsPort();
    QStringList differences;
    // The plan's own values are what the fresh read is compared with.
    for (const ConfigDifference& difference : ConfigDifferences(registers, *check)) {
        differences << ConfigDifferenceText(difference);
    }
    // An empty text means success: RunTest starts the acquisition on nothing else.
    return differences.isEmpty() ? QString()
                                 : QStringLiteral("настройка после записи не та: ") +
                                       differences.join(QStringLiteral("; "));
}

// Gives one measurement per limit, in the plan's order. The statistics are computed for all
// channels once, the spectral analyses just when some limit in the plan needs them, and each limit
// then picks its figure from these. A figure that could not be obtained stays without a value and
// carries its reason.
std::vector<Measurement> Measure(const TestPlan& plan, int32_t rows) {
    const ChannelFiguresSet statistics = StoreFigures(rows);
    ChannelAnalyses analyses;
    if (plan.anySpectral()) {
        analyses = StoreAnalyses(rows, plan.shift, plan.rate);
    }
    std::vector<Measurement> measurements;
    for (const PlanLimit& limit : plan.limits) {
        // Plans count channels from 1, the arrays from 0; a channel of 0 would index far outside
        // them.
        const size_t c = size_t(limit.channel - 1);
        // Without spectral limits the analyses were not filled in, and a null pointer is passed to
        // say so.
        const Figure figure = MeasurePlanFigure(limit.figure, statistics[c], plan.shift,
                                                plan.anySpectral() ? &analyses[c].sine : nullptr);
        Measurement m;
        m.channel = limit.channel;
        m.figure = limit.figure;
        m.unit = limit.unit;
        m.low = limit.low;
        m.high = limit.high;
        m.value = figure.value;
        m.reason = figure.reason;
        // Has to come after the value and both bounds are in place, since the verdict is drawn
        // from the measurement itself.
        m.passed = MeasurementPasses(m);
        measurements.push_back(m);
    }
    return measurements;
}

QString Number(const std::optional<double>& value) {
    return value ? QString::number(*value, 'g', 8) : QStringLiteral("-");
}

// "канал 3: std 12.5 code > 10", "канал 1: snr нет (тон не найден), нужно >= 90" — one
// line per failed limit.
QString FailureLine(const Measurement& m) {
    QString text = QStringLiteral("канал %1: %2 ").arg(m.channel).arg(m.figure);
    // With no value there is nothing to compare, so the line gives the reason and all the bounds
    // that were asked for.
    if (!m.value) {
        QStringList bounds;
        if (m.low) {
            bounds << QStringLiteral(">= %1").arg(Number(m.low));
        }
        if (m.high) {
            bounds << QStringLiteral("<= %1").arg(Number(m.high));
        }
        return text + QStringLiteral("нет (%1), нужно %2")
                          .arg(m.reason, bounds.join(QStringLiteral(" и ")));
    }
    // Meant for failed measurements: a value that is not under the low bound is taken to be over
    // the high one. With bounds -5 and 5, a value of 7 gives "> 5" and -6 gives "< -5".
    const bool below = m.low && *m.value < *m.low;
    return text + QStringLiteral("%1 %2 %3 %4")
                      .arg(Number(m.value), m.unit,
                           below ? QStringLiteral("<") : QStringLiteral(">"),
                           Number(below ? m.low : m.high));
}

QString SummaryText(const TestRecord& record) {
    QString text = QStringLiteral("channel\tfigure\tvalue\tunit\tlow\thigh\tresult\n");
    for (const Measurement& m : record.measurements) {
        // The texts go into one arg call, which fills the markers in a single pass; a percent sign
        // in a unit is therefore not taken for a marker.
        text += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\n")
                    .arg(m.channel)
                    .arg(m.figure, Number(m.value), m.unit, Number(m.low), Number(m.high),
                         m.passed ? QStringLiteral("pass") : QStringLiteral("fail"));
    }
    // The closing line has three fields, not seven, so a script must tell it from the
    // measurements. Here too a single arg call keeps a serial such as "A%2" intact.
    text +=
        QStringLiteral("%1\t%2\t%3\n").arg(record.serial, OutcomeName(record.outcome), record.id);
    return text;
}

// The option wins over the environment, and the environment over the default. A variable set to an
// empty text counts as not set.
QString DatabaseTarget(const CliRequest& request) {
    if (!request.database.isEmpty()) {
        return request.database;
    }
    const QString fromEnvironment = qEnvironmentVariable("QUILLON_RESULTS_DB");
    return fromEnvironment.isEmpty() ? DefaultResultsDatabase() : fromEnvironment;
}

} // namespace

// Runs in three stages. The serial, the plan and its registers are checked first, and a fault
// there ends the command with no record. Then the board is configured and measured, and a fault
// there goes into the record as its error. Last, the record is printed and sent to each place
// asked for, whatever the outcome was.
int RunTest(const CliRequest& request, AcquisitionEngine& engine) {
    if (const QString problem = SerialProblem(request.serial); !problem.isEmpty()) {
        PrintError(problem);
        return ExitError;
    }
    const std::optional<TestPlan> plan = LoadPlan(request.planFile);
    if (!plan) {
        return ExitError;
    }
    const std::optional<std::vector<RowValue>> registers = PlanRegisters(*plan, request.planFile);
    if (!registers) {
        return ExitError;
    }

    TestRecord record;
    record.id = NewRecordId();
    record.serial = request.serial;
    record.planName = plan->name;
    record.planHash = plan->hash;
    record.programVersion = ProgramVersion();
    // The option first, then USER, then LOGNAME when USER is unset or empty.
    record.operatorName = !request.operatorName.isEmpty()       ? request.operatorName
                          : qEnvironmentVariableIsEmpty("USER") ? qEnvironmentVariable("LOGNAME")
                                                                : qEnvironmentVariable("USER");
    record.station = request.station.isEmpty() ? QSysInfo::machineHostName() : request.station;
    record.port = request.port;
    record.baud = request.baud;
    record.address = request.address;
    // Made absolute so that the record still points to the file when it is read from another
    // directory.
    record.rowsFile = request.out.isEmpty() ? QString() : QFileInfo(request.out).absoluteFilePath();
    // Taken before the configuration, so the recorded time covers that as well as the acquisition.
    record.start = QDateTime::currentDateTimeUtc();

    // Ctrl+C during the configuration waits for its sequence; the poll ends at it.
    const InterruptNotifier interrupt;
    QString error;
    // A plan without registers leaves the board's configuration as it is and counts as configured.
    if (!registers->empty()) {
        error = ConfigureBoard(request, *registers);
    }
    const bool configured = error.isEmpty();
    if (configured) {
        // The plan's acquisition settings replace those of the command line in a copy; the rest,
        // such as the port and the output file, stays as requested.
        CliRequest acquire = request;
        acquire.rate = plan->rate;
        acquire.count = plan->count;
        acquire.seconds = plan->seconds;
        acquire.shift = plan->shift;
        acquire.timeoutS = plan->timeoutS;
        const AcquisitionRun run = AcquireRows(acquire, engine);
        // Kept even when the run failed, so the record tells how many rows arrived before the
        // fault. Limits are measured on a run without error alone.
        record.rows = run.rows;
        error = run.error;
        if (run.error.isEmpty()) {
            record.measurements = Measure(*plan, run.rows);
        }
    }
    record.end = QDateTime::currentDateTimeUtc();
    record.error = error;
    bool allPassed = true;
    for (const Measurement& m : record.measurements) {
        allPassed = allPassed && m.passed;
    }
    // The error has to be asked first: after a fault there are no measurements, allPassed is still
    // true, and the board would be recorded as passed.
    record.outcome = !error.isEmpty() ? TestOutcome::Error
                     : allPassed      ? TestOutcome::Pass
                                      : TestOutcome::Fail;

    const QJsonObject json = RecordJson(record);
    PrintOut(request.json ? QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented))
                          : SummaryText(record));

    // The outcome sets the status to begin with. The steps below can turn it into ExitError, even
    // for a board that passed, but never back.
    int status = record.outcome == TestOutcome::Pass   ? ExitPass
                 : record.outcome == TestOutcome::Fail ? ExitFailed
                                                       : ExitError;
    if (!error.isEmpty()) {
        PrintError(error);
    }
    for (const Measurement& m : record.measurements) {
        if (!m.passed) {
            PrintError(FailureLine(m));
        }
    }
    QString why;
    // A file that cannot be written does not end the command: the JUnit file and the database
    // still get their turn.
    if (!request.recordFile.isEmpty() &&
        !WriteRecordFile(request.recordFile, QJsonDocument(json).toJson(QJsonDocument::Indented),
                         &why)) {
        PrintError(QStringLiteral("--record %1: %2").arg(request.recordFile, why));
        status = ExitError;
    }
    if (!request.junitFile.isEmpty() &&
        !WriteRecordFile(request.junitFile, RecordJUnit(record), &why)) {
        PrintError(QStringLiteral("--junit %1: %2").arg(request.junitFile, why));
        status = ExitError;
    }
    if (!request.noDatabase) {
        const StoreOutcome stored =
            StoreRecord(record, DatabaseTarget(request), DefaultSpoolDatabase());
        // A spooled record is not lost, so the status stays that of the test; a later push sends
        // it.
        if (stored.spooled) {
            PrintError(QStringLiteral("база недоступна (%1); протокол в очереди, отправит "
                                      "quillon-cli results --push")
                           .arg(stored.error));
        } else if (!stored.stored) {
            // Neither the database nor the spool took the record, so the command reports an error
            // whatever the board's result.
            PrintError(QStringLiteral("протокол не записан в базу: %1").arg(stored.error));
            status = ExitError;
        }
    }
    return status;
}
