#include "DataFile.h"

#include "MemoryHint.h"
#include "Uperemen.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <climits>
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

// Opens `name` for reading if it is a regular file. The open itself must not wait: opening
// a named pipe for reading blocks until a writer comes, and a device may block too, so it
// is opened without blocking and looked at before anything is read.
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

} // namespace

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

FileResult WriteDataFile(QIODevice& device, const PointColumns& points, FileProgress* progress) {
    if (progress != nullptr) {
        progress->total.store(int64_t(points.size()));
    }
    DataFileWriter writer(device);
    for (size_t i = 0; i < points.size(); ++i) {
        if (!writer.append(points.at(i))) {
            return FileResult::Failed;
        }
        if ((i + 1) % ProgressStride == 0) {
            Advance(progress, int64_t(ProgressStride));
            if (Cancelled(progress)) {
                return FileResult::Cancelled;
            }
        }
    }
    return writer.flush() ? FileResult::Done : FileResult::Failed;
}
