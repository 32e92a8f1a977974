#include "JournalFolder.h"

#include "DataFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString StampFormat = QStringLiteral("yyyy-MM-dd_HH-mm-ss");
constexpr int StampLength = 19;

const char* Suffix(JournalState state) {
    switch (state) {
    case JournalState::Writing:
        return ".quil.part";
    case JournalState::Unfinished:
        return ".unfinished.quil";
    case JournalState::Complete:
        break;
    }
    return ".quil";
}

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// An open file that closes itself.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Whether the writer of the journal file at `path` still holds it.
bool WriterAlive(const QString& path) {
    const Fd fd(::open(Native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        return false;
    }
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// Bytes of the open file up to and including its last CR LF, read from the end back;
// -1 when it cannot be read.
int64_t EndedLength(int fd, int64_t size) {
    constexpr int64_t Chunk = 4096;
    std::vector<char> buffer(size_t(Chunk), '\0');
    int64_t pos = size;
    bool haveNext = false;
    char next = 0; // the byte just after the chunk being read
    while (pos > 0) {
        const int64_t n = std::min(Chunk, pos);
        const int64_t start = pos - n;
        if (::pread(fd, buffer.data(), size_t(n), off_t(start)) != ssize_t(n)) {
            return -1;
        }
        if (haveNext && next == '\n' && buffer[size_t(n - 1)] == '\r') {
            return pos + 1;
        }
        const size_t inside = EndedLinesLength(std::string_view(buffer.data(), size_t(n)));
        if (inside > 0) {
            return start + int64_t(inside);
        }
        next = buffer[0];
        haveNext = true;
        pos = start;
    }
    return 0;
}

} // namespace

QString JournalStamp(const QDateTime& start, int serial) {
    const QString base = start.toString(StampFormat);
    return serial > 1 ? base + QStringLiteral("_%1").arg(serial) : base;
}

QString JournalFileName(const QString& stamp, JournalState state) {
    return stamp + QLatin1String(Suffix(state));
}

std::optional<JournalEntry> ParseJournalFileName(const QString& fileName) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)(?:_([2-9]|[1-9]\d+))?(\.quil\.part|\.unfinished\.quil|\.quil)$)"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    JournalEntry entry;
    entry.start = QDateTime::fromString(match.captured(1), StampFormat);
    if (!entry.start.isValid()) {
        return std::nullopt;
    }
    bool ok = true;
    entry.serial = match.capturedLength(2) > 0 ? match.captured(2).toInt(&ok) : 1;
    if (!ok) {
        return std::nullopt;
    }
    entry.stamp = JournalStamp(entry.start, entry.serial);
    const QString suffix = match.captured(3);
    entry.state = suffix == QLatin1String(Suffix(JournalState::Writing)) ? JournalState::Writing
                  : suffix == QLatin1String(Suffix(JournalState::Unfinished))
                      ? JournalState::Unfinished
                      : JournalState::Complete;
    return entry;
}

bool NewerJournal(const JournalEntry& a, const JournalEntry& b) {
    // The stamp's text orders as the wall clock did, also across a change of summer time.
    const QStringView timeA = QStringView(a.stamp).left(StampLength);
    const QStringView timeB = QStringView(b.stamp).left(StampLength);
    if (timeA != timeB) {
        return timeA > timeB;
    }
    return a.serial > b.serial;
}

std::vector<JournalEntry> ListJournals(const QString& folder) {
    std::vector<JournalEntry> journals;
    if (folder.isEmpty()) {
        return journals;
    }
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort)) {
        std::optional<JournalEntry> entry = ParseJournalFileName(info.fileName());
        if (!entry) {
            continue;
        }
        entry->path = info.absoluteFilePath();
        entry->bytes = info.size();
        entry->live = entry->state == JournalState::Writing && WriterAlive(entry->path);
        journals.push_back(std::move(*entry));
    }
    std::sort(journals.begin(), journals.end(), NewerJournal);
    return journals;
}

std::vector<size_t> JournalsBeyondLimits(const std::vector<JournalEntry>& newestFirst,
                                         const JournalLimits& limits, const QString& keepPath) {
    const auto kept = [&keepPath](const JournalEntry& e) { return e.live || e.path == keepPath; };
    int64_t runs = 0;
    int64_t bytes = 0;
    for (const JournalEntry& e : newestFirst) {
        if (kept(e)) {
            ++runs;
            bytes += e.bytes;
        }
    }
    std::vector<size_t> remove;
    bool full = false;
    for (size_t i = 0; i < newestFirst.size(); ++i) {
        const JournalEntry& e = newestFirst[i];
        if (kept(e)) {
            continue;
        }
        full = full || runs + 1 > limits.runs || bytes + e.bytes > limits.bytes;
        if (full) {
            remove.push_back(i);
        } else {
            ++runs;
            bytes += e.bytes;
        }
    }
    return remove;
}

void PruneJournals(const QString& folder, const JournalLimits& limits, const QString& keepPath) {
    const std::vector<JournalEntry> journals = ListJournals(folder);
    for (const size_t i : JournalsBeyondLimits(journals, limits, keepPath)) {
        QFile::remove(journals[i].path);
    }
}

std::vector<JournalEntry> UnfinishedJournals(const QString& folder) {
    std::vector<JournalEntry> unfinished;
    for (JournalEntry& e : ListJournals(folder)) {
        if (e.state == JournalState::Writing && !e.live && e.bytes > 0) {
            unfinished.push_back(std::move(e));
        }
    }
    return unfinished;
}

std::optional<QString> SetAsideUnfinished(const JournalEntry& journal) {
    const QByteArray path = Native(journal.path);
    int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && errno != ENOENT) {
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    }
    if (fd < 0) {
        return std::nullopt;
    }
    const Fd file(fd);
    // Held over the trim and the rename: a second copy of the program that looks at the
    // same folder now finds the journal taken.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return std::nullopt;
    }
    return SetAsideLocked(journal.path, fd);
}

QString SetAsideLocked(const QString& path, int fd) {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const int64_t ended = size > 0 ? EndedLength(fd, int64_t(size)) : 0;
    if (ended >= 0 && ended < int64_t(size) && ::ftruncate(fd, off_t(ended)) == 0) {
        ::fsync(fd);
    }
    // A file that cannot be cut (opened read-only, a read-only disk) keeps its cut line;
    // journals are read by whole lines only.
    const QFileInfo info(path);
    const std::optional<JournalEntry> entry = ParseJournalFileName(info.fileName());
    if (!entry) {
        return path;
    }
    const QString target =
        info.dir().absoluteFilePath(JournalFileName(entry->stamp, JournalState::Unfinished));
    if (::rename(Native(path).constData(), Native(target).constData()) != 0) {
        return path;
    }
    SyncFolder(info.absolutePath());
    return target;
}

bool LockJournalForWriting(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void SyncFolder(const QString& folder) {
    const Fd fd(::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) {
        ::fsync(fd.get());
    }
}
