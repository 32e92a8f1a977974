// Data-file commands of the main window's popup menu: Save writes the points the eight
// charts show, one line per point; Load shows a file's points on the charts.
//
// Both pass the whole file through memory: Save builds every line before it touches the
// file, Load reads the whole file before it parses the first line. Save writes through a
// temporary file beside the target that replaces it only once complete, so a failed save
// (disk full, folder not writable) never costs the operator the file saved before.

#include "UQuillon.h"

#include "DataFileLines.h"
#include "FileDialogs.h"
#include "TCSpinEdit.h"
#include "Uperemen.h"
#include "VerticalRange.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string_view>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Larger files are refused outright: they could hold more lines than a series can count.
constexpr qint64 MaxDataFileBytes = INT_MAX;

// Memory one loaded point takes at most: the parsed line (nine doubles) and an X and a Y in
// each of the eight series, with room for the series' growth.
constexpr double BytesPerLoadedPoint = sizeof(DataFields) + 2.0 * KanalCount * 2 * sizeof(double);

[[noreturn]] void CannotCreate(const QString& name) {
    throw std::runtime_error(QStringLiteral("Cannot create file %1").arg(name).toStdString());
}

[[noreturn]] void CannotOpen(const QString& name) {
    throw std::runtime_error(QStringLiteral("Cannot open file %1").arg(name).toStdString());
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

// Upper bound of the number of lines in `bytes`: every CR and every LF may end one.
size_t LineEndBound(std::string_view bytes) {
    return CountByte(bytes, '\r') + CountByte(bytes, '\n') + 1;
}

// Advises the system to back the 2 MiB-aligned middle of a large buffer that is about to
// be filled with huge pages where it hands them out on request. Every 4 KiB page touched for
// the first time costs a fault, and on virtual machines the faults of a buffer of 100 MB
// take longer than filling it.
void AdviseHugePages(const void* data, size_t size) {
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t Huge = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + Huge - 1) & ~(Huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(Huge - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

// Every point of the file, each line read over the one before it, the first over zeros.
// Throws "Cannot open file" when the file cannot be read or its points would not fit in
// memory.
std::vector<DataFields> ReadDataPoints(const QString& name) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        CannotOpen(name);
    }
    const qint64 size = file.size();
    if (size > MaxDataFileBytes) {
        CannotOpen(name);
    }
    try {
        QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
        AdviseHugePages(bytes.constData(), size_t(size));
        qint64 done = 0;
        while (done < size) {
            const qint64 got = file.read(bytes.data() + done, size - done);
            if (got < 0) {
                CannotOpen(name);
            }
            if (got == 0) {
                break; // the file became shorter while it was read
            }
            done += got;
        }
        const std::string_view text(bytes.constData(), static_cast<size_t>(done));

        // A file of short lines (a million blank ones, say) grows far beyond its size once
        // split, parsed and shown; what cannot be held is refused before the charts are
        // touched. Lines are counted first only when even the list of lines might not fit.
        const double available = AvailableMemoryBytes();
        const auto fits = [available](double lines, double bytesPerLine) {
            return available <= 0.0 || lines * bytesPerLine <= available;
        };
        constexpr double ListedLine = sizeof(std::string_view);
        if (!fits(double(text.size()) + 1.0, ListedLine) &&
            !fits(double(LineEndBound(text)), ListedLine + BytesPerLoadedPoint)) {
            CannotOpen(name);
        }
        const std::vector<std::string_view> lines = SplitDataLines(text);
        if (!fits(double(lines.size()), ListedLine + BytesPerLoadedPoint)) {
            CannotOpen(name);
        }

        std::vector<DataFields> points;
        points.reserve(lines.size());
        AdviseHugePages(points.data(), points.capacity() * sizeof(DataFields));
        DataFields current{};
        for (const std::string_view line : lines) {
            ReadDataLine(line, current);
            points.push_back(current);
        }
        return points;
    } catch (const std::bad_alloc&) {
        CannotOpen(name);
    }
}

// Adds the points to the eight series by X, equal X in file order. A series puts each new
// point after the last one whose X is not greater, so this ends in the same points as adding
// in file order; but every point is then appended at the end, which for an unsorted (say,
// reversed) file of a million lines would otherwise cost a shift of all points before it.
void AddInAscendingOrder(TFormQuillon& form, const std::vector<DataFields>& points) {
    auto add = [&form](const DataFields& point) {
        for (int k = 1; k <= 8; ++k) {
            form.Series(k).AddXY(point[0], point[k]);
        }
    };
    for (int k = 1; k <= 8; ++k) {
        form.Series(k).ReserveAppend(int(points.size()));
    }
    const auto byX = [](const DataFields& a, const DataFields& b) { return a[0] < b[0]; };
    if (std::is_sorted(points.begin(), points.end(), byX)) {
        for (const DataFields& point : points) {
            add(point);
        }
        return;
    }
    std::vector<uint32_t> order(points.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return byX(points[a], points[b]); });
    for (const uint32_t i : order) {
        add(points[i]);
    }
}

} // namespace

void TFormQuillon::NSaveDataGraphClick() {
    if (Series(1).Count() == 0) {
        return;
    }
    if (!GraphTXTSaveDialog->Execute()) {
        return;
    }
    const QString name = GraphTXTSaveDialog->FileName;
    BusyCursor busy;

    // Every line is written straight into one buffer, CR LF after each. A line of the
    // values the system produces takes 106 characters; room for the longest possible line
    // is kept free before each one is written.
    constexpr qsizetype LineRoom = DataLineMaxLength + 2;
    QByteArray text;
    qsizetype used = 0;
    try {
        text.resize(qsizetype(Series(1).Count()) * (106 + 2) + LineRoom);
        AdviseHugePages(text.constData(), size_t(text.size()));
        DataFields values{};
        // The count is read again for every line.
        for (int i = 0; i < Series(1).Count(); ++i) {
            if (text.size() - used < LineRoom) {
                text.resize(text.size() + text.size() / 2 + LineRoom);
            }
            values[0] = Series(1).GetxValue(i);
            for (int k = 1; k <= 8; ++k) {
                values[k] = Series(k).GetyValue(i);
            }
            char* const start = text.data() + used;
            char* end = WriteDataLine(values, start);
            *end++ = '\r';
            *end++ = '\n';
            used += end - start;
        }
        text.truncate(used);
    } catch (const std::bad_alloc&) {
        CannotCreate(name);
    }

    // The earlier file of this name stays whole until the new one is complete.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        CannotCreate(name);
    }
    GraphTXTSaveDialog->FileName = QString();
}

void TFormQuillon::NLoadDataGraphClick() {
    if (!GraphTXTOpenDialog->Execute()) {
        return;
    }
    const QString name = GraphTXTOpenDialog->FileName;
    if (!QFileInfo::exists(name)) {
        return;
    }
    BusyCursor busy;

    // Read before the charts are touched: a file that cannot be read leaves them as they are.
    const std::vector<DataFields> points = ReadDataPoints(name);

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
        AddInAscendingOrder(*this, points);
    } catch (const std::bad_alloc&) {
        // The eight series always hold the same points: none rather than some.
        for (int k = 1; k <= 8; ++k) {
            Series(k).Clear();
        }
        CannotOpen(name);
    }

    ZazorOnGraphic.store(CSpinEditZazorOnGraphic->Value());
    for (int k = 1; k <= 8; ++k) {
        FitVerticalRange(Series(k), Chart(k)->LeftAxis());
    }
    NoteChartPoints(PointsOrigin::File);
}
