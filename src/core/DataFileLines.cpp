#include "DataFileLines.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int XFieldWidth = 10;
constexpr int YFieldWidth = 12;

// Whole numbers below 2^53 in magnitude, and every double rounded from below it, are
// formatted by hand; larger ones go to the exact general conversion.
constexpr double FastPathLimit = 9007199254740992.0; // 2^53

// Writes the decimal digits of n so that they end just before `end`; returns their start.
char* DigitsBackwards(char* end, uint64_t n) {
    static constexpr char pairs[] = "00010203040506070809"
                                    "10111213141516171819"
                                    "20212223242526272829"
                                    "30313233343536373839"
                                    "40414243444546474849"
                                    "50515253545556575859"
                                    "60616263646566676869"
                                    "70717273747576777879"
                                    "80818283848586878889"
                                    "90919293949596979899";
    char* p = end;
    while (n >= 100) {
        const auto i = static_cast<unsigned>(n % 100) * 2;
        n /= 100;
        *--p = pairs[i + 1];
        *--p = pairs[i];
    }
    if (n >= 10) {
        const auto i = static_cast<unsigned>(n) * 2;
        *--p = pairs[i + 1];
        *--p = pairs[i];
    } else {
        *--p = static_cast<char>('0' + n);
    }
    return p;
}

// Rounds v (finite, |v| < 2^53) to the nearest whole number, halves to even. The
// fraction v - trunc(v) is exact in this range, so no rounding mode is involved.
int64_t RoundHalfEven(double v) {
    const double whole = std::trunc(v);
    const double fraction = v - whole;
    auto n = static_cast<int64_t>(whole);
    const bool odd = (n & 1) != 0;
    if (fraction > 0.5 || (fraction == 0.5 && odd)) {
        ++n;
    } else if (fraction < -0.5 || (fraction == -0.5 && odd)) {
        --n;
    }
    return n;
}

// Digits of n, 1 to 20.
int DigitCount(uint64_t n) {
    int count = 1;
    while (n >= 10000) {
        n /= 10000;
        count += 4;
    }
    if (n >= 1000) {
        return count + 3;
    }
    if (n >= 100) {
        return count + 2;
    }
    return n >= 10 ? count + 1 : count;
}

// Numbers below this in magnitude (seven digits: every 24-bit sample, every row index of
// the store) are written as eight characters at once.
constexpr uint64_t EightCharLimit = 10'000'000;

// The eight characters of the last eight columns of a field holding m (< EightCharLimit),
// right-aligned with blanks before it and "-" before its digits when `minus`; the first
// character in memory in the lowest byte. Every digit is found at once, two, four or eight
// at a time in the lanes of one 64-bit number, with no branch on the number's length or
// sign: sample values are random in both.
uint64_t EightFieldChars(uint64_t m, bool minus) {
    // Lanes of 32 bits: the first four digits, then the last four.
    const uint64_t fours = (m / 10000) | ((m % 10000) << 32);
    // Lanes of 16 bits: the pairs of digits (v / 100 is v * 10486 >> 20 for v < 10000).
    const uint64_t hundreds = ((fours * 10486) >> 20) & 0x0000007F0000007FULL;
    const uint64_t pairs = hundreds | ((fours - hundreds * 100) << 16);
    // Lanes of 8 bits: the digits (u / 10 is u * 103 >> 10 for u < 100).
    const uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
    const uint64_t digits = tens | ((pairs - tens * 10) << 8);
    // Leading zeros become blanks; a zero keeps its one digit (the lowest byte is the last).
    const int blanks = std::countr_zero(digits | (uint64_t(1) << 56)) / 8;
    const uint64_t blankMask = (uint64_t(1) << (8 * blanks)) - 1;
    uint64_t text =
        ((digits + 0x3030303030303030ULL) & ~blankMask) | (0x2020202020202020ULL & blankMask);
    // '-' is a blank with 0x0D added, put in the blank just before the digits.
    text |= uint64_t(minus ? 0x0D : 0) << (8 * (blanks - 1));
    return text;
}

// Writes one field of at least `width` characters; `separate` asks for at least one
// blank before the text even when the text fills the field.
template <int width, bool separate> char* WriteField(char* out, double v) {
    if (std::isnan(v)) {
        v = 0.0;
    } else if (std::isinf(v)) {
        v = v > 0 ? DBL_MAX : -DBL_MAX;
    }
    if (std::fabs(v) < FastPathLimit) {
        // The common case: the digits go straight to their place at the field's end, with
        // no text of their own to copy. Sample values are whole numbers: no rounding then.
        const auto whole = static_cast<int64_t>(v);
        const int64_t n = static_cast<double>(whole) == v ? whole : RoundHalfEven(v);
        const auto magnitude = static_cast<uint64_t>(n < 0 ? -n : n);
        const bool minus = std::signbit(v);
        if constexpr (std::endian::native == std::endian::little && width > 8) {
            if (magnitude < EightCharLimit) {
                std::memset(out, ' ', width - 8);
                const uint64_t text = EightFieldChars(magnitude, minus);
                std::memcpy(out + width - 8, &text, 8);
                return out + width;
            }
        }
        const int length = DigitCount(magnitude) + (minus ? 1 : 0);
        if (length < width || (length == width && !separate)) {
            std::memset(out, ' ', width); // a fixed size: a few stores, no call
            char* const end = out + width;
            char* const start = DigitsBackwards(end, magnitude);
            if (minus) {
                start[-1] = '-';
            }
            return end;
        }
        if (separate) {
            *out++ = ' ';
        }
        char* const end = out + length;
        if (minus) {
            *out = '-';
        }
        DigitsBackwards(end, magnitude);
        return end;
    }
    // Exact digits of a large double, rounded as printf's "%.0f" does.
    char text[DataLineMaxLength / DataFieldCount + 8];
    const auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 0);
    const auto length = static_cast<int>(result.ptr - text);
    int pad = width - length;
    if (pad < 1 && separate) {
        pad = 1;
    }
    if (pad > 0) {
        std::memset(out, ' ', static_cast<size_t>(pad));
        out += pad;
    }
    std::memcpy(out, text, static_cast<size_t>(length));
    return out + length;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// C-locale white space, as scanf skips it.
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

struct NumberText {
    const char* end = nullptr; // nullptr: no number here
    // A sign and at most 15 digits, nothing else: exact as a double, converted by hand.
    bool smallInteger = false;
    // Decimal exponent of the first significant digit (saturated); only for out-of-range
    // results, to tell an overflow from an underflow.
    long long magnitude = 0;
};

// The longest decimal floating-point text at p.
NumberText ScanNumber(const char* p, const char* end) {
    const char* q = p;
    if (q < end && (*q == '+' || *q == '-')) {
        ++q;
    }
    const char* const intStart = q;
    while (q < end && IsDigit(*q)) {
        ++q;
    }
    const char* const intEnd = q;
    const char* fracStart = q;
    const char* fracEnd = q;
    if (q < end && *q == '.') {
        fracStart = fracEnd = q + 1;
        while (fracEnd < end && IsDigit(*fracEnd)) {
            ++fracEnd;
        }
    }
    if (intEnd == intStart && fracEnd == fracStart) {
        return {}; // no digit on either side of the point
    }
    q = fracEnd; // just after the digits, the point included when there is one
    long long exponent = 0;
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char* e = q + 1;
        bool negative = false;
        if (e < end && (*e == '+' || *e == '-')) {
            negative = *e == '-';
            ++e;
        }
        const char* const expStart = e;
        while (e < end && IsDigit(*e)) {
            if (exponent < 1'000'000'000) {
                exponent = exponent * 10 + (*e - '0');
            }
            ++e;
        }
        if (e > expStart) {
            q = e;
            exponent = negative ? -exponent : exponent;
        } else {
            exponent = 0; // "1e" is the number 1 followed by "e"
        }
    }
    NumberText number{q, false, 0};
    if (q == intEnd && intEnd - intStart <= 15) {
        number.smallInteger = true;
        return number;
    }
    const char* first = intStart;
    while (first < intEnd && *first == '0') {
        ++first;
    }
    if (first < intEnd) {
        number.magnitude = (intEnd - first - 1) + exponent;
    } else {
        first = fracStart;
        while (first < fracEnd && *first == '0') {
            ++first;
        }
        number.magnitude = -(first - fracStart + 1) + exponent;
    }
    return number;
}

} // namespace

char* WriteDataLine(const DataFields& values, char* out) {
    // The first field starts the line: nothing before it to run into.
    out = WriteField<XFieldWidth, false>(out, values[0]);
    for (int k = 1; k < DataFieldCount; ++k) {
        out = WriteField<YFieldWidth, true>(out, values[k]);
    }
    return out;
}

namespace {

// The last eight characters of v's field when v is a whole number below ten million in
// magnitude (as WriteField writes it then, the sign of a zero included); 0 otherwise,
// which no text is: every character of one is a blank, a digit or "-".
uint64_t ShortFieldText(double v) {
    if constexpr (std::endian::native != std::endian::little) {
        return 0;
    }
    const double magnitude = std::fabs(v);
    if (!(magnitude < double(EightCharLimit))) { // NaN too
        return 0;
    }
    const auto whole = static_cast<uint64_t>(magnitude);
    if (static_cast<double>(whole) != magnitude) {
        return 0;
    }
    return EightFieldChars(whole, std::signbit(v));
}

} // namespace

size_t DataLineBlock::Prepare(const std::array<const double*, DataFieldCount>& columns,
                              size_t count) {
    columns_ = columns;
    count_ = std::min(count, MaxPoints);
    for (size_t k = 0; k < columns.size(); ++k) {
        const double* const values = columns[k];
        uint64_t* const texts = texts_[k].data();
        for (size_t i = 0; i < count_; ++i) {
            texts[i] = ShortFieldText(values[i]);
        }
    }
    size_t longLines = 0;
    for (size_t i = 0; i < count_; ++i) {
        bool whole = true;
        for (size_t k = 0; k < texts_.size(); ++k) {
            whole = whole && texts_[k][i] != 0;
        }
        longLines += whole ? 0 : 1;
    }
    constexpr size_t shortLine = XFieldWidth + (DataFieldCount - 1) * YFieldWidth + 2;
    return count_ * shortLine + longLines * (size_t(DataLineMaxLength) + 2);
}

char* DataLineBlock::Write(char* out) const {
    static constexpr char blanks[] = "    ";
    for (size_t i = 0; i < count_; ++i) {
        bool whole = true;
        for (size_t k = 0; k < texts_.size(); ++k) {
            whole = whole && texts_[k][i] != 0;
        }
        if (!whole) {
            DataFields point;
            for (size_t k = 0; k < point.size(); ++k) {
                point[k] = columns_[k][i];
            }
            out = WriteDataLine(point, out);
        } else {
            std::memcpy(out, blanks, XFieldWidth - 8);
            std::memcpy(out + XFieldWidth - 8, &texts_[0][i], 8);
            out += XFieldWidth;
            for (size_t k = 1; k < texts_.size(); ++k) {
                std::memcpy(out, blanks, YFieldWidth - 8);
                std::memcpy(out + YFieldWidth - 8, &texts_[k][i], 8);
                out += YFieldWidth;
            }
        }
        *out++ = '\r';
        *out++ = '\n';
    }
    return out;
}

QByteArray DataLineText(const DataFields& values) {
    char line[DataLineMaxLength];
    const char* end = WriteDataLine(values, line);
    return QByteArray(line, static_cast<qsizetype>(end - line));
}

void AppendDataFileLine(QByteArray& file, const DataFields& values) {
    char line[DataLineMaxLength + 2];
    char* end = WriteDataLine(values, line);
    *end++ = '\r';
    *end++ = '\n';
    file.append(line, static_cast<qsizetype>(end - line));
}

int ReadDataLine(std::string_view line, DataFields& values) {
    const char* p = line.data();
    const char* const end = p + line.size();
    int count = 0;
    while (count < DataFieldCount) {
        while (p < end && IsSpace(*p)) {
            ++p;
        }
        const NumberText number = ScanNumber(p, end);
        if (number.end == nullptr) {
            break;
        }
        // from_chars takes no "+"; the scan has already checked what follows it.
        const bool negative = *p == '-';
        const char* const from = *p == '+' || negative ? p + 1 : p;
        double value = 0.0;
        if (number.smallInteger) {
            int64_t n = 0;
            for (const char* d = from; d < number.end; ++d) {
                n = n * 10 + (*d - '0');
            }
            value = static_cast<double>(n);
            values[count++] = negative ? -value : value;
            p = number.end;
            continue;
        }
        const auto result =
            std::from_chars(negative ? p : from, number.end, value, std::chars_format::general);
        if (result.ec == std::errc::result_out_of_range) {
            if (number.magnitude > 0) {
                value = negative ? -DBL_MAX : DBL_MAX;
            } else {
                value = negative ? -0.0 : 0.0;
            }
        }
        values[count++] = value;
        p = number.end;
    }
    return count;
}

std::vector<std::string_view> SplitDataLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    // One allocation: a file of 1.2 million lines would otherwise grow the list a score
    // of times, copying it and touching fresh memory each time.
    lines.reserve(bytes.empty() ? 0 : CountByte(bytes, '\n') + CountByte(bytes, '\r') + 1);
    ForEachDataLine(bytes, [&lines](std::string_view line) {
        lines.push_back(line);
        return true;
    });
    return lines;
}

// How often c occurs in bytes (memchr is far faster than a byte-wise count).
size_t CountByte(std::string_view bytes, char c) {
    size_t count = 0;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const void* hit = std::memchr(p, c, static_cast<size_t>(end - p));
        if (hit == nullptr) {
            break;
        }
        ++count;
        p = static_cast<const char*>(hit) + 1;
    }
    return count;
}
