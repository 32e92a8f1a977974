#include "CsvExport.h"

#include "OutputPath.h"
#include "RowTimeText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <new>
#include <thread>

namespace {

QString CsvHeading(const ChannelScale& scale, ValueUnits units) {
    if (units == ValueUnits::Codes) {
        return QStringLiteral("%1 (код)").arg(scale.name);
    }
    return scale.unit.isEmpty() ? scale.name
                                : QStringLiteral("%1 (%2)").arg(scale.name, scale.unit);
}

char* WriteNumber(double value, char* out) {
    if (!std::isfinite(value)) {
        return out; // an empty field: no spreadsheet reads "inf" the same way
    }
    if (value == 0.0) {
        *out = '0'; // "-0" helps no one
        return out + 1;
    }
    return std::to_chars(out, out + 32, value).ptr;
}

} // namespace

QByteArray CsvField(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') ||
        bytes.contains('\r')) {
        bytes.replace("\"", "\"\"");
        bytes.prepend('"');
        bytes.append('"');
    }
    return bytes;
}

QByteArray CsvHeader(const CsvOptions& options) {
    QByteArray header("sample,time_s");
    for (const ChannelScale& scale : options.scales) {
        header += ',';
        header += CsvField(CsvHeading(scale, options.units));
    }
    header += '\n';
    return header;
}

namespace {

// What a row's values are multiplied by and offset by, worked out once for all rows.
struct LineScale {
    bool scaled = false;
    std::array<double, DataChannelCount> perCode{};
    std::array<double, DataChannelCount> offset{};

    explicit LineScale(const CsvOptions& options) : scaled(options.units == ValueUnits::Scaled) {
        for (int c = 0; c < DataChannelCount; ++c) {
            perCode[size_t(c)] = options.scales[size_t(c)].UnitsPerCode(options.shift);
            offset[size_t(c)] = options.scales[size_t(c)].offset;
        }
    }
};

char* WriteLine(const DataFields& point, int64_t micros, const LineScale& scale, char* out) {
    out = WriteNumber(point[0], out);
    *out++ = ',';
    if (micros != UnknownTime) {
        out = WriteSecondsText(micros, out);
    }
    for (int c = 0; c < DataChannelCount; ++c) {
        *out++ = ',';
        const double code = point[size_t(c) + 1];
        // As ChannelScale::ToUnits has it, to the last bit.
        out = WriteNumber(
            scale.scaled ? code * scale.perCode[size_t(c)] + scale.offset[size_t(c)] : code, out);
    }
    *out++ = '\n';
    return out;
}

// Rows [from, to) appended to `out`, grown a block at a time by what the rows so far took, so
// that it never holds much more than its part of the file (a doubling buffer would need twice
// that while it copies). False when cancelled.
bool BuildRows(const CsvRows& rows, size_t from, size_t to, const LineScale& scale, QByteArray& out,
               FileProgress* progress) {
    std::array<char, CsvLineMaxLength> line{};
    constexpr size_t Block = 16384;
    const size_t base = size_t(out.size());
    for (size_t i = from; i < to; ++i) {
        if ((i - from) % Block == 0) {
            if (progress != nullptr) {
                if (i > from) {
                    progress->done.fetch_add(int64_t(Block), std::memory_order_relaxed);
                }
                if (progress->cancel.load(std::memory_order_relaxed)) {
                    return false;
                }
            }
            const qsizetype need = out.size() + qsizetype(Block) * CsvLineMaxLength;
            if (out.capacity() < need) {
                const size_t done = i - from;
                const double perRow =
                    done > 0 ? double(size_t(out.size()) - base) / double(done) : 64.0;
                out.reserve(std::max<qsizetype>(
                    need, out.size() + qsizetype(perRow * double(to - i) * 1.02)));
            }
        }
        char* const end = WriteLine(rows.Fields(i), rows.Micros(i), scale, line.data());
        out.append(line.data(), qsizetype(end - line.data()));
    }
    if (progress != nullptr && to > from) {
        progress->done.fetch_add(int64_t((to - from - 1) % Block + 1), std::memory_order_relaxed);
    }
    return true;
}

// The CSV in `parts` pieces made side by side, the header at the head of the first.
bool BuildPieces(const CsvRows& rows, const CsvOptions& options, int parts,
                 std::vector<QByteArray>& pieces, FileProgress* progress) {
    const size_t count = rows.Count();
    if (progress != nullptr) {
        progress->total.store(int64_t(count), std::memory_order_relaxed);
        progress->done.store(0, std::memory_order_relaxed);
    }
    const LineScale scale(options);
    pieces.assign(size_t(parts), QByteArray());
    std::vector<char> ok(size_t(parts), 0);
    try {
        pieces[0] = CsvHeader(options);
        std::vector<std::thread> helpers;
        const auto work = [&](int part) {
            const size_t from = count * size_t(part) / size_t(parts);
            const size_t to = count * size_t(part + 1) / size_t(parts);
            try {
                ok[size_t(part)] = BuildRows(rows, from, to, scale, pieces[size_t(part)], progress);
            } catch (const std::bad_alloc&) {
                ok[size_t(part)] = 0;
                if (progress != nullptr) {
                    progress->cancel.store(true); // the other parts stop too
                }
            }
        };
        for (int part = 1; part < parts; ++part) {
            helpers.emplace_back(work, part);
        }
        work(0);
        for (std::thread& helper : helpers) {
            helper.join();
        }
    } catch (const std::exception&) {
        pieces.clear();
        return false;
    }
    if (std::find(ok.begin(), ok.end(), 0) != ok.end()) {
        pieces.clear();
        return false;
    }
    return true;
}

} // namespace

char* WriteCsvLine(const DataFields& point, int64_t micros, const CsvOptions& options, char* out) {
    return WriteLine(point, micros, LineScale(options), out);
}

bool BuildCsv(const CsvRows& rows, const CsvOptions& options, QByteArray& out,
              FileProgress* progress) {
    std::vector<QByteArray> pieces;
    if (!BuildPieces(rows, options, 1, pieces, progress)) {
        out = QByteArray();
        return false;
    }
    out = std::move(pieces[0]);
    return true;
}

std::vector<int64_t> DataFileTimes(std::string_view bytes) {
    std::vector<int64_t> times;
    bool any = false;
    ForEachDataLine(bytes, [&](std::string_view line) {
        const std::optional<int64_t> micros = ReadTimeField(line);
        any = any || micros.has_value();
        times.push_back(micros.value_or(UnknownTime));
        return true;
    });
    if (!any) {
        times.clear();
    }
    return times;
}

std::vector<int64_t> DataFileTimesByX(std::string_view bytes) {
    const size_t lines = CountDataLines(bytes);
    std::vector<int64_t> times;
    bool any = false;
    DataFields fields{};
    ForEachDataLine(bytes, [&](std::string_view line) {
        const std::optional<int64_t> micros = ReadTimeField(line);
        if (!micros || ReadDataLine(line, fields) < 1) {
            return true;
        }
        const double x = fields[0];
        if (x >= 0 && x < double(lines) && x == std::floor(x)) {
            if (times.empty()) {
                times.assign(lines, UnknownTime);
            }
            times[size_t(x)] = *micros;
            any = true;
        }
        return true;
    });
    if (!any) {
        times.clear();
    }
    return times;
}

FileResult ExportCsv(const QString& path, const CsvRows& rows, const CsvOptions& options,
                     FileProgress* progress, int* error) {
    *error = 0;
    FileProgress own;
    FileProgress* shared = progress != nullptr ? progress : &own;
    // Made on two threads, in two pieces written one after the other: no copy joins them.
    std::vector<QByteArray> pieces;
    const int parts = rows.Count() >= 65536 ? 2 : 1;
    if (!BuildPieces(rows, options, parts, pieces, shared)) {
        if (progress != nullptr && progress->cancel.load()) {
            return FileResult::Cancelled;
        }
        *error = ENOMEM;
        return FileResult::Failed;
    }
    if (shared->cancel.load()) {
        return FileResult::Cancelled;
    }
    *error = WriteFileWhole(path, pieces);
    return *error == 0 ? FileResult::Done : FileResult::Failed;
}
