// results: the records of boards tested, from the results database, and --push, which
// sends the records a server could not take from the local spool.
#include "CliCommands.h"
#include "CliOutput.h"
#include "RecordStore.h"
#include "ResultsDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// "2026-12-17" (midnight UTC) or a full ISO 8601 time; an invalid text gives nothing.
std::optional<QDateTime> SinceTime(const QString& text) {
    const QDate date = QDate::fromString(text, Qt::ISODate);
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
    const std::vector<ListedRecord> records = database->Records(query, &error);
    if (!error.isEmpty()) {
        PrintError(QStringLiteral("%1: %2").arg(TargetForDisplay(target), error));
        return ExitError;
    }
    if (request.json) {
        QJsonArray list;
        for (const ListedRecord& listed : records) {
            QJsonObject json = RecordJson(listed.record);
            json.remove(QStringLiteral("measurements"));
            json.remove(QStringLiteral("schema"));
            json.insert(QStringLiteral("measurement_count"), listed.measurementCount);
            json.insert(QStringLiteral("failed_count"), listed.failedCount);
            list.append(json);
        }
        PrintOut(QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("schema"), TestRecordSchema},
                                      {QStringLiteral("records"), list}})
                .toJson(QJsonDocument::Indented)));
        return ExitPass;
    }
    QString text;
    for (const ListedRecord& listed : records) {
        const TestRecord& r = listed.record;
        text += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7/%8\t%9\n")
                    .arg(UtcText(r.start), r.serial, OutcomeName(r.outcome), r.planName, r.station,
                         r.operatorName)
                    .arg(listed.failedCount)
                    .arg(listed.measurementCount)
                    .arg(r.id);
    }
    PrintOut(text);
    return ExitPass;
}
