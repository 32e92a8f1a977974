/*
 * Prints the tool's text and errors, flushing after each call, and keeps the latest port message
 * under a mutex from the handler set by CapturePortMessages until TakePortMessage collects it.
 */
#include "CliOutput.h"

#include "Functions.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex portMessageMutex;
QString portMessage; // under portMessageMutex

} // namespace

void PrintOut(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void PrintError(const QString& text) {
    QString line = text;
    // Keeps an error on one line even when its text has several.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "quillon-cli: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

void CapturePortMessages() {
    SetPortMessageHandler([](const QString& text) {
        std::lock_guard lock(portMessageMutex);
        portMessage = text;
    });
}

QString TakePortMessage() {
    std::lock_guard lock(portMessageMutex);
    QString text;
    // The swap empties the slot, so a message is returned once.
    std::swap(text, portMessage);
    return text;
}

QString LineText(const BoardLine& line) {
    return QStringLiteral("порт %1, скорость %2, адрес %3")
        .arg(line.port)
        .arg(line.baud)
        .arg(line.address);
}
