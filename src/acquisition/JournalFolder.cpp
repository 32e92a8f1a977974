#include "JournalFolder.h"

#include "DataFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// Bytes of the open file up to and including its last LF, read from the end back; -1 when it
// cannot be read.
int64_t EndedLength(int fd, int64_t size) {
    constexpr int64_t Chunk = 64 * 1024;
    std::vector<char> buffer(size_t(Chunk), '\0');
    for (int64_t pos = size; pos > 0;) {
        const int64_t n = std::min(Chunk, pos);
        const int64_t start = pos - n;
        if (::pread(fd, buffer.data(), size_t(n), off_t(start)) != ssize_t(n)) {
            return -1;
        }
        if (const void* lf = ::memrchr(buffer.data(), '\n', size_t(n))) {
            return start + (static_cast<const char*>(lf) - buffer.data()) + 1;
        }
        pos = start;
    }
    return 0;
}

// Copies the first `length` bytes of the open file `from` to the new file `to`, on the disk
// when done; the system's error number, or 0.
int CopyStart(int from, const QByteArray& to, int64_t length) {
    const int out =
        ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (out < 0) {
        return errno;
    }
    const Fd file(out);
    loff_t in = 0;
    while (in < length) {
        const ssize_t n = ::copy_file_range(from, &in, out, nullptr, size_t(length - in), 0);
        if (n > 0) {
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 &&
            (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            // No copy in the kernel here: by reading and writing.
            std::vector<char> buffer(size_t(1) << 20);
            while (in < length) {
                const ssize_t got = ::pread(
                    from, buffer.data(),
                    size_t(std::min<int64_t>(int64_t(buffer.size()), length - in)), off_t(in));
                if (got <= 0) {
                    return got < 0 ? errno : EIO;
                }
                for (ssize_t done = 0; done < got;) {
                    const ssize_t put = ::write(out, buffer.data() + done, size_t(got - done));
                    if (put < 0 && errno == EINTR) {
                        continue;
                    }
                    if (put <= 0) {
                        return put < 0 ? errno : EIO;
                    }
                    done += put;
                }
                in += got;
            }
            break;
        }
        return n < 0 ? errno : EIO;
    }
    return ::fdatasync(out) == 0 ? 0 : errno;
}

// The time the file was last written, in ns since the epoch.
int64_t WrittenNs(const struct stat& info) {
    return int64_t(info.st_mtim.tv_sec) * 1000000000 + int64_t(info.st_mtim.tv_nsec);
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
    if (a.writtenLater != b.writtenLater) {
        return b.writtenLater;
    }
    if (a.writtenNs != b.writtenNs) {
        return a.writtenNs > b.writtenNs;
    }
    // The stamp's text orders as the wall clock did, also across a change of summer time.
    const QStringView timeA = QStringView(a.stamp).left(StampLength);
    const QStringView timeB = QStringView(b.stamp).left(StampLength);
    if (timeA != timeB) {
        return timeA > timeB;
    }
    return a.serial > b.serial;
}

namespace {

// Bytes of a journal's first line (with its end): 108 for one written without times, 122
// otherwise, also when it has no whole line yet.
int64_t FirstLineBytes(const QString& path) {
    char head[JournalLineBytes];
    const int fd = ::open(Native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return JournalLineBytes;
    }
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    if (got >= JournalUntimedLineBytes && head[JournalUntimedLineBytes - 1] == '\n') {
        return JournalUntimedLineBytes;
    }
    return JournalLineBytes;
}

} // namespace

std::vector<JournalEntry> ListJournals(const QString& folder) {
    std::vector<JournalEntry> journals;
    if (folder.isEmpty()) {
        return journals;
    }
    // A minute's grace: a file's time comes from a coarser clock than this one.
    const int64_t laterThan = (QDateTime::currentMSecsSinceEpoch() + 60 * 1000) * int64_t(1000000);
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort)) {
        std::optional<JournalEntry> entry = ParseJournalFileName(name);
        if (!entry) {
            continue;
        }
        entry->path = dir.absoluteFilePath(name);
        struct stat info {};
        // Only what the journal makes: a link, a pipe or a device of that name is not one.
        if (::lstat(Native(entry->path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        entry->bytes = int64_t(info.st_size);
        entry->lineBytes = FirstLineBytes(entry->path);
        entry->writtenNs = WrittenNs(info);
        entry->writtenLater = entry->writtenNs > laterThan;
        entry->live = entry->state == JournalState::Writing && WriterAlive(entry->path);
        journals.push_back(std::move(*entry));
    }
    std::sort(journals.begin(), journals.end(), NewerJournal);
    return journals;
}

std::vector<size_t> JournalsBeyondLimits(const std::vector<JournalEntry>& newestFirst,
                                         const JournalLimits& limits,
                                         const QStringList& keepPaths) {
    const auto kept = [&keepPaths](const JournalEntry& e) {
        return e.live || keepPaths.contains(e.path);
    };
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

void PruneJournals(const QString& folder, const JournalLimits& limits,
                   const QStringList& keepPaths) {
    const std::vector<JournalEntry> journals = ListJournals(folder);
    for (const size_t i : JournalsBeyondLimits(journals, limits, keepPaths)) {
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

std::optional<QString> SetAsideUnfinished(const JournalEntry& journal, int64_t* wholeBytes) {
    const QByteArray path = Native(journal.path);
    int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && errno != ENOENT) {
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    }
    if (fd < 0) {
        return std::nullopt;
    }
    const Fd file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    // Held over the copy and the renames: a second copy of the program that looks at the
    // same folder now finds the journal taken.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return std::nullopt;
    }
    return SetAsideLocked(journal.path, fd, wholeBytes);
}

QString SetAsideLocked(const QString& path, int fd, int64_t* wholeBytes) {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const int64_t ended = size > 0 ? EndedLength(fd, int64_t(size)) : 0;
    if (wholeBytes != nullptr) {
        *wholeBytes = std::max<int64_t>(ended, 0);
    }
    const QFileInfo info(path);
    const std::optional<JournalEntry> entry = ParseJournalFileName(info.fileName());
    if (!entry) {
        return path;
    }
    const QString target =
        info.dir().absoluteFilePath(JournalFileName(entry->stamp, JournalState::Unfinished));
    const QByteArray targetName = Native(target);
    // A journal without a whole line, or one that cannot be read, is kept as it is: journals
    // are read by whole lines only.
    if (ended > 0 && ended < int64_t(size)) {
        // The whole lines in a copy first: the journal stays until the copy is on the disk.
        const QByteArray copy = Native(info.dir().absoluteFilePath(QStringLiteral(".%1.tmp").arg(
            JournalFileName(entry->stamp, JournalState::Unfinished))));
        ::unlink(copy.constData()); // left by a copy that was cut off itself
        if (CopyStart(fd, copy, ended) == 0 &&
            ::rename(copy.constData(), targetName.constData()) == 0) {
            ::unlink(Native(path).constData());
            SyncFolder(info.absolutePath());
            return target;
        }
        ::unlink(copy.constData());
        // No room for a copy (the disk that stopped the journal is full): cut in place, which
        // needs none, and never below its whole lines.
        if (::ftruncate(fd, off_t(ended)) == 0) {
            ::fsync(fd);
        }
    }
    if (::rename(Native(path).constData(), targetName.constData()) != 0) {
        return path;
    }
    SyncFolder(info.absolutePath());
    return target;
}

std::optional<JournalScan> ScanJournal(const QString& path, FileProgress* progress) {
    const Fd file(::open(Native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    if (progress != nullptr) {
        progress->total.store(int64_t(info.st_size), std::memory_order_relaxed);
    }
    std::vector<char> buffer(size_t(1) << 20);
    JournalScan scan;
    int64_t lines = 0; // lines ended so far, the last one perhaps by a lone CR
    int64_t offset = 0;
    bool afterCr = false;
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buffer[size_t(i)];
            if (c == '\n') {
                lines += afterCr ? 0 : 1;
                scan.rows = lines;
                scan.wholeBytes = offset + i + 1;
            } else if (c == '\r') {
                ++lines;
            }
            afterCr = c == '\r';
        }
        offset += got;
        if (progress != nullptr) {
            progress->done.store(offset, std::memory_order_relaxed);
            if (progress->cancel.load(std::memory_order_relaxed)) {
                return std::nullopt;
            }
        }
    }
    return scan;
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
