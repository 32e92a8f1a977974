/*
 * Carries out the command that the parsed line names and turns its outcome into an exit status.
 * RunCli parses, answers help and dispatches; the ports, config and scan commands are implemented
 * here. The config commands hand jobs to SettingsLink and block for the result:
 * ReadBoardConfiguration does not close the port after a good read, so that a write can follow,
 * and its caller must then call CloseSettingsPort. A scan runs an event loop instead and collects
 * boards from the search's signals until the search reports its end.
 */
#include "CliCommands.h"

#include "BoardFinder.h"
#include "ByteLine.h"
#include "CliAnalyse.h"
#include "CliConfig.h"
#include "CliOutput.h"
#include "CliSignals.h"
#include "DataFile.h"
#include "PortNames.h"
#include "SettingsLink.h"
#include "Uperemen.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSerialPortInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <unistd.h>

namespace {

BoardLine LineOf(const CliRequest& request) {
    return {request.port, request.baud, request.address};
}

// Runs one settings job and waits for its result.
template <class Result, class Job> Result Await(Job job) {
    // The job gets a callback that refers to this local promise, and the calling thread blocks in
    // get(). The callback must therefore run exactly once, inside the job call or on another
    // thread: without it the wait never ends, and a second set_value throws.
    std::promise<Result> promise;
    std::future<Result> future = promise.get_future();
    job([&promise](const Result& result) { promise.set_value(result); });
    return future.get();
}

// The text after the port's name in the `ports` list. The cases go from the cheapest to the most
// intrusive: the simulator, a port the system lists, a link to one, and only then a trial opening.
QString PortNote(const QString& name, const QList<QSerialPortInfo>& found) {
    if (name == SimulatedBoardPortName()) {
        return QStringLiteral("(в программе)\tплата-имитатор; в командной строке: sim");
    }
    const QString device = DevicePathForPortName(name);
    for (const QSerialPortInfo& info : found) {
#ifdef Q_OS_WIN
        const QString location = info.portName();
#else
        const QString location = info.systemLocation();
#endif
        if (location != device) {
            continue;
        }
        QStringList about;
        if (!info.description().isEmpty()) {
            about << info.description();
        }
        if (!info.manufacturer().isEmpty()) {
            about << info.manufacturer();
        }
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            // Both numbers are padded to four hexadecimal digits, so 0x403 prints as 0403.
            about << QStringLiteral("USB %1:%2")
                         .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                         .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
        }
        return QStringLiteral("%1\t%2").arg(device, about.isEmpty()
                                                        ? QStringLiteral("есть в системе")
                                                        : about.join(QStringLiteral(", ")));
    }
    // A link made by hand (COM9 -> /dev/pts/3) is no port the system lists, yet it opens.
    if (const QString target = QFileInfo(device).canonicalFilePath(); !target.isEmpty()) {
        // canonicalFilePath follows links and is empty when nothing exists there, so from here on
        // the path is known to lead somewhere. A target that the system lists needs no trial
        // opening.
        for (const QSerialPortInfo& info : found) {
            if (info.systemLocation() == target) {
                return QStringLiteral("%1\tесть в системе (%2)").arg(device, target);
            }
        }
        // O_NONBLOCK keeps the opening from waiting for a carrier signal, and O_NOCTTY keeps the
        // terminal from becoming the controlling one of this process.
        const int fd =
            ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
            return target == device ? QStringLiteral("%1\tесть в системе").arg(device)
                                    : QStringLiteral("%1\tесть в системе (%2)").arg(device, target);
        }
        return QStringLiteral("%1\tесть, но не открывается: %2")
            .arg(device, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return QStringLiteral("%1\tнет в системе").arg(device);
}

// A saved configuration is a few hundred bytes; anything near this is not one.
constexpr qint64 ExpectedFileLimit = qint64(1) << 20;

// The expected set's bytes. A named pipe or a device would never end (or never start), a
// folder has no bytes, and a huge file is no saved configuration: each is refused with one
// line before anything is read.
std::optional<QByteArray> ReadExpectedFile(const QString& name) {
    const QFileInfo info(name);
    // A name that does not exist passes this test and gets the "cannot open" message below
    // instead.
    if (info.exists() && !info.isFile()) {
        PrintError(QStringLiteral("%1: не обычный файл (папка, канал или устройство); нужен файл, "
                                  "сохранённый config read --json")
                       .arg(name));
        return std::nullopt;
    }
    QFile file;
    if (!OpenRegularFile(name, file)) {
        PrintError(QStringLiteral("не могу открыть файл %1").arg(name));
        return std::nullopt;
    }
    const auto tooLarge = [&name] {
        PrintError(QStringLiteral("%1: файл больше %2 КБ — это не сохранённая настройка")
                       .arg(name)
                       .arg(ExpectedFileLimit / 1024));
    };
    // The size is asked first, so a file already over the limit is refused without reading a
    // megabyte of it.
    if (file.size() > ExpectedFileLimit) {
        tooLarge();
        return std::nullopt;
    }
    // One byte past the limit: a file that grew after it was looked at is caught too.
    const QByteArray bytes = file.read(ExpectedFileLimit + 1);
    if (bytes.size() > ExpectedFileLimit) {
        tooLarge();
        return std::nullopt;
    }
    return bytes;
}

} // namespace

// Has to follow every successful ReadBoardConfiguration, after the write if there is one. When the
// read fails, that function has already called it.
void CloseSettingsPort() {
    SettingsLink::CloseLater();
    SettingsLink::WaitIdle();
}

// Returns the board's parameter bytes, or nothing with the reason in *why, which must not be null.
// After a failure the port has been closed; after a success closing it is left to the caller.
std::optional<ParamBytes> ReadBoardConfiguration(const CliRequest& request, QString* why) {
    // The pause is stored before the job is handed over, so that it is in place for the first
    // request.
    SleepTime.store(request.sleepMs);
    const BoardLine line = LineOf(request);
    const ConfigReadResult result = Await<ConfigReadResult>(
        [&](std::function<void(const ConfigReadResult&)> done) { SettingsLink::Read(line, done); });
    // The port's own message is looked at before the result, so that trouble with the port is not
    // reported as a silent board. It fails the read even if the result says ok.
    const QString portMessage = TakePortMessage();
    if (!portMessage.isEmpty()) {
        CloseSettingsPort();
        *why = portMessage;
        return std::nullopt;
    }
    if (!result.ok) {
        CloseSettingsPort();
        *why = QStringLiteral("плата не ответила на чтение настройки (%1)").arg(LineText(line));
        return std::nullopt;
    }
    return result.values;
}

// Only the address is taken from the request; port and speed are not passed. It therefore has to
// come after a successful ReadBoardConfiguration and before CloseSettingsPort.
ConfigWriteResult WriteBoardConfiguration(const CliRequest& request, const ParamWritePlan& plan) {
    return Await<ConfigWriteResult>([&](std::function<void(const ConfigWriteResult&)> done) {
        SettingsLink::Write(request.address, plan.writes, plan.closing, done);
    });
}

int RunCli(const QStringList& args, AcquisitionEngine& engine) {
    // No command is a mistake of the calling script, not a request for help: the overview
    // goes where errors go, and the status says so.
    if (args.isEmpty()) {
        std::fputs(CliHelpText(CliCommand::Help).toUtf8().constData(), stderr);
        return ExitError;
    }
    const CliParse parse = ParseCliArguments(args);
    if (!parse.request) {
        PrintError(parse.error);
        return ExitError;
    }
    const CliRequest& request = *parse.request;
    // Help is answered before port messages are captured or a command runs, so it touches no port.
    if (request.help) {
        PrintOut(CliHelpText(request.command));
        return ExitPass;
    }
    CapturePortMessages();
    switch (request.command) {
    case CliCommand::Help:
        PrintOut(CliHelpText(request.command));
        return ExitPass;
    case CliCommand::Ports:
        return RunPorts();
    case CliCommand::ConfigRead:
        return RunConfigRead(request);
    case CliCommand::ConfigWrite:
        return RunConfigWrite(request);
    case CliCommand::ConfigCheck:
        return RunConfigCheck(request);
    case CliCommand::Acquire:
        return RunAcquire(request, engine);
    case CliCommand::Scan:
        return RunScan(request);
    case CliCommand::Analyse:
        return RunAnalyse(request);
    case CliCommand::Test:
        return RunTest(request, engine);
    case CliCommand::Results:
        return RunResults(request);
    case CliCommand::Export:
        return RunExport(request);
    }
    return ExitError;
}

int RunPorts() {
    // The system is asked once, and the same list serves the note of every name.
    const QList<QSerialPortInfo> found = QSerialPortInfo::availablePorts();
    QString text;
    for (const QString& name : ListedPortNames(FoundSerialDevicePaths())) {
        text += name + QLatin1Char('\t') + PortNote(name, found) + QLatin1Char('\n');
    }
    PrintOut(text);
    return ExitPass;
}

int RunConfigRead(const CliRequest& request) {
    QString why;
    const std::optional<ParamBytes> values = ReadBoardConfiguration(request, &why);
    if (!values) {
        PrintError(why);
        return ExitError;
    }
    // The port is released before anything is printed, so slow output does not hold it.
    CloseSettingsPort();
    if (request.json) {
        PrintOut(QString::fromUtf8(
            QJsonDocument(ConfigJson(*values, LineOf(request))).toJson(QJsonDocument::Indented)));
    } else {
        PrintOut(ConfigText(*values));
    }
    return ExitPass;
}

// Reads the registers, applies the assignments to a copy and writes what PlanParamWrites makes of
// the two sets. Having nothing to write counts as success. An unconfirmed write or an interrupt
// gives ExitError, even though some or all of the registers may have been written by then.
int RunConfigWrite(const CliRequest& request) {
    // Ctrl+C waits for the sequence: cut short, it could leave registers written without
    // their closing command.
    const InterruptNotifier interrupt;
    QString why;
    const std::optional<ParamBytes> read = ReadBoardConfiguration(request, &why);
    if (!read) {
        PrintError(why);
        return ExitError;
    }
    const ParamBytes edited = ApplyRowValues(*read, request.assignments);
    const ParamWritePlan plan = PlanParamWrites(*read, edited);
    if (plan.writes.empty()) {
        CloseSettingsPort();
        PrintOut(QStringLiteral("Изменений нет: на плату ничего не записано.\n"));
        return ExitPass;
    }
    const ConfigWriteResult result = WriteBoardConfiguration(request, plan);
    CloseSettingsPort();
    QString text;
    for (const RegisterWrite& write : result.acknowledged) {
        // The register number minus the first one is the index into the bytes read earlier, which
        // supply the old value of the "old -> new" line.
        const int row = write.reg - FirstParamRegister;
        text += QStringLiteral("%1 %2: %3 -> %4\n")
                    .arg(write.reg)
                    .arg(RegisterKey(row))
                    .arg((*read)[size_t(row)])
                    .arg(write.value);
    }
    // The board may answer at another address after the write; the user needs it for the next
    // command's --address.
    if (result.address != request.address) {
        text += QStringLiteral("Плата отвечает по адресу %1.\n").arg(result.address);
    }
    // Acknowledged writes are printed before the failure check, so a partial write still shows
    // what changed on the board.
    PrintOut(text);
    if (!result.allDone()) {
        PrintError(QStringLiteral("плата не подтвердила запись: %1 (%2)")
                       .arg(UnwrittenRegisterNames(result).join(QStringLiteral(", ")),
                            LineText(LineOf(request))));
        return ExitError;
    }
    // An interrupt during the sequence is looked at only now, when every write is confirmed; the
    // status still tells a calling script that the run was interrupted.
    if (InterruptNotifier::Pending()) {
        PrintError(QStringLiteral("прервано; запись настройки завершена"));
        return ExitError;
    }
    return ExitPass;
}

// The file is read and parsed before the port is opened, so a bad file causes no traffic to the
// board. ExitFailed means that the comparison was made and found differences; ExitError means that
// it could not be made.
int RunConfigCheck(const CliRequest& request) {
    const std::optional<QByteArray> document = ReadExpectedFile(request.expectFile);
    if (!document) {
        return ExitError;
    }
    const ExpectedConfig expected = ParseExpectedConfig(*document);
    if (!expected.error.isEmpty()) {
        PrintError(QStringLiteral("%1: %2").arg(request.expectFile, expected.error));
        return ExitError;
    }
    QString why;
    const std::optional<ParamBytes> values = ReadBoardConfiguration(request, &why);
    if (!values) {
        PrintError(why);
        return ExitError;
    }
    CloseSettingsPort();
    const std::vector<ConfigDifference> differences =
        ConfigDifferences(expected.registers, *values);
    if (differences.empty()) {
        PrintOut(QStringLiteral("Настройка совпадает с %1 (%2 регистров).\n")
                     .arg(request.expectFile)
                     .arg(expected.registers.size()));
        return ExitPass;
    }
    QString text;
    for (const ConfigDifference& difference : differences) {
        text += ConfigDifferenceText(difference) + QLatin1Char('\n');
    }
    PrintOut(text);
    PrintError(QStringLiteral("настройка отличается от %1 в %2 регистрах")
                   .arg(request.expectFile)
                   .arg(differences.size()));
    return ExitFailed;
}

int RunScan(const CliRequest& request) {
    SleepTime.store(request.sleepMs);
    const std::vector<int> bauds = ListedBaudRates();
    FinderRequest finder;
    finder.port = request.port;
    finder.tries = FinderOrder(bauds, request.baud, request.address);
    finder.likelyTries = FinderLikelyTries(bauds, request.baud, request.address);
    finder.sleepMs = request.sleepMs;

    QEventLoop loop;
    BoardSearch search;
    InterruptNotifier interrupt;
    int found = 0;
    bool interrupted = false;
    bool stoppedAtFirst = false;
    FinderEnd end = FinderEnd::Completed;
    // Cancelling does not leave the loop. Only Finished quits it, so the locals captured by
    // reference outlive the search's last signal.
    QObject::connect(&interrupt, &InterruptNotifier::Interrupted, &loop, [&] {
        interrupted = true;
        search.Cancel();
    });
    QObject::connect(&search, &BoardSearch::BoardFound, &loop, [&](FinderTry board) {
        // Boards are handed on in batches, and the search may find more before it hears
        // the cancel: with --first, those are not printed.
        if (stoppedAtFirst) {
            return;
        }
        // Counts just the boards that are printed; with --first it stays at 1 however many more
        // arrive.
        ++found;
        PrintOut(QStringLiteral("%1\t%2\n").arg(board.baud).arg(board.address));
        if (request.first) {
            stoppedAtFirst = true;
            search.Cancel();
        }
    });
    QObject::connect(&search, &BoardSearch::Finished, &loop, [&](FinderEnd how) {
        end = how;
        loop.quit();
    });
    // Started only after the signals are connected, so no board or end report goes unheard.
    search.Start(finder);
    loop.exec();

    const QString endText = FinderEndText(end, request.port, found, search.OpenFailure());
    switch (end) {
    case FinderEnd::OpenFailed:
    case FinderEnd::SettingsFailed:
    case FinderEnd::PortLost:
        // The captured port message is taken and dropped, because endText already describes the
        // failure.
        TakePortMessage();
        PrintError(endText);
        return ExitError;
    case FinderEnd::Cancelled:
        // Two things cancel a search. Ctrl+C is an error even if boards were found; a stop caused
        // by --first is the wanted outcome and passes.
        if (interrupted) {
            PrintError(QStringLiteral("поиск прерван; найдено плат: %1").arg(found));
            return ExitError;
        }
        return found > 0 ? ExitPass : ExitFailed;
    case FinderEnd::Completed:
        break;
    }
    // A search that ran to its end without a board is a negative answer, so it gives ExitFailed
    // and not ExitError.
    if (found == 0) {
        PrintError(endText);
        return ExitFailed;
    }
    return ExitPass;
}
