#pragma once
// The results database: records of boards tested, in an SQLite file or on a PostgreSQL
// server a line of benches shares, through Qt SQL's QSQLITE and QPSQL drivers. The schema
// carries its version and is brought up to date on opening; a record is written in one
// transaction, whole or not at all. Values always travel as bound parameters, never as
// SQL text.

#include "TestRecord.h"

#include <QDateTime>
#include <QString>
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
    ~ResultsDatabase();
    ResultsDatabase(const ResultsDatabase&) = delete;
    ResultsDatabase& operator=(const ResultsDatabase&) = delete;

    int SchemaVersion() const;
    // One transaction; a record whose id is already stored is left as it is. In the spool,
    // `pendingTarget` names the database the record is meant for, in the same transaction.
    bool Insert(const TestRecord& record, QString* error, const QString& pendingTarget = {});
    std::vector<ListedRecord> Records(const RecordQuery& query, QString* error) const;
    std::optional<TestRecord> Record(const QString& id, QString* error) const;
    bool Remove(const QString& id, QString* error);

    // The spool's own table: which database each spooled record is meant for.
    std::vector<std::pair<QString, QString>> PendingTargets(QString* error) const; // id, target

private:
    explicit ResultsDatabase(QString connection);
    bool Migrate(QString* error);
    QString connection_;
};
