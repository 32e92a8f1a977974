/*
 * Brings value texts for the configuration registers into range and works out which bytes go back
 * to the board. A text passes through ParseSignedDecimal, is cut to a byte by ParamTextValue, then
 * goes through the row's rule in NormalizeParamText. PlanParamWrites does not apply those rules
 * again, so the edited bytes must be normalized beforehand. Nothing here keeps state or talks to
 * the port.
 */
#include "ParamRules.h"

#include <limits>

namespace {

const char* const ParamNames[ParamCount] = {
    "Адрес устройства в сети",
    "Скорость передачи данных",
    "Задержка выдачи ответа",
    "Коэф. усиления входных усилителей АЦП",
    "Скорость преобразования данных АЦП",
    "Включение буфера на аналоговом входе",
    "Степень фильтрации",
    "Диапазон определения стабильности сигнала",
    "",
    "",
    "Длительность диагностики (мсек. х10)",
    "User data 1",
    "User data 2",
    "User data 3",
};

} // namespace

QString ParamName(int row) {
    if (row < 0 || row >= ParamCount) {
        return {};
    }
    return QString::fromUtf8(ParamNames[row]);
}

QString StabilityRangeText(uint8_t low, uint8_t middle, uint8_t high) {
    const uint32_t value = uint32_t(high) << 16 | uint32_t(middle) << 8 | low;
    // Upper-casing happens before the prefix is joined, so the "x" stays small; padding to six
    // digits turns 186A0 into 0186A0.
    return QStringLiteral("0x%1 (%2)")
        .arg(QString::number(value, 16).toUpper().rightJustified(6, QLatin1Char('0')))
        .arg(value);
}

QString StabilityEditText(const ParamBytes& read, const ParamBytes& edited) {
    bool same = true;
    // The three bytes form one number, so a change in any of them shows the whole range.
    for (int k = ParamRowStabilityLow; k <= ParamRowStabilityHigh; ++k) {
        same = same && read[k] == edited[k];
    }
    if (same) {
        return {};
    }
    return StabilityRangeText(edited[ParamRowStabilityLow], edited[ParamRowStabilityMiddle],
                              edited[ParamRowStabilityHigh]);
}

std::optional<int32_t> ParseSignedDecimal(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt; // empty, or a sign alone
    }
    // Accumulated as a negative number, whose range reaches one further than the positive.
    constexpr int64_t Lowest = std::numeric_limits<int32_t>::min();
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        // Checked after every digit, so the 64-bit value stays far from overflow however long the
        // text is.
        value = value * 10 - (c - u'0');
        if (value < Lowest) {
            return std::nullopt;
        }
    }
    if (!negative) {
        // 2147483648 has no positive 32-bit form, while -2147483648 is valid.
        if (value == Lowest) {
            return std::nullopt;
        }
        value = -value;
    }
    return static_cast<int32_t>(value);
}

uint8_t ApplyRangeRule(int row, uint8_t value) {
    switch (row) {
    case 0: // network address
        return value > 127 ? value & 127 : value;
    case 1: // baud-rate code: 7 has no rate, the fastest is meant
        if (value > 6) {
            // Masking alone still lets 7 through: 8 becomes 0, but 15 becomes 7 and then 6.
            value &= 7;
            if (value > 6) {
                value = 6;
            }
        }
        return value;
    case 3: // gain code
    case 6: // filtering degree
        return value > 7 ? value & 7 : value;
    case 4: // conversion rate code
        return value > 3 ? value & 3 : value;
    case 5: // input buffer: on or off
        return value > 0 ? 1 : 0;
    default:
        return value;
    }
}

std::optional<uint8_t> ParamTextValue(const QString& text) {
    const std::optional<int32_t> number = ParseSignedDecimal(text);
    if (!number) {
        return std::nullopt;
    }
    // Going through unsigned keeps the two's-complement low byte of a negative number: -1 gives
    // 255, -200 gives 56.
    return static_cast<uint8_t>(static_cast<uint32_t>(*number) & 0xFF);
}

QString NormalizeParamText(int row, const QString& text, uint8_t readValue) {
    uint8_t value = ParamTextValue(text).value_or(readValue);
    value = ApplyRangeRule(row, value);
    // Tested after the mask, because 128 becomes 0 only there. The byte read is put back as it is,
    // without the range rule.
    if (row == ParamRowAddress && value == 0) {
        value = readValue;
    }
    return QString::number(value);
}

ParamWritePlan PlanParamWrites(const ParamBytes& read, const ParamBytes& edited) {
    ParamWritePlan plan;
    for (const uint8_t reg : ParamWriteOrder) {
        // The order lists register numbers while the arrays are indexed by row: 251 is row 11.
        const int k = reg - FirstParamRegister;
        if (edited[k] == read[k]) {
            continue;
        }
        if (k == ParamRowAddress && edited[k] == 0) {
            continue; // the board would answer at no address we can reach
        }
        plan.writes.push_back({reg, edited[k]});
    }
    // Taken from the finished list, so an edit consisting only of a skipped address 0 sends no
    // closing command.
    plan.closing = !plan.writes.empty();
    return plan;
}
