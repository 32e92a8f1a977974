// quillon-cli: the board's configuration, acquisition and search from scripts, without a
// display. A thin main over the commands (CliCommands.h).

#include "CliCommands.h"
#include "DeviceLink.h"
#include "OutputPath.h"
#include "PollCycle.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    // Output piped into a reader that stops early (head) fails with EPIPE instead of killing
    // the tool before it has closed its files.
    IgnoreBrokenPipes();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillon-cli"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    const int status = RunCli(args);
    PollWorker::instance().Shutdown();
    DeviceLink::instance().shutdown();
    return status;
}
