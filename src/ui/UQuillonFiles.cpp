// Data-file commands of the main window's popup menu: Save writes the points the eight
// charts show, one line per point; Load shows a file's points on the charts.
//
// The file work runs on a thread of its own behind a progress bar (see ProgressRunner), so
// the window repaints and acquisition goes on; the charts are only touched once a file has
// been read whole. Save takes a copy of the points first and writes through a temporary
// file beside the target that replaces it only once complete, so a failed or cancelled
// save never costs the operator the file saved before. Each command reports its own
// errors; none leaves the handler.

#include "UQuillon.h"

#include "DataFile.h"
#include "FileDialogs.h"
#include "OutputPath.h"
#include "ProgressRunner.h"
#include "QuillonApplication.h"
#include "TCSpinEdit.h"
#include "Uperemen.h"
#include "VerticalRange.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>

#include <memory>
#include <new>
#include <stdexcept>

#ifdef Q_OS_LINUX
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
    // file is written.
    auto points = std::make_shared<PointColumns>();
    try {
        const int count = Series(1).Count();
        points->x.resize(size_t(count));
        for (int k = 1; k <= 8; ++k) {
            points->y[size_t(k - 1)].resize(size_t(count));
            Series(k).CopyPoints(0, count, k == 1 ? points->x.data() : nullptr,
                                 points->y[size_t(k - 1)].data());
        }
    } catch (const std::bad_alloc&) {
        ShowErrorMessage(CannotCreateText(name));
        return;
    }

    FileProgress progress;
    FileResult result = FileResult::Failed;
    const bool finished =
        RunWithProgress(this, QStringLiteral("Сохранение данных в файле…"), progress, [&] {
            // The earlier file of this name stays whole until the new one is complete.
            QSaveFile file(name);
            if (!file.open(QIODevice::WriteOnly)) {
                result = FileResult::Failed;
                return;
            }
            result = WriteDataFile(file, *points, &progress);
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

    ZazorOnGraphic.store(CSpinEditZazorOnGraphic->Value());
    for (int k = 1; k <= 8; ++k) {
        FitVerticalRange(Series(k), Chart(k)->LeftAxis());
    }
    pointsFile_ = name;
    NoteChartPoints(PointsOrigin::File);
}
