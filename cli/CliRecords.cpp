// results: the records of boards tested, from the results database, and --push, which
// sends the records a server could not take from the local spool.
#include "CliCommands.h"
#include "CliOutput.h"
#include "RecordStore.h"
#include "ResultsDatabase.h"

#include <QRegularExpression>

#include <charconv>
#include <cstdio>

namespace {

// The listing goes out in pieces of about this many characters as the records are read: a
// hundred thousand records take a few large writes and never sit whole in memory.
constexpr qsizetype OutputPiece = 1 << 16;

class ListingOutput {
public:
    ListingOutput() { text_.reserve(OutputPiece + 4096); }
    ~ListingOutput() { Flush(); }
    ListingOutput(const ListingOutput&) = delete;
    ListingOutput& operator=(const ListingOutput&) = delete;

    QString& Text() { return text_; }
    // After each record.
    void RecordDone() {
        if (text_.size() >= OutputPiece) {
            Flush();
        }
    }
    void Flush() {
        if (text_.isEmpty()) {
            return;
        }
        const QByteArray bytes = text_.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
        text_.resize(0); // the room is kept for the next piece
    }

private:
    QString text_;
};

void AppendNumber(QString& text, qint64 value) {
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    text += QLatin1StringView(digits, end.ptr);
}

// The outcome as the record's JSON names it: a name the program does not know is an error.
QLatin1StringView OutcomeText(const QString& stored) {
    for (const char* name : {"pass", "fail"}) {
        if (stored == QLatin1StringView(name)) {
            return QLatin1StringView(name);
        }
    }
    return QLatin1StringView("error");
}

// A JSON string as QJsonDocument writes one: quotes, backslashes and control characters
// escaped, everything else as it is.
void AppendJsonString(QString& text, const QString& value) {
    text += QLatin1Char('"');
    qsizetype plain = 0; // the start of the characters not yet copied
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\') {
            continue;
        }
        text += QStringView(value).sliced(plain, i - plain);
        plain = i + 1;
        switch (c) {
        case u'"':
            text += QLatin1StringView("\\\"");
            break;
        case u'\\':
            text += QLatin1StringView("\\\\");
            break;
        case u'\b':
            text += QLatin1StringView("\\b");
            break;
        case u'\f':
            text += QLatin1StringView("\\f");
            break;
        case u'\n':
            text += QLatin1StringView("\\n");
            break;
        case u'\r':
            text += QLatin1StringView("\\r");
            break;
        case u'\t':
            text += QLatin1StringView("\\t");
            break;
        default: {
            static const char hex[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', hex[(c >> 4) & 0xf], hex[c & 0xf]};
            text += QLatin1StringView(escaped, sizeof escaped);
        }
        }
    }
    text += QStringView(value).sliced(plain);
    text += QLatin1Char('"');
}

// One record of the listing in the layout of an indented QJsonDocument (keys in order,
// four spaces a level), as the listing was first written: the same bytes, built without a
// document of a hundred thousand objects.
void AppendJsonRecord(QString& text, const RecordRow& row, bool first) {
    const auto key = [&](const char* name) {
        text += QLatin1StringView(",\n            \"");
        text += QLatin1StringView(name);
        text += QLatin1StringView("\": ");
    };
    text += QLatin1StringView(first ? "\n        {\n            \"address\": "
                                    : ",\n        {\n            \"address\": ");
    AppendNumber(text, row.address);
    key("baud");
    AppendNumber(text, row.baud);
    key("end");
    AppendJsonString(text, row.endedAt);
    if (!row.error.isEmpty()) {
        key("error");
        AppendJsonString(text, row.error);
    }
    key("failed_count");
    AppendNumber(text, row.failedCount);
    key("id");
    AppendJsonString(text, row.id);
    key("measurement_count");
    AppendNumber(text, row.measurementCount);
    key("operator");
    AppendJsonString(text, row.operatorName);
    key("outcome");
    text += QLatin1Char('"');
    text += OutcomeText(row.outcome);
    text += QLatin1Char('"');
    key("plan");
    text += QLatin1StringView("{\n                \"name\": ");
    AppendJsonString(text, row.planName);
    text += QLatin1StringView(",\n                \"sha256\": ");
    AppendJsonString(text, row.planHash);
    text += QLatin1StringView("\n            }");
    key("port");
    AppendJsonString(text, row.port);
    key("program_version");
    AppendJsonString(text, row.programVersion);
    key("rows");
    AppendNumber(text, row.rows);
    key("rows_file");
    if (row.rowsFile.isEmpty()) {
        text += QLatin1StringView("null");
    } else {
        AppendJsonString(text, row.rowsFile);
    }
    key("serial");
    AppendJsonString(text, row.serial);
    key("start");
    AppendJsonString(text, row.startedAt);
    key("station");
    AppendJsonString(text, row.station);
    text += QLatin1StringView("\n        }");
}

// One line of the table: start, serial, outcome, plan, station, operator, failed/measured, id.
void AppendTableRow(QString& text, const RecordRow& row) {
    for (const QString* field : {&row.startedAt, &row.serial}) {
        text += *field;
        text += QLatin1Char('\t');
    }
    text += OutcomeText(row.outcome);
    for (const QString* field : {&row.planName, &row.station, &row.operatorName}) {
        text += QLatin1Char('\t');
        text += *field;
    }
    text += QLatin1Char('\t');
    AppendNumber(text, row.failedCount);
    text += QLatin1Char('/');
    AppendNumber(text, row.measurementCount);
    text += QLatin1Char('\t');
    text += row.id;
    text += QLatin1Char('\n');
}

// "2026-12-17" (midnight UTC) or a full ISO 8601 time; an invalid text gives nothing.
std::optional<QDateTime> SinceTime(const QString& text) {
    // A date alone is ten characters: QDate would read the date of a full time too and
    // drop its hours.
    const QDate date = text.size() == 10 ? QDate::fromString(text, Qt::ISODate) : QDate();
    if (date.isValid()) {
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    }
    // A time without a zone is read as UTC, as the records are kept.
    static const QRegularExpression zone(QStringLiteral("(Z|[+-]\\d\\d(:?\\d\\d)?)$"));
    const QString zoned = zone.match(text).hasMatch() ? text : text + QLatin1Char('Z');
    const QDateTime time = QDateTime::fromString(zoned, Qt::ISODateWithMs);
    if (!time.isValid()) {
        return std::nullopt;
    }
    return time.toUTC();
}

QString DatabaseTarget(const CliRequest& request) {
    if (!request.database.isEmpty()) {
        return request.database;
    }
    const QString fromEnvironment = qEnvironmentVariable("QUILLON_RESULTS_DB");
    return fromEnvironment.isEmpty() ? DefaultResultsDatabase() : fromEnvironment;
}

int Push() {
    const PushOutcome outcome = PushSpool(DefaultSpoolDatabase());
    PrintOut(QStringLiteral("pushed\t%1\nleft\t%2\n").arg(outcome.pushed).arg(outcome.left));
    for (const QString& error : outcome.errors) {
        PrintError(error);
    }
    return outcome.left == 0 && outcome.errors.isEmpty() ? ExitPass : ExitError;
}

} // namespace

int RunResults(const CliRequest& request) {
    if (request.push) {
        return Push();
    }
    RecordQuery query;
    query.serial = request.serial;
    if (!request.since.isEmpty()) {
        query.since = SinceTime(request.since);
        if (!query.since) {
            PrintError(QStringLiteral("--since: нужна дата или время ISO 8601 (2026-12-17, "
                                      "2026-12-17T10:00:00Z), а не \"%1\"")
                           .arg(request.since));
            return ExitError;
        }
    }
    const QString target = DatabaseTarget(request);
    QString error;
    const auto database = ResultsDatabase::Open(target, &error);
    if (!database) {
        PrintError(QStringLiteral("%1: %2").arg(TargetForDisplay(target), error));
        return ExitError;
    }
    ListingOutput out;
    bool first = true;
    const bool listed = database->ForEachRecord(
        query,
        [&](const RecordRow& row) {
            if (request.json) {
                if (first) {
                    out.Text() += QLatin1StringView("{\n    \"records\": [");
                }
                AppendJsonRecord(out.Text(), row, first);
            } else {
                AppendTableRow(out.Text(), row);
            }
            first = false;
            out.RecordDone();
            return true;
        },
        &error);
    if (request.json) {
        if (first) {
            out.Text() += QLatin1StringView("{\n    \"records\": [");
        }
        // A listing cut short by a fault still closes its document; the status says it.
        out.Text() += QLatin1StringView("\n    ],\n    \"schema\": ");
        AppendNumber(out.Text(), TestRecordSchema);
        out.Text() += QLatin1StringView("\n}\n");
    }
    out.Flush();
    if (!listed) {
        PrintError(QStringLiteral("%1: %2").arg(TargetForDisplay(target), error));
        return ExitError;
    }
    return ExitPass;
}
