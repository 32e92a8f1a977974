/*
 * Turns stored converter codes into values in a channel's unit, and checks the numbers and texts
 * that define the scale. UnitsPerCode divides without checking, so a scale should pass
 * ChannelScaleRefusal first, which itself tries the factor at two shifts. For gains,
 * ParseGainTable reads each entry through ParseScaleNumber, GainTableText writes the table back as
 * text, and GainOfRegister looks up a register byte in it. Nothing is kept between calls except
 * the compiled separator patterns.
 */
#include "ChannelScale.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

double CodeVolts(double vref, double gain, int shift) {
    // 2^-23 and 2^shift are exact powers of two: the only rounding is that of vref / gain.
    return std::ldexp(vref / gain, shift - 23);
}

double ChannelScale::UnitsPerCode(int shift) const {
    if (kind == Kind::Reference) {
        return CodeVolts(vref, gain, shift) / unitVolts;
    }
    return unitsPerCode;
}

bool ChannelScale::Identity() const {
    // A Reference scale is not an identity even if its factor comes to 1, since its values are in
    // a unit and not codes.
    return kind == Kind::Direct && unitsPerCode == 1.0 && offset == 0.0;
}

ChannelScale DefaultChannelScale(int channel) {
    ChannelScale scale;
    scale.name = QStringLiteral("Канал %1").arg(channel + 1);
    return scale;
}

ChannelScales DefaultChannelScales() {
    ChannelScales scales;
    for (int c = 0; c < ScaledChannelCount; ++c) {
        scales[size_t(c)] = DefaultChannelScale(c);
    }
    return scales;
}

namespace {

// Negative numbers pass: they only turn the sign of the result.
bool Usable(double value) {
    return std::isfinite(value) && value != 0.0;
}

} // namespace

QString ChannelScaleRefusal(const ChannelScale& scale) {
    if (!std::isfinite(scale.offset)) {
        return QStringLiteral("смещение должно быть конечным числом");
    }
    if (scale.kind == ChannelScale::Kind::Direct) {
        if (!Usable(scale.unitsPerCode)) {
            return QStringLiteral("число единиц на код должно быть конечным и не нулём");
        }
        return {};
    }
    if (!Usable(scale.vref)) {
        return QStringLiteral("опорное напряжение должно быть конечным и не нулём");
    }
    if (!Usable(scale.gain)) {
        return QStringLiteral("усиление должно быть конечным и не нулём");
    }
    if (!Usable(scale.unitVolts)) {
        return QStringLiteral("размер единицы должен быть конечным и не нулём");
    }
    // A code of an overflowing or vanishing size is no scale either.
    if (!Usable(scale.UnitsPerCode(0)) || !Usable(scale.UnitsPerCode(8))) {
        // Inputs that are fine one by one can still fail together: vref 1e-300 over gain 1e300
        // vanishes to zero.
        return QStringLiteral("код такого размера не представим числом");
    }
    return {};
}

std::optional<double> ParseScaleNumber(const QString& text) {
    QString s = text.trimmed();
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    if (s.isEmpty()) {
        return std::nullopt;
    }
    // Only digits, one point, a sign and an exponent: toDouble alone takes "nan" and "inf".
    for (const QChar c : s) {
        // Blanks inside the number are refused here as well, so "1 000" is not a number.
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') ||
              c == QLatin1Char('+') || c == QLatin1Char('e') || c == QLatin1Char('E'))) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const double value = s.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

QString PlainScaleText(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    for (const QChar c : text) {
        const auto category = c.category();
        const bool control = category == QChar::Other_Control || category == QChar::Other_Format ||
                             category == QChar::Separator_Line ||
                             category == QChar::Separator_Paragraph;
        // One blank for each character, so a line break does not glue two words together. Runs of
        // blanks inside the text stay.
        plain.append(control ? QLatin1Char(' ') : c);
    }
    plain = plain.trimmed();
    // Counted in UTF-16 units, of which a character outside the basic plane takes two.
    if (plain.size() > 40) {
        plain.truncate(40);
        // Never half a surrogate pair at the cut.
        if (plain.back().isHighSurrogate()) {
            plain.chop(1);
        }
    }
    return plain;
}

std::optional<GainTable> ParseGainTable(const QString& text, QString* refusal) {
    const auto refuse = [&](const QString& why) -> std::optional<GainTable> {
        if (refusal != nullptr) {
            *refusal = why;
        }
        return std::nullopt;
    };
    // One semicolon anywhere changes what a comma means: "1,5; 2" is 1.5 and 2, but "1,5" alone is
    // 1 and 5.
    const bool semicolons = text.contains(QLatin1Char(';'));
    static const QRegularExpression commaOrBlank(QStringLiteral("[,\\s]+"));
    static const QRegularExpression semicolonOrBlank(QStringLiteral("[;\\s]+"));
    const QStringList parts =
        text.split(semicolons ? semicolonOrBlank : commaOrBlank, Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        return refuse(QStringLiteral("не задано ни одного усиления"));
    }
    if (parts.size() > 8) {
        return refuse(QStringLiteral("кодов усиления восемь (0..7), задано %1").arg(parts.size()));
    }
    GainTable table;
    for (const QString& part : parts) {
        const std::optional<double> gain = ParseScaleNumber(part);
        if (!gain || !(*gain > 0.0)) {
            // The table's size so far is the code of the failing entry: in "1, 2, x" it is 2. The
            // operator's text goes in last, so a "%1" inside it is not taken for a placeholder.
            return refuse(QStringLiteral("усиление кода %1 «%2» — не положительное число")
                              .arg(table.size())
                              .arg(part));
        }
        table.push_back(*gain);
    }
    return table;
}

QString GainTableText(const GainTable& table) {
    QStringList parts;
    for (const double gain : table) {
        // The point is the decimal sign here and no semicolon is written, so ParseGainTable can
        // read the text back. Digits past the twelfth are rounded away.
        parts << QString::number(gain, 'g', 12);
    }
    return parts.join(QStringLiteral(", "));
}

std::optional<double> GainOfRegister(const GainTable& table, uint8_t registerByte) {
    // The higher bits are ignored: 0x1A gives code 2, which needs a table of at least three gains.
    const size_t code = registerByte & 7u; // the register's range rule
    if (code >= table.size()) {
        return std::nullopt;
    }
    return table[code];
}
