#pragma once
// The commands of quillon-cli over the program's own link, settings, acquisition, data-file,
// statistics and board-finder code. Each returns the exit status: 0 pass, 1 a limit or a
// comparison failed, 2 a usage or line error (one line on the standard error says which).

#include "CliArguments.h"

#include <QStringList>

inline constexpr int ExitPass = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitError = 2;

class AcquisitionEngine;

// Parses `args` (without the program's name) and runs the command; `acquire` drives
// `engine`, the one the window's Start/Stop drives too. Needs a QCoreApplication.
int RunCli(const QStringList& args, AcquisitionEngine& engine);

int RunPorts();
int RunConfigRead(const CliRequest& request);
int RunConfigWrite(const CliRequest& request);
int RunConfigCheck(const CliRequest& request);
int RunAcquire(const CliRequest& request, AcquisitionEngine& engine);
int RunScan(const CliRequest& request);
