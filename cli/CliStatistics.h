#pragma once
// The statistics an acquisition ends with, computed as the statistics window computes them,
// and the limits that pass or fail a board. Pure apart from reading the store.

#include "ChannelStatistics.h"
#include "CliArguments.h"

#include <QJsonObject>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

using ChannelFiguresSet = std::array<ChannelFigures, 8>;

// The figures of the first `rows` rows of the sample store, channel by channel.
ChannelFiguresSet StoreFigures(int32_t rows);

struct LimitFailure {
    int channel = 0;             // 1..8
    QString what;                // the limit's option, "max-noise", ...
    std::optional<double> value; // nothing: the figure does not exist (too few rows)
    double limit = 0;
    QString reason; // why there is no value, when not for too few rows
};

std::vector<LimitFailure> CheckLimits(const ChannelFiguresSet& figures, const CliLimits& limits,
                                      int shift);

// One line per failure: "канал 3: max-noise 12.5 > 10".
QStringList LimitFailureLines(const std::vector<LimitFailure>& failures);

// The statistics as a tab-separated table for scripts: a header of the JSON's keys, one
// line per channel, dots for decimals whatever the locale, "-" for a figure that does not
// exist.
QString StatisticsTable(const ChannelFiguresSet& figures, int shift);

// The statistics as JSON: rows, shift, per channel figures, the limits' failures.
QJsonObject StatisticsJson(const ChannelFiguresSet& figures, int shift, int32_t rows,
                           const std::vector<LimitFailure>& failures);
