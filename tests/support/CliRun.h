#pragma once
// quillon-cli run as the tests of the tool run it: to its end, or started and left to the
// test, with its data folder and results server chosen, on a board's line.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class PtyBoard;

struct CliRun {
    int code = -1; // the exit status; -1 when it crashed or did not end in two minutes
    QByteArray out;
    QByteArray err;
};

// The environment the tool runs in for a test: the data folder (the default results database
// and the spool) in `dataHome`; the results server `resultsDb`, or none: the machine's own is
// never asked.
QProcessEnvironment CliEnvironment(const QString& dataHome, const QString& resultsDb = {});

// Starts `program` with `args` in `environment` and leaves it to the caller.
void StartCli(QProcess& child, const QString& program, const QStringList& args,
              const QProcessEnvironment& environment);

// Runs `program` with `args` in `environment` to its end; killed after two minutes.
CliRun RunCli(const QString& program, const QStringList& args,
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// The options that put the tool on `board`'s line: its port, 115200 bit/s and 1 ms before
// each request.
QStringList BoardLine(const PtyBoard& board);
