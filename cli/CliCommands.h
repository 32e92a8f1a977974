#pragma once
// The commands of quillon-cli over the program's own link, settings, acquisition, data-file,
// statistics and board-finder code. Each returns the exit status: 0 pass, 1 a limit or a
// comparison failed, 2 a usage or line error (one line on the standard error says which).

#include "CliArguments.h"

#include "ParamRules.h"
#include "SettingsLink.h"

#include <QStringList>
#include <optional>

inline constexpr int ExitPass = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitError = 2;

// The version of the JSON documents the tool prints; it grows when a key changes meaning.
inline constexpr int CliJsonSchema = 2;

class AcquisitionEngine;

// Parses `args` (without the program's name) and runs the command; `acquire` and `test`
// drive `engine`, the one the window's Start/Stop drives too. Needs a QCoreApplication.
int RunCli(const QStringList& args, AcquisitionEngine& engine);

int RunPorts();
int RunConfigRead(const CliRequest& request);
int RunConfigWrite(const CliRequest& request);
int RunConfigCheck(const CliRequest& request);
int RunAcquire(const CliRequest& request, AcquisitionEngine& engine);
int RunScan(const CliRequest& request);
int RunTest(const CliRequest& request, AcquisitionEngine& engine);
int RunResults(const CliRequest& request);

// The board's configuration on the request's line; nothing and why when it cannot be read
// (the settings port is then closed).
std::optional<ParamBytes> ReadBoardConfiguration(const CliRequest& request, QString* why);
// Writes the plan's registers on the open settings port.
ConfigWriteResult WriteBoardConfiguration(const CliRequest& request, const ParamWritePlan& plan);
void CloseSettingsPort();

// One acquisition as `acquire` runs it: the file (when request.out names one), the port, the
// poll cycle until the count or time. The rows are left in the sample store.
struct AcquisitionRun {
    int32_t rows = 0;
    qint64 ms = 0;
    qint64 polls = 0;
    qint64 dropped = 0;
    bool started = false; // the file was made and the port opened
    QString start;        // UTC, ISO 8601
    QString error;        // the run ended early or never started; rows says how far it got
};
AcquisitionRun AcquireRows(const CliRequest& request, AcquisitionEngine& engine);
int RunExport(const CliRequest& request);
