// Paths that are no place for a file, through every writer of the program and the tool: a
// named pipe, a device, a folder, a link to one of those, a link to nothing, a missing
// folder. Each is refused with a Russian reason before anything is written or waits, and
// nothing there changes. Pictures on a full or read-only disk (a small tmpfs, root only)
// leave no file and say so. A pipe whose reader has gone ends neither the program nor the
// tool. The real window offscreen, the real quillon-cli, files in a QTemporaryDir.

#include "AcquisitionRuntime.h"
#include "FileDialogs.h"
#include "MainWindowFixture.h"
#include "ModalMessages.h"
#include "OutputPath.h"
#include "QuillonApplication.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// Makes the hostile thing `kind` at `path`; the path to write to (it may differ: a device).
QString MakeHostile(const QString& kind, const QString& path) {
    if (kind == QLatin1String("named pipe")) {
        return ::mkfifo(Native(path).constData(), 0644) == 0 ? path : QString();
    }
    if (kind == QLatin1String("folder")) {
        return QDir().mkpath(path) ? path : QString();
    }
    if (kind == QLatin1String("link to a named pipe")) {
        const QString fifo = path + QStringLiteral(".fifo");
        return ::mkfifo(Native(fifo).constData(), 0644) == 0 &&
                       ::symlink(Native(fifo).constData(), Native(path).constData()) == 0
                   ? path
                   : QString();
    }
    if (kind == QLatin1String("link to nothing")) {
        return ::symlink("nowhere-at-all", Native(path).constData()) == 0 ? path : QString();
    }
    if (kind == QLatin1String("missing folder")) {
        return QFileInfo(path).dir().filePath(QStringLiteral("gone/") + QFileInfo(path).fileName());
    }
    if (kind == QLatin1String("file as folder")) {
        QFile file(path + QStringLiteral(".file"));
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1
                   ? file.fileName() + QStringLiteral("/") + QFileInfo(path).fileName()
                   : QString();
    }
    return kind; // a device, by its path
}

// Writes a filler file until the file system refuses more.
bool FillUp(const QString& name) {
    QFile filler(name);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return false;
    }
    const QByteArray block(1024, 'x');
    while (filler.write(block) == block.size()) {
    }
    return true;
}

} // namespace

class TestOutputPaths : public QObject {
    Q_OBJECT

    std::unique_ptr<TFormQuillon> form;
    std::unique_ptr<QTemporaryDir> dir;
    QString mountPoint;

    void putPoints(int count) {
        for (int k = 1; k <= 8; ++k) {
            form->Series(k).Clear();
            for (int i = 0; i < count; ++i) {
                form->Series(k).AddXY(i, (i * 7919 + k * 104729) % 16000000 - 8000000);
            }
        }
    }

    void hostileRows() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // the end of the Russian reason
        QTest::newRow("named pipe") << "named pipe"
                                    << "— именованный канал, а не обычный файл";
        QTest::newRow("link to a named pipe") << "link to a named pipe"
                                              << "— именованный канал, а не обычный файл";
        QTest::newRow("/dev/null") << "/dev/null"
                                   << "— устройство, а не обычный файл";
        QTest::newRow("/dev/full") << "/dev/full"
                                   << "— устройство, а не обычный файл";
        QTest::newRow("folder") << "folder"
                                << "— папка, а не файл";
        QTest::newRow("link to nothing") << "link to nothing"
                                         << "— ссылка на файл, которого нет";
        QTest::newRow("missing folder") << "missing folder"
                                        << "/gone» нет";
        QTest::newRow("file as folder") << "file as folder"
                                        << "файл стоит на месте папки";
    }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        TFileDialog::ExecuteHook = nullptr;
        if (form) {
            QVERIFY(CloseMainWindow(form, 10000));
        }
        if (!mountPoint.isEmpty()) {
            ::umount2(Native(mountPoint).constData(), MNT_DETACH);
            mountPoint.clear();
        }
        dir.reset();
    }

    void refusals_data() {
        hostileRows();
        QTest::newRow("a regular file") << "regular"
                                        << "";
        QTest::newRow("a new name") << "new"
                                    << "";
        QTest::newRow("a link to a regular file") << "link to a file"
                                                  << "";
    }
    void refusals() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QString path = dir->filePath(QStringLiteral("out"));
        if (kind == QLatin1String("regular")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("link to a file")) {
            QFile file(path + QStringLiteral(".real"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(::symlink(Native(file.fileName()).constData(), Native(path).constData()), 0);
        } else if (kind != QLatin1String("new")) {
            path = MakeHostile(kind, path);
            QVERIFY(!path.isEmpty());
        }
        const QString refusal = OutputPathRefusal(path);
        QVERIFY2(reason.isEmpty() ? refusal.isEmpty() : refusal.endsWith(reason),
                 qPrintable(refusal));
    }

    // Save and the picture: the reason in a box, nothing written, the dialog's name kept.
    // A name that is a folder fails at the write for Save, with its usual message.
    void windowWriters_data() {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // empty: Save's "Cannot create file"
        for (const char* writer : {"data", "PNG", "PDF"}) {
            const bool data = QByteArray(writer) == "data";
            QTest::newRow(qPrintable(QStringLiteral("%1, named pipe").arg(writer)))
                << writer << "named pipe"
                << "— именованный канал, а не обычный файл";
            QTest::newRow(qPrintable(QStringLiteral("%1, /dev/full").arg(writer)))
                << writer << "/dev/full"
                << "— устройство, а не обычный файл";
            QTest::newRow(qPrintable(QStringLiteral("%1, folder").arg(writer)))
                << writer << "folder" << (data ? "" : "— папка, а не файл");
            QTest::newRow(qPrintable(QStringLiteral("%1, link to a named pipe").arg(writer)))
                << writer << "link to a named pipe"
                << "— именованный канал, а не обычный файл";
        }
    }
    void windowWriters() {
        QFETCH(QString, writer);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const bool data = writer == QLatin1String("data");
        const QString suffix = data ? QStringLiteral(".quil") : QStringLiteral(".") + writer;
        QString path = dir->filePath(QStringLiteral("out") + suffix);
        if (kind.startsWith(QLatin1Char('/'))) {
            // A device under a name the picture takes.
            QCOMPARE(::symlink(Native(kind).constData(), Native(path).constData()), 0);
        } else {
            path = MakeHostile(kind, path);
        }
        QVERIFY(!path.isEmpty());
        const QStringList before =
            QDir(dir->path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        struct stat was {};
        QCOMPARE(::lstat(Native(path).constData(), &was), 0);
        form = OpenMainWindow();
        putPoints(50);
        TFileDialog::ExecuteHook = [&](TFileDialog& dialog) {
            dialog.FileName = path;
            return true;
        };
        const QString shown = MessageShownBy(form.get(), [&] {
            if (data) {
                form->NSaveDataGraphClick();
            } else {
                form->NSaveGraphPictureClick();
            }
        });
        const QString lead = data ? QStringLiteral("Данные не сохранены: ")
                                  : QStringLiteral("Рисунок не сохранён: ");
        if (reason.isEmpty()) {
            QCOMPARE(shown, QStringLiteral("Cannot create file %1").arg(path));
        } else {
            QVERIFY2(shown.startsWith(lead) && shown.endsWith(reason + QStringLiteral(".")),
                     qPrintable(shown));
        }
        QCOMPARE(
            QDir(dir->path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            before);
        struct stat now {};
        QCOMPARE(::lstat(Native(path).constData(), &now), 0);
        QCOMPARE(now.st_mode, was.st_mode); // not replaced by a file
        QCOMPARE(data ? form->GraphTXTSaveDialog->FileName : form->GraphPictureSaveDialog->FileName,
                 path);
    }

    // quillon-cli acquire --out: refused before the board is asked, exit status 2.
    void toolOut_data() { hostileRows(); }
    void toolOut() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString path = MakeHostile(kind, dir->filePath(QStringLiteral("run.quil")));
        QVERIFY(!path.isEmpty());
        QProcess tool;
        tool.start(QStringLiteral(QUILLON_CLI_PATH),
                   {QStringLiteral("acquire"), QStringLiteral("--port"),
                    dir->filePath(QStringLiteral("no-such-port")), QStringLiteral("--count"),
                    QStringLiteral("10"), QStringLiteral("--out"), path});
        if (!tool.waitForFinished(20000)) {
            tool.kill();
            tool.waitForFinished();
            QFAIL("the tool waited on its output file");
        }
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 2);
        const QString err = QString::fromUtf8(tool.readAllStandardError()).trimmed();
        QVERIFY2(err.startsWith(QStringLiteral("quillon-cli: --out: ")) && err.endsWith(reason),
                 qPrintable(err));
    }

    // A picture on a disk that is full or read-only: said in Russian, no file left, an
    // earlier picture of that name as it was.
    void pictureOnAFullDisk_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("PNG, disk full") << false << "charts.png"
                                        << "на диске нет места";
        QTest::newRow("PDF, disk full") << false << "charts.pdf"
                                        << "на диске нет места";
        QTest::newRow("PNG, read-only") << true << "charts.png"
                                        << "диск доступен только для чтения";
        QTest::newRow("PDF, read-only") << true << "charts.pdf"
                                        << "диск доступен только для чтения";
    }
    void pictureOnAFullDisk() {
        QFETCH(bool, readOnly);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        if (geteuid() != 0) {
            QSKIP("mounting a small file system needs root");
        }
        mountPoint = dir->filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(mountPoint));
        if (::mount("tmpfs", Native(mountPoint).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=64k,mode=0755") != 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            mountPoint.clear();
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: %1").arg(why)));
        }
        const QString path = QDir(mountPoint).filePath(name);
        const QByteArray earlier("an earlier picture");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(earlier), earlier.size());
        }
        if (readOnly) {
            QCOMPARE(::mount("tmpfs", Native(mountPoint).constData(), "tmpfs",
                             MS_REMOUNT | MS_RDONLY, nullptr),
                     0);
        } else {
            QVERIFY(FillUp(QDir(mountPoint).filePath(QStringLiteral("filler"))));
        }
        const QStringList entries = QDir(mountPoint).entryList(QDir::Files | QDir::Hidden);
        form = OpenMainWindow();
        putPoints(5000);
        TFileDialog::ExecuteHook = [&](TFileDialog& dialog) {
            dialog.FileName = path;
            return true;
        };
        QCOMPARE(MessageShownBy(form.get(), [&] { form->NSaveGraphPictureClick(); }),
                 QStringLiteral("Рисунок не сохранён: %1 (файл «%2»).").arg(reason, path));
        QCOMPARE(QDir(mountPoint).entryList(QDir::Files | QDir::Hidden), entries);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), earlier);
        QCOMPARE(form->GraphPictureSaveDialog->FileName, path);
    }

    // A named pipe whose reader reads a little and leaves: the next write fails, and the
    // program goes on.
    void pipeReaderGoneEndsNothing() {
        const QString path = dir->filePath(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(Native(path).constData(), 0644), 0);
        const int reader = ::open(Native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        const int writer = ::open(Native(path).constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(writer >= 0);
        const QByteArray block(256, 'x');
        QCOMPARE(::write(writer, block.constData(), size_t(block.size())), ssize_t(block.size()));
        char got[64];
        QCOMPARE(::read(reader, got, sizeof got), ssize_t(sizeof got));
        ::close(reader);
        errno = 0;
        QCOMPARE(::write(writer, block.constData(), size_t(block.size())), ssize_t(-1));
        QCOMPARE(errno, EPIPE);
        ::close(writer);
    }

    // The tool's standard output into a pipe nobody reads any more: it ends by itself.
    void toolOutputToAGonePipe() {
        int fds[2];
        QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
        ::close(fds[0]); // the reader is gone before the tool says anything
        const int out = fds[1];
        QProcess tool;
        tool.setChildProcessModifier([out] {
            ::signal(SIGPIPE, SIG_DFL); // as a shell leaves it
            ::dup2(out, STDOUT_FILENO);
        });
        tool.start(QStringLiteral(QUILLON_CLI_PATH), {QStringLiteral("--help")});
        QVERIFY(tool.waitForFinished(20000));
        ::close(out);
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    }
};

int main(int argc, char** argv) {
    // The program's own application object, as its main() makes it.
    QuillonApplication app(argc, argv);
    AcquisitionRuntime runtime; // as the program's main() makes it
    TestOutputPaths test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_outputpaths.moc"
