#pragma once
// The board's fourteen configuration registers (240 to 253): their names, the range each
// edited value is brought into, how the stability range is shown and in which order
// changed registers are written back, followed by the closing command.

#include "BoardProtocol.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

inline constexpr int ParamCount = BoardRegisterCount;
inline constexpr uint8_t FirstParamRegister = FirstConfigRegister; // row k is register 240 + k
inline constexpr uint8_t ParamClosingRegister = ClosingRegister;
inline constexpr uint8_t ParamClosingValue = ClosingValue;

// Rows with rules or uses of their own.
inline constexpr int ParamRowAddress = 0;
inline constexpr int ParamRowBaud = 1;
inline constexpr int ParamRowGain = 3; // the converter's gain code
inline constexpr int ParamRowStabilityLow = 7;
inline constexpr int ParamRowStabilityMiddle = 8;
inline constexpr int ParamRowStabilityHigh = 9;

using ParamBytes = std::array<uint8_t, ParamCount>;

// The name shown in row `row` (0..13); rows 8 and 9 have none, their cells show the
// stability range instead.
QString ParamName(int row);
inline uint8_t ParamRegister(int row) {
    return static_cast<uint8_t>(FirstParamRegister + row);
}

// "0x" and the three bytes in upper-case hexadecimal, high byte first, then the 24-bit
// value in decimal in brackets: (0xA0, 0x86, 0x01) -> "0x0186A0 (100000)".
QString StabilityRangeText(uint8_t low, uint8_t middle, uint8_t high);

// The name cell of row 9: the edited stability range when it differs from the one read,
// else nothing.
QString StabilityEditText(const ParamBytes& read, const ParamBytes& edited);

// A whole signed decimal 32-bit number: an optional sign and digits, nothing else.
std::optional<int32_t> ParseSignedDecimal(const QString& text);

// The range rule of row `row` for a byte: address AND 127; baud code AND 7 with 7 taken
// as 6; gain and filtering AND 7; conversion rate AND 3; input buffer any non-zero -> 1;
// the other rows take any byte.
uint8_t ApplyRangeRule(int row, uint8_t value);

// Brings one value text of row `row` into range. A number keeps its low eight bits
// (300 -> 44, -1 -> 255); a text that is no number ("", "-", "1-2", beyond 32 bits) is
// replaced by the byte read from the board; then the row's range rule applies.
// Address 0 reaches no board (the address list holds 1 to 127), so an address that
// comes out as 0 (0, 128, 256, ...) falls back to the address read.
QString NormalizeParamText(int row, const QString& text, uint8_t readValue);

// The byte a value text stands for (low eight bits); nothing when it is no number.
std::optional<uint8_t> ParamTextValue(const QString& text);

// Changed registers are written in this order: the user bytes first, the address last,
// so that every write before it still reaches the board at the address it answers to.
inline constexpr std::array<uint8_t, ParamCount> ParamWriteOrder = {
    251, 252, 253, 241, 243, 244, 245, 250, 242, 246, 247, 248, 249, 240};

struct RegisterWrite {
    uint8_t reg = 0;
    uint8_t value = 0;
    friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
};

struct ParamWritePlan {
    std::vector<RegisterWrite> writes; // in ParamWriteOrder
    bool closing = false;              // the closing command follows the writes
};

// The writes for every byte where `edited` differs from `read`, in the fixed order, and
// the closing command after them when there is any. An address of 0 is never written.
ParamWritePlan PlanParamWrites(const ParamBytes& read, const ParamBytes& edited);
