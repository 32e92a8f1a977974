#pragma once
// Whole data files: the one reader and the one writer behind Save, Load, the tests and the
// fuzz target. Lines are read and written as DataFileLines says.
//
// Points are held column by column: one X column shared by the eight channels and one Y
// column each, 72 bytes a point, with nothing else kept while a file is read.

#include "DataFileLines.h"

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

class QFile;
class QIODevice;

inline constexpr int DataChannelCount = DataFieldCount - 1;

struct PointColumns {
    std::vector<double> x;
    std::array<std::vector<double>, DataChannelCount> y;

    size_t size() const { return x.size(); }
    void reserve(size_t n);
    void push(const DataFields& point);
    DataFields at(size_t i) const;
    bool sortedByX() const;
    // Orders the points by X, equal X in the order they had.
    void stableSortByX();
};

// Memory one point takes while a file is read and sorted: its columns, the sort's order
// entry and the sort's own buffer for it, and one column of scratch.
inline constexpr double BytesPerReadPoint =
    DataFieldCount * sizeof(double) + 2 * sizeof(uint32_t) + sizeof(double);

// Shared between a command and the thread that does its work: how far it got (in `unit`s
// of `total`) and whether the operator asked to stop.
struct FileProgress {
    std::atomic<int64_t> done{0};
    std::atomic<int64_t> total{0};
    std::atomic<bool> cancel{false};
};

// The points of a file's bytes, in file order: one per line, each line read over the one
// before it, the first over a point of zeros. False when cancelled (then `out` is empty).
bool ParseDataFile(std::string_view bytes, PointColumns& out, FileProgress* progress = nullptr);

// The same as rows (tests and the fuzz target).
std::vector<DataFields> ReadDataFile(std::string_view bytes);

// Opens `name` for reading when it is a regular file (a symbolic link to one too); a named
// pipe, a device or a folder is refused without waiting for it.
bool OpenRegularFile(const QString& name, QFile& file);

// How many lines the bytes hold (CR LF, lone CR, lone LF each end one; see SplitDataLines).
size_t CountDataLines(std::string_view bytes);

enum class FileResult { Done, Failed, Cancelled };

// Which lines of a file are read: all of them, or only those up to the last LF. A file cut off
// while it was written (a run journal after a crash) may end in part of a line, which the
// reading rules would complete with the values of the line before it: a point that never was.
enum class DataLines : uint8_t { All, Ended };

// How many of `bytes` the ended lines take: up to and including the last LF (of a CR LF or
// alone; a CR at the very end may be a CR LF cut in two).
size_t EndedLinesLength(std::string_view bytes);

// Reads the file `name` into `out`, sorted by X. Only a regular file is opened, and the
// open never waits (a named pipe or a device is refused, not waited on). Fails when the
// file cannot be opened or read, or when its points would not fit in `availableBytes`
// (0: unknown, not checked).
FileResult ReadDataFileSorted(const QString& name, PointColumns& out, double availableBytes,
                              FileProgress* progress = nullptr, DataLines lines = DataLines::All);

// Row `index` of the sample store as a data-file point: X the row's index, Y the eight
// samples. The caller has read KolDataGraph (acquire) and found the row below it.
DataFields StoreRowFields(int32_t index);

// Writes lines with CR LF to a device through a buffer of its own.
class DataFileWriter {
public:
    explicit DataFileWriter(QIODevice& device);
    ~DataFileWriter();
    DataFileWriter(const DataFileWriter&) = delete;
    DataFileWriter& operator=(const DataFileWriter&) = delete;

    bool append(const DataFields& point);
    // The line of `point` with the arrival time as a tenth field (RowTimeText.h).
    bool appendTimed(const DataFields& point, int64_t micros);
    // Hands what is buffered to the device; false once any write failed.
    bool flush();

private:
    QIODevice& device_;
    std::vector<char> buffer_;
    size_t used_ = 0;
    bool ok_ = true;
};

// Points a file is written from, read a block at a time by several threads at once: what
// it returns must not change while the file is written.
class DataPointSource {
public:
    virtual ~DataPointSource() = default;
    virtual size_t Count() const = 0;
    // Copies X to x[0 .. to - from) and channel k's Y to y[k][0 .. to - from) for the
    // points [from, to).
    virtual void Copy(size_t from, size_t to, double* x,
                      const std::array<double*, DataChannelCount>& y) const = 0;
};

// Writes every point; false when a write failed or the operator cancelled. The points are
// formatted a bounded block at a time, never copied whole. On a file the written parts are
// handed to the disk while later ones are formatted, so that a sync after the write
// (QSaveFile's commit) finds little left to do.
FileResult WriteDataFile(QIODevice& device, const DataPointSource& points,
                         FileProgress* progress = nullptr);
FileResult WriteDataFile(QIODevice& device, const PointColumns& points,
                         FileProgress* progress = nullptr);
