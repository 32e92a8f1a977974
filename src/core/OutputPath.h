#pragma once
// Files the program writes (saved data, pictures, the run journal, the tool's output): which
// paths may be written at all, a whole-or-nothing write of a file's bytes, and the Russian
// words for why a write failed.
//
// A path is looked at with stat, never opened, before anything is written: opening a named
// pipe for writing waits for a reader, and a device or a folder is no place for a file.

#include <QByteArray>
#include <QString>
#include <vector>

// Why nothing may be written at `path`, in Russian (e.g. "«/tmp/p» — именованный канал, а не
// обычный файл"); empty when it may be: an existing regular file (or a link to one), or a new
// name in an existing folder. Permissions and room are left to the write itself.
QString OutputPathRefusal(const QString& path);

// Whether `path` is, or leads to, a named pipe, a device or a socket: a write there would wait
// for a reader, or go to no file at all.
bool IsSpecialFile(const QString& path);

// The system's error number `error` of a failed write, in Russian ("на диске нет места").
QString WriteErrorText(int error);

// A file written whole or not at all: into a new file beside `path`, handed to the disk as
// it is written, put on the disk and renamed over `path` by Commit. A file not committed
// (a failure, a cancel) is removed and an earlier file of that name stays as it was. Error
// numbers are the system's (0: none).
class WholeFile {
public:
    WholeFile() = default;
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    int Open(const QString& path);
    // False once any write failed.
    bool Write(const char* data, size_t size);
    int Commit();
    int Error() const { return error_; }

private:
    void Abandon();

    QString folder_;
    QByteArray temporary_;
    QByteArray final_;
    int fd_ = -1;
    int error_ = 0;
    long long written_ = 0;
};

// Writes `bytes` to `path` whole or not at all: into a new file beside it, put on the disk,
// then renamed over `path`; a failure removes the new file and leaves an earlier file of that
// name as it was. Returns 0 or the system's error number.
int WriteFileWhole(const QString& path, const QByteArray& bytes);
// The same for a file made of `pieces`, written one after the other.
int WriteFileWhole(const QString& path, const std::vector<QByteArray>& pieces);

// A write to a pipe or socket whose reader has gone fails with EPIPE instead of ending the
// process (the default for SIGPIPE). For main() of every program of the project.
void IgnoreBrokenPipes();
