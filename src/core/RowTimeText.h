#pragma once
// A row's arrival time as text: seconds with six decimals written from whole microseconds, by
// integer arithmetic, so the text is exact and has a "." whatever the system's locale.
//
// In a journal line the time is a tenth field after the nine of the data file, right-aligned
// in 14 characters ("      0.020113"); the data-file reader reads nine fields and stops, so a
// journal with times still loads as a data file.

#include <cstdint>
#include <optional>
#include <string_view>

inline constexpr int TimeFieldWidth = 14;
// Room one written time takes: "-" and 19 digits, the point, and the blank before a field.
inline constexpr int TimeTextMaxLength = 24;

// "0.020113", "-1.000000", "12345.678901": no padding. Returns the end of what was written.
char* WriteSecondsText(int64_t micros, char* out);

// The time as a journal's tenth field: right-aligned in TimeFieldWidth, with at least one
// blank before it.
char* WriteTimeField(int64_t micros, char* out);

// The tenth whitespace-separated field of a line, read as seconds and given in microseconds
// (rounded); nothing when the line has no tenth field or it is no plain decimal number.
std::optional<int64_t> ReadTimeField(std::string_view line);
