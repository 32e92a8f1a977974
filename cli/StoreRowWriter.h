#pragma once
// Writes the rows of the sample store to a data file as they are published: at each poll
// tick the tool hands the rows of the store's tail (StoreTail.h) published since the last
// tick to the system, so each row is in the file within a poll period of its arrival. The
// tick wakes the tool anyway, so no thread of its own has to be woken for each row, and the
// poll cycle never waits for the file.
//
// A write that fails leaves the file holding whole rows only: what reached the disk of the
// row cut short is taken back, and RowsWritten() counts exactly the rows the file holds.

#include "StoreTail.h"

#include <QFileDevice>
#include <cstdint>
#include <vector>

class StoreRowWriter {
public:
    enum class Failure { None, DiskFull, WriteFailed };

    // `file` is open for writing, empty, and outlives the writer.
    // With `times`, each line ends in the row's arrival time (RowTimes) as a tenth field.
    explicit StoreRowWriter(QFileDevice& file, bool times = false);
    StoreRowWriter(const StoreRowWriter&) = delete;
    StoreRowWriter& operator=(const StoreRowWriter&) = delete;

    // Writes the rows published since the last call; false once any write has failed.
    // On one thread, the tool's.
    bool WriteNew();
    bool Failed() const { return failure_ != Failure::None; }
    Failure HowFailed() const { return failure_; }
    int32_t RowsWritten() const { return written_; }

private:
    bool WriteRows(int32_t published);
    // After a short or failed write of a batch whose rows end at `ends` (from the batch's
    // start): cuts the file back to its last whole row and counts the rows it holds.
    void KeepWholeRows(const std::vector<qint64>& ends, int32_t firstRow);

    QFileDevice& file_;
    bool times_;
    StoreTail tail_;
    qint64 fileBytes_ = 0; // bytes of whole rows in the file
    std::vector<char> buffer_;
    Failure failure_ = Failure::None;
    int32_t written_ = 0;
};
