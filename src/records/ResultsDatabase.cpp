/*
 * Keeps test records and their measurements in an SQLite file or on a PostgreSQL server, through
 * one named Qt connection per object. Open is the way in for writing: it configures the
 * connection, opens it and runs Migrate, so later statements can count on the current tables.
 * OpenForReading changes nothing and turns away a file whose schema version differs. Insert and
 * Remove each work in one transaction, while ForEachRecord and Record read rows in the column
 * order of RecordColumns. Failures come back as false, null or an empty result, with the reason in
 * `error`.
 */
#include "ResultsDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>
#include <atomic>

namespace {

// One list of statements per schema version; the same SQL on SQLite and PostgreSQL.
const std::vector<std::vector<const char*>>& Migrations() {
    // Entry n takes a database from version n to n + 1, so the single entry here leads from 0 to
    // 1. A change of schema goes in as a new entry at the end, because databases already past an
    // entry do not run it again. ResultsSchemaVersion has to equal the number of entries, or
    // OpenForReading would turn away what Migrate has just brought up to date.
    static const std::vector<std::vector<const char*>> migrations = {
        {
            "CREATE TABLE records (id TEXT PRIMARY KEY, serial TEXT NOT NULL, plan_name TEXT "
            "NOT NULL, plan_sha256 TEXT NOT NULL, program_version TEXT NOT NULL, operator TEXT "
            "NOT NULL, station TEXT NOT NULL, port TEXT NOT NULL, baud INTEGER NOT NULL, "
            "address INTEGER NOT NULL, started_at TEXT NOT NULL, ended_at TEXT NOT NULL, "
            "outcome TEXT NOT NULL, error TEXT NOT NULL, rows_file TEXT NOT NULL, row_count "
            "BIGINT NOT NULL, measurement_count INTEGER NOT NULL, failed_count INTEGER NOT NULL)",
            "CREATE INDEX records_serial_time ON records (serial, started_at)",
            "CREATE INDEX records_time ON records (started_at)",
            "CREATE TABLE measurements (record_id TEXT NOT NULL REFERENCES records (id) ON "
            "DELETE CASCADE, position INTEGER NOT NULL, channel INTEGER NOT NULL, figure TEXT NOT "
            "NULL, unit TEXT NOT NULL, low DOUBLE PRECISION, high DOUBLE PRECISION, value DOUBLE "
            "PRECISION, reason TEXT NOT NULL, passed INTEGER NOT NULL, PRIMARY KEY (record_id, "
            "position))",
            "CREATE TABLE pending (record_id TEXT PRIMARY KEY, target TEXT NOT NULL)",
        },
    };
    return migrations;
}

QString Why(const QSqlError& error) {
    // Driver texts can run over several lines; simplified() folds them into one. A silent driver
    // still yields a reason, so a caller that tests the error for emptiness notices the failure.
    QString text = error.text().simplified();
    return text.isEmpty() ? QStringLiteral("ошибка базы данных") : text;
}

// A null QString would bind as NULL; an empty text is still text.
QVariant Text(const QString& text) {
    // The text columns are NOT NULL, so a null bound here would fail the INSERT.
    return QVariant(text.isNull() ? QString(QLatin1String("")) : text);
}

QVariant Nullable(const std::optional<double>& value) {
    // An absent limit or value is stored as NULL, which OptionalDouble turns back into nullopt, so
    // it stays apart from a real 0.0.
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<double>());
}

std::optional<double> OptionalDouble(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional(value.toDouble());
}

QString NextConnectionName() {
    // Qt keeps connections by name for the whole process, and adding a name twice replaces the
    // earlier connection. The counter is atomic because databases can be opened on several
    // threads, as RecordsReader does on its own.
    static std::atomic<int> next{0};
    return QStringLiteral("quillon_results_%1").arg(next++);
}

bool Configure(QSqlDatabase& db, const QString& target, QString* error) {
    if (!IsServerTarget(target)) {
        const QFileInfo info(target);
        if (!QDir().mkpath(info.absolutePath())) {
            *error = QStringLiteral("не могу создать папку %1").arg(info.absolutePath());
            return false;
        }
        db.setDatabaseName(target);
        // Another connection may hold the file's lock: SQLite keeps trying for up to 10000 ms
        // before it reports the file busy.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        return true;
    }
    const QUrl url(target);
    if (!url.isValid()) {
        *error = QStringLiteral("адрес базы не разобран: %1").arg(url.errorString());
        return false;
    }
    // A host given in the query wins over the one in the address itself; with neither, localhost
    // is used.
    const QUrlQuery query(url);
    // A host in the query names a socket folder (libpq reads a leading slash so).
    const QString host = query.hasQueryItem(QStringLiteral("host"))
                             ? query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded)
                             : url.host();
    db.setHostName(host.isEmpty() ? QStringLiteral("localhost") : host);
    if (url.port() > 0) {
        db.setPort(url.port());
    }
    db.setUserName(url.userName(QUrl::FullyDecoded));
    db.setPassword(url.password(QUrl::FullyDecoded));
    // The path keeps its leading slash, which is no part of the database name: /bench becomes
    // bench.
    db.setDatabaseName(url.path(QUrl::FullyDecoded).mid(1));
    // In seconds: a server that does not answer is given up on, and StoreRecord can go on to the
    // spool.
    db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    return true;
}

// The columns in RecordColumns' order; the strings are taken as the driver gives them.
void ReadRow(const QSqlQuery& q, RecordRow& row) {
    row.id = q.value(0).toString();
    row.serial = q.value(1).toString();
    row.planName = q.value(2).toString();
    row.planHash = q.value(3).toString();
    row.programVersion = q.value(4).toString();
    row.operatorName = q.value(5).toString();
    row.station = q.value(6).toString();
    row.port = q.value(7).toString();
    row.baud = q.value(8).toInt();
    row.address = q.value(9).toInt();
    row.startedAt = q.value(10).toString();
    row.endedAt = q.value(11).toString();
    row.outcome = q.value(12).toString();
    row.error = q.value(13).toString();
    row.rowsFile = q.value(14).toString();
    row.rows = q.value(15).toLongLong();
    row.measurementCount = q.value(16).toInt();
    row.failedCount = q.value(17).toInt();
}

TestRecord RecordFromRow(const RecordRow& row) {
    TestRecord r;
    r.id = row.id;
    r.serial = row.serial;
    r.planName = row.planName;
    r.planHash = row.planHash;
    r.programVersion = row.programVersion;
    r.operatorName = row.operatorName;
    r.station = row.station;
    r.port = row.port;
    r.baud = row.baud;
    r.address = row.address;
    r.start = UtcFromText(row.startedAt);
    r.end = UtcFromText(row.endedAt);
    // An outcome name this program does not know reads as Error instead of failing the whole read.
    r.outcome = OutcomeFromName(row.outcome).value_or(TestOutcome::Error);
    r.error = row.error;
    r.rowsFile = row.rowsFile;
    r.rows = row.rows;
    return r;
}

QString NewerSchemaText(int version) {
    return QStringLiteral("схема базы версии %1 новее программы (%2)")
        .arg(version)
        .arg(ResultsSchemaVersion);
}

// Eighteen names whose order ReadRow's indexes 0 to 17 and Insert's bound values follow; a column
// added or moved here has to be changed in both, along with Insert's placeholders.
constexpr const char* RecordColumns =
    "id, serial, plan_name, plan_sha256, program_version, operator, station, port, baud, "
    "address, started_at, ended_at, outcome, error, rows_file, row_count, measurement_count, "
    "failed_count";

} // namespace

// Tells a server from a file for all the code here. It is case-sensitive and looks at the prefix
// alone, so whatever else is passed is taken as a file path.
bool IsServerTarget(const QString& target) {
    return target.startsWith(QLatin1String("postgresql://")) ||
           target.startsWith(QLatin1String("postgres://"));
}

ResultsDatabase::ResultsDatabase(QString connection) : connection_(std::move(connection)) {
}

ResultsDatabase::~ResultsDatabase() {
    {
        // The handle lives in a block of its own because removeDatabase() expects no QSqlDatabase
        // of that connection to be left. The false keeps the lookup from opening a connection that
        // is closed.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

// The object is made before its connection is added, so an early return after that runs the
// destructor, which closes and unregisters the connection. Qt ties a connection to the thread that
// made it, so the object belongs on the thread that opened it.
std::unique_ptr<ResultsDatabase> ResultsDatabase::Open(const QString& target, QString* error) {
    QString why;
    const QString driver =
        IsServerTarget(target) ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        *error = QStringLiteral("нет драйвера Qt SQL %1").arg(driver);
        return nullptr;
    }
    const QString name = NextConnectionName();
    std::unique_ptr<ResultsDatabase> database(new ResultsDatabase(name));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        if (!Configure(db, target, &why)) {
            *error = why;
            return nullptr;
        }
        if (!db.open()) {
            *error = Why(db.lastError());
            return nullptr;
        }
        if (!IsServerTarget(target)) {
            QSqlQuery pragma(db);
            pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        }
    }
    if (!database->Migrate(&why)) {
        *error = why;
        return nullptr;
    }
    return database;
}

// Never creates or upgrades: the file has to be there already and at exactly ResultsSchemaVersion.
// The path is taken as an SQLite file without a look at its prefix.
std::unique_ptr<ResultsDatabase> ResultsDatabase::OpenForReading(const QString& path,
                                                                 QString* error) {
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        *error = QStringLiteral("нет драйвера Qt SQL QSQLITE");
        return nullptr;
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("базы результатов ещё нет: %1").arg(path);
        return nullptr;
    }
    if (!info.isFile()) {
        *error = QStringLiteral("%1 не файл базы результатов").arg(path);
        return nullptr;
    }
    std::unique_ptr<ResultsDatabase> database(new ResultsDatabase(NextConnectionName()));
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), database->connection_);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open()) {
            *error = QStringLiteral("%1: %2").arg(path, Why(db.lastError()));
            return nullptr;
        }
    }
    QString why;
    // SQLite does not read the file's contents on opening, so a file of some other kind can get
    // past db.open() and is first noticed by this query.
    if (!database->SchemaIsCurrent(&why)) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return nullptr;
    }
    return database;
}

bool ResultsDatabase::SchemaIsCurrent(QString* error) const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(QStringLiteral("SELECT version FROM schema_version")) || !q.next()) {
        *error = QStringLiteral("файл не читается как база результатов (%1)")
                     .arg(q.lastError().isValid() ? Why(q.lastError())
                                                  : QStringLiteral("нет версии схемы"));
        return false;
    }
    const int version = q.value(0).toInt();
    if (version > ResultsSchemaVersion) {
        *error = NewerSchemaText(version);
        return false;
    }
    // An older file could only be upgraded by writing to it, which a read-only connection cannot
    // do.
    if (version < ResultsSchemaVersion) {
        *error = QStringLiteral("схема базы версии %1 старее программы (%2): её обновит "
                                "quillon-cli results")
                     .arg(version)
                     .arg(ResultsSchemaVersion);
        return false;
    }
    return true;
}

int ResultsDatabase::SchemaVersion() const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(QStringLiteral("SELECT version FROM schema_version")) || !q.next()) {
        return 0;
    }
    return q.value(0).toInt();
}

// Brings the database to the newest version step by step from the one stored. With one entry in
// the list, a database at 0 takes one step and ends at 1, one at 1 is left as it is, and one at 2
// skips the loop and is refused as newer by the check after it.
bool ResultsDatabase::Migrate(QString* error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    if (!db.tables().contains(QStringLiteral("schema_version"))) {
        // Table and starting row are committed together, so no other connection sees the table
        // without its version.
        if (!db.transaction() ||
            !q.exec(QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)")) ||
            !q.exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (0)")) ||
            !db.commit()) {
            *error = Why(q.lastError().isValid() ? q.lastError() : db.lastError());
            db.rollback();
            // Another bench may have made it at the same moment.
            if (!db.tables().contains(QStringLiteral("schema_version"))) {
                return false;
            }
        }
    }
    const std::vector<std::vector<const char*>>& migrations = Migrations();
    for (int version = SchemaVersion(); version < int(migrations.size()); ++version) {
        // The statements and the new version number commit together. Both databases can roll back
        // a CREATE TABLE, so a step that fails halfway leaves the earlier version intact and can
        // be run again.
        if (!db.transaction()) {
            *error = Why(db.lastError());
            return false;
        }
        for (const char* statement : migrations[size_t(version)]) {
            if (!q.exec(QString::fromLatin1(statement))) {
                *error = QStringLiteral("схема %1: %2").arg(version + 1).arg(Why(q.lastError()));
                db.rollback();
                return false;
            }
        }
        q.prepare(QStringLiteral("UPDATE schema_version SET version = ?"));
        q.addBindValue(version + 1);
        // A failed exec() leaves its error in the query, a failed commit() in the connection.
        if (!q.exec() || !db.commit()) {
            *error = Why(q.lastError().isValid() ? q.lastError() : db.lastError());
            db.rollback();
            return false;
        }
    }
    if (SchemaVersion() > int(migrations.size())) {
        *error = NewerSchemaText(SchemaVersion());
        return false;
    }
    return true;
}

// Writes the record, its measurements and, for the spool, its target, all or nothing. An id
// already there counts as success and changes nothing, not even the pending table; this lets
// PushSpool repeat a push that was cut short.
bool ResultsDatabase::Insert(const TestRecord& r, QString* error, const QString& pendingTarget) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) {
        *error = Why(db.lastError());
        return false;
    }
    QSqlQuery q(db);
    const auto fail = [&](const QSqlError& why) {
        *error = Why(why);
        db.rollback();
        return false;
    };
    q.prepare(QStringLiteral("SELECT 1 FROM records WHERE id = ?"));
    q.addBindValue(r.id);
    if (!q.exec()) {
        return fail(q.lastError());
    }
    if (q.next()) {
        q.finish();
        return db.commit() || fail(db.lastError());
    }
    // Stored with the record so that a listing has the counts without reading measurements: five
    // of them with two not passed are kept as 5 and 2.
    int failed = 0;
    for (const Measurement& m : r.measurements) {
        failed += m.passed ? 0 : 1;
    }
    q.prepare(QStringLiteral("INSERT INTO records (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                             "?, ?, ?, ?, ?, ?, ?)")
                  .arg(QLatin1String(RecordColumns)));
    for (const QVariant& value :
         {Text(r.id), Text(r.serial), Text(r.planName), Text(r.planHash), Text(r.programVersion),
          Text(r.operatorName), Text(r.station), Text(r.port), QVariant(r.baud),
          QVariant(r.address), Text(UtcText(r.start)), Text(UtcText(r.end)),
          Text(OutcomeName(r.outcome)), Text(r.error), Text(r.rowsFile), QVariant(qint64(r.rows)),
          QVariant(int(r.measurements.size())), QVariant(failed)}) {
        q.addBindValue(value);
    }
    if (!q.exec()) {
        return fail(q.lastError());
    }
    q.prepare(QStringLiteral("INSERT INTO measurements (record_id, position, channel, figure, "
                             "unit, low, high, value, reason, passed) VALUES (?, ?, ?, ?, ?, ?, "
                             "?, ?, ?, ?)"));
    int position = 0;
    // The statement is prepared once and bound afresh for each measurement. The position counts
    // from 0 and is what Record sorts by to give back the same order.
    for (const Measurement& m : r.measurements) {
        q.addBindValue(Text(r.id));
        q.addBindValue(position++);
        q.addBindValue(m.channel);
        q.addBindValue(Text(m.figure));
        q.addBindValue(Text(m.unit));
        q.addBindValue(Nullable(m.low));
        q.addBindValue(Nullable(m.high));
        q.addBindValue(Nullable(m.value));
        q.addBindValue(Text(m.reason));
        q.addBindValue(m.passed ? 1 : 0);
        if (!q.exec()) {
            return fail(q.lastError());
        }
    }
    // In the same transaction, so a record spooled here is never left without the target that
    // PushSpool finds it by.
    if (!pendingTarget.isEmpty()) {
        q.prepare(QStringLiteral("INSERT INTO pending (record_id, target) VALUES (?, ?)"));
        q.addBindValue(r.id);
        q.addBindValue(pendingTarget);
        if (!q.exec()) {
            return fail(q.lastError());
        }
    }
    return db.commit() || fail(db.lastError());
}

// Hands rows to `take` one at a time without collecting them. `take` ends the reading by returning
// false, which still counts as success. The row it gets is reused for the next one, so whatever it
// keeps has to be copied.
bool ResultsDatabase::ForEachRecord(const RecordQuery& query,
                                    const std::function<bool(const RecordRow&)>& take,
                                    QString* error) const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    QStringList where;
    // Each condition added here needs its value bound further down in the same order; with both
    // set the clause reads WHERE serial = ? AND started_at >= ?.
    if (!query.serial.isEmpty()) {
        where << QStringLiteral("serial = ?");
    }
    if (query.since) {
        where << QStringLiteral("started_at >= ?");
    }
    q.prepare(QStringLiteral("SELECT %1 FROM records%2 ORDER BY %3")
                  .arg(QLatin1String(RecordColumns),
                       where.isEmpty()
                           ? QString()
                           : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")),
                       query.newestFirst ? QStringLiteral("started_at DESC, id DESC")
                                         : QStringLiteral("started_at, id")));
    if (!query.serial.isEmpty()) {
        q.addBindValue(query.serial);
    }
    // The column is text, so this comparison follows time only as long as UtcText writes times
    // that sort in the order they pass.
    if (query.since) {
        q.addBindValue(UtcText(*query.since));
    }
    if (!q.exec()) {
        *error = Why(q.lastError());
        return false;
    }
    RecordRow row; // its strings are replaced row by row, never grown field by field
    while (q.next()) {
        ReadRow(q, row);
        if (!take(row)) {
            return true;
        }
    }
    // A page that cannot be read ends the rows early: said, not taken for the end.
    if (q.lastError().type() != QSqlError::NoError) {
        *error = Why(q.lastError());
        return false;
    }
    return true;
}

// Gives the complete list or none: a failure at any record empties it, so the error text is what
// tells a failure from a query that matched nothing.
std::vector<ListedRecord> ResultsDatabase::Records(const RecordQuery& query, QString* error) const {
    std::vector<ListedRecord> records;
    const bool read = ForEachRecord(
        query,
        [&](const RecordRow& row) {
            records.push_back({RecordFromRow(row), row.measurementCount, row.failedCount});
            return true;
        },
        error);
    if (!read) {
        return {};
    }
    if (query.measurements) {
        // Runs after the first query is through. Each record is read again by its id, and one
        // removed in between fails the whole listing. The counts from the first pass stay.
        for (ListedRecord& listed : records) {
            const std::optional<TestRecord> whole = Record(listed.record.id, error);
            if (!whole) {
                return {};
            }
            listed.record = *whole;
        }
    }
    return records;
}

std::optional<TestRecord> ResultsDatabase::Record(const QString& id, QString* error) const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT %1 FROM records WHERE id = ?").arg(QLatin1String(RecordColumns)));
    q.addBindValue(id);
    if (!q.exec()) {
        *error = Why(q.lastError());
        return std::nullopt;
    }
    if (!q.next()) {
        *error = QStringLiteral("нет записи %1").arg(id);
        return std::nullopt;
    }
    RecordRow row;
    ReadRow(q, row);
    TestRecord record = RecordFromRow(row);
    // Reusing the query drops its first result, so the row has to be copied into `record` before
    // this.
    q.prepare(QStringLiteral("SELECT channel, figure, unit, low, high, value, reason, passed FROM "
                             "measurements WHERE record_id = ? ORDER BY position"));
    q.addBindValue(id);
    if (!q.exec()) {
        *error = Why(q.lastError());
        return std::nullopt;
    }
    while (q.next()) {
        Measurement m;
        m.channel = q.value(0).toInt();
        m.figure = q.value(1).toString();
        m.unit = q.value(2).toString();
        m.low = OptionalDouble(q.value(3));
        m.high = OptionalDouble(q.value(4));
        m.value = OptionalDouble(q.value(5));
        m.reason = q.value(6).toString();
        m.passed = q.value(7).toInt() != 0;
        record.measurements.push_back(m);
    }
    return record;
}

bool ResultsDatabase::Remove(const QString& id, QString* error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    if (!db.transaction()) {
        *error = Why(db.lastError());
        return false;
    }
    // Measurements go before the record they refer to, so the foreign key holds at each step
    // without relying on the cascade. An id that is not there deletes nothing and still succeeds.
    for (const char* statement :
         {"DELETE FROM measurements WHERE record_id = ?", "DELETE FROM pending WHERE record_id = ?",
          "DELETE FROM records WHERE id = ?"}) {
        q.prepare(QString::fromLatin1(statement));
        q.addBindValue(id);
        if (!q.exec()) {
            *error = Why(q.lastError());
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        *error = Why(db.lastError());
        return false;
    }
    return true;
}

// Gives pairs of record id and target, the target just as it was stored, so PushSpool can open it
// again.
std::vector<std::pair<QString, QString>> ResultsDatabase::PendingTargets(QString* error) const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    std::vector<std::pair<QString, QString>> pending;
    if (!q.exec(QStringLiteral("SELECT record_id, target FROM pending ORDER BY record_id"))) {
        *error = Why(q.lastError());
        return pending;
    }
    while (q.next()) {
        pending.emplace_back(q.value(0).toString(), q.value(1).toString());
    }
    return pending;
}
