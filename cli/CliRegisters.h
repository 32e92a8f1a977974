#pragma once
// The configuration registers as the command line names them: a short Latin key for each
// of the fourteen (the names the settings window shows are Russian phrases), the 24-bit
// stability range as one more key, and the values a command line may ask for, held to the
// ranges of the parameter rules.

#include "ParamRules.h"

#include <QString>
#include <optional>
#include <vector>

// The key of row `row` (0..13): "address", "baud_code", ... "user3".
QString RegisterKey(int row);

// The row a key or a register number (240..253, decimal or 0x..) stands for.
std::optional<int> RowForRegisterName(const QString& name);

// The key of the three stability bytes taken as one 24-bit number.
inline constexpr const char* StabilityKey = "stability";

// The values a row takes from the command line: those its range rule leaves as they are
// (the settings window would bring any other value into range), never address 0.
int RowMinimum(int row);
int RowMaximum(int row);

struct RowValue {
    int row = 0;
    uint8_t value = 0;
    friend bool operator==(const RowValue&, const RowValue&) = default;
};

// One NAME=VALUE of `config write`: the bytes it sets, or the line that says what is wrong.
struct AssignmentParse {
    std::vector<RowValue> values;
    QString error;
};
AssignmentParse ParseAssignment(const QString& text);

// The configuration with `values` put over `read`.
ParamBytes ApplyRowValues(ParamBytes read, const std::vector<RowValue>& values);
