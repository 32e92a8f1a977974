/*
 * Stores the channel scales and the gain table in a QSettings object and reads them back. Saving
 * and loading share the same group and key names, so a key renamed in one must be renamed in the
 * other. Loading starts from the defaults and replaces a channel's scale only when its stored
 * group passes as a whole; one bad channel leaves the others untouched.
 */
#include "ChannelScaleSettings.h"

#include <QSettings>

namespace {

// Channels count from 0 in the code but from 1 in the file: channel 0 is kept under "scales/1".
QString Group(int channel) {
    return QStringLiteral("scales/%1").arg(channel + 1);
}

} // namespace

std::unique_ptr<QSettings> OpenProgramSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Quillon"), QStringLiteral("quillon"));
}

ChannelScales LoadChannelScales(QSettings& settings) {
    ChannelScales scales = DefaultChannelScales();
    for (int c = 0; c < ScaledChannelCount; ++c) {
        settings.beginGroup(Group(c));
        // Without "kind" the group counts as never stored, and its other keys are ignored.
        if (settings.contains(QStringLiteral("kind"))) {
            ChannelScale scale = DefaultChannelScale(c);
            const QString kind = settings.value(QStringLiteral("kind")).toString();
            const bool known =
                kind == QLatin1String("direct") || kind == QLatin1String("reference");
            // An unknown kind becomes Direct here only for the moment; `known` keeps that scale
            // out of the result.
            scale.kind = kind == QLatin1String("reference") ? ChannelScale::Kind::Reference
                                                            : ChannelScale::Kind::Direct;
            const QString name = PlainScaleText(settings.value(QStringLiteral("name")).toString());
            if (!name.isEmpty()) {
                scale.name = name;
            }
            scale.unit = PlainScaleText(settings.value(QStringLiteral("unit")).toString());
            bool ok = true;
            // A missing key keeps the default and is no error; a value that does not parse clears
            // `ok`, so "gain=abc" discards the channel's whole stored scale.
            const auto number = [&](const char* key, double fallback) {
                const QVariant v = settings.value(QLatin1String(key));
                if (!v.isValid()) {
                    return fallback;
                }
                bool one = false;
                const double value = v.toDouble(&one);
                ok = ok && one;
                return one ? value : fallback;
            };
            scale.unitsPerCode = number("unitsPerCode", scale.unitsPerCode);
            scale.vref = number("vref", scale.vref);
            scale.gain = number("gain", scale.gain);
            scale.unitVolts = number("unitVolts", scale.unitVolts);
            scale.offset = number("offset", scale.offset);
            if (known && ok && ChannelScaleRefusal(scale).isEmpty()) {
                scales[size_t(c)] = scale;
            }
        }
        // Closed for skipped channels too, or the next group would nest as "scales/1/scales/2".
        settings.endGroup();
    }
    return scales;
}

void SaveChannelScales(QSettings& settings, const ChannelScales& scales) {
    for (int c = 0; c < ScaledChannelCount; ++c) {
        const ChannelScale& scale = scales[size_t(c)];
        settings.beginGroup(Group(c));
        settings.setValue(QStringLiteral("kind"), scale.kind == ChannelScale::Kind::Reference
                                                      ? QStringLiteral("reference")
                                                      : QStringLiteral("direct"));
        settings.setValue(QStringLiteral("name"), scale.name);
        settings.setValue(QStringLiteral("unit"), scale.unit);
        settings.setValue(QStringLiteral("unitsPerCode"), scale.unitsPerCode);
        settings.setValue(QStringLiteral("vref"), scale.vref);
        settings.setValue(QStringLiteral("gain"), scale.gain);
        settings.setValue(QStringLiteral("unitVolts"), scale.unitVolts);
        settings.setValue(QStringLiteral("offset"), scale.offset);
        settings.endGroup();
    }
    settings.sync();
}

GainTable LoadGainTable(QSettings& settings) {
    // The key is a full path, so the caller must have no group open.
    const std::optional<GainTable> table =
        ParseGainTable(settings.value(QStringLiteral("scales/gainTable")).toString());
    return table.value_or(GainTable());
}

void SaveGainTable(QSettings& settings, const GainTable& table) {
    settings.setValue(QStringLiteral("scales/gainTable"), GainTableText(table));
    settings.sync();
}
