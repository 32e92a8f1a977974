#pragma once
// The records of a results database as the window lists them: one row each, newest first,
// the texts of its columns and what a screen reader reads of them, the rows a filter by
// serial number keeps, and the texts of one record's details. No widgets.

#include "TestRecord.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <vector>

class ResultsDatabase;

struct RecordListRow {
    QString id;
    QString serial;
    QString planName;
    QString station;
    QString operatorName;
    QString startedAt; // UTC, as stored
    TestOutcome outcome = TestOutcome::Error;
};
using RecordList = std::vector<RecordListRow>;

// Time (local), serial number, plan, outcome, station, operator.
inline constexpr int RecordColumnCount = 6;
QStringList RecordColumnTitles();

// "годен", "не годен", "ошибка".
QString OutcomeText(TestOutcome outcome);
// "17.12.2026 23:05:03" in local time; a text that is no time stays as it is.
QString LocalTimeText(const QString& utcText);
QString RecordCellText(const RecordListRow& row, int column);
// A screen reader reads a row cell by cell: the first cell tells the serial number first.
QString RecordCellAccessibleText(const RecordListRow& row, int column);

// Positions in `list` of the rows whose serial number contains `text` (letter case aside,
// blanks around it ignored), in the list's order; every position for an empty text.
std::vector<int> RowsMatching(const RecordList& list, const QString& text);

// Reads every record of `db` into `list`, newest first; plans, stations and operators that
// repeat share one string. Stops when `stop` is set; false and why on a failure.
bool ReadRecordList(const ResultsDatabase& db, RecordList& list, const std::atomic<bool>& stop,
                    QString* error);

// Channel, figure, value, unit, low limit, high limit, outcome.
inline constexpr int MeasurementColumnCount = 7;
QStringList MeasurementColumnTitles();
QStringList MeasurementRowTexts(const Measurement& measurement);
// The record's facts, one a line: serial number, plan and its hash, outcome (and error),
// start and end in local time, operator, station, line, program version, rows file.
QString RecordSummaryText(const TestRecord& record);
