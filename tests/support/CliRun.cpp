/*
 * Builds a child's environment and launches it through QProcess. RunCli starts the child with
 * StartCli, then blocks until it ends and collects its exit code and both output streams.
 */
#include "CliRun.h"

#include "PtyBoard.h"

QProcessEnvironment CliEnvironment(const QString& dataHome, const QString& resultsDb) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    if (resultsDb.isEmpty()) {
        // The copied system environment may already carry this variable, so leaving it alone would
        // pass the machine's value on.
        environment.remove(QStringLiteral("QUILLON_RESULTS_DB"));
    } else {
        environment.insert(QStringLiteral("QUILLON_RESULTS_DB"), resultsDb);
    }
    return environment;
}

void StartCli(QProcess& child, const QString& program, const QStringList& args,
              const QProcessEnvironment& environment) {
    child.setProcessEnvironment(environment);
    child.start(program, args);
}

CliRun RunCli(const QString& program, const QStringList& args,
              const QProcessEnvironment& environment) {
    QProcess child;
    StartCli(child, program, args, environment);
    CliRun run;
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        // Also reached when the program could not be started; the defaults go back, code -1 with
        // both outputs empty.
        return run;
    }
    // exitCode() means something only after a normal exit.
    run.code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.out = child.readAllStandardOutput();
    run.err = child.readAllStandardError();
    return run;
}

QStringList BoardLine(const PtyBoard& board) {
    return {QStringLiteral("--port"),  board.path(),
            QStringLiteral("--baud"),  QStringLiteral("115200"),
            QStringLiteral("--sleep"), QStringLiteral("1")};
}
