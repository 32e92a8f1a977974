/*
 * Turns stored test records into the texts the operator sees: the record list, the measurements of
 * one record and its summary. ReadRecordList fills a compact list from the database, newest first;
 * RowsMatching picks row indexes from it and RecordCellText makes a cell's text when asked, so
 * times stay as stored UTC text until then. Column numbers tie the title lists to the cell
 * functions, so a column must be moved in both.
 */
#include "RecordListing.h"

#include "ResultsDatabase.h"

#include <QHash>
#include <QLocale>

namespace {

const QString Dash = QStringLiteral("—");

// Eight significant digits with a decimal comma and no thousands separators: 1234567.891 becomes
// "1234567,9". From nine digits before the comma the 'g' format switches to an exponent.
QString Number(double value) {
    QLocale russian(QLocale::Russian);
    russian.setNumberOptions(QLocale::OmitGroupSeparator);
    return russian.toString(value, 'g', 8);
}

QString LocalTime(const QDateTime& utc) {
    return utc.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// One string for each text that repeats from record to record.
class Names {
public:
    // QString copies share their characters, so handing back the first copy of a text lets
    // thousands of rows with the same plan or operator hold it once. The reference points into the
    // hash, which a later insert may rearrange: copy it before the next call.
    const QString& Shared(const QString& text) {
        auto found = names_.constFind(text);
        if (found == names_.constEnd()) {
            found = names_.insert(text, text);
        }
        return found.value();
    }

private:
    QHash<QString, QString> names_;
};

} // namespace

QStringList RecordColumnTitles() {
    return {QStringLiteral("Время"), QStringLiteral("Серийный номер"), QStringLiteral("План"),
            QStringLiteral("Итог"),  QStringLiteral("Стенд"),          QStringLiteral("Оператор")};
}

// Error, and a value outside the enumeration, end at the last line. Without a default label the
// compiler can warn when a new outcome is not handled.
QString OutcomeText(TestOutcome outcome) {
    switch (outcome) {
    case TestOutcome::Pass:
        return QStringLiteral("годен");
    case TestOutcome::Fail:
        return QStringLiteral("не годен");
    case TestOutcome::Error:
        break;
    }
    return QStringLiteral("ошибка");
}

// A stored time that does not parse is shown as it stands, so the operator still sees what the
// record holds.
QString LocalTimeText(const QString& utcText) {
    const QDateTime time = UtcFromText(utcText);
    return time.isValid() ? LocalTime(time) : utcText;
}

// The cases follow the order of RecordColumnTitles; a column outside 0 to 5 gives an empty text.
QString RecordCellText(const RecordListRow& row, int column) {
    switch (column) {
    case 0:
        return LocalTimeText(row.startedAt);
    case 1:
        return row.serial;
    case 2:
        return row.planName;
    case 3:
        return OutcomeText(row.outcome);
    case 4:
        return row.station;
    case 5:
        return row.operatorName;
    default:
        return {};
    }
}

// The time cell is prefixed with the serial number, so that the first cell of a row tells which
// device it belongs to.
QString RecordCellAccessibleText(const RecordListRow& row, int column) {
    if (column == 0) {
        return QStringLiteral("%1: %2").arg(row.serial, RecordCellText(row, 0));
    }
    return RecordCellText(row, column);
}

// The result holds indexes into `list` in list order, good only until the list is filled again.
// Blanks around the text are ignored and an empty filter keeps every row; " a1 " finds serial
// "XA12".
std::vector<int> RowsMatching(const RecordList& list, const QString& text) {
    const QString wanted = text.trimmed();
    std::vector<int> rows;
    rows.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        if (wanted.isEmpty() || list[i].serial.contains(wanted, Qt::CaseInsensitive)) {
            rows.push_back(int(i));
        }
    }
    return rows;
}

// The old list is dropped before reading, so after a false return it may be empty or hold only
// part of the records. False means either a failed read or a stop, and `stop` tells the two apart.
bool ReadRecordList(const ResultsDatabase& db, RecordList& list, const std::atomic<bool>& stop,
                    QString* error) {
    Names names;
    RecordQuery query;
    query.newestFirst = true;
    list.clear();
    const bool read = db.ForEachRecord(
        query,
        [&](const RecordRow& row) {
            // Looked at once per record, so a stop takes effect without waiting for the whole
            // table. Relaxed order is enough, as the flag guards no other data.
            if (stop.load(std::memory_order_relaxed)) {
                return false;
            }
            // The fields are filled by position and several neighbours are strings, so a swapped
            // pair would still compile. The serial is not pooled, since it tends to differ between
            // records. An outcome name that is not recognised counts as Error, never as a pass.
            list.push_back({row.id, row.serial, names.Shared(row.planName),
                            names.Shared(row.station), names.Shared(row.operatorName),
                            row.startedAt,
                            OutcomeFromName(row.outcome).value_or(TestOutcome::Error)});
            return true;
        },
        error);
    // A stop that comes after the last row still makes the result false.
    return read && !stop.load();
}

QStringList MeasurementColumnTitles() {
    return {QStringLiteral("Канал"),         QStringLiteral("Величина"),
            QStringLiteral("Значение"),      QStringLiteral("Единица"),
            QStringLiteral("Нижний предел"), QStringLiteral("Верхний предел"),
            QStringLiteral("Итог")};
}

// The cells follow MeasurementColumnTitles. The verdict is the stored `passed`, not worked out
// again from the value and limits, and a limit that was not set shows as a dash.
QStringList MeasurementRowTexts(const Measurement& m) {
    const QString value = m.value ? Number(*m.value)
                                  : (m.reason.isEmpty() ? QStringLiteral("нет")
                                                        : QStringLiteral("нет (%1)").arg(m.reason));
    return {QStringLiteral("Канал %1").arg(m.channel),
            m.figure,
            value,
            m.unit,
            m.low ? Number(*m.low) : Dash,
            m.high ? Number(*m.high) : Dash,
            m.passed ? QStringLiteral("в пределах") : QStringLiteral("вне пределов")};
}

QString RecordSummaryText(const TestRecord& r) {
    QStringList lines;
    lines << QStringLiteral("Серийный номер: %1").arg(r.serial);
    // One arg call fills both places at once, so a "%2" inside a plan name is left as text.
    lines << QStringLiteral("План: %1 (SHA-256 %2)").arg(r.planName, r.planHash);
    QString outcome = QStringLiteral("Итог: %1").arg(OutcomeText(r.outcome));
    if (!r.error.isEmpty()) {
        outcome += QStringLiteral(" — %1").arg(r.error);
    }
    lines << outcome;
    lines << QStringLiteral("Начало: %1, конец: %2").arg(LocalTime(r.start), LocalTime(r.end));
    lines << QStringLiteral("Оператор: %1, стенд: %2").arg(r.operatorName, r.station);
    lines
        << QStringLiteral("Порт %1, скорость %2, адрес %3").arg(r.port).arg(r.baud).arg(r.address);
    lines << QStringLiteral("Версия программы: %1").arg(r.programVersion);
    // An empty file name means the rows were counted but not saved, so the count is shown either
    // way.
    lines << (r.rowsFile.isEmpty()
                  ? QStringLiteral("Строк данных: %1, файл не записан").arg(r.rows)
                  : QStringLiteral("Строк данных: %1, файл %2").arg(r.rows).arg(r.rowsFile));
    return lines.join(QLatin1Char('\n'));
}
