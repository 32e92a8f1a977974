/*
 * Reduces the rows of the sample store to figures per channel, holds them to limits and formats
 * both. StoreFigures is the one function that reads the store; CheckLimits, StatisticsTable and
 * StatisticsJson work on the set it returns, and LimitFailureLines on the failures CheckLimits
 * finds. A figure that too few rows cannot give travels as an empty optional, and ends as a failed
 * limit, a dash or a JSON null, not as a zero. Channels are counted from 0 in the arrays and from
 * 1 in the output.
 */
#include "CliStatistics.h"

#include "SampleStore.h"

#include <QJsonArray>
#include <algorithm>

namespace {

// The store is read in pieces, as the statistics window hands a series' samples on.
constexpr int32_t Piece = 4096;

QJsonValue Optional(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

// Each channel gets a fresh accumulator, fed piece by piece; 10000 rows go in as 4096, 4096 and
// 1808. The caller must not ask for more rows than the store holds. With no rows the accumulator
// is asked for its figures without having seen a sample.
ChannelFiguresSet StoreFigures(int32_t rows) {
    ChannelFiguresSet figures;
    for (int c = 0; c < KanalCount; ++c) {
        ChannelAccumulator accumulator;
        for (int32_t from = 0; from < rows; from += Piece) {
            accumulator.AddSamples(SampleStore::Column(c) + from,
                                   int(std::min(Piece, rows - from)));
        }
        figures[size_t(c)] = accumulator.Figures();
    }
    return figures;
}

// Failures come out in channel order, up to four for a channel, and channels not selected in the
// limits are passed over. The shift matters to the two bit figures alone.
std::vector<LimitFailure> CheckLimits(const ChannelFiguresSet& figures, const CliLimits& limits,
                                      int shift) {
    std::vector<LimitFailure> failures;
    for (int c = 0; c < KanalCount; ++c) {
        if (!limits.channels[size_t(c)]) {
            continue;
        }
        const ChannelFigures& f = figures[size_t(c)];
        // A deviation needs two samples and a range needs one, so a single row leaves the first
        // without a value.
        const std::optional<double> sko = f.count >= 2 ? std::optional(f.sko) : std::nullopt;
        const std::optional<double> range = f.count >= 1 ? std::optional(f.Range()) : std::nullopt;
        const auto above = [&](const char* what, const std::optional<double>& value,
                               const std::optional<double>& limit) {
            // A limit that is set fails when its figure does not exist: a board is not passed for
            // want of data. The bound itself is allowed, so with a limit of 10 the value 10 passes
            // and 12.5 fails. Testing for the value first also keeps an empty optional from being
            // read.
            if (limit && (!value || *value > *limit)) {
                failures.push_back({c + 1, QString::fromLatin1(what), value, *limit, {}});
            }
        };
        const auto below = [&](const char* what, const std::optional<double>& value,
                               const std::optional<double>& limit) {
            if (limit && (!value || *value < *limit)) {
                failures.push_back({c + 1, QString::fromLatin1(what), value, *limit, {}});
            }
        };
        // LimitFailureLines takes the direction of the comparison from these names, so an upper
        // limit must keep its "max" prefix.
        above("max-noise", sko, limits.maxNoise);
        above("max-range", range, limits.maxRange);
        below("min-effective-bits", EffectiveBits(f, shift), limits.minEffectiveBits);
        below("min-noise-free-bits", NoiseFreeBits(f, shift), limits.minNoiseFreeBits);
    }
    return failures;
}

QStringList LimitFailureLines(const std::vector<LimitFailure>& failures) {
    QStringList lines;
    for (const LimitFailure& failure : failures) {
        const bool upper = failure.what.startsWith(QLatin1String("max"));
        lines << QStringLiteral("канал %1: %2 %3 %4 %5")
                     .arg(failure.channel)
                     .arg(failure.what)
                     .arg(failure.value ? QString::number(*failure.value, 'g', 6)
                          : failure.reason.isEmpty()
                              ? QStringLiteral("нет (мало строк)")
                              : QStringLiteral("нет (%1)").arg(failure.reason))
                     .arg(upper ? QStringLiteral(">") : QStringLiteral("<"))
                     .arg(failure.limit, 0, 'g', 6);
    }
    return lines;
}

QString StatisticsTable(const ChannelFiguresSet& figures, int shift) {
    const auto fixed = [](const std::optional<double>& value) {
        return value ? QString::number(*value, 'f', 2) : QStringLiteral("-");
    };
    // Fifteen significant digits keep large sample codes whole: 8388607 is printed as it is, where
    // the default six digits would give 8.38861e+06.
    const auto plain = [](const std::optional<double>& value) {
        return value ? QString::number(*value, 'g', 15) : QStringLiteral("-");
    };
    QString text = QStringLiteral(
        "channel\tcount\tmean\tstd\trange\tmin\tmax\teffective_bits\tnoise_free_bits\n");
    for (int c = 0; c < KanalCount; ++c) {
        const ChannelFigures& f = figures[size_t(c)];
        const bool any = f.count > 0;
        // The value is computed before the call even when it does not exist; the flag decides
        // whether it is shown. The order of the cells below must match the header above.
        const auto when = [](bool exists, double value) {
            return exists ? std::optional(value) : std::nullopt;
        };
        text += QStringList{QString::number(c + 1),        QString::number(f.count),
                            fixed(when(any, f.mean)),      fixed(when(f.count >= 2, f.sko)),
                            plain(when(any, f.Range())),   plain(when(any, f.min)),
                            plain(when(any, f.max)),       fixed(EffectiveBits(f, shift)),
                            fixed(NoiseFreeBits(f, shift))}
                    .join(QLatin1Char('\t')) +
                QLatin1Char('\n');
    }
    return text;
}

QJsonObject StatisticsJson(const ChannelFiguresSet& figures, int shift, int32_t rows,
                           const std::vector<LimitFailure>& failures) {
    QJsonArray channels;
    for (int c = 0; c < KanalCount; ++c) {
        const ChannelFigures& f = figures[size_t(c)];
        const bool any = f.count > 0;
        // QJsonObject sorts its keys, so the order written here does not reach the output. A
        // default QJsonValue is null, the same as Optional gives for an absent figure.
        channels.append(QJsonObject{
            {QStringLiteral("channel"), c + 1},
            {QStringLiteral("count"), qint64(f.count)},
            {QStringLiteral("mean"), any ? QJsonValue(f.mean) : QJsonValue()},
            {QStringLiteral("std"), f.count >= 2 ? QJsonValue(f.sko) : QJsonValue()},
            {QStringLiteral("min"), any ? QJsonValue(f.min) : QJsonValue()},
            {QStringLiteral("max"), any ? QJsonValue(f.max) : QJsonValue()},
            {QStringLiteral("range"), any ? QJsonValue(f.Range()) : QJsonValue()},
            {QStringLiteral("effective_bits"), Optional(EffectiveBits(f, shift))},
            {QStringLiteral("noise_free_bits"), Optional(NoiseFreeBits(f, shift))},
        });
    }
    QJsonArray failed;
    for (const LimitFailure& failure : failures) {
        failed.append(QJsonObject{{QStringLiteral("channel"), failure.channel},
                                  {QStringLiteral("limit"), failure.what},
                                  {QStringLiteral("value"), Optional(failure.value)},
                                  {QStringLiteral("bound"), failure.limit}});
    }
    // Also true when no limits were set, since the failures are then empty.
    return QJsonObject{{QStringLiteral("rows"), rows},
                       {QStringLiteral("shift"), shift},
                       {QStringLiteral("channels"), channels},
                       {QStringLiteral("limits_failed"), failed},
                       {QStringLiteral("passed"), failures.empty()}};
}
