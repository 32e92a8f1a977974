#pragma once
// The record of one board tested: who tested which board with which plan, on which line,
// when, every measurement with its limits and outcome, and the overall outcome. Written as
// JSON and as JUnit XML (what CI and MES systems read). Pure apart from WriteRecordFile.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

inline constexpr int TestRecordSchema = 1;

struct Measurement {
    int channel = 1;
    QString figure;
    QString unit;
    std::optional<double> low;
    std::optional<double> high;
    std::optional<double> value;
    QString reason; // why there is no value
    bool passed = false;
};

// Inside both limits; a missing value never passes.
bool MeasurementPasses(const Measurement& measurement);

enum class TestOutcome { Pass, Fail, Error };
QString OutcomeName(TestOutcome outcome); // "pass", "fail", "error"
std::optional<TestOutcome> OutcomeFromName(const QString& name);

struct TestRecord {
    QString id; // unique: the same record pushed twice is stored once
    QString serial;
    QString planName;
    QString planHash;
    QString programVersion;
    QString operatorName;
    QString station;
    QString port;
    int baud = 0;
    int address = 0;
    QDateTime start; // UTC
    QDateTime end;   // UTC
    std::vector<Measurement> measurements;
    TestOutcome outcome = TestOutcome::Error;
    QString error; // what went wrong, when the outcome is an error
    QString rowsFile;
    long long rows = 0;
};

// A fresh id for a record.
QString NewRecordId();
// "2026-12-17T21:05:03.120Z"
QString UtcText(const QDateTime& time);
QDateTime UtcFromText(const QString& text);

QJsonObject RecordJson(const TestRecord& record);
QByteArray RecordJUnit(const TestRecord& record);

// Writes the whole file or nothing: a file that cannot be written leaves the old one.
bool WriteRecordFile(const QString& path, const QByteArray& bytes, QString* error);
