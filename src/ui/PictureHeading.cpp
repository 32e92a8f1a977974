/*
 * Builds one Russian line from the facts of a picture, putting each count with the word form its
 * number calls for. A named file takes the place of the run's start, and with neither the line
 * ends after the settings.
 */
#include "PictureHeading.h"

#include <QDir>

namespace {

QString TimeText(const QDateTime& time) {
    return time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// The Russian word for `count` things: "1 опрос", "3 опроса", "5 опросов".
QString Counted(int count, const char* one, const char* few, const char* many) {
    // Numbers ending in 11 to 14 take `many` whatever their last digit: 11 and 112 give `many`,
    // while 21 gives `one` and 22 gives `few`.
    const int tens = count % 100;
    const int ones = count % 10;
    const char* word = many;
    if (ones == 1 && tens != 11) {
        word = one;
    } else if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) {
        word = few;
    }
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(word));
}

} // namespace

QString PictureHeadingText(const PictureFacts& facts) {
    QString text =
        QStringLiteral("Quillon, %1. Порт %2, %3 бит/с, адрес %4, %5 в секунду, сдвиг на %6.")
            .arg(TimeText(facts.made), facts.port)
            .arg(facts.baud)
            .arg(facts.address)
            .arg(Counted(facts.rate, "опрос", "опроса", "опросов"),
                 Counted(facts.shift, "разряд", "разряда", "разрядов"));
    if (!facts.file.isEmpty()) {
        text += QStringLiteral(" Файл %1.").arg(QDir::toNativeSeparators(facts.file));
    } else if (facts.runStart.isValid()) {
        text += QStringLiteral(" Опрос, начатый %1.").arg(TimeText(facts.runStart));
    }
    return text;
}
