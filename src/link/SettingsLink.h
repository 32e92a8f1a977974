#pragma once
// The settings window's work on the line: read the configuration block, write changed
// registers and the closing command, close the port. Every job runs on one thread of its
// own (its owner is the LinkOwner), in the order asked, so the window never waits on a
// silent board; results come back through the callback the caller gives, on that thread.

#include "ParamRules.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

// Where a board is reached: the port's name, its speed in bit/s and the board's address.
struct BoardLine {
    QString port;
    int baud = 9600;
    int address = 1;
};

struct ConfigReadResult {
    bool ok = false;
    // The port opened and took its settings: a failed read then means the board is silent.
    // Otherwise the operator has already been told why the port could not be used.
    bool portOpened = false;
    ParamBytes values{}; // all 0 unless ok
};

struct ConfigWriteResult {
    std::vector<RegisterWrite> acknowledged; // in the order written
    std::vector<RegisterWrite> failed;       // written, not acknowledged
    bool closingSent = false;
    bool closingAcknowledged = false;
    int address = 0; // the address the board answers to after the writes
    bool allDone() const { return failed.empty() && (!closingSent || closingAcknowledged); }
};

// The register rows a write result names, for telling the operator which were not written.
QStringList UnwrittenRegisterNames(const ConfigWriteResult& result);

namespace SettingsLink {

// Opens the port of `line` (a failure is told to the operator by PortOpen) and reads the
// fourteen registers once.
void Read(const BoardLine& line, std::function<void(const ConfigReadResult&)> done);

// Writes `writes` in order to the board at `address`, following a new address once
// the board acknowledged it, then the closing command when `sendClosing`.
void Write(int address, const std::vector<RegisterWrite>& writes, bool sendClosing,
           std::function<void(const ConfigWriteResult&)> done);

// Queues the port's close behind the jobs already asked for and returns at once.
void CloseLater();

// Returns once every job asked for so far has ended (acquisition waits for it before it
// opens the port, so that a late close of the settings never closes the run's port).
void WaitIdle();

} // namespace SettingsLink
