/*
 * Turns a NAME=VALUE text into the configuration bytes it sets. ParseAssignment splits the text,
 * finds the row through RowForRegisterName and holds the value to RowMinimum..RowMaximum; it
 * returns either row and byte pairs or one error line. ApplyRowValues then lays such pairs over a
 * configuration already read. The code keeps no state and does not talk to the board.
 */
#include "CliRegisters.h"

#include <array>

namespace {

// Indexed by row, so the order must follow the parameter rows. A key too few would still compile
// and leave a null pointer at the end.
constexpr std::array<const char*, ParamCount> Keys = {"address",
                                                      "baud_code",
                                                      "delay",
                                                      "gain",
                                                      "conversion_rate",
                                                      "input_buffer",
                                                      "filtering",
                                                      "stability_low",
                                                      "stability_middle",
                                                      "stability_high",
                                                      "diagnostics",
                                                      "user1",
                                                      "user2",
                                                      "user3"};

// The largest number three bytes hold, 16777215.
constexpr int StabilityMaximum = 0xFFFFFF;

// Decimal is tried first, then 0x and hexadecimal digits: both "240" and "0xF0" give 240.
std::optional<int> ParseWhole(const QString& text) {
    const std::optional<int32_t> value = ParseSignedDecimal(text.trimmed());
    if (value) {
        return *value;
    }
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        bool ok = false;
        const int hex = text.mid(2).toInt(&ok, 16);
        // toInt takes a sign of its own, so without this test "0x-5" would be read as -5.
        if (ok && !text.mid(2).startsWith(QLatin1Char('-')) &&
            !text.mid(2).startsWith(QLatin1Char('+'))) {
            return hex;
        }
    }
    return std::nullopt;
}

} // namespace

QString RegisterKey(int row) {
    if (row < 0 || row >= ParamCount) {
        return {};
    }
    return QString::fromLatin1(Keys[size_t(row)]);
}

// Keys are tried before numbers. With registers starting at 240, "0xF3" is 243 and gives row 3,
// "gain".
std::optional<int> RowForRegisterName(const QString& name) {
    for (int row = 0; row < ParamCount; ++row) {
        if (name.compare(RegisterKey(row), Qt::CaseInsensitive) == 0) {
            return row;
        }
    }
    const std::optional<int> number = ParseWhole(name);
    if (number && *number >= FirstParamRegister && *number < FirstParamRegister + ParamCount) {
        return *number - FirstParamRegister;
    }
    return std::nullopt;
}

int RowMinimum(int row) {
    return row == ParamRowAddress ? 1 : 0;
}

// Tries all 256 byte values and keeps the largest one the range rule returns unchanged, so the
// limit follows the rule with no second table to maintain. As ParseAssignment compares with the
// two ends alone, the accepted values must run without gaps.
int RowMaximum(int row) {
    int maximum = 0;
    for (int value = 0; value <= 255; ++value) {
        if (ApplyRangeRule(row, uint8_t(value)) == value) {
            maximum = value;
        }
    }
    return maximum;
}

AssignmentParse ParseAssignment(const QString& text) {
    AssignmentParse parse;
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    // Covers both a missing sign (-1) and an empty name (0). The split is at the first sign, so a
    // later one belongs to the value.
    if (equals <= 0) {
        parse.error = QStringLiteral("ожидается ИМЯ=ЗНАЧЕНИЕ, а не \"%1\"").arg(text);
        return parse;
    }
    const QString name = text.left(equals);
    const QString valueText = text.mid(equals + 1);
    const std::optional<int> value = ParseWhole(valueText);
    // Comes before the row lookup, because this key stands for three rows and is not among Keys.
    if (name.compare(QLatin1String(StabilityKey), Qt::CaseInsensitive) == 0) {
        if (!value || *value < 0 || *value > StabilityMaximum) {
            parse.error = QStringLiteral("%1: значение \"%2\" вне диапазона 0..%3")
                              .arg(name, valueText)
                              .arg(StabilityMaximum);
            return parse;
        }
        // Lowest byte first, into three consecutive rows: 0x012345 gives low 0x45, middle 0x23,
        // high 0x01.
        for (int byte = 0; byte < 3; ++byte) {
            parse.values.push_back(
                {ParamRowStabilityLow + byte, uint8_t((uint32_t(*value) >> (8 * byte)) & 0xFF)});
        }
        return parse;
    }
    const std::optional<int> row = RowForRegisterName(name);
    if (!row) {
        parse.error = QStringLiteral("нет такого регистра: \"%1\"").arg(name);
        return parse;
    }
    // Once this passes, the value lies within 0..255 and the cast to a byte below loses nothing.
    if (!value || *value < RowMinimum(*row) || *value > RowMaximum(*row)) {
        parse.error = QStringLiteral("%1: значение \"%2\" вне диапазона %3..%4")
                          .arg(RegisterKey(*row), valueText)
                          .arg(RowMinimum(*row))
                          .arg(RowMaximum(*row));
        return parse;
    }
    parse.values.push_back({*row, uint8_t(*value)});
    return parse;
}

// Works on its own copy of the bytes. If a row occurs twice the later value wins; rows are not
// checked here and must be valid indexes, as those from ParseAssignment are.
ParamBytes ApplyRowValues(ParamBytes read, const std::vector<RowValue>& values) {
    for (const RowValue& value : values) {
        read[size_t(value.row)] = value.value;
    }
    return read;
}
