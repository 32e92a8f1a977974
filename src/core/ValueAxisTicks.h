#pragma once
// The ticks and their labels of a value axis, as plotting programs make them: round steps,
// and labels that differ at every tick. Where the values sit far from zero compared with
// their spread (data near 10^8 varying by tens), the labels would all read alike; then a
// round offset is taken out and shown once ("+1·10⁸"), and the ticks carry the small
// remainders. No widgets.

#include <QString>
#include <QStringList>
#include <vector>

struct ValueAxisTicks {
    std::vector<double> ticks;
    QStringList labels; // one a tick, each different
    QString offset;     // added to every label, "+1·10⁸"; empty when there is none
};

// About `target` ticks over lo .. hi, steps of 1, 2, 2.5 or 5 times a power of ten.
ValueAxisTicks MakeValueAxisTicks(double lo, double hi, int target = 8);

// A number as an axis shows it: a decimal comma, `decimals` places below 10^7, a mantissa
// and a power of ten ("2,5·10⁸") from there on, with no trailing zeros in the mantissa.
QString AxisNumberText(double value, int decimals);
