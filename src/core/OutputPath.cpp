/*
 * Judges whether a path can take an output file, turns errno values into messages and replaces
 * files as a whole. WholeFile writes to a temporary file beside the target, and Commit syncs it
 * and renames it over the target, so the old contents stay until the new ones are complete. The
 * order is Open, any number of Write calls, then Commit. The first failure stays in error_, turns
 * later writes into no-ops and is returned by Commit; without a successful Commit the temporary
 * file is removed.
 */
#include "OutputPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Quoted(const QString& path) {
    return QStringLiteral("«%1»").arg(QDir::toNativeSeparators(path));
}

// What a file of type `mode` is, when it is not a regular file.
QString KindText(mode_t mode) {
    if (S_ISDIR(mode)) {
        return QStringLiteral("папка, а не файл");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("именованный канал, а не обычный файл");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return QStringLiteral("устройство, а не обычный файл");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("сокет, а не обычный файл");
    }
    return QStringLiteral("не обычный файл");
}

// Codes without a case of their own take their reason from WriteErrorText, which knows no path.
QString StatErrorText(const QString& path, int error) {
    switch (error) {
    case ENOTDIR:
        return QStringLiteral("в пути %1 файл стоит на месте папки").arg(Quoted(path));
    case EACCES:
        return QStringLiteral("нет доступа к %1").arg(Quoted(path));
    case ELOOP:
        return QStringLiteral("ссылки в пути %1 замкнуты в круг").arg(Quoted(path));
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя %1").arg(Quoted(path));
    default:
        return QStringLiteral("%1 недоступен: %2").arg(Quoted(path), WriteErrorText(error));
    }
}

// Returns 0 or an errno value. A write may take fewer bytes than asked, so the loop goes on from
// done; an interrupted call is repeated, and a result of 0 becomes EIO because the loop would
// otherwise make no progress.
int WriteAll(int fd, const char* data, qint64 size) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        done += n;
    }
    return 0;
}

} // namespace

// An empty result means no objection. Nothing is opened and write permission is not tested, so
// Open can still fail afterwards.
QString OutputPathRefusal(const QString& path) {
    if (path.isEmpty()) {
        return QStringLiteral("имя файла не задано");
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) == 0) {
        return S_ISREG(info.st_mode)
                   ? QString()
                   : QStringLiteral("%1 — %2").arg(Quoted(path), KindText(info.st_mode));
    }
    // Saved at once, since later calls may overwrite errno.
    const int error = errno;
    if (error != ENOENT) {
        return StatErrorText(path, error);
    }
    // stat follows links and lstat does not: a name missing for the first but present for the
    // second is a link without a target.
    if (::lstat(native.constData(), &info) == 0) {
        return QStringLiteral("%1 — ссылка на файл, которого нет").arg(Quoted(path));
    }
    // A new name: its folder must be there.
    const QString folder = QFileInfo(path).absolutePath();
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0) {
        const int folderError = errno;
        return folderError == ENOENT ? QStringLiteral("папки %1 нет").arg(Quoted(folder))
                                     : StatErrorText(folder, folderError);
    }
    if (!S_ISDIR(info.st_mode)) {
        return QStringLiteral("%1 — не папка").arg(Quoted(folder));
    }
    return QString();
}

// Follows links, so a link to a device or pipe counts as well; an empty or missing path gives
// false.
bool IsSpecialFile(const QString& path) {
    struct stat info {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0 &&
           !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

QString WriteErrorText(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("на диске нет места");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет права на запись");
    case ENOENT:
        return QStringLiteral("папки нет");
    case ENOTDIR:
        return QStringLiteral("в пути файл стоит на месте папки");
    case EISDIR:
        return QStringLiteral("это папка");
    case EFBIG:
        return QStringLiteral("файл слишком велик для этого диска");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода диска");
    case ENOMEM:
        return QStringLiteral("не хватает памяти");
    case EPIPE:
        return QStringLiteral("читающая сторона канала закрыта");
    default:
        return QStringLiteral("ошибка системы %1").arg(error);
    }
}

int WriteFileWhole(const QString& path, const QByteArray& bytes) {
    return WriteFileWhole(path, std::vector<QByteArray>{bytes});
}

WholeFile::~WholeFile() {
    Abandon();
}

// Each half tests its own member, so repeated calls do no harm. Commit clears temporary_ after the
// rename, which leaves nothing here to unlink.
void WholeFile::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.isEmpty()) {
        ::unlink(temporary_.constData());
        temporary_.clear();
    }
}

int WholeFile::Open(const QString& path) {
    Abandon();
    error_ = 0;
    written_ = 0;
    // Through a link the file it leads to is replaced, not the link.
    const QFileInfo given(path);
    // canonicalFilePath is empty for a link without a target, hence the test with exists().
    const QFileInfo target(given.isSymLink() && given.exists() ? given.canonicalFilePath() : path);
    // The temporary file goes into the target's own folder because rename cannot cross file
    // systems.
    folder_ = target.absolutePath();
    final_ = QFile::encodeName(target.absoluteFilePath());
    // An earlier file keeps its permissions.
    mode_t mode = 0666;
    struct stat info {};
    if (::stat(final_.constData(), &info) == 0 && S_ISREG(info.st_mode)) {
        // The mask drops the file type bits: 0100640 becomes 0640.
        mode = info.st_mode & 07777;
    }
    for (int attempt = 0; fd_ < 0; ++attempt) {
        QByteArray name = QFile::encodeName(QDir(folder_).filePath(
            QStringLiteral(".%1.%2.tmp")
                .arg(target.fileName())
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))));
        // O_EXCL refuses a name already in use, so no other file is overwritten. EEXIST draws a
        // new random name, and the 101st failure in a row is returned as the error.
        fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd_ >= 0) {
            temporary_ = name;
        } else if (errno != EEXIST || attempt >= 100) {
            error_ = errno;
            return error_;
        }
    }
    return 0;
}

bool WholeFile::Write(const char* data, size_t size) {
    if (fd_ < 0 && error_ == 0) {
        error_ = EBADF;
    }
    if (error_ != 0 || size == 0) {
        return error_ == 0;
    }
    error_ = WriteAll(fd_, data, qint64(size));
#ifdef __linux__
    // Handed to the disk now, without waiting: the sync in Commit then finds these bytes
    // written or on their way instead of starting on the whole file at once. Only a hint.
    if (error_ == 0) {
        ::sync_file_range(fd_, written_, qint64(size), SYNC_FILE_RANGE_WRITE);
    }
#endif
    // Also the file offset where the next call's sync_file_range begins, so it moves on only after
    // that call.
    written_ += qint64(size);
    return error_ == 0;
}

int WholeFile::Commit() {
    if (fd_ < 0 && error_ == 0) {
        error_ = EBADF;
    }
    // The data must be on disk before the rename; otherwise a crash could leave the final name on
    // a file with missing contents.
    if (error_ == 0 && ::fsync(fd_) != 0) {
        error_ = errno;
    }
    // Closes even after an earlier error, so the descriptor is not leaked; a close error counts
    // only when it is the first.
    if (fd_ >= 0 && ::close(fd_) != 0 && error_ == 0) {
        error_ = errno;
    }
    fd_ = -1;
    if (error_ == 0 && ::rename(temporary_.constData(), final_.constData()) != 0) {
        error_ = errno;
    }
    if (error_ != 0) {
        Abandon();
        return error_;
    }
    temporary_.clear();
    // Syncing the folder makes the rename itself last through a crash. Failure here is not
    // reported, since the new file already stands under its final name.
    const int dir =
        ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

int WriteFileWhole(const QString& path, const std::vector<QByteArray>& pieces) {
    WholeFile file;
    if (const int error = file.Open(path); error != 0) {
        return error;
    }
    for (const QByteArray& bytes : pieces) {
        // The result can be ignored: error_ keeps the first failure and Commit returns it.
        file.Write(bytes.constData(), size_t(bytes.size()));
    }
    return file.Commit();
}

// Applies to the whole process: writing to a pipe without a reader then fails with EPIPE instead
// of ending the program.
void IgnoreBrokenPipes() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}
