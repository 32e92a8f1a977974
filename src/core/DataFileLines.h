#pragma once
// Lines of the data file: one chart point (X and the eight channel values) per line.
//
// Writing: each value is rounded to a whole number and right-aligned in its field, X in
// 10 characters, every channel in 12, as "%10.0lf%12.0lf..." would write it. A value too
// long for its field still gets one blank before it, so it never runs into the number
// before it and reads back on its own. Ordinary lines are exactly 106 characters.
//
// Reading: nine decimal numbers separated by any white space; a field the line does not
// supply keeps the value of the line before it.

#include <QByteArray>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

inline constexpr int DataFieldCount = 9; // X, then channels 1 to 8

// X, Y1 .. Y8.
using DataFields = std::array<double, DataFieldCount>;

// Room that one written line can take: a field of any finite double is at most 310
// characters ("-" and 309 digits of DBL_MAX), plus its separating blank.
inline constexpr int DataLineMaxLength = DataFieldCount * 311;

// Writes the line for `values` (no line end) to `out`, which must have room for
// DataLineMaxLength characters, and returns the end of what was written.
//
// Rounding: a value halfway between two whole numbers goes to the even one (0.5 -> 0,
// 1.5 -> 2, 2.5 -> 2, -2.5 -> -2), whatever the floating-point rounding mode. A negative
// value that rounds to zero is written "-0". NaN is written as 0 and +-infinity as
// +-DBL_MAX in full, the same value that the reader gives an overflowing number, so that
// a written line only ever holds digits, "-" and blanks.
char* WriteDataLine(const DataFields& values, char* out);

// Many lines at once, each as WriteDataLine writes it and with CR LF: the points of a block
// given column by column (X, then Y1 .. Y8). Fields of whole numbers of up to seven digits
// (every sample and row index) are made with no test of the value per field; a line with
// any other value goes through WriteDataLine.
class DataLineBlock {
public:
    static constexpr size_t MaxPoints = 512;

    // Looks at points [0, count) of `columns` (count <= MaxPoints; the columns must stay
    // until Write) and returns the room their lines take at most.
    size_t Prepare(const std::array<const double*, DataFieldCount>& columns, size_t count);
    // Writes the lines to `out`, which has the room Prepare gave; returns their end.
    char* Write(char* out) const;

private:
    std::array<const double*, DataFieldCount> columns_{};
    size_t count_ = 0;
    // The last eight characters of each field; 0 when the value needs the general way.
    std::array<std::array<uint64_t, MaxPoints>, DataFieldCount> texts_;
};

// The line for `values` as text, without line end.
QByteArray DataLineText(const DataFields& values);

// Appends the line for `values` and CR LF to `file`.
void AppendDataFileLine(QByteArray& file, const DataFields& values);

// Reads up to nine numbers from `line` into values[0], values[1], ... and returns how
// many were read; the fields after them keep what they held. White space before each
// number is skipped; a number is the longest decimal text of the form
// [+-] digits [. digits] [(e|E) [+-] digits] (digits on at least one side of the point),
// always with "." as the decimal point. Reading stops at the first text that starts no
// number: "nan", "inf" and "0x.." are not numbers ("0x10" is 0 followed by "x").
// A number beyond the range of a double reads as +-DBL_MAX (the charts cannot show an
// infinity); one too small to be represented reads as 0 of its sign.
int ReadDataLine(std::string_view line, DataFields& values);

// Calls line(std::string_view) for each line of the file's bytes, without its line end.
// CR LF, a lone CR and a lone LF each end a line; a line end at the very end adds no
// empty line; a last line without a line end is still a line; no bytes, no lines.
// Stops early when line returns false.
template <class LineFn> void ForEachDataLine(std::string_view bytes, LineFn&& line);

// The lines of ForEachDataLine as a list (views into `bytes`).
std::vector<std::string_view> SplitDataLines(std::string_view bytes);

// How often c occurs in bytes.
size_t CountByte(std::string_view bytes, char c);

template <class LineFn> void ForEachDataLine(std::string_view bytes, LineFn&& line) {
    if (bytes.empty()) {
        return;
    }
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    // The next CR and the next LF at or after p, each found by memchr and looked for
    // again only once p has passed it: two fast scans instead of one byte-wise one.
    auto find = [end](const char* from, char c) {
        const void* hit = std::memchr(from, c, static_cast<size_t>(end - from));
        return hit != nullptr ? static_cast<const char*>(hit) : end;
    };
    const char* nextCr = find(p, '\r');
    const char* nextLf = find(p, '\n');
    while (p < end) {
        const char* const lineEnd = nextCr < nextLf ? nextCr : nextLf;
        if (!line(std::string_view(p, static_cast<size_t>(lineEnd - p)))) {
            return;
        }
        if (lineEnd == end) {
            return; // a last line without a line end
        }
        p = lineEnd + 1;
        if (lineEnd == nextCr && p < end && *p == '\n') {
            ++p; // CR LF is one line end
        }
        if (nextCr < p) {
            nextCr = find(p, '\r');
        }
        if (nextLf < p) {
            nextLf = find(p, '\n');
        }
    }
}
