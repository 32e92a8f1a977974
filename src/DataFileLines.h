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

// Splits the file's bytes into lines (views into `bytes`, without their line ends).
// CR LF, a lone CR and a lone LF each end a line; a line end at the very end adds no
// empty line; a last line without a line end is still a line; no bytes, no lines.
std::vector<std::string_view> SplitDataLines(std::string_view bytes);

// Every point of a file: one per line, each line read over the point before it, the
// first over a point of zeros.
std::vector<DataFields> ReadDataFile(std::string_view bytes);

// How often c occurs in bytes.
size_t CountByte(std::string_view bytes, char c);
