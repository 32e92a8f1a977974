#pragma once
// Where quillon-cli says things: results on the standard output, one line of what went
// wrong on the standard error, in UTF-8.

#include "SettingsLink.h"

#include <QString>

void PrintOut(const QString& text);
// "quillon-cli: " and the text as one line.
void PrintError(const QString& text);

// The port's own messages (open and settings failures) are kept, not printed, so that a
// command says them once in its own line.
void CapturePortMessages();
QString TakePortMessage();

// "порт P, скорость B, адрес A" for messages about a silent board.
QString LineText(const BoardLine& line);
