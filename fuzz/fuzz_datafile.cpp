// Fuzz target: the data-file splitter and line reader, fed arbitrary file bytes.
//
// Properties:
// - the splitter gives the lines a plain byte-by-byte reading of the line-end rules gives;
// - the reader agrees with the C library's strtod on every line made only of characters
//   that strtod and the reader read alike (no "inf", "nan" or hex can start there);
// - a file reads to one point per line, each read over the point before it;
// - writing what was read and reading it again gives every value rounded to a whole
//   number (halves to even), and a second round trip changes nothing; the written line
//   holds only digits, "-" and blanks, and is 106 characters while the values are of
//   the size the program stores.

#include "DataFile.h"
#include "FuzzCheck.h"

#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string_view> ReferenceSplit(std::string_view bytes) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            lines.push_back(bytes.substr(start, i - start));
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
            }
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < bytes.size()) {
        lines.push_back(bytes.substr(start));
    }
    return lines;
}

bool ReadsAlikeWithStrtod(std::string_view line) {
    for (const char c : line) {
        const bool digit = c >= '0' && c <= '9';
        const bool space = c == ' ' || (c >= '\t' && c <= '\r');
        if (!digit && !space && c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') {
            return false;
        }
    }
    return true;
}

bool SameValue(double a, double b) {
    return a == b && std::signbit(a) == std::signbit(b);
}

// The reader's values for `line`, computed with strtod in the C locale.
int ReferenceRead(std::string_view line, DataFields& values) {
    const std::string text(line);
    const char* p = text.c_str();
    int count = 0;
    while (count < DataFieldCount) {
        char* end = nullptr;
        errno = 0;
        double value = std::strtod(p, &end);
        if (end == p) {
            break;
        }
        if (std::isinf(value)) {
            value = value > 0 ? DBL_MAX : -DBL_MAX;
        }
        values[size_t(count++)] = value;
        p = end;
    }
    return count;
}

void CheckAgainstStrtod(std::string_view line) {
    DataFields ours{};
    DataFields theirs{};
    const int n = ReadDataLine(line, ours);
    const int m = ReferenceRead(line, theirs);
    FUZZ_CHECK(n == m);
    for (int k = 0; k < n; ++k) {
        const double a = ours[size_t(k)];
        const double b = theirs[size_t(k)];
        // Below the normal range a value may read as 0 of its sign or as the nearest
        // subnormal; everywhere else the two must agree bit for bit.
        if (std::fabs(b) < DBL_MIN && a == 0.0) {
            FUZZ_CHECK(std::signbit(a) == std::signbit(b));
            continue;
        }
        FUZZ_CHECK(SameValue(a, b));
    }
}

void CheckRoundTrip(const DataFields& read) {
    char line[DataLineMaxLength];
    const char* end = WriteDataLine(read, line);
    const std::string_view written(line, size_t(end - line));
    bool ordinary = true;
    for (const double v : read) {
        ordinary = ordinary && std::fabs(v) < 9'999'999.5;
    }
    FUZZ_CHECK(written.size() <= size_t(DataLineMaxLength));
    if (ordinary) {
        FUZZ_CHECK(written.size() == 106);
    }
    for (const char c : written) {
        FUZZ_CHECK((c >= '0' && c <= '9') || c == '-' || c == ' ');
    }

    DataFields again;
    again.fill(12345.0); // every field must be overwritten
    FUZZ_CHECK(ReadDataLine(written, again) == DataFieldCount);
    for (size_t k = 0; k < read.size(); ++k) {
        // The default rounding mode rounds halves to even, as the writer does.
        FUZZ_CHECK(again[k] == std::nearbyint(read[k]));
    }

    char second[DataLineMaxLength];
    const char* secondEnd = WriteDataLine(again, second);
    FUZZ_CHECK(std::string_view(second, size_t(secondEnd - second)) == written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::fesetround(FE_TONEAREST);

    const std::vector<std::string_view> lines = SplitDataLines(bytes);
    FUZZ_CHECK(lines == ReferenceSplit(bytes));

    const std::vector<DataFields> points = ReadDataFile(bytes);
    FUZZ_CHECK(points.size() == lines.size());
    // Load's order: by X, equal X as in the file.
    PointColumns columns;
    FUZZ_CHECK(ParseDataFile(bytes, columns));
    columns.stableSortByX();
    FUZZ_CHECK(columns.size() == points.size() && columns.sortedByX());
    for (size_t i = 1; i < columns.size(); ++i) {
        FUZZ_CHECK(columns.x[i - 1] <= columns.x[i]);
    }
    DataFields current{};
    for (size_t i = 0; i < lines.size(); ++i) {
        ReadDataLine(lines[i], current);
        for (size_t k = 0; k < current.size(); ++k) {
            FUZZ_CHECK(SameValue(points[i][k], current[k]));
            FUZZ_CHECK(std::isfinite(current[k]));
        }
        if (ReadsAlikeWithStrtod(lines[i])) {
            CheckAgainstStrtod(lines[i]);
        }
        CheckRoundTrip(current);
    }
    return 0;
}
