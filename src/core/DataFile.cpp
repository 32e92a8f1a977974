#include "DataFile.h"
#include "ChunkedText.h"
#include "DiskFlusher.h"
#include "RowTimeText.h"

#include "MemoryHint.h"
#include "Uperemen.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Larger files are refused outright: they could hold more lines than a series can count.
constexpr qint64 MaxDataFileBytes = INT_MAX;
// How often the long loops look at the progress and the operator's cancel.
constexpr size_t ProgressStride = 1 << 16;
constexpr qint64 ReadChunk = qint64(8) << 20;

bool Cancelled(const FileProgress* progress) {
    return progress != nullptr && progress->cancel.load(std::memory_order_relaxed);
}

void Advance(FileProgress* progress, int64_t by) {
    if (progress != nullptr) {
        progress->done.fetch_add(by, std::memory_order_relaxed);
    }
}

} // namespace

// The open itself must not wait: opening a named pipe for reading blocks until a writer
// comes, and a device may block too, so it is opened without blocking and looked at before
// anything is read.
bool OpenRegularFile(const QString& name, QFile& file) {
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(name);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#else
    file.setFileName(name);
    return QFileInfo(name).isFile() && file.open(QIODevice::ReadOnly);
#endif
}

void PointColumns::reserve(size_t n) {
    x.reserve(n);
    AdviseHugePages(x.data(), n * sizeof(double));
    for (std::vector<double>& column : y) {
        column.reserve(n);
        AdviseHugePages(column.data(), n * sizeof(double));
    }
}

void PointColumns::push(const DataFields& point) {
    x.push_back(point[0]);
    for (size_t k = 0; k < y.size(); ++k) {
        y[k].push_back(point[k + 1]);
    }
}

DataFields PointColumns::at(size_t i) const {
    DataFields point;
    point[0] = x[i];
    for (size_t k = 0; k < y.size(); ++k) {
        point[k + 1] = y[k][i];
    }
    return point;
}

bool PointColumns::sortedByX() const {
    return std::is_sorted(x.begin(), x.end());
}

void PointColumns::stableSortByX() {
    if (sortedByX()) {
        return;
    }
    std::vector<uint32_t> order(x.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [this](uint32_t a, uint32_t b) { return x[a] < x[b]; });
    // One column of scratch at a time.
    std::vector<double> scratch(x.size());
    auto reorder = [&](std::vector<double>& column) {
        for (size_t i = 0; i < order.size(); ++i) {
            scratch[i] = column[order[i]];
        }
        column.swap(scratch);
    };
    reorder(x);
    for (std::vector<double>& column : y) {
        reorder(column);
    }
}

size_t CountDataLines(std::string_view bytes) {
    size_t lines = 0;
    ForEachDataLine(bytes, [&lines](std::string_view) {
        ++lines;
        return true;
    });
    return lines;
}

bool ParseDataFile(std::string_view bytes, PointColumns& out, FileProgress* progress) {
    out = PointColumns{};
    // Counted first so that the columns are reserved once: growing them would hold the old
    // and the new copy at once.
    out.reserve(CountDataLines(bytes));
    DataFields current{};
    size_t sinceCheck = 0;
    const char* reported = bytes.data();
    bool cancelled = false;
    ForEachDataLine(bytes, [&](std::string_view line) {
        ReadDataLine(line, current);
        out.push(current);
        if (++sinceCheck == ProgressStride) {
            sinceCheck = 0;
            const char* at = line.data() + line.size();
            Advance(progress, at - reported);
            reported = at;
            if (Cancelled(progress)) {
                cancelled = true;
                return false;
            }
        }
        return true;
    });
    if (cancelled) {
        out = PointColumns{};
        return false;
    }
    Advance(progress, bytes.data() + bytes.size() - reported);
    return true;
}

std::vector<DataFields> ReadDataFile(std::string_view bytes) {
    PointColumns columns;
    ParseDataFile(bytes, columns);
    std::vector<DataFields> points;
    points.reserve(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        points.push_back(columns.at(i));
    }
    return points;
}

size_t EndedLinesLength(std::string_view bytes) {
    const size_t last = bytes.rfind('\n');
    return last == std::string_view::npos ? 0 : last + 1;
}

FileResult ReadDataFileSorted(const QString& name, PointColumns& out, double availableBytes,
                              FileProgress* progress, DataLines lines) {
    out = PointColumns{};
    QFile file;
    if (!OpenRegularFile(name, file)) {
        return FileResult::Failed;
    }
    const qint64 size = file.size();
    if (size > MaxDataFileBytes) {
        return FileResult::Failed;
    }
    if (progress != nullptr) {
        progress->total.store(2 * size); // read, then parse
    }
    try {
        QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
        AdviseHugePages(bytes.constData(), size_t(size));
        qint64 done = 0;
        while (done < size) {
            const qint64 got = file.read(bytes.data() + done, std::min(ReadChunk, size - done));
            if (got < 0) {
                return FileResult::Failed;
            }
            if (got == 0) {
                break; // the file became shorter while it was read
            }
            done += got;
            Advance(progress, got);
            if (Cancelled(progress)) {
                return FileResult::Cancelled;
            }
        }
        std::string_view text(bytes.constData(), static_cast<size_t>(done));
        if (lines == DataLines::Ended) {
            text = text.substr(0, EndedLinesLength(text));
        }
        // A file of short lines (ten million blank ones, say) grows far beyond its size once
        // parsed; what cannot be held is refused before anything is shown.
        if (availableBytes > 0.0 &&
            double(CountDataLines(text)) * BytesPerReadPoint + double(done) > availableBytes) {
            return FileResult::Failed;
        }
        if (!ParseDataFile(text, out, progress)) {
            return FileResult::Cancelled;
        }
        bytes = QByteArray(); // the text is no longer needed while the points are sorted
        out.stableSortByX();
    } catch (const std::bad_alloc&) {
        out = PointColumns{};
        return FileResult::Failed;
    }
    return FileResult::Done;
}

DataFileWriter::DataFileWriter(QIODevice& device) : device_(device), buffer_(size_t(1) << 20) {
}

DataFileWriter::~DataFileWriter() = default;

bool DataFileWriter::append(const DataFields& point) {
    if (buffer_.size() - used_ < size_t(DataLineMaxLength) + 2) {
        flush();
    }
    char* const start = buffer_.data() + used_;
    char* end = WriteDataLine(point, start);
    *end++ = '\r';
    *end++ = '\n';
    used_ += size_t(end - start);
    return ok_;
}

bool DataFileWriter::appendTimed(const DataFields& point, int64_t micros) {
    if (buffer_.size() - used_ < size_t(DataLineMaxLength + TimeTextMaxLength) + 2) {
        flush();
    }
    char* const start = buffer_.data() + used_;
    char* end = WriteTimeField(micros, WriteDataLine(point, start));
    *end++ = '\r';
    *end++ = '\n';
    used_ += size_t(end - start);
    return ok_;
}

bool DataFileWriter::flush() {
    if (used_ > 0 && ok_) {
        ok_ = device_.write(buffer_.data(), qint64(used_)) == qint64(used_);
    }
    used_ = 0;
    return ok_;
}

DataFields StoreRowFields(int32_t index) {
    DataFields row;
    row[0] = double(index);
    for (int c = 0; c < KanalCount; ++c) {
        row[size_t(c) + 1] = double(DataGraph[c][index]);
    }
    return row;
}

namespace {

// Lines a formatting thread writes at a time: big enough that starting the threads is lost
// in the work, small enough that the buffers stay a few megabytes.
constexpr size_t ChunkLines = size_t(1) << 15;
// Points a formatting thread copies out of the source at a time: their numbers stay in the
// processor's cache while they are formatted.
constexpr size_t BlockPoints = DataLineBlock::MaxPoints;

// The columns of the points a source has in its own memory.
class ColumnsSource final : public DataPointSource {
public:
    explicit ColumnsSource(const PointColumns& points) : points_(points) {}
    size_t Count() const override { return points_.size(); }
    void Copy(size_t from, size_t to, double* x,
              const std::array<double*, DataChannelCount>& y) const override {
        std::copy(points_.x.begin() + std::ptrdiff_t(from), points_.x.begin() + std::ptrdiff_t(to),
                  x);
        for (size_t k = 0; k < y.size(); ++k) {
            const std::vector<double>& column = points_.y[k];
            std::copy(column.begin() + std::ptrdiff_t(from), column.begin() + std::ptrdiff_t(to),
                      y[k]);
        }
    }

private:
    const PointColumns& points_;
};

// The text of points [from, to) with CR LF line ends, written over `text`.
void FormatChunk(const DataPointSource& points, size_t from, size_t to, ChunkText& text) {
    // Ordinary lines are 108 bytes with their line end; an unusually long one makes room.
    text.used = 0;
    text.reserve((to - from) * 108 + DataLineMaxLength + 2);
    std::array<std::array<double, BlockPoints>, DataFieldCount> block;
    std::array<double*, DataChannelCount> ys;
    std::array<const double*, DataFieldCount> columns;
    for (size_t k = 0; k < block.size(); ++k) {
        columns[k] = block[k].data();
        if (k > 0) {
            ys[k - 1] = block[k].data();
        }
    }
    DataLineBlock lines;
    for (size_t first = from; first < to; first += BlockPoints) {
        const size_t n = std::min(BlockPoints, to - first);
        points.Copy(first, first + n, block[0].data(), ys);
        text.reserve(lines.Prepare(columns, n));
        char* const start = text.end();
        text.used += size_t(lines.Write(start) - start);
    }
}

// Hands the bytes [offset, offset + length) of a file, written but maybe still in memory,
// to the disk without waiting for them: the sync at the end then finds them written or on
// their way instead of starting on all of them at once. Only where the system offers it,
// and only a hint: a failure here is no failure of the write.
void StartWriteBack(QIODevice& device, qint64 offset, qint64 length) {
#ifdef Q_OS_LINUX
    auto* file = qobject_cast<QFileDevice*>(&device);
    if (file == nullptr || length <= 0 || !file->flush()) {
        return;
    }
    const int fd = file->handle();
    if (fd >= 0) {
        ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
    }
#else
    Q_UNUSED(device);
    Q_UNUSED(offset);
    Q_UNUSED(length);
#endif
}

} // namespace

FileResult WriteDataFile(QIODevice& device, const PointColumns& points, FileProgress* progress) {
    return WriteDataFile(device, ColumnsSource(points), progress);
}

FileResult WriteDataFile(QIODevice& device, const DataPointSource& points, FileProgress* progress) {
    // Each chunk's bytes are handed to the disk as soon as they are written: the sync at the
    // end then finds little left to do.
    qint64 offset = device.pos();
    auto* file = qobject_cast<QFileDevice*>(&device);
    DiskFlusher flusher(file != nullptr ? file->handle() : -1);
    const ChunkSink sink = [&device, &offset, &flusher](const char* bytes, size_t size) {
        if (size == 0) {
            return true;
        }
        if (device.write(bytes, qint64(size)) != qint64(size)) {
            return false;
        }
        StartWriteBack(device, offset, qint64(size));
        flusher.Written(qint64(size));
        offset += qint64(size);
        return true;
    };
    const ChunkFormatter format = [&points](size_t from, size_t to, ChunkText& text) {
        FormatChunk(points, from, to, text);
    };
    return WriteInChunks(points.Count(), ChunkLines, format, sink, progress);
}
