#include "CsvExport.h"

#include "OutputPath.h"
#include "RowTimeText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <new>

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

char* WriteCsvLine(const DataFields& point, int64_t micros, const CsvOptions& options, char* out) {
    out = WriteNumber(point[0], out);
    *out++ = ',';
    if (micros != UnknownTime) {
        out = WriteSecondsText(micros, out);
    }
    for (int c = 0; c < DataChannelCount; ++c) {
        *out++ = ',';
        const double code = point[size_t(c) + 1];
        out = WriteNumber(options.units == ValueUnits::Scaled
                              ? options.scales[size_t(c)].ToUnits(code, options.shift)
                              : code,
                          out);
    }
    *out++ = '\n';
    return out;
}

bool BuildCsv(const CsvRows& rows, const CsvOptions& options, QByteArray& out,
              FileProgress* progress) {
    out.clear();
    const size_t count = rows.Count();
    if (progress != nullptr) {
        progress->total.store(int64_t(count), std::memory_order_relaxed);
        progress->done.store(0, std::memory_order_relaxed);
    }
    try {
        const QByteArray header = CsvHeader(options);
        // Grown a block at a time by what the rows so far took, so it never holds much more
        // than the file: a doubling buffer would need twice the file while it copies.
        out.reserve(header.size() + qsizetype(std::min<size_t>(count, 4096)) * CsvLineMaxLength);
        out.append(header);
        std::array<char, CsvLineMaxLength> line{};
        constexpr size_t Block = 16384;
        for (size_t i = 0; i < count; ++i) {
            if (i % Block == 0) {
                if (progress != nullptr) {
                    progress->done.store(int64_t(i), std::memory_order_relaxed);
                    if (progress->cancel.load(std::memory_order_relaxed)) {
                        out = QByteArray();
                        return false;
                    }
                }
                const qsizetype need = out.size() + qsizetype(Block) * CsvLineMaxLength;
                if (out.capacity() < need) {
                    // What is left, at the size the rows so far took, and a block more.
                    const double perRow = i > 0 ? double(out.size()) / double(i) : CsvLineMaxLength;
                    out.reserve(std::max<qsizetype>(
                        need, out.size() + qsizetype(perRow * double(count - i) * 1.02)));
                }
            }
            char* const end = WriteCsvLine(rows.Fields(i), rows.Micros(i), options, line.data());
            out.append(line.data(), qsizetype(end - line.data()));
        }
    } catch (const std::bad_alloc&) {
        out = QByteArray();
        return false;
    }
    if (progress != nullptr) {
        progress->done.store(int64_t(count), std::memory_order_relaxed);
    }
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
    QByteArray bytes;
    if (!BuildCsv(rows, options, bytes, progress)) {
        if (progress != nullptr && progress->cancel.load()) {
            return FileResult::Cancelled;
        }
        *error = ENOMEM;
        return FileResult::Failed;
    }
    if (progress != nullptr && progress->cancel.load()) {
        return FileResult::Cancelled;
    }
    *error = WriteFileWhole(path, bytes);
    return *error == 0 ? FileResult::Done : FileResult::Failed;
}
