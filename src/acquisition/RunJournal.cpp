/*
 * Copies the rows of the sample store to a journal file while a run goes on, on a thread of its
 * own. Begin hands that thread a copy of the settings; Run makes a new ".part" file, appends rows
 * as they are published and gives the file its final name after Finish stops the tail. control_
 * keeps Begin and Finish apart, while mutex_ guards the settings, paths and last failure. An error
 * ends only the journal: Fail records it and calls the handler.
 */
#include "RunJournal.h"

#include "DataFile.h"
#include "RowTimes.h"
#include "Uperemen.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// More runs started in one second than this is no clock at all: give up rather than loop.
constexpr int MaxSerial = 1000;

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// A file opened with open(2), written straight through with no buffer of its own, keeping the
// error of a failed write. Closes the file when destroyed.
class FdDevice final : public QIODevice {
public:
    // Takes over the descriptor. Closing it also gives up the journal's lock, so the device has to
    // outlive the final rename.
    explicit FdDevice(int fd) : fd_(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    ~FdDevice() override {
        QIODevice::close();
        ::close(fd_);
    }
    FdDevice(const FdDevice&) = delete;
    FdDevice& operator=(const FdDevice&) = delete;

    int fd() const { return fd_; }
    int error() const { return error_; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // write(2) may take less than it is given: if 100 of 122 bytes go out, the next turn sends the
    // remaining 22 from offset 100. A signal only repeats the call, and a result of 0 counts as
    // EIO so that the loop cannot spin.
    qint64 writeData(const char* data, qint64 length) override {
        qint64 done = 0;
        while (done < length) {
            const ssize_t n = ::write(fd_, data + done, size_t(length - done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                error_ = n < 0 ? errno : EIO;
                return -1;
            }
            done += n;
        }
        return done;
    }

private:
    int fd_;
    int error_ = 0;
};

// A stamp is taken if a journal has it in any state. Checking the ".part" name alone would let the
// final rename replace an older finished journal with the same stamp.
bool AnyJournalNamed(const QDir& dir, const QString& stamp) {
    for (const JournalState state :
         {JournalState::Writing, JournalState::Complete, JournalState::Unfinished}) {
        if (QFileInfo::exists(dir.filePath(JournalFileName(stamp, state)))) {
            return true;
        }
    }
    return false;
}

} // namespace

QString JournalFailureText(const JournalFailure& failure) {
    QString reason;
    switch (failure.error) {
    case ENOSPC:
    case EDQUOT:
        reason = QStringLiteral("на диске нет места");
        break;
    case EROFS:
        reason = QStringLiteral("диск доступен только для чтения");
        break;
    case EACCES:
    case EPERM:
        reason = QStringLiteral("нет права на запись");
        break;
    case ENOENT:
    case ENOTDIR:
    case EEXIST:
        reason = QStringLiteral("папку журнала нельзя создать");
        break;
    case EIO:
        reason = QStringLiteral("ошибка ввода-вывода диска");
        break;
    default:
        reason = QStringLiteral("ошибка %1").arg(failure.error);
        break;
    }
    return QStringLiteral("Запись журнала опроса прекращена: %1 (папка %2). Опрос "
                          "продолжается, данные остаются в памяти программы.")
        .arg(reason, QDir::toNativeSeparators(failure.folder));
}

RunJournal::~RunJournal() {
    Finish();
}

void RunJournal::Configure(const JournalSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

JournalSettings RunJournal::Settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

// The earlier thread is joined before the tail is rearmed, so two writers never follow it at once.
// Settings are copied here: a Configure during a run takes effect at the next Begin, and an empty
// folder means no journal. The failure handler runs on the joined thread, so it must not call
// Begin or Finish.
void RunJournal::Begin(const QDateTime& start) {
    std::lock_guard control(control_);
    if (thread_.joinable()) {
        tail_.Stop();
        thread_.join();
    }
    tail_.Rearm();
    JournalSettings settings;
    {
        std::lock_guard lock(mutex_);
        settings = settings_;
        path_.clear();
    }
    rowsWritten_.store(0, std::memory_order_relaxed);
    if (!settings.folder.isEmpty()) {
        thread_ = std::thread([this, settings, start] { Run(settings, start); });
    }
}

void RunJournal::Finish() {
    std::lock_guard control(control_);
    if (!thread_.joinable()) {
        return;
    }
    tail_.Stop();
    thread_.join();
}

std::optional<JournalFailure> RunJournal::TakeFailure() {
    std::lock_guard lock(mutex_);
    std::optional<JournalFailure> failure = std::move(failure_);
    // Moving from an optional leaves it engaged, so without the reset the same failure would be
    // reported again.
    failure_.reset();
    return failure;
}

void RunJournal::KeepJournal(const QString& path) {
    std::lock_guard lock(mutex_);
    if (!recovered_.contains(path)) {
        recovered_ << path;
    }
}

// The journals pruning must spare: those passed to KeepJournal and the last one finished.
QStringList RunJournal::KeptPaths() const {
    std::lock_guard lock(mutex_);
    QStringList kept = recovered_;
    if (!lastFinished_.isEmpty()) {
        kept << lastFinished_;
    }
    return kept;
}

QString RunJournal::CurrentPath() const {
    std::lock_guard lock(mutex_);
    return path_;
}

// mutex_ is released before the handler runs, so the handler may call TakeFailure or CurrentPath.
// handlerMutex_ stays held during the call: once ClearFailureHandler returns, the handler is no
// longer running and its owner may go.
void RunJournal::Fail(const QString& folder, int error) {
    {
        std::lock_guard lock(mutex_);
        failure_ = JournalFailure{folder, error};
        path_.clear();
    }
    std::lock_guard lock(handlerMutex_);
    if (failureHandler_) {
        failureHandler_(JournalFailure{folder, error});
    }
}

void RunJournal::SetFailureHandler(const void* owner,
                                   std::function<void(const JournalFailure&)> handler) {
    std::lock_guard lock(handlerMutex_);
    failureHandler_ = std::move(handler);
    failureHandlerOwner_ = owner;
}

void RunJournal::ClearFailureHandler(const void* owner) {
    std::lock_guard lock(handlerMutex_);
    // An owner whose handler has since been replaced clears nothing, so its late call cannot
    // remove the newer one.
    if (failureHandlerOwner_ == owner) {
        failureHandler_ = {};
        failureHandlerOwner_ = nullptr;
    }
}

void RunJournal::Run(const JournalSettings& settings, const QDateTime& start) {
    std::error_code made;
    std::filesystem::create_directories(
        std::filesystem::path(Native(settings.folder).toStdString()), made);
    if (made) {
        Fail(settings.folder, made.value());
        return;
    }
    const QDir dir(settings.folder);
    // Old runs beyond the limits go before this one starts, so that a program that never gets
    // to finish a run keeps no more than that either; this run counts once it is finished.
    PruneJournals(dir.absolutePath(), settings.limits, KeptPaths());
    QString path;
    QString stamp;
    int fd = -1;
    // Tries serials until a name is free: with the plain stamp taken, the run gets "_2". O_EXCL
    // covers a file made by another program between the check and the open; that EEXIST moves on
    // to the next serial, while other errors end the journal.
    for (int serial = 1; fd < 0; ++serial) {
        stamp = JournalStamp(start, serial);
        if (AnyJournalNamed(dir, stamp)) {
            if (serial >= MaxSerial) {
                Fail(dir.absolutePath(), EEXIST);
                return;
            }
            continue;
        }
        path = dir.absoluteFilePath(JournalFileName(stamp, JournalState::Writing));
        // Open for reading too: after a failed write its cut line is found from the end.
        fd = ::open(Native(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                    0644);
        const int error = fd < 0 ? errno : 0;
        if (fd < 0 && (error != EEXIST || serial >= MaxSerial)) {
            Fail(dir.absolutePath(), error);
            return;
        }
    }
    FdDevice device(fd);
    LockJournalForWriting(fd);
    SyncFolder(dir.absolutePath()); // the journal is found after a power cut, too
    {
        std::lock_guard lock(mutex_);
        path_ = path;
    }

    DataFileWriter writer(device);
    const RowTimes& times = RowTimes::instance();
    int32_t written = 0;
    bool unsynced = false;
    auto lastSync = std::chrono::steady_clock::now();
    const auto syncEvery = std::chrono::milliseconds(settings.syncMs);
    bool failed = false;
    tail_.Follow(0, settings.wakeMs, [&](int32_t, int32_t published, bool stopping) {
        bool ok = true;
        // `written` outlives the call, so each wake-up goes on where the last one ended: with 3
        // written and 5 published, rows 3 and 4 are appended.
        for (; written < published && ok; ++written) {
            ok = writer.appendTimed(StoreRowFields(written), times.Micros(written));
            unsynced = true;
        }
        ok = writer.flush() && ok;
        const auto now = std::chrono::steady_clock::now();
        // A writer that fails without a device error is reported as EIO, so a failure never passes
        // as 0.
        int error = ok ? 0 : device.error() != 0 ? device.error() : EIO;
        // Syncing is slow, so it is done once syncMs has passed, and only if rows were added.
        // Stopping syncs at once, which puts the rows on disk before the file is named complete.
        if (ok && unsynced && (stopping || now - lastSync >= syncEvery)) {
            if (::fdatasync(fd) != 0) {
                error = errno;
            }
            lastSync = now;
            unsynced = false;
        }
        if (error != 0) {
            // What it holds stays readable, and it is not offered as a crashed run.
            const QString kept = SetAsideLocked(path, fd);
            if (QFileInfo(kept).size() == 0) {
                QFile::remove(kept);
            }
            Fail(dir.absolutePath(), error);
            failed = true;
            return false;
        }
        // Reached only after a successful flush, so the count never includes rows of a failed
        // write.
        rowsWritten_.store(written, std::memory_order_relaxed);
        return true;
    });
    if (failed) {
        return;
    }

    // Renamed while the lock is held, so no one takes it for a crashed run in between.
    QString kept;
    // A run without rows leaves no file, and lastFinished_ still names the journal before it.
    if (written == 0) {
        ::unlink(Native(path).constData());
    } else {
        kept = dir.absoluteFilePath(JournalFileName(stamp, JournalState::Complete));
        if (::rename(Native(path).constData(), Native(kept).constData()) != 0) {
            const int error = errno;
            Fail(dir.absolutePath(), error);
            return;
        }
    }
    SyncFolder(dir.absolutePath());
    {
        std::lock_guard lock(mutex_);
        path_.clear();
        if (!kept.isEmpty()) {
            lastFinished_ = kept;
        }
    }
    // lastFinished_ is set by now, so the new journal survives even when it alone exceeds the
    // limits: at 3 GB against 2 GB it stays and older ones go, except live or kept ones.
    PruneJournals(dir.absolutePath(), settings.limits, KeptPaths());
}

QString DefaultJournalFolder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("journal"));
}

void EnableRunJournal(RunJournal& journal) {
    // Returns before Configure, leaving the journal with the settings it already had.
    if (qEnvironmentVariable("QUILLON_JOURNAL") == QLatin1String("0")) {
        return;
    }
    JournalSettings settings;
    settings.folder = DefaultJournalFolder();
    journal.Configure(settings);
}
