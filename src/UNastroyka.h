#pragma once
#include <QWidget>

// Creates a new settings window over `owner`, shows it modally and returns when it is
// closed. Each call reads the board afresh.
void OpenSettingsWindow(QWidget* owner);
