// quillon-cli: the board's configuration, acquisition and search from scripts, without a
// display. A thin main over the commands (CliCommands.h).

#include "AcquisitionEngine.h"
#include "AcquisitionRuntime.h"
#include "CliCommands.h"
#include "EventLoopChoice.h"
#include "OutputPath.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    // Output piped into a reader that stops early (head) fails with EPIPE instead of killing
    // the tool before it has closed its files.
    IgnoreBrokenPipes();
    UseQtOwnEventLoop();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillon-cli"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    // Made here and ended in the reverse order: the engine and its threads first, then the
    // runtime's journal and link, all before the application object.
    AcquisitionRuntime runtime;
    AcquisitionEngine engine;
    return RunCli(args, engine);
}
