/*
 * Builds the texts that a screen reader speaks for captions, charts and parameter cells. The chart
 * sentence is chosen by how many points the span holds and whether their values differ; the cell
 * text starts from the spoken row name and adds the parts that say something more.
 */
#include "AccessibleTexts.h"

#include "ParamRules.h"

namespace {

// Whole numbers as such (sample indices and samples), fractions (points from a file) with
// the digits they need.
QString Number(double value) {
    // Ten significant digits hold any 32-bit sample in full; the default of six would turn 1234567
    // into 1.23457e+06.
    return QString::number(value, 'g', 10);
}

} // namespace

QString JoinedCaption(const QStringList& parts) {
    QString caption = parts.join(QLatin1Char(' ')).simplified();
    // Trimming after each cut exposes a colon that stood before a blank, so "Порт : :" becomes
    // "Порт". A caption of colons alone ends up empty, which stops the loop.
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
        return QStringLiteral("Отсчёт %1, значение %2").arg(Number(span.firstX), Number(span.minY));
    }
    const QString samples =
        QStringLiteral("Отсчёты с %1 по %2").arg(Number(span.firstX), Number(span.lastX));
    if (span.minY == span.maxY) {
        return samples + QStringLiteral(", все значения %1").arg(Number(span.minY));
    }
    return samples +
           QStringLiteral(", значения от %1 до %2").arg(Number(span.minY), Number(span.maxY));
}

// The three stability rows take their name from the low row and differ by the byte named after it,
// so each can be told apart by ear.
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
    // A name cell that merely repeats the row's own name is left out, so it is not spoken twice.
    if (!shownName.isEmpty() && shownName != ParamName(row)) {
        text += QStringLiteral(", ") + shownName;
    }
    return text;
}
