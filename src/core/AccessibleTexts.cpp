/*
 * Builds the Russian phrases for headings, charts and settings-grid cells from plain values,
 * keeping no state between calls. ChartDescription puts its figures through Number, while
 * ParamCellText starts from ParamSpokenRowName and appends only what the cells add to it.
 */
#include "AccessibleTexts.h"

#include "ParamRules.h"

#include <cmath>

namespace {

// Whole numbers as such (sample indices and samples), fractions (points from a file) with
// the digits they need. A chart's description is made anew at every live-view tick, so the
// common whole number takes the quick way.
QString Number(double value) {
    constexpr double WholeLimit = 1e15;
    // Below this limit a whole double is exact and fits qint64, so the cast loses nothing. NaN
    // fails the equality and infinity the limit, so both take the general form.
    if (std::trunc(value) == value && std::fabs(value) < WholeLimit) {
        return QString::number(static_cast<qint64>(value));
    }
    // Ten significant digits hide binary noise: 0.1 + 0.2 reads 0.3.
    return QString::number(value, 'g', 10);
}

} // namespace

QString JoinedCaption(const QStringList& parts) {
    QString caption = parts.join(QLatin1Char(' ')).simplified();
    // A loop, because trimming can bare another colon: "A: :" becomes "A:" and then "A".
    while (caption.endsWith(QLatin1Char(':'))) {
        caption.chop(1);
        caption = caption.trimmed();
    }
    return caption;
}

QString ChartDescription(const ChartSpan& span) {
    if (span.count <= 0) {
        return QStringLiteral("Нет данных");
    }
    if (span.count == 1) {
        return QStringLiteral("Отсчёт ") + Number(span.firstX) + QStringLiteral(", значение ") +
               Number(span.minY);
    }
    QString text;
    text.reserve(64);
    text += QStringLiteral("Отсчёты с ");
    text += Number(span.firstX);
    text += QStringLiteral(" по ");
    text += Number(span.lastX);
    if (span.minY == span.maxY) {
        text += QStringLiteral(", все значения ");
        text += Number(span.minY);
        return text;
    }
    text += QStringLiteral(", значения от ");
    text += Number(span.minY);
    text += QStringLiteral(" до ");
    text += Number(span.maxY);
    return text;
}

QString ParamSpokenRowName(int row) {
    switch (row) {
    case ParamRowStabilityLow:
        return ParamName(ParamRowStabilityLow) + QStringLiteral(", младший байт");
    case ParamRowStabilityMiddle:
        return ParamName(ParamRowStabilityLow) + QStringLiteral(", средний байт");
    case ParamRowStabilityHigh:
        return ParamName(ParamRowStabilityLow) + QStringLiteral(", старший байт");
    default:
        return ParamName(row);
    }
}

QString ParamCellText(int row, const QString& value, const QString& nameCell) {
    QString text = ParamSpokenRowName(row);
    const QString shownValue = value.trimmed();
    if (!shownValue.isEmpty()) {
        text += QStringLiteral(": ") + shownValue;
    }
    const QString shownName = nameCell.trimmed();
    // Compared with the plain name, not the spoken one, so row 7 does not repeat its name after
    // the byte wording.
    if (!shownName.isEmpty() && shownName != ParamName(row)) {
        text += QStringLiteral(", ") + shownName;
    }
    return text;
}
