/*
 * Turns the board's register bytes into a text table or a JSON document, and reads such a document
 * back to compare it with another reading. ParseExpectedConfig converts each listed register,
 * given by number or key, into a row index and a byte, which ConfigDifferences then looks up in
 * the actual values. Its error has to be checked first, because a refused document can still leave
 * the entries before the bad one in the list. The functions share no state.
 */
#include "CliConfig.h"

#include "BoardEngine.h"
#include "CliCommands.h"
#include "ProgramVersion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// Rows 8 and 9 have no name of their own: they are the stability range's upper bytes.
QString RowName(int row) {
    // The byte number counts from the low row: register 248 is row 8, so 8 - 7 + 1 gives "байт 2".
    if (row == ParamRowStabilityMiddle || row == ParamRowStabilityHigh) {
        return QStringLiteral("%1 (байт %2)")
            .arg(ParamName(ParamRowStabilityLow))
            .arg(row - ParamRowStabilityLow + 1);
    }
    return ParamName(row);
}

// Low byte first: 0xA0, 0x86 and 0x01 in rows 7, 8 and 9 give 65536 + 34304 + 160 = 100000.
uint32_t StabilityValue(const ParamBytes& values) {
    return uint32_t(values[ParamRowStabilityHigh]) << 16 |
           uint32_t(values[ParamRowStabilityMiddle]) << 8 | values[ParamRowStabilityLow];
}

QString StabilityText(const ParamBytes& values) {
    return StabilityRangeText(values[ParamRowStabilityLow], values[ParamRowStabilityMiddle],
                              values[ParamRowStabilityHigh]);
}

} // namespace

QString ConfigText(const ParamBytes& values) {
    QString text;
    // The negative width pads the key on the right to 16 characters, and the width 3 aligns the
    // value to the right, so the columns line up.
    for (int row = 0; row < ParamCount; ++row) {
        text += QStringLiteral("%1  %2  %3  %4\n")
                    .arg(ParamRegister(row))
                    .arg(RegisterKey(row), -16)
                    .arg(values[size_t(row)], 3)
                    .arg(RowName(row));
    }
    text += QStringLiteral("%1: %2\n").arg(ParamName(ParamRowStabilityLow), StabilityText(values));
    return text;
}

// The top-level "baud" is the speed of the line used for the reading; the "baud" inside an entry
// is the speed set in the register, and the two can differ.
QJsonObject ConfigJson(const ParamBytes& values, const BoardLine& line) {
    QJsonArray registers;
    for (int row = 0; row < ParamCount; ++row) {
        QJsonObject entry{{QStringLiteral("register"), ParamRegister(row)},
                          {QStringLiteral("key"), RegisterKey(row)},
                          {QStringLiteral("name"), RowName(row)},
                          {QStringLiteral("value"), values[size_t(row)]}};
        // The speed register holds a code; scripts get the speed it stands for as well.
        if (RegisterKey(row) == QLatin1String("baud_code")) {
            // A code with no speed gives null rather than a missing key, so a script can tell an
            // unknown code from another register.
            const int baud = BaudForCode(values[size_t(row)]);
            entry.insert(QStringLiteral("baud"), baud > 0 ? QJsonValue(baud) : QJsonValue());
        }
        registers.append(entry);
    }
    return QJsonObject{{QStringLiteral("schema"), CliJsonSchema},
                       {QStringLiteral("program_version"), ProgramVersion()},
                       {QStringLiteral("port"), line.port},
                       {QStringLiteral("baud"), line.baud},
                       {QStringLiteral("address"), line.address},
                       {QStringLiteral("registers"), registers},
                       {QStringLiteral("stability"), qint64(StabilityValue(values))},
                       {QStringLiteral("stability_text"), StabilityText(values)}};
}

// Stops at the first bad entry. Only the "registers" list is read; the port, the names and the
// stability fields have no effect on the comparison.
ExpectedConfig ParseExpectedConfig(const QByteArray& document) {
    ExpectedConfig expected;
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(document, &parseError);
    if (json.isNull()) {
        expected.error = QStringLiteral("не JSON: %1 (символ %2)")
                             .arg(parseError.errorString())
                             .arg(parseError.offset);
        return expected;
    }
    const QJsonValue list = json.object().value(QStringLiteral("registers"));
    // An empty list is refused because it would compare nothing and so match any board.
    if (!json.isObject() || !list.isArray() || list.toArray().isEmpty()) {
        expected.error = QStringLiteral("нет непустого списка \"registers\"");
        return expected;
    }
    std::vector<bool> listed(ParamCount, false);
    int index = 0;
    for (const QJsonValue& item : list.toArray()) {
        ++index;
        const QJsonObject entry = item.toObject();
        const QJsonValue reg = entry.value(QStringLiteral("register"));
        const QJsonValue key = entry.value(QStringLiteral("key"));
        std::optional<int> byNumber;
        std::optional<int> byKey;
        if (reg.isDouble()) {
            // JSON numbers arrive as doubles. The range is tested before the cast, as converting a
            // double that does not fit an int is undefined; 240.5 then fails because int(240.5) is
            // 240. Register 247 becomes row 7.
            const double number = reg.toDouble();
            if (number >= FirstParamRegister && number < FirstParamRegister + ParamCount &&
                number == double(int(number))) {
                byNumber = int(number) - FirstParamRegister;
            }
        }
        if (key.isString()) {
            byKey = RowForRegisterName(key.toString());
        }
        // Presence counts here, not type, so a "key" that is not a string is refused even beside a
        // valid "register".
        const bool bothGiven = !reg.isUndefined() && !key.isUndefined();
        // A "register" that is present decides alone: when it is invalid, a good "key" does not
        // replace it. An item that is not an object has neither field and ends in the same error.
        const std::optional<int> row = reg.isUndefined() ? byKey : byNumber;
        const QJsonValue value = entry.value(QStringLiteral("value"));
        const double number = value.toDouble(-1);
        if (!row || (bothGiven && !byKey) || !value.isDouble() || number < 0 || number > 255 ||
            number != double(int(number))) {
            expected.error = QStringLiteral("запись %1 списка \"registers\": нужны \"register\" "
                                            "240..253 (или \"key\") и \"value\" 0..255")
                                 .arg(index);
            return expected;
        }
        // An entry that names two registers says nothing certain about either.
        if (bothGiven && *byKey != *row) {
            expected.error = QStringLiteral("запись %1 списка \"registers\": \"key\" %2 — это "
                                            "регистр %3, а не %4")
                                 .arg(index)
                                 .arg(key.toString())
                                 .arg(int(ParamRegister(*byKey)))
                                 .arg(int(ParamRegister(*row)));
            return expected;
        }
        // A value the board cannot be given is not a configuration to compare with.
        if (number < RowMinimum(*row) || number > RowMaximum(*row)) {
            expected.error = QStringLiteral("запись %1 списка \"registers\": %2 = %3 вне "
                                            "диапазона %4..%5")
                                 .arg(index)
                                 .arg(RegisterKey(*row))
                                 .arg(int(number))
                                 .arg(RowMinimum(*row))
                                 .arg(RowMaximum(*row));
            return expected;
        }
        // Both ways of naming a register have led to a row by now, so 240 in one entry and
        // "address" in another count as a duplicate.
        if (listed[size_t(*row)]) {
            expected.error = QStringLiteral("регистр %1 указан дважды").arg(ParamRegister(*row));
            return expected;
        }
        listed[size_t(*row)] = true;
        // The checks above leave a whole number in 0..255, so the narrowing loses nothing.
        expected.registers.push_back({*row, uint8_t(number)});
    }
    return expected;
}

// Registers absent from `expected` are not compared, and an empty result means that the listed
// ones match. Each row must be a valid index into `actual`, which ParseExpectedConfig ensures.
std::vector<ConfigDifference> ConfigDifferences(const std::vector<RowValue>& expected,
                                                const ParamBytes& actual) {
    std::vector<ConfigDifference> differences;
    for (const RowValue& value : expected) {
        if (actual[size_t(value.row)] != value.value) {
            differences.push_back({value.row, value.value, actual[size_t(value.row)]});
        }
    }
    return differences;
}

QString ConfigDifferenceText(const ConfigDifference& difference) {
    return QStringLiteral("%1 %2: ожидалось %3, на плате %4")
        .arg(ParamRegister(difference.row))
        .arg(RegisterKey(difference.row))
        .arg(difference.expected)
        .arg(difference.actual);
}
