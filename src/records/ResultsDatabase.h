#pragma once
// The results database: records of boards tested, in an SQLite file or on a PostgreSQL
// server a line of benches shares, through Qt SQL's QSQLITE and QPSQL drivers. The schema
// carries its version and is brought up to date on opening; a record is written in one
// transaction, whole or not at all. Values always travel as bound parameters, never as
// SQL text.

#include "TestRecord.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

inline constexpr int ResultsSchemaVersion = 1;

// "postgresql://" or "postgres://" URLs name a server; anything else is an SQLite file.
bool IsServerTarget(const QString& target);

struct RecordQuery {
    QString serial;                 // empty: every board
    std::optional<QDateTime> since; // records started at or after
    bool measurements = false;      // load each record's measurements too
    bool newestFirst = false;       // the newest record first; the oldest otherwise
};

// A record as listed, in the database's own texts: the times as stored (UTC, ISO 8601, as
// UtcText writes them) and the outcome's name, nothing parsed, so that listing many records
// costs little more than reading them.
struct RecordRow {
    QString id;
    QString serial;
    QString planName;
    QString planHash;
    QString programVersion;
    QString operatorName;
    QString station;
    QString port;
    int baud = 0;
    int address = 0;
    QString startedAt;
    QString endedAt;
    QString outcome;
    QString error;
    QString rowsFile;
    qint64 rows = 0;
    int measurementCount = 0;
    int failedCount = 0;
};

// A record as listed: the record without its measurements, and how many there were.
struct ListedRecord {
    TestRecord record;
    int measurementCount = 0;
    int failedCount = 0;
};

class ResultsDatabase {
public:
    // Opens (creating an SQLite file and its folder) and migrates; null and why on failure.
    static std::unique_ptr<ResultsDatabase> Open(const QString& target, QString* error);
    // Opens an SQLite file for reading only: nothing is created, written or migrated. A
    // missing file, one that is no results database and a schema other than the program's
    // are refused with a line that says which.
    static std::unique_ptr<ResultsDatabase> OpenForReading(const QString& path, QString* error);
    ~ResultsDatabase();
    ResultsDatabase(const ResultsDatabase&) = delete;
    ResultsDatabase& operator=(const ResultsDatabase&) = delete;

    int SchemaVersion() const;
    // One transaction; a record whose id is already stored is left as it is. In the spool,
    // `pendingTarget` names the database the record is meant for, in the same transaction.
    bool Insert(const TestRecord& record, QString* error, const QString& pendingTarget = {});
    std::vector<ListedRecord> Records(const RecordQuery& query, QString* error) const;
    // Hands the records the query finds to `take` one at a time, keeping none (measurements
    // are not read); `take` returns false to stop. False and why when the database fails.
    bool ForEachRecord(const RecordQuery& query, const std::function<bool(const RecordRow&)>& take,
                       QString* error) const;
    std::optional<TestRecord> Record(const QString& id, QString* error) const;
    bool Remove(const QString& id, QString* error);

    // The spool's own table: which database each spooled record is meant for.
    std::vector<std::pair<QString, QString>> PendingTargets(QString* error) const; // id, target

private:
    explicit ResultsDatabase(QString connection);
    bool Migrate(QString* error);
    // The schema is the program's own; why not otherwise.
    bool SchemaIsCurrent(QString* error) const;
    QString connection_;
};
