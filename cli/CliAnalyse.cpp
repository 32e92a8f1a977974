/*
 * Turns channel analyses into JSON, text and limit failures, and runs the analysis over a data
 * file or over the sample store. NamedFigures feeds both reports, so they show the same figures
 * under the same names in the same order. A figure holds either a value or the reason it has none,
 * and that reason is carried through to the report or the failure. RunAnalyse goes from file to
 * report; for the acquire command, StoreAnalyses works on the polled rows and CheckSpectralLimits
 * judges its result.
 */
#include "CliAnalyse.h"

#include "CliCommands.h"
#include "CliOutput.h"
#include "DataFile.h"
#include "ProgramVersion.h"
#include "SampleStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <vector>

namespace {

// The name is borrowed, not copied: it must point to text that lives as long as the program, as
// the literals in NamedFigures do.
struct NamedFigure {
    const char* name;
    Figure figure;
};

// The names become JSON keys and text labels alike, so renaming one changes both outputs. Only
// fit_enob is taken from the fit; the others come from the sine figures.
std::vector<NamedFigure> NamedFigures(const ChannelAnalysis& a) {
    const SineFigures& s = a.sine;
    return {{"fundamental_hz", s.fundamentalHz},
            {"amplitude_dbfs", s.amplitudeDbfs},
            {"snr_db", s.snrDb},
            {"sinad_db", s.sinadDb},
            {"thd_db", s.thdDb},
            {"sfdr_db", s.sfdrDb},
            {"enob", s.enob},
            {"fit_enob", a.fit.enob},
            {"noise_density", s.noiseDensity}};
}

// Both forms carry the same adev; the flag changes only the first number of each pair.
QJsonArray AllanPairs(const AllanCurve& curve, bool seconds) {
    QJsonArray pairs;
    for (const AllanPoint& point : curve.points) {
        pairs.append(QJsonArray{seconds ? point.tau : double(point.m), point.adev});
    }
    return pairs;
}

// Eight significant digits, without trailing zeros: 1000 stays "1000", while 1234567890 becomes
// "1.2345679e+09".
QString Number(double value) {
    return QString::number(value, 'g', 8);
}

} // namespace

QJsonObject ChannelAnalysisJson(int channel, const ChannelAnalysis& analysis) {
    QJsonObject json{{QStringLiteral("channel"), channel}};
    QJsonObject reasons;
    for (const NamedFigure& named : NamedFigures(analysis)) {
        const QString key = QString::fromLatin1(named.name);
        // A missing figure keeps its key with a null value, so a reader finds the same keys for
        // every channel; the cause goes under the same key in reasons.
        json.insert(key, named.figure ? QJsonValue(*named.figure) : QJsonValue());
        if (!named.figure) {
            reasons.insert(key, named.figure.reason);
        }
    }
    const AllanCurve& allan = analysis.allan;
    // The curve in seconds needs a known polling rate. Without one, "allan" is null with a reason,
    // while "allan_samples" below is written in either case.
    if (allan.error.isEmpty() && allan.inSeconds) {
        json.insert(QStringLiteral("allan"), AllanPairs(allan, true));
    } else {
        json.insert(QStringLiteral("allan"), QJsonValue());
        // An error of the curve itself comes first; the unknown rate is given as the reason only
        // when there was no error.
        reasons.insert(QStringLiteral("allan"), allan.error.isEmpty()
                                                    ? QStringLiteral("частота опроса неизвестна")
                                                    : allan.error);
    }
    json.insert(QStringLiteral("allan_samples"), AllanPairs(allan, false));
    json.insert(QStringLiteral("segment"), analysis.spectrum.segment);
    json.insert(QStringLiteral("segments"), analysis.spectrum.segments);
    json.insert(QStringLiteral("reasons"), reasons);
    return json;
}

QString ChannelAnalysisText(int channel, const ChannelAnalysis& analysis) {
    QString text = QStringLiteral("канал %1\n").arg(channel);
    for (const NamedFigure& named : NamedFigures(analysis)) {
        text += QStringLiteral("  %1\t%2\n")
                    .arg(QString::fromLatin1(named.name),
                         named.figure ? Number(*named.figure) : FigureText(named.figure, 0));
    }
    const AllanCurve& allan = analysis.allan;
    QStringList pairs;
    for (const AllanPoint& point : allan.points) {
        pairs << QStringLiteral("[%1, %2]").arg(Number(point.tau), Number(point.adev));
    }
    // The text shows one list at most, where the JSON has a key for each form: an error replaces
    // the list, otherwise inSeconds chooses its label.
    if (!allan.error.isEmpty()) {
        text += QStringLiteral("  allan\t— (%1)\n").arg(allan.error);
    } else {
        text +=
            QStringLiteral("  %1\t[%2]\n")
                .arg(allan.inSeconds ? QStringLiteral("allan") : QStringLiteral("allan_samples"),
                     pairs.join(QStringLiteral(", ")));
    }
    return text;
}

// Failures come out by channel and, within a channel, in the order of the checks below. Channels
// not selected in the limits are skipped, whatever their figures.
std::vector<LimitFailure> CheckSpectralLimits(const ChannelAnalyses& analyses,
                                              const CliLimits& limits) {
    std::vector<LimitFailure> failures;
    for (int c = 0; c < KanalCount; ++c) {
        if (!limits.channels[size_t(c)]) {
            continue;
        }
        const SineFigures& s = analyses[size_t(c)].sine;
        const auto check = [&](const char* what, const Figure& figure,
                               const std::optional<double>& limit, bool upper) {
            if (!limit) {
                return;
            }
            // A figure that could not be computed fails its limit, so a missing measurement cannot
            // pass. A value equal to the limit passes: with a min-snr of 60, 59.9 fails and 60
            // does not. For max-thd the test turns round: with a limit of -70, -65 fails.
            const bool outside = !figure || (upper ? *figure > *limit : *figure < *limit);
            if (outside) {
                // Channels are counted from 0 here and from 1 in what the user reads. The reason
                // goes along to explain a failure that has no value.
                failures.push_back(
                    {c + 1, QString::fromLatin1(what), figure.value, *limit, figure.reason});
            }
        };
        check("min-snr", s.snrDb, limits.minSnr, false);
        check("min-sinad", s.sinadDb, limits.minSinad, false);
        check("max-thd", s.thdDb, limits.maxThd, true);
        check("min-enob", s.enob, limits.minEnob, false);
    }
    return failures;
}

// The caller must not ask for more rows than the store holds, since rows is not checked against
// it. The window stays the default of SpectrumOptions.
ChannelAnalyses StoreAnalyses(int32_t rows, int shift, double rate) {
    ChannelAnalyses analyses;
    // One buffer serves all channels: each pass overwrites every element, so nothing of the
    // previous channel remains. A negative count gives an empty buffer and the copy loop does not
    // run.
    std::vector<double> samples(size_t(std::max(rows, 0)));
    SpectrumOptions options;
    options.shift = shift;
    options.rate = rate;
    for (int c = 0; c < KanalCount; ++c) {
        const int32_t* column = SampleStore::Column(c);
        for (int32_t r = 0; r < rows; ++r) {
            samples[size_t(r)] = column[r];
        }
        analyses[size_t(c)] = AnalyseChannel(samples, options, {false, false});
    }
    return analyses;
}

int RunAnalyse(const CliRequest& request) {
    PointColumns points;
    // Any result but Done ends the command here, before a report is begun.
    if (ReadDataFileSorted(request.file, points, 0.0) != FileResult::Done) {
        PrintError(QStringLiteral("не могу прочитать файл данных %1").arg(request.file));
        return ExitError;
    }
    SpectrumOptions options;
    options.shift = request.shift;
    options.rate = request.rateHz;
    if (!request.window.isEmpty()) {
        // The result is dereferenced at once, so the name must already be one that WindowFromName
        // knows. An empty name keeps the default window.
        options.window = *WindowFromName(request.window);
    }
    QJsonArray channels;
    // A rate of zero or less means unknown: the text says so in words and the JSON below gives
    // null.
    QString text = QStringLiteral("файл %1: строк %2, частота %3, сдвиг %4, окно %5\n")
                       .arg(request.file)
                       .arg(points.size())
                       .arg(options.rate > 0 ? Number(options.rate) + QStringLiteral(" Гц")
                                             : QStringLiteral("неизвестна"))
                       .arg(options.shift)
                       .arg(WindowName(options.window));
    for (int c = 0; c < DataChannelCount; ++c) {
        // Each channel is analysed once and the result goes into both reports; request.json only
        // decides which of them is printed.
        const ChannelAnalysis analysis = AnalyseChannel(points.y[size_t(c)], options);
        channels.append(ChannelAnalysisJson(c + 1, analysis));
        text += ChannelAnalysisText(c + 1, analysis);
    }
    if (request.json) {
        const QJsonObject json{
            {QStringLiteral("schema"), CliJsonSchema},
            {QStringLiteral("program_version"), ProgramVersion()},
            {QStringLiteral("file"), request.file},
            {QStringLiteral("rows"), qint64(points.size())},
            {QStringLiteral("rate"), options.rate > 0 ? QJsonValue(options.rate) : QJsonValue()},
            {QStringLiteral("shift"), options.shift},
            {QStringLiteral("window"), WindowName(options.window)},
            {QStringLiteral("channels"), channels}};
        PrintOut(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented)));
    } else {
        PrintOut(text);
    }
    // No limits are checked in this command, so a file that could be read gives ExitPass even when
    // some figures are missing.
    return ExitPass;
}
