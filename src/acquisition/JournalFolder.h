#pragma once
// The folder of run journals: how a journal file is named, which journals are kept, and what
// becomes of one whose run never finished.
//
// One file per run, named by the local time the run started:
//   2026-12-16_10-31-05.quil.part        being written, or cut off by a crash
//   2026-12-16_10-31-05.quil             complete: the run was stopped
//   2026-12-16_10-31-05.unfinished.quil  cut off, and already offered to the operator
// A run started in the same second as an earlier one gets "_2", "_3", ... after the time.
//
// The state is in the name, changed by one rename, rather than in a second file beside the
// journal: a rename is atomic, so a crash can never leave a journal and its mark at odds;
// there is nothing extra to write while acquiring or to clean up; and a journal that is still
// being written does not match "*.quil", so the Load dialog never offers half a file as if it
// were whole.
//
// A journal being written is locked by its writer (flock). The lock ends with the process,
// however it ends, so a ".part" file that can be locked is one whose writer is gone; one
// that cannot belongs to a run still going on (in this program or a second copy of it).

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

enum class JournalState { Writing, Complete, Unfinished };

struct JournalEntry {
    QString path;
    QString stamp; // "2026-12-16_10-31-05", or "2026-12-16_10-31-05_2"
    QDateTime start;
    int serial = 1; // 1, 2, ... for runs started in the same second
    JournalState state = JournalState::Complete;
    int64_t bytes = 0;
    bool live = false; // being written right now: never removed, never offered
};

// One journal line: X in 10 characters, eight values in 12, CR LF. Every row of the store
// fits (its values are 24-bit readings), so a journal's whole lines are its size / 108.
inline constexpr int64_t JournalLineBytes = 108;

// Rows a journal holds: its whole lines (a line cut off at the end is shorter than a line).
inline int64_t JournalRows(const JournalEntry& journal) {
    return journal.bytes / JournalLineBytes;
}

QString JournalStamp(const QDateTime& start, int serial);
QString JournalFileName(const QString& stamp, JournalState state);
// The journal a file name stands for (path, bytes and live not filled in); nothing for any
// other file.
std::optional<JournalEntry> ParseJournalFileName(const QString& fileName);
// Newest first: the later start, and of two in the same second the later serial.
bool NewerJournal(const JournalEntry& a, const JournalEntry& b);

// The journals in `folder`, newest first; an unreadable or missing folder has none.
std::vector<JournalEntry> ListJournals(const QString& folder);

struct JournalLimits {
    int runs = 20;
    int64_t bytes = int64_t(2) << 30; // 2 GB
};

// Indices into `newestFirst` of the journals to remove so that the rest stay within
// `limits`: the newest are kept as long as they fit, and once one does not fit, it and
// every older one go. Live journals and the one at `keepPath` are always kept and count
// against the limits.
std::vector<size_t> JournalsBeyondLimits(const std::vector<JournalEntry>& newestFirst,
                                         const JournalLimits& limits, const QString& keepPath);

// Removes the journals in `folder` beyond `limits`; the one at `keepPath` stays.
void PruneJournals(const QString& folder, const JournalLimits& limits, const QString& keepPath);

// Journals whose writer is gone without finishing them and that have not been offered yet,
// newest first. Empty ones (a crash before the first row) have nothing to show and are left
// out.
std::vector<JournalEntry> UnfinishedJournals(const QString& folder);

// Sets an unfinished journal aside once it has been offered: a line cut off at its end is
// dropped and it is renamed to its Unfinished name. Returns where the journal is now (its old
// path when the folder cannot be changed), or nothing when it is gone or its writer turned
// out to be alive.
std::optional<QString> SetAsideUnfinished(const JournalEntry& journal);
// The same for the journal file at `path`, open (for writing where it can be) as `fd` and
// locked by the caller.
QString SetAsideLocked(const QString& path, int fd);

// Locks a journal file that is being written (see above); false where the system refuses.
// The journal files are handled with POSIX calls (flock, fdatasync, rename).
bool LockJournalForWriting(int fd);

// Makes the entries of `folder` (a file made, renamed or removed) survive a power cut.
void SyncFolder(const QString& folder);
