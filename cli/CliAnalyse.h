#pragma once
// `analyse`: the spectrum, sine-wave figures, sine fit and Allan deviation of each channel of
// a data file; and the sine-wave limits `acquire` checks on the run it took.

#include "ChannelAnalysis.h"
#include "CliArguments.h"
#include "CliStatistics.h"

#include <QJsonObject>
#include <array>
#include <span>
#include <vector>

using ChannelAnalyses = std::array<ChannelAnalysis, 8>;

// The JSON of one channel: the figures by the names the tool prints (null where there is
// none, its reason under "reasons"), and "allan" as [[tau_s, adev], ...] (null without a
// rate; "allan_samples" gives [[m, adev], ...] either way).
QJsonObject ChannelAnalysisJson(int channel, const ChannelAnalysis& analysis);
// The same as lines of text: "канал k", then "name<TAB>value" a line.
QString ChannelAnalysisText(int channel, const ChannelAnalysis& analysis);

// Channels outside the sine-wave limits, by the rules of the statistics' limits.
std::vector<LimitFailure> CheckSpectralLimits(const ChannelAnalyses& analyses,
                                              const CliLimits& limits);

// The figures of the first `rows` rows of the sample store (what acquire took), without the
// Allan deviation.
ChannelAnalyses StoreAnalyses(int32_t rows, int shift, double rate);

int RunAnalyse(const CliRequest& request);
