/*
 * Stores a test record in its target database and falls back on the spool when a server target
 * does not take it; the spool keeps the target beside the record. PushSpool later groups the
 * spooled records by target, opens each target once and moves its records over one at a time. Each
 * opening goes through ResultsDatabase::Open, which also brings the schema up to date. Failures
 * come back as text in the outcome structs, with the target named through TargetForDisplay.
 */
#include "RecordStore.h"

#include "ResultsDatabase.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QStandardPaths>
#include <QUrl>

namespace {

QString DataFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty()) {
        folder = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return folder + QStringLiteral("/quillon");
}

} // namespace

QString DefaultResultsDatabase() {
    return DataFolder() + QStringLiteral("/results.sqlite");
}

QString DefaultSpoolDatabase() {
    return DataFolder() + QStringLiteral("/spool.sqlite");
}

QString TargetForDisplay(const QString& target) {
    // A file path goes back untouched: parsed as a URL it could come out changed.
    if (!IsServerTarget(target)) {
        return target;
    }
    return QUrl(target).toString(QUrl::RemovePassword);
}

StoreOutcome StoreRecord(const TestRecord& record, const QString& target,
                         const QString& spoolPath) {
    StoreOutcome outcome;
    QString error;
    // Insert also returns true for an id already there, so storing the same record twice reports
    // stored and adds nothing.
    if (auto database = ResultsDatabase::Open(target, &error)) {
        if (database->Insert(record, &error)) {
            outcome.stored = true;
            return outcome;
        }
    }
    outcome.error = QStringLiteral("%1: %2").arg(TargetForDisplay(target), error);
    // Only a server's record is spooled: a local file that fails fails the same way again.
    if (!IsServerTarget(target)) {
        return outcome;
    }
    QString spoolError;
    // Open creates the file if need be, so its permissions can only be set afterwards.
    auto spool = ResultsDatabase::Open(spoolPath, &spoolError);
    if (spool) {
        // The spool may hold a server's password in its targets: only the user reads it.
        QFile::setPermissions(spoolPath, QFile::ReadOwner | QFile::WriteOwner);
        if (spool->Insert(record, &spoolError, target)) {
            outcome.spooled = true;
            return outcome;
        }
    }
    outcome.error += QStringLiteral("; очередь %1: %2").arg(spoolPath, spoolError);
    return outcome;
}

PushOutcome PushSpool(const QString& spoolPath) {
    PushOutcome outcome;
    if (!QFile::exists(spoolPath)) {
        return outcome;
    }
    QString error;
    auto spool = ResultsDatabase::Open(spoolPath, &error);
    if (!spool) {
        outcome.errors << QStringLiteral("%1: %2").arg(spoolPath, error);
        return outcome;
    }
    // An empty list means either nothing spooled or a failed query; only the error text tells them
    // apart, and it is still empty after a successful Open.
    const std::vector<std::pair<QString, QString>> pending = spool->PendingTargets(&error);
    if (!error.isEmpty()) {
        outcome.errors << QStringLiteral("%1: %2").arg(spoolPath, error);
        return outcome;
    }
    QMap<QString, QStringList> byTarget;
    for (const auto& [id, target] : pending) {
        byTarget[target] << id;
    }
    // One unreachable target does not hold up the others: with three records for a server that is
    // down and two for one that takes them, pushed ends at 2 and left at 3.
    for (auto it = byTarget.begin(); it != byTarget.end(); ++it) {
        auto database = ResultsDatabase::Open(it.key(), &error);
        if (!database) {
            outcome.errors << QStringLiteral("%1: %2").arg(TargetForDisplay(it.key()), error);
            outcome.left += int(it.value().size());
            continue;
        }
        for (const QString& id : it.value()) {
            const std::optional<TestRecord> record = spool->Record(id, &error);
            // Removed from the spool only after the target committed it: a fault between
            // the two leaves it in both, and the next push finds its id already stored.
            if (!record || !database->Insert(*record, &error) || !spool->Remove(id, &error)) {
                outcome.errors << QStringLiteral("%1: %2").arg(TargetForDisplay(it.key()), error);
                outcome.left += 1;
                continue;
            }
            outcome.pushed += 1;
        }
    }
    return outcome;
}
