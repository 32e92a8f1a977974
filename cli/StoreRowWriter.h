#pragma once
// Writes the rows of the sample store to a data file as they are published, on a thread
// of its own that follows the store's tail (StoreTail.h) as the run journal does. Woken for
// each row (Wake, from the engine's report of a published row), it hands the row to the
// system at once, so each row is in the file within a poll of its arrival. The poll cycle
// never waits for it.
//
// A write that fails leaves the file holding whole rows only: what reached the disk of the
// row cut short is taken back, and RowsWritten() counts exactly the rows the file holds.

#include "StoreTail.h"

#include <QFileDevice>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class StoreRowWriter {
public:
    enum class Failure { None, DiskFull, WriteFailed };

    // `file` is open for writing, empty, and outlives the writer.
    // With `times`, each line ends in the row's arrival time (RowTimes) as a tenth field.
    explicit StoreRowWriter(QFileDevice& file, int wakeMs = 200, bool times = false);
    ~StoreRowWriter();
    StoreRowWriter(const StoreRowWriter&) = delete;
    StoreRowWriter& operator=(const StoreRowWriter&) = delete;

    void Start();
    // From any thread: a row was published.
    void Wake() { tail_.Wake(); }
    // Writes every row published by now and ends the thread; false when any write failed.
    bool Finish();
    bool Failed() const { return failure_.load() != Failure::None; }
    Failure HowFailed() const { return failure_.load(); }
    int32_t RowsWritten() const { return written_.load(); }

private:
    bool WriteRows(int32_t published);
    // After a short or failed write of a batch whose rows end at `ends` (from the batch's
    // start): cuts the file back to its last whole row and counts the rows it holds.
    void KeepWholeRows(const std::vector<qint64>& ends, int32_t firstRow);

    QFileDevice& file_;
    int wakeMs_;
    bool times_;
    StoreTail tail_;
    qint64 fileBytes_ = 0; // the writer thread's own: bytes of whole rows in the file
    std::vector<char> buffer_;
    std::atomic<Failure> failure_{Failure::None};
    std::atomic<int32_t> written_{0};
    std::thread thread_;
};
