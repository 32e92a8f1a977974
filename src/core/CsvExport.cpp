#include "CsvExport.h"

#include "ChunkedText.h"
#include "OutputPath.h"
#include "RowTimeText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <new>
#include <vector>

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

// Rows a formatting thread makes at a time: a few megabytes of text.
constexpr size_t ChunkRows = size_t(1) << 15;
// Rows read from the source at a time within a chunk: small enough to stay in the cache.
constexpr size_t ReadRows = 512;
// What a row takes as a rule (a sample number, a time and eight values of full precision);
// a longer one makes room for itself.
constexpr size_t UsualRowBytes = 180;

// The rows of `rows` made on every core and handed to `sink` in order, after the header.
FileResult WriteRows(const CsvRows& rows, const CsvOptions& options, const ChunkSink& sink,
                     FileProgress* progress) {
    const QByteArray header = CsvHeader(options);
    if (!sink(header.constData(), size_t(header.size()))) {
        return FileResult::Failed;
    }
    const LineScale scale(options);
    const ChunkFormatter format = [&rows, &scale](size_t from, size_t to, ChunkText& text) {
        text.reserve((to - from) * UsualRowBytes);
        std::vector<DataFields> fields(std::min(to - from, ReadRows));
        std::vector<int64_t> micros(fields.size());
        for (size_t block = from; block < to; block += ReadRows) {
            const size_t end = std::min(to, block + ReadRows);
            rows.Read(block, end, fields.data(), micros.data());
            for (size_t i = 0; i < end - block; ++i) {
                text.reserve(CsvLineMaxLength);
                char* const start = text.end();
                text.used += size_t(WriteLine(fields[i], micros[i], scale, start) - start);
            }
        }
    };
    return WriteInChunks(rows.Count(), ChunkRows, format, sink, progress);
}

} // namespace

void CsvRows::Read(size_t from, size_t to, DataFields* fields, int64_t* micros) const {
    for (size_t i = from; i < to; ++i) {
        *fields++ = Fields(i);
        *micros++ = Micros(i);
    }
}

DataFields SourceCsvRows::Fields(size_t i) const {
    DataFields point{};
    int64_t micros = UnknownTime;
    Read(i, i + 1, &point, &micros);
    return point;
}

int64_t SourceCsvRows::Micros(size_t i) const {
    DataFields point{};
    int64_t micros = UnknownTime;
    Read(i, i + 1, &point, &micros);
    return micros;
}

void SourceCsvRows::Read(size_t from, size_t to, DataFields* fields, int64_t* micros) const {
    const size_t n = to - from;
    std::vector<double> x(n);
    std::array<std::vector<double>, DataChannelCount> y;
    std::array<double*, DataChannelCount> columns{};
    for (size_t k = 0; k < y.size(); ++k) {
        y[k].resize(n);
        columns[k] = y[k].data();
    }
    points_.Copy(from, to, x.data(), columns);
    for (size_t i = 0; i < n; ++i) {
        DataFields& point = fields[i];
        point[0] = x[i];
        for (size_t k = 0; k < y.size(); ++k) {
            point[k + 1] = y[k][i];
        }
        micros[i] = timeOfX_(x[i]);
    }
}

char* WriteCsvLine(const DataFields& point, int64_t micros, const CsvOptions& options, char* out) {
    return WriteLine(point, micros, LineScale(options), out);
}

bool BuildCsv(const CsvRows& rows, const CsvOptions& options, QByteArray& out,
              FileProgress* progress) {
    out = QByteArray();
    FileResult result = FileResult::Failed;
    try {
        const ChunkSink append = [&out](const char* bytes, size_t size) {
            out.append(bytes, qsizetype(size));
            return true;
        };
        result = WriteRows(rows, options, append, progress);
    } catch (const std::bad_alloc&) {
        result = FileResult::Failed;
    }
    if (result != FileResult::Done) {
        out = QByteArray();
    }
    return result == FileResult::Done;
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
    // Written as it is made, a chunk of rows at a time, into a new file that replaces the
    // earlier one only when complete: neither the whole text nor the earlier file is ever at
    // stake.
    WholeFile file;
    *error = file.Open(path);
    if (*error != 0) {
        return FileResult::Failed;
    }
    const ChunkSink sink = [&file](const char* bytes, size_t size) {
        return file.Write(bytes, size);
    };
    FileResult result = FileResult::Failed;
    try {
        result = WriteRows(rows, options, sink, progress);
    } catch (const std::bad_alloc&) {
        result = FileResult::Failed;
    }
    if (result == FileResult::Done) {
        *error = file.Commit();
        return *error == 0 ? FileResult::Done : FileResult::Failed;
    }
    if (result == FileResult::Failed) {
        // What failed is the file's write, or else memory for the text.
        *error = file.Error() != 0 ? file.Error() : ENOMEM;
    }
    return result; // the new file goes with `file`
}
