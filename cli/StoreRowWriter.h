#pragma once
// Writes the rows of the sample store to a data file as they are published, on a thread
// of its own, the way the run journal does: it wakes every few hundred milliseconds, reads
// KolDataGraph (acquire) and hands the new rows to the system. The poll cycle never waits
// for it.

#include <QIODevice>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class StoreRowWriter {
public:
    // `device` is open for writing and outlives the writer.
    explicit StoreRowWriter(QIODevice& device, int wakeMs = 200);
    ~StoreRowWriter();
    StoreRowWriter(const StoreRowWriter&) = delete;
    StoreRowWriter& operator=(const StoreRowWriter&) = delete;

    void Start();
    // Writes every row published by now and ends the thread; false when any write failed.
    bool Finish();
    bool Failed() const { return failed_.load(); }
    int32_t RowsWritten() const { return written_.load(); }

private:
    void Run();
    bool WriteNewRows();

    QIODevice& device_;
    int wakeMs_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false; // under mutex_
    std::atomic<bool> failed_{false};
    std::atomic<int32_t> written_{0};
    std::thread thread_;
};
