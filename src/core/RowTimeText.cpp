/*
 * Converts arrival times between whole microseconds and decimal seconds without floating point.
 * WriteTimeField pads what WriteSecondsText produces, and ReadTimeField takes the tenth field of a
 * line back to microseconds. The writers add no terminating zero; the caller supplies the room and
 * uses the returned end.
 */
#include "RowTimeText.h"

#include <cmath>
#include <cstring>

char* WriteSecondsText(int64_t micros, char* out) {
    // Unsigned so that the most negative value has a magnitude too.
    uint64_t magnitude = micros < 0 ? 0 - uint64_t(micros) : uint64_t(micros);
    if (micros < 0) {
        *out++ = '-';
    }
    char digits[24];
    int n = 0;
    for (int i = 0; i < 6; ++i) {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    }
    digits[n++] = '.';
    // Runs at least once, so times under a second get their leading zero: 20113 gives "0.020113".
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    while (n > 0) {
        *out++ = digits[--n];
    }
    return out;
}

char* WriteTimeField(int64_t micros, char* out) {
    char text[TimeTextMaxLength];
    const int length = int(WriteSecondsText(micros, text) - text);
    // "0.020113" has 8 characters and gets 6 blanks; a text of 14 or more widens the field rather
    // than touching the one before.
    const int blanks = length < TimeFieldWidth ? TimeFieldWidth - length : 1;
    std::memset(out, ' ', size_t(blanks));
    std::memcpy(out + blanks, text, size_t(length));
    return out + blanks + length;
}

namespace {

bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<int64_t> ReadTimeField(std::string_view line) {
    size_t i = 0;
    std::string_view field;
    for (int f = 0; f < 10; ++f) {
        while (i < line.size() && Blank(line[i])) {
            ++i;
        }
        const size_t start = i;
        while (i < line.size() && !Blank(line[i])) {
            ++i;
        }
        if (start == i) {
            return std::nullopt;
        }
        field = line.substr(start, i - start);
    }
    // [-] digits [. digits]; the integer and fraction read apart, so six decimals are exact.
    size_t p = 0;
    // The sign is kept apart because the whole part of "-0.5" is 0 and cannot carry it.
    const bool negative = !field.empty() && field[0] == '-';
    if (negative) {
        ++p;
    }
    int64_t whole = 0;
    size_t digits = 0;
    for (; p < field.size() && Digit(field[p]); ++p, ++digits) {
        // Leaves room for one more digit and the later multiplication by 1000000, so neither
        // overflows.
        if (whole > (INT64_MAX / 1000000 - 9) / 10) {
            return std::nullopt;
        }
        whole = whole * 10 + (field[p] - '0');
    }
    int64_t fraction = 0;
    int64_t scale = 100000;
    bool roundUp = false;
    if (p < field.size() && field[p] == '.') {
        for (++p; p < field.size() && Digit(field[p]); ++p, ++digits) {
            if (scale > 0) {
                fraction += (field[p] - '0') * scale;
                scale /= 10;
            } else if (scale == 0) {
                // Only the seventh decimal rounds; -1 then makes later digits count for nothing.
                // "0.0201135" gives 20114.
                roundUp = field[p] >= '5';
                scale = -1;
            }
        }
    }
    // "5." and ".5" pass, a lone "-" or "." does not, and leftovers as in "1e3" reject the field.
    if (digits == 0 || p != field.size()) {
        return std::nullopt;
    }
    const int64_t micros = whole * 1000000 + fraction + (roundUp ? 1 : 0);
    return negative ? -micros : micros;
}
