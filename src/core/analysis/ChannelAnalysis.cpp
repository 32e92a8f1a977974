/*
 * Runs the analyses of one channel and lays the tone figures out as table texts. The spectrum
 * comes first, the sine figures are measured on it, and the optional fit starts from the tone they
 * found. The Allan curve needs only the samples, so it is made even when no tone was found.
 */
#include "ChannelAnalysis.h"

ChannelAnalysis AnalyseChannel(std::span<const double> samples, const SpectrumOptions& options,
                               AnalysisParts parts) {
    ChannelAnalysis analysis;
    analysis.spectrum = ComputeSpectrum(samples, options);
    analysis.sine = MeasureSine(analysis.spectrum);
    if (parts.fit) {
        if (analysis.sine.error.isEmpty()) {
            // Bin over segment hands the tone's place on without the sampling rate, so the fit
            // also runs when the rate is unknown.
            analysis.fit =
                FitSine(samples, analysis.sine.fundamentalBin / analysis.spectrum.segment);
            if (analysis.fit.error.isEmpty()) {
                // The fit ran on raw codes, so its amplitudes are scaled here, and only after
                // success; the Allan call below takes the scale as an argument instead.
                analysis.fit.amplitude *= options.unitsPerCode;
                analysis.fit.offset *= options.unitsPerCode;
                analysis.fit.residualRms *= options.unitsPerCode;
            }
        } else {
            analysis.fit.error = analysis.sine.error;
            // The reason goes into the figure too, because the table prints fit.enob and does not
            // look at fit.error.
            analysis.fit.enob = Figure::None(analysis.sine.error);
        }
    }
    if (parts.allan) {
        analysis.allan = OverlappingAllan(samples, options.rate, options.unitsPerCode);
    }
    return analysis;
}

// The titles match SineFigureTexts by position, so both lists must change together.
QStringList SineFigureTitles() {
    return {QStringLiteral("Частота"),     QStringLiteral("Амплитуда, дБПШ"),
            QStringLiteral("ОСШ, дБ"),     QStringLiteral("SINAD, дБ"),
            QStringLiteral("КНИ, дБ"),     QStringLiteral("SFDR, дБ"),
            QStringLiteral("ENOB"),        QStringLiteral("ENOB подгонки"),
            QStringLiteral("Шум, код/√Гц")};
}

QStringList SineFigureTexts(const ChannelAnalysis& analysis) {
    const SineFigures& s = analysis.sine;
    Figure frequency = s.fundamentalHz;
    QString frequencyText;
    if (frequency) {
        frequencyText = FigureText(frequency, 4) + QStringLiteral(" Гц");
    } else if (s.error.isEmpty()) {
        // Without a rate the tone's place is still known, in bins.
        frequencyText = FigureText(Figure::Of(s.fundamentalBin), 2) + QStringLiteral(" бин");
    } else {
        // Neither a frequency nor a tone: this prints the reason held in the figure.
        frequencyText = FigureText(frequency, 4);
    }
    // Noise density gets four significant digits instead of fixed decimals, since 0.00001234 would
    // otherwise show as 0,00.
    return {
        frequencyText,
        FigureText(s.amplitudeDbfs, 2),
        FigureText(s.snrDb, 2),
        FigureText(s.sinadDb, 2),
        FigureText(s.thdDb, 2),
        FigureText(s.sfdrDb, 2),
        FigureText(s.enob, 2),
        FigureText(analysis.fit.enob, 2),
        s.noiseDensity
            ? QString::number(*s.noiseDensity, 'g', 4).replace(QLatin1Char('.'), QLatin1Char(','))
            : FigureText(s.noiseDensity, 0)};
}
