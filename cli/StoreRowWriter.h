#pragma once
// Writes the rows of the sample store to a data file as they are published: at each poll
// tick the tool hands the rows of the store's tail (StoreTail.h) published since the last
// tick to the system, so each row is in the file within a poll period of its arrival, with
// no thread of its own to wake. The poll cycle never waits for it.
//
// A write that fails leaves the file holding whole rows only: what reached the disk of the
// row cut short is taken back, and RowsWritten() counts exactly the rows the file holds.

#include "StoreTail.h"

#include <QFileDevice>
#include <atomic>
#include <cstdint>
#include <vector>

class StoreRowWriter {
public:
    enum class Failure { None, DiskFull, WriteFailed };

    // `file` is open for writing, empty, and outlives the writer.
    explicit StoreRowWriter(QFileDevice& file);
    StoreRowWriter(const StoreRowWriter&) = delete;
    StoreRowWriter& operator=(const StoreRowWriter&) = delete;

    // Writes the rows published since the last call; false once any write has failed.
    bool WriteNew();
    // The last rows, at the end of the run: WriteNew.
    bool Finish() { return WriteNew(); }
    bool Failed() const { return failure_.load() != Failure::None; }
    Failure HowFailed() const { return failure_.load(); }
    int32_t RowsWritten() const { return written_.load(); }

private:
    bool WriteRows(int32_t published);
    // After a short or failed write of a batch whose rows end at `ends` (from the batch's
    // start): cuts the file back to its last whole row and counts the rows it holds.
    void KeepWholeRows(const std::vector<qint64>& ends, int32_t firstRow);

    QFileDevice& file_;
    StoreTail tail_;
    qint64 fileBytes_ = 0; // bytes of whole rows in the file
    std::vector<char> buffer_;
    std::atomic<Failure> failure_{Failure::None};
    std::atomic<int32_t> written_{0};
};
