#pragma once
// The run journal: while acquisition runs, every row of the sample store also goes to a file
// of its run (named and kept as JournalFolder.h says), in the data-file format, so that a
// crash, a killed program or a power cut costs at most the last second of the run. Each line
// carries the row's arrival time after the nine fields (seconds since the run's start, whose
// wall-clock time the file's name gives); a data-file reader reads the nine and stops.
//
// A thread of its own follows the store's tail (StoreTail.h): every few hundred milliseconds
// it writes the rows published since its last look and hands them to the system (write(2)); at
// most once a second, and at the end, it makes the system put them on the disk (fdatasync).
// The poll cycle only publishes rows: it never waits for the journal or the disk.
//
// A journal that cannot be written (no room, a read-only disk, a folder that cannot be made)
// ends there: the failure is kept for the window to show, and acquisition goes on without it.

#include "JournalFolder.h"
#include "StoreTail.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

struct JournalSettings {
    QString folder; // empty: no journal
    JournalLimits limits;
    int wakeMs = 200;  // how often the rows published meanwhile are written
    int syncMs = 1000; // how often written rows are forced to the disk, at most
};

// Why a journal stopped: its folder and the system's error number.
struct JournalFailure {
    QString folder;
    int error = 0;
};

// What the operator is told about `failure` (one message, in Russian).
QString JournalFailureText(const JournalFailure& failure);

class RunJournal {
public:
    // The program's journal is its AcquisitionRuntime's; the program entry switches it on
    // (EnableRunJournal).
    RunJournal() = default;
    ~RunJournal(); // a journal still open is finished
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    // Takes effect from the next Begin.
    void Configure(const JournalSettings& settings);
    JournalSettings Settings() const;
    bool Enabled() const { return !Settings().folder.isEmpty(); }

    // A run starts; KolDataGraph has just been reset. Returns at once: the file is made on the
    // journal's thread. A journal still open is finished first.
    void Begin(const QDateTime& start = QDateTime::currentDateTime());
    // The run has stopped and its last row is stored: the rest is written and put on the
    // disk, and the journal is marked complete (one without rows is removed). Returns when
    // that is done; does nothing when no journal is open.
    void Finish();

    // The failure that stopped a journal, once; nothing until the next one.
    std::optional<JournalFailure> TakeFailure();
    // Told on the journal's thread the moment a journal stops for a failure (the failure is
    // kept for TakeFailure all the same), on behalf of `owner`; the handler set last is the
    // one told. Once either returns, the old handler is not running.
    void SetFailureHandler(const void* owner, std::function<void(const JournalFailure&)> handler);
    // Drops the handler if `owner` set it last.
    void ClearFailureHandler(const void* owner);
    // The file of the journal being written (while it runs), empty otherwise.
    QString CurrentPath() const;
    // Rows handed to the system in the journal being written (or the last one).
    int64_t RowsWritten() const { return rowsWritten_.load(std::memory_order_relaxed); }
    // A journal this program has just set aside from a crashed run: like the run it finished
    // last, it is never pruned while the program runs, whatever the names in the folder say.
    void KeepJournal(const QString& path);

private:
    void Run(const JournalSettings& settings, const QDateTime& start);
    QStringList KeptPaths() const;
    void Fail(const QString& folder, int error);

    std::mutex control_; // one Begin or Finish at a time
    mutable std::mutex mutex_;
    StoreTail tail_;
    JournalSettings settings_;              // under mutex_
    std::optional<JournalFailure> failure_; // under mutex_
    QString path_;                          // under mutex_
    QString lastFinished_;                  // under mutex_
    QStringList recovered_;                 // under mutex_
    std::atomic<int64_t> rowsWritten_{0};
    std::mutex handlerMutex_;                                   // held while the handler runs
    std::function<void(const JournalFailure&)> failureHandler_; // under handlerMutex_
    const void* failureHandlerOwner_ = nullptr;                 // under handlerMutex_
    std::thread thread_;                                        // under control_
};

// Where the program keeps its journals: "journal" in the user's data folder.
QString DefaultJournalFolder();

// Switches `journal` on in DefaultJournalFolder(), unless the environment says
// QUILLON_JOURNAL=0.
void EnableRunJournal(RunJournal& journal);
