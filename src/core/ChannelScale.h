#pragma once
// A channel's scale: its name, its unit and how a stored code becomes a value in that unit.
//
// Two ways to say it. The common one is the converter's own: a bipolar 24-bit converter with
// reference voltage Vref and gain G has codes of 2·Vref / (G·2^24) volts, and a row stored
// after a shift of S bits holds codes 2^S times that; the unit's size in volts (1e-6 for
// microvolts) turns volts into the unit. The other is a plain number of units per stored code.
// Both add an offset in the unit. The shift is taken when the value is shown, so the scale
// stays right whatever shift a run was taken with.
//
// Pure: no widgets, no settings; ChannelScaleSettings keeps them between runs.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

inline constexpr int ScaledChannelCount = 8;

// Volts of one stored code of a bipolar 24-bit converter: 2·Vref / (gain·2^24) · 2^shift.
double CodeVolts(double vref, double gain, int shift);

struct ChannelScale {
    enum class Kind { Direct, Reference };

    QString name; // "Канал 1" .. when not set otherwise
    QString unit; // plain text; empty: codes
    Kind kind = Kind::Direct;
    double unitsPerCode = 1.0; // Direct
    double vref = 2.5;         // Reference: volts
    double gain = 1.0;         // Reference
    double unitVolts = 1e-6;   // Reference: volts in one unit (1e-6: microvolts)
    double offset = 0.0;       // added, in the unit

    // Units of one stored code taken with `shift`.
    double UnitsPerCode(int shift) const;
    double ToUnits(double code, int shift) const { return code * UnitsPerCode(shift) + offset; }
    // The scale changes nothing: codes are shown as they are.
    bool Identity() const;
    bool operator==(const ChannelScale&) const = default;
};

// Channel k (0-based) as the program starts: "Канал k+1", no unit, one code a unit.
ChannelScale DefaultChannelScale(int channel);

using ChannelScales = std::array<ChannelScale, ScaledChannelCount>;
ChannelScales DefaultChannelScales();

// Why the scale cannot be used, in Russian ("усиление не может быть нулём"); empty when it can.
// Zero, NaN and infinity are refused wherever they would make a value: units per code, Vref,
// gain, the unit's size, and an offset that is not finite.
QString ChannelScaleRefusal(const ChannelScale& scale);

// A number as the operator types it: "." or "," as the decimal point, blanks around it, an
// exponent; nothing for anything else (also "nan" and "inf").
std::optional<double> ParseScaleNumber(const QString& text);

// A unit or channel name made plain text: control characters become blanks, blanks at the
// ends go, at most 40 characters. Markup stays text because every place that shows it shows
// plain text; this keeps a line a line.
QString PlainScaleText(const QString& text);

// What each code of the board's gain register (0 .. 7, the low three bits) means: the gain
// the operator states for it. Codes beyond those given have none.
using GainTable = std::vector<double>;

// "1, 2, 4, 8, 16, 32, 64, 128": gains of codes 0, 1, ... separated by commas, semicolons or
// blanks ("," inside a number is taken as a decimal point only with ";" between numbers);
// at most eight, each finite and above zero. Nothing, and `refusal` says why, otherwise.
std::optional<GainTable> ParseGainTable(const QString& text, QString* refusal = nullptr);
QString GainTableText(const GainTable& table);
// The gain the register's byte stands for; nothing when the table does not say.
std::optional<double> GainOfRegister(const GainTable& table, uint8_t registerByte);

// The units a number is shown with: codes, or the channels' scales.
enum class ValueUnits { Codes, Scaled };
