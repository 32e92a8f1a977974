#pragma once
// Where a record goes: the results database named (an SQLite file by default, in the user's
// data folder), or, when a server cannot be reached, the local spool, an SQLite file that
// `results --push` empties later. A record is whole in one of the two or in neither.

#include "TestRecord.h"

#include <QString>
#include <QStringList>

// The user's data folder's results.sqlite and spool.sqlite.
QString DefaultResultsDatabase();
QString DefaultSpoolDatabase();

// The target with any password left out, for messages and the spool's listing.
QString TargetForDisplay(const QString& target);

struct StoreOutcome {
    bool stored = false;  // in the target database
    bool spooled = false; // in the spool instead
    QString error;        // why not in the target (and, if not spooled either, why not there)
};

StoreOutcome StoreRecord(const TestRecord& record, const QString& target, const QString& spoolPath);

struct PushOutcome {
    int pushed = 0;
    int left = 0;
    QStringList errors; // one per target that could not take its records
};

// Sends every spooled record to the database it was meant for and removes it from the
// spool once the target has committed it.
PushOutcome PushSpool(const QString& spoolPath);
