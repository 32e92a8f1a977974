#pragma once
// The command line of quillon-cli taken apart: which command, its options and values,
// checked before anything touches a port or a file. Pure: no I/O.

#include "CliRegisters.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

enum class CliCommand {
    Help,
    Ports,
    ConfigRead,
    ConfigWrite,
    ConfigCheck,
    Acquire,
    Scan,
    Analyse,
    Test,
    Results,
    Export
};

// Limits on the statistics of an acquisition; a channel outside one fails the run.
struct CliLimits {
    std::optional<double> maxNoise;         // standard deviation, in stored units
    std::optional<double> maxRange;         // peak to peak, in stored units
    std::optional<double> minEffectiveBits; // bits
    std::optional<double> minNoiseFreeBits; // bits
    // The sine-wave test's figures of the run (see CliAnalyse.h).
    std::optional<double> minSnr;   // dB
    std::optional<double> minSinad; // dB
    std::optional<double> maxThd;   // dB
    std::optional<double> minEnob;  // bits
    std::array<bool, 8> channels{true, true, true, true, true, true, true, true};

    bool anySpectral() const { return minSnr || minSinad || maxThd || minEnob; }
    bool any() const {
        return maxNoise || maxRange || minEffectiveBits || minNoiseFreeBits || anySpectral();
    }
};

struct CliRequest {
    CliCommand command = CliCommand::Help;
    bool help = false; // --help of the command

    // The line to the board.
    QString port;
    int baud = 9600;
    int address = 1;
    int sleepMs = 10; // pause before each request, as the panel's default

    bool json = false;
    std::vector<RowValue> assignments; // config write, in the order given
    QString expectFile;                // config check

    // acquire
    int rate = 10;         // polls a second, 1..50
    int64_t count = 0;     // rows to take; 0: by time
    double seconds = 0;    // how long to poll; 0: by count
    int shift = 0;         // bits, 0..8
    QString out;           // data file; empty: none
    bool times = false;    // --time: each line of the file ends in the row's arrival time
    double timeoutS = 5.0; // no good reply for this long ends the run
    CliLimits limits;

    bool first = false; // scan: stop at the first board found

    // analyse
    QString file;        // the data file
    double rateHz = 0.0; // samples a second; 0: unknown
    QString window;      // empty: the default

    // test
    QString planFile;
    QString serial;
    QString recordFile;   // JSON record; empty: none
    QString junitFile;    // JUnit XML; empty: none
    QString operatorName; // empty: the user
    QString station;      // empty: the host
    // test, results: the results database; empty: QUILLON_RESULTS_DB or the data folder's
    QString database;
    bool noDatabase = false; // test: keep the record out of any database

    // results
    QString since; // ISO 8601 date or time, UTC
    bool push = false;
    // export
    QString csv;         // the CSV file to write
    bool scaled = false; // values in the channels' scales kept by the program, not codes
};

struct CliParse {
    std::optional<CliRequest> request;
    QString error; // what is wrong with the command line, when request is empty
};

// `args` without the program's name.
CliParse ParseCliArguments(const QStringList& args);

// The text --help prints for a command (Help: the overview of all commands).
QString CliHelpText(CliCommand command);

// The seven line speeds of the program's list, slowest first.
std::vector<int> ListedBaudRates();
