#pragma once
// Everything the spectrum window and `quillon-cli analyse` tell of one channel's record:
// its spectrum, the sine-wave figures, the four-parameter fit and the Allan deviation.

#include "AllanDeviation.h"
#include "Periodogram.h"
#include "SineFigures.h"
#include "SineFit.h"

#include <QStringList>

struct ChannelAnalysis {
    PowerSpectrum spectrum;
    SineFigures sine;
    SineFit fit;
    AllanCurve allan;
};

struct AnalysisParts {
    bool fit = true;
    bool allan = true;
};

ChannelAnalysis AnalyseChannel(std::span<const double> samples, const SpectrumOptions& options,
                               AnalysisParts parts = {});

// The figures' names as the window's table shows them, in order, and the texts of one
// channel's figures in the same order: "—" with the reason where a figure has none.
QStringList SineFigureTitles();
QStringList SineFigureTexts(const ChannelAnalysis& analysis);
