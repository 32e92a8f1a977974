#pragma once
// Runs a long file job on a thread of its own while the window stays alive: it repaints
// and its timers go on. After half a second a window-modal progress bar with "Отмена"
// appears; until then input waits, so nothing can start beside the job.

#include "DataFile.h"

#include <QString>
#include <functional>

class QWidget;

// Runs `work` (which reports into `progress` and stops soon after progress.cancel is
// set) and returns when it has ended. True unless the operator cancelled.
bool RunWithProgress(QWidget* parent, const QString& label, FileProgress& progress,
                     const std::function<void()>& work);

// How long a job may take before its progress bar shows.
inline constexpr int ProgressDelayMs = 500;
