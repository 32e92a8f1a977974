#include "StoreRowWriter.h"

#include "DataFile.h"
#include "RowTimeText.h"
#include "RowTimes.h"
#include "Uperemen.h"

#include <algorithm>

namespace {

// Rows handed to the system in one write.
constexpr size_t BatchBytes = size_t(1) << 20;
constexpr size_t RowRoom = size_t(DataLineMaxLength + TimeTextMaxLength) + 2;

} // namespace

StoreRowWriter::StoreRowWriter(QFileDevice& file, bool times)
    : file_(file), times_(times), buffer_(BatchBytes) {
}

bool StoreRowWriter::WriteNew() {
    if (Failed()) {
        return false;
    }
    return WriteRows(tail_.Take().end);
}

bool StoreRowWriter::WriteRows(int32_t published) {
    int32_t written = written_;
    std::vector<qint64> ends;
    while (written < published) {
        ends.clear();
        size_t used = 0;
        for (int32_t row = written; row < published && buffer_.size() - used >= RowRoom; ++row) {
            char* const start = buffer_.data() + used;
            char* end = WriteDataLine(StoreRowFields(row), start);
            if (times_) {
                end = WriteTimeField(RowTimes::instance().Micros(row), end);
            }
            *end++ = '\r';
            *end++ = '\n';
            used += size_t(end - start);
            ends.push_back(qint64(used));
        }
        if (file_.write(buffer_.data(), qint64(used)) != qint64(used)) {
            KeepWholeRows(ends, written);
            return false;
        }
        fileBytes_ += qint64(used);
        written += int32_t(ends.size());
        written_ = written;
    }
    return true;
}

void StoreRowWriter::KeepWholeRows(const std::vector<qint64>& ends, int32_t firstRow) {
    // A short write is the file system refusing more; a write refused outright says why.
    const bool diskFull =
        file_.error() == QFileDevice::NoError || file_.error() == QFileDevice::ResourceError;
    // What reached the file of this batch, to the end of its last whole row.
    const qint64 reached = std::max<qint64>(file_.size() - fileBytes_, 0);
    const auto whole = std::upper_bound(ends.begin(), ends.end(), reached) - ends.begin();
    const qint64 kept = whole > 0 ? ends[size_t(whole - 1)] : 0;
    // Shrinking needs no room, so a full disk takes the cut row back.
    file_.resize(fileBytes_ + kept);
    fileBytes_ += kept;
    written_ = firstRow + int32_t(whole);
    failure_ = diskFull ? Failure::DiskFull : Failure::WriteFailed;
}
