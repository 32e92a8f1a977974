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
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

enum class JournalState { Writing, Complete, Unfinished };

// One journal line: X in 10 characters, eight values in 12, the arrival time in 14, CR LF.
// Every row of the store fits (its values are 24-bit readings, its times under 115 days), so
// a journal's whole lines are its size / 122. Journals of earlier versions have no time:
// 108 bytes a line.
inline constexpr int64_t JournalLineBytes = 122;
inline constexpr int64_t JournalUntimedLineBytes = 108;

struct JournalEntry {
    QString path;
    QString stamp; // "2026-12-16_10-31-05", or "2026-12-16_10-31-05_2"
    QDateTime start;
    int serial = 1; // 1, 2, ... for runs started in the same second
    JournalState state = JournalState::Complete;
    int64_t bytes = 0;
    // When the file was last written (ns since the epoch). One written at a time later than
    // the clock says now came from a clock that was ahead: it is older than it looks.
    int64_t writtenNs = 0;
    bool writtenLater = false; // its time is later than the clock said when it was listed
    bool live = false;         // being written right now: never removed, never offered
    // Bytes of its first line: JournalLineBytes, or JournalUntimedLineBytes for a journal
    // without times.
    int64_t lineBytes = JournalLineBytes;
};

// Rows a journal of this program's lines holds, from its size (a line cut off at the end is
// shorter than a line). ScanJournal counts them in any journal.
inline int64_t JournalRows(const JournalEntry& journal) {
    return journal.bytes / journal.lineBytes;
}

// What reading a journal file found: its whole lines (each ended by LF or CR LF; a lone CR
// inside ends one too, as the data-file reader has it) and the bytes they take. A line without
// its end after the last LF is one a crash cut off, and not counted.
struct JournalScan {
    int64_t rows = 0;
    int64_t wholeBytes = 0;
};
struct FileProgress;
// Reads the file at `path` through; nothing when it cannot be read or `progress` (when given:
// bytes read of the file's size) is cancelled.
std::optional<JournalScan> ScanJournal(const QString& path, FileProgress* progress = nullptr);

QString JournalStamp(const QDateTime& start, int serial);
QString JournalFileName(const QString& stamp, JournalState state);
// The journal a file name stands for (path, bytes and live not filled in); nothing for any
// other file.
std::optional<JournalEntry> ParseJournalFileName(const QString& fileName);
// Newest first: the later written, whatever the names say; one written at a time later than
// the clock's now after all others; of two written at the same time, the later start and
// serial in the name.
bool NewerJournal(const JournalEntry& a, const JournalEntry& b);

// The journals in `folder`, newest first: regular files the journal names, nothing else; an
// unreadable or missing folder has none.
std::vector<JournalEntry> ListJournals(const QString& folder);

struct JournalLimits {
    int runs = 20;
    int64_t bytes = int64_t(2) << 30; // 2 GB
};

// Indices into `newestFirst` of the journals to remove so that the rest stay within
// `limits`: the newest are kept as long as they fit, and once one does not fit, it and
// every older one go. Live journals and those at `keepPaths` are always kept and count
// against the limits.
std::vector<size_t> JournalsBeyondLimits(const std::vector<JournalEntry>& newestFirst,
                                         const JournalLimits& limits, const QStringList& keepPaths);

// Removes the journals in `folder` beyond `limits`; those at `keepPaths` stay.
void PruneJournals(const QString& folder, const JournalLimits& limits,
                   const QStringList& keepPaths);

// Journals whose writer is gone without finishing them and that have not been offered yet,
// newest first. Empty ones (a crash before the first row) have nothing to show and are left
// out.
std::vector<JournalEntry> UnfinishedJournals(const QString& folder);

// Sets an unfinished journal aside once it has been offered, under its Unfinished name. A line
// cut off at its end is dropped: its whole lines are copied to a new file, put on the disk,
// and only then does the copy take the journal's place (where there is no room for a copy,
// the journal is cut in place). A journal without a whole line is kept as it is. Returns
// where the journal is now (its old path when the folder cannot be changed), or nothing when
// it is gone or its writer turned out to be alive; `wholeBytes`, when given, gets the bytes
// of its whole lines (0: none).
std::optional<QString> SetAsideUnfinished(const JournalEntry& journal,
                                          int64_t* wholeBytes = nullptr);
// The same for the journal file at `path`, open (for writing where it can be) as `fd` and
// locked by the caller.
QString SetAsideLocked(const QString& path, int fd, int64_t* wholeBytes = nullptr);

// Locks a journal file that is being written (see above); false where the system refuses.
// The journal files are handled with POSIX calls (flock, fdatasync, rename).
bool LockJournalForWriting(int fd);

// Makes the entries of `folder` (a file made, renamed or removed) survive a power cut.
void SyncFolder(const QString& folder);
