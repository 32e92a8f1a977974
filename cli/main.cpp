// quillon-cli: the board's configuration, acquisition and search from scripts, without a
// display. A thin main over the commands (CliCommands.h).

#include "AcquisitionEngine.h"
#include "CliCommands.h"
#include "LinkShutdown.h"
#include "OutputPath.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    // Output piped into a reader that stops early (head) fails with EPIPE instead of killing
    // the tool before it has closed its files.
    IgnoreBrokenPipes();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillon-cli"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    // Made and ended here, in order: the engine and its threads, then the link they use.
    AcquisitionEngine engine;
    const int status = RunCli(args, engine);
    engine.Shutdown();
    ShutDownLink();
    return status;
}
