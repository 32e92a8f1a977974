#pragma once
// The figures a test plan may put limits on: one row per figure the tool computes of a
// channel (the statistics, the noise bits and the sine-wave figures of the spectrum), each
// with the unit its limits are written in. Pure: no I/O.

#include "AnalysisFigure.h"
#include "ChannelStatistics.h"
#include "SineFigures.h"

#include <QString>
#include <QStringList>
#include <vector>

struct PlanFigure {
    QString name;  // the key in plans and records: "std", "snr", ...
    QString unit;  // "code", "bit" or "dB"
    bool spectral; // needs the spectrum of the run
    QString title; // what it is, for messages and the JUnit test case
};

const std::vector<PlanFigure>& PlanFigureTable();
// The row of `name`, or null.
const PlanFigure* FindPlanFigure(const QString& name);
QStringList PlanFigureNames();

// The value of figure `name` for one channel: the statistics of its rows (`shift` for the
// noise bits), and its sine-wave figures when the figure is a spectral one. A figure that
// does not exist says why.
Figure MeasurePlanFigure(const QString& name, const ChannelFigures& statistics, int shift,
                         const SineFigures* sine);
