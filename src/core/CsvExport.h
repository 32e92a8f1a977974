#pragma once
// Points as CSV for analysis elsewhere (Python, a spreadsheet): a header row
// "sample,time_s,<channel headings>", then a row a point. Numbers are written by the standard
// library's locale-free conversions, so the decimal point is "." whatever the system's locale;
// a heading with a comma or a quote is quoted as RFC 4180 has it. Lines end in LF; text is
// UTF-8 without a byte-order mark (a mark would become part of the first column's name).
//
// Values are the codes as stored, or the channels' scales applied (ChannelScale.h). time_s is
// the row's arrival in seconds since the run's start with six decimals, empty where unknown.

#include "ChannelScale.h"
#include "DataFile.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

// A point whose arrival is not known.
inline constexpr int64_t UnknownTime = std::numeric_limits<int64_t>::min();

struct CsvOptions {
    ValueUnits units = ValueUnits::Codes;
    ChannelScales scales = DefaultChannelScales(); // names always; values when Scaled
    int shift = 0;                                 // the bits the codes were taken with
};

// The header row with its line end.
QByteArray CsvHeader(const CsvOptions& options);

// One field of a CSV row as RFC 4180 quotes it: in quotes, quotes doubled, when it holds a
// comma, a quote or a line end.
QByteArray CsvField(const QString& text);

// Room one written row takes at most.
inline constexpr int CsvLineMaxLength = 2 * 32 + DataChannelCount * 32 + 16;

// Writes the row of `point` (X, the eight values) and its time, with LF, to `out`; returns
// the end. Each value is the shortest text that reads back as the same double.
char* WriteCsvLine(const DataFields& point, int64_t micros, const CsvOptions& options, char* out);

// The rows a CSV is made of, read where they are (the sample store is not copied).
class CsvRows {
public:
    virtual ~CsvRows() = default;
    virtual size_t Count() const = 0;
    virtual DataFields Fields(size_t i) const = 0;
    virtual int64_t Micros(size_t i) const = 0; // UnknownTime when not known
    // Rows [from, to) into fields[0 .. to - from) and micros[0 .. to - from): the export
    // reads a block at a time, which a source read through lookups does far faster.
    virtual void Read(size_t from, size_t to, DataFields* fields, int64_t* micros) const;
};

// Points held in columns, with their times (one a point, or empty for none).
class ColumnCsvRows final : public CsvRows {
public:
    ColumnCsvRows(const PointColumns& points, const std::vector<int64_t>& micros)
        : points_(points), micros_(micros) {}
    size_t Count() const override { return points_.size(); }
    DataFields Fields(size_t i) const override { return points_.at(i); }
    int64_t Micros(size_t i) const override {
        return i < micros_.size() ? micros_[i] : UnknownTime;
    }

private:
    const PointColumns& points_;
    const std::vector<int64_t>& micros_;
};

// The points of a DataPointSource (the charts' points as Save takes them), each with the
// time `timeOfX` gives its X. `timeOfX` may be called on several threads at once.
class SourceCsvRows final : public CsvRows {
public:
    using TimeOfX = std::function<int64_t(double x)>;
    SourceCsvRows(const DataPointSource& points, TimeOfX timeOfX)
        : points_(points), timeOfX_(std::move(timeOfX)) {}
    size_t Count() const override { return points_.Count(); }
    DataFields Fields(size_t i) const override;
    int64_t Micros(size_t i) const override;
    void Read(size_t from, size_t to, DataFields* fields, int64_t* micros) const override;

private:
    const DataPointSource& points_;
    TimeOfX timeOfX_;
};

// The whole CSV of `rows` into `out`. Reports rows done in `progress`; false when cancelled
// or memory ran out (`out` then empty).
bool BuildCsv(const CsvRows& rows, const CsvOptions& options, QByteArray& out,
              FileProgress* progress = nullptr);

// The times of a file's lines (its tenth fields, UnknownTime where a line has none), in file
// order, one a line as ParseDataFile reads them; empty when no line has a time.
std::vector<int64_t> DataFileTimes(std::string_view bytes);

// The same times by the lines' X: entry x is the time of the line whose X is the whole number x
// (0 <= x < the number of lines), UnknownTime for any X without one; empty when no line has a
// time. A journal's X are its rows' indices, so this finds a row's time after the points were
// sorted by X.
std::vector<int64_t> DataFileTimesByX(std::string_view bytes);

// Writes the CSV to `path` whole or not at all (an earlier file of that name stays as it
// was), each part handed to the file while later ones are made. Done, Cancelled, or Failed
// with the system's error number in `error` (ENOMEM when memory for the text ran out).
FileResult ExportCsv(const QString& path, const CsvRows& rows, const CsvOptions& options,
                     FileProgress* progress, int* error);
