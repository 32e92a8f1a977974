// Data-file commands of the main window's popup menu: Save writes the points the eight
// charts show, one line per point; Load shows a file's points on the charts.
//
// The file work runs on a thread of its own behind a progress bar (see ProgressRunner), so
// the window repaints and acquisition goes on; the charts are only touched once a file has
// been read whole. Save takes a snapshot of the points first and writes through a temporary
// file beside the target that replaces it only once complete, so a failed or cancelled
// save never costs the operator the file saved before. Each command reports its own
// errors; none leaves the handler.

#include "UQuillon.h"

#include "ChartSeries.h"
#include "DataFile.h"
#include "FileDialogs.h"
#include "LiveView.h"
#include "OutputPath.h"
#include "ProgressRunner.h"
#include "QuillonApplication.h"
#include "SeriesPointSource.h"
#include "TCSpinEdit.h"
#include "Uperemen.h"
#include "VerticalRange.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QThreadPool>

#include <array>
#include <memory>
#include <new>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString CannotCreateText(const QString& name) {
    return QStringLiteral("Cannot create file %1").arg(name);
}

QString CannotOpenText(const QString& name) {
    return QStringLiteral("Cannot open file %1").arg(name);
}

// The wait cursor for as long as a command works; restored however the command ends.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Bytes of memory the program can still take without pushing the machine into swap or
// the out-of-memory killer; 0 when unknown.
double AvailableMemoryBytes() {
#ifdef Q_OS_LINUX
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        const QByteArray text = meminfo.readAll();
        const qsizetype at = text.indexOf("MemAvailable:");
        if (at >= 0) {
            const qsizetype end = text.indexOf('\n', at);
            bool ok = false;
            const double kb = text.mid(at + 13, end < 0 ? -1 : end - at - 13)
                                  .replace("kB", "")
                                  .trimmed()
                                  .toDouble(&ok);
            if (ok) {
                return kb * 1024.0;
            }
        }
    }
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        return double(pages) * double(pageSize);
    }
#endif
    return 0.0;
}

// The file a save replaces, held open across the replacement: the rename then only unlinks
// it, and the freeing of its blocks (tens of milliseconds for a file of a hundred
// megabytes) comes when it is closed, on a pool thread, after the save has ended. A crash
// in between loses nothing: the system frees it then.
class ReplacedFile {
public:
    explicit ReplacedFile(const QString& name) {
#ifdef Q_OS_UNIX
        fd_ = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat info {};
        if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
#else
        Q_UNUSED(name);
#endif
    }
    ~ReplacedFile() {
#ifdef Q_OS_UNIX
        if (fd_ >= 0) {
            const int fd = fd_;
            QThreadPool::globalInstance()->start([fd] { ::close(fd); });
        }
#endif
    }
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

private:
    int fd_ = -1;
};

} // namespace

void TFormQuillon::NSaveDataGraphClick() {
    try {
        SaveDataGraph();
    } catch (const std::exception& error) {
        ShowErrorMessage(QString::fromUtf8(error.what()));
    }
}

void TFormQuillon::NLoadDataGraphClick() {
    try {
        LoadDataGraph();
    } catch (const std::exception& error) {
        ShowErrorMessage(QString::fromUtf8(error.what()));
    }
}

void TFormQuillon::SaveDataGraph() {
    if (Series(1).Count() == 0) {
        return;
    }
    if (!GraphTXTSaveDialog->Execute()) {
        return;
    }
    const QString name = GraphTXTSaveDialog->FileName;
    // A named pipe or a device is refused before anything is written or waits; what the
    // file system itself refuses (a folder, a missing one) is the write's own error below.
    if (IsSpecialFile(name)) {
        const QString refusal = OutputPathRefusal(name);
        ShowErrorMessage(QStringLiteral("Данные не сохранены: %1.").arg(refusal));
        return;
    }
    BusyCursor busy;

    // The points as they are now: the live view may go on changing the charts while the
    // file is written. The series' snapshots hold the store rows where they are; only
    // while a run starts or ends may the store be rewritten under them, and then the
    // points are copied.
    std::unique_ptr<DataPointSource> source;
    try {
        std::array<const TLineSeries*, DataChannelCount> series{};
        for (int k = 1; k <= 8; ++k) {
            series[size_t(k - 1)] = &Series(k);
        }
        source = PointsAsTheyAreNow(series, SequenceRunning());
    } catch (const std::bad_alloc&) {
        ShowErrorMessage(CannotCreateText(name));
        return;
    }

    FileProgress progress;
    FileResult result = FileResult::Failed;
    const bool finished =
        RunWithProgress(this, QStringLiteral("Сохранение данных в файле…"), progress, [&] {
            // The earlier file of this name stays whole until the new one is complete.
            const ReplacedFile replaced(name);
            QSaveFile file(name);
            if (!file.open(QIODevice::WriteOnly)) {
                result = FileResult::Failed;
                return;
            }
            result = WriteDataFile(file, *source, &progress);
            if (result == FileResult::Done && !file.commit()) {
                result = FileResult::Failed;
            }
            if (result != FileResult::Done) {
                file.cancelWriting();
            }
        });
    if (!finished || result == FileResult::Cancelled) {
        return;
    }
    if (result != FileResult::Done) {
        ShowErrorMessage(CannotCreateText(name));
        return;
    }
    GraphTXTSaveDialog->FileName = QString();
}

void TFormQuillon::LoadDataGraph() {
    if (!GraphTXTOpenDialog->Execute()) {
        return;
    }
    LoadDataFile(GraphTXTOpenDialog->FileName, DataLines::All);
}

void TFormQuillon::LoadDataFile(const QString& name, DataLines lines) {
    try {
        LoadDataFileNow(name, lines);
    } catch (const std::exception& error) {
        ShowErrorMessage(QString::fromUtf8(error.what()));
    }
}

void TFormQuillon::LoadDataFileNow(const QString& name, DataLines lines) {
    if (!QFileInfo::exists(name)) {
        return;
    }
    BusyCursor busy;

    // Read before the charts are touched: a file that cannot be read, or a load the
    // operator cancels, leaves them as they are.
    auto points = std::make_shared<PointColumns>();
    FileProgress progress;
    FileResult result = FileResult::Failed;
    const double available = AvailableMemoryBytes();
    const bool finished =
        RunWithProgress(this, QStringLiteral("Чтение данных из файла…"), progress, [&] {
            result = ReadDataFileSorted(name, *points, available, &progress, lines);
        });
    if (!finished || result == FileResult::Cancelled) {
        return;
    }
    if (result != FileResult::Done) {
        ShowErrorMessage(CannotOpenText(name));
        return;
    }

    for (int k = 1; k <= 8; ++k) {
        Series(k).Clear();
    }
    if (Chart1->LeftAxis().Automatic()) {
        for (int k = 1; k <= 8; ++k) {
            Chart(k)->LeftAxis().SetAutomatic(false);
        }
    }
    QCoreApplication::processEvents();

    try {
        for (int k = 1; k <= 8; ++k) {
            Series(k).AddPoints(points);
        }
    } catch (const std::exception&) {
        // The eight series always hold the same points: none rather than some.
        for (int k = 1; k <= 8; ++k) {
            Series(k).Clear();
        }
        ShowErrorMessage(CannotOpenText(name));
        return;
    }
    points.reset();

    LiveView::SetVerticalMargin(CSpinEditZazorOnGraphic->Value());
    for (int k = 1; k <= 8; ++k) {
        FitVerticalRange(Series(k), Chart(k)->LeftAxis());
    }
    pointsFile_ = name;
    NoteChartPoints(PointsOrigin::File);
}
