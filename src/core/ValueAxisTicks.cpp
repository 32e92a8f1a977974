#include "ValueAxisTicks.h"

#include <algorithm>
#include <cmath>

namespace {

// Values up to this are written out in full; a 24-bit reading always is.
constexpr double FullNumberLimit = 1e7;
// Labels needing more significant digits than this get an offset taken out.
constexpr int MaxLabelDigits = 6;
// The remainders after an offset keep at most this many significant digits.
constexpr int MaxRemainderDigits = 4;
constexpr int MaxTicks = 50;

QString Superscript(int exponent) {
    static const QChar digits[] = {u'⁰', u'¹', u'²', u'³', u'⁴', u'⁵', u'⁶', u'⁷', u'⁸', u'⁹'};
    QString text;
    const QString plain = QString::number(std::abs(exponent));
    if (exponent < 0) {
        text += u'⁻';
    }
    for (const QChar c : plain) {
        text += digits[c.digitValue()];
    }
    return text;
}

QString WithComma(QString text) {
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

// The power of ten of the last digit that tells ticks `step` apart: that of the step, one
// lower for a step of 2.5 times a power.
int ResolutionPower(double step) {
    const int exponent = int(std::floor(std::log10(step)));
    const double mantissa = step / std::pow(10.0, exponent);
    const bool half = std::fabs(mantissa - std::round(mantissa)) > 1e-9;
    return exponent - (half ? 1 : 0);
}

int StepDecimals(double step) {
    return std::max(0, -ResolutionPower(step));
}

double NiceStep(double raw) {
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 2.5, 5.0}) {
        if (factor * power >= raw * (1 - 1e-12)) {
            return factor * power;
        }
    }
    return 10.0 * power;
}

// Significant digits of value's label when ticks are `step` apart.
int DigitsNeeded(double value, double step) {
    if (value == 0.0) {
        return 1;
    }
    return int(std::floor(std::log10(std::fabs(value)))) - ResolutionPower(step) + 1;
}

} // namespace

QString AxisNumberText(double value, int decimals) {
    if (!std::isfinite(value)) {
        return WithComma(QString::number(value));
    }
    if (std::fabs(value) < FullNumberLimit) {
        QString text = QString::number(value, 'f', decimals);
        const QString zero = QString::number(0.0, 'f', decimals);
        if (text == QLatin1Char('-') + zero) {
            text = zero;
        }
        return WithComma(text);
    }
    int exponent = int(std::floor(std::log10(std::fabs(value))));
    // Significant digits: those of the whole part and the decimals asked.
    const int places = std::clamp(exponent + decimals, 0, 15);
    QString mantissa = QString::number(value / std::pow(10.0, exponent), 'f', places);
    if (mantissa.startsWith(QLatin1String("10")) || mantissa.startsWith(QLatin1String("-10"))) {
        ++exponent; // rounding carried into the next power
        mantissa = QString::number(value / std::pow(10.0, exponent), 'f', places);
    }
    if (mantissa.contains(QLatin1Char('.'))) {
        while (mantissa.endsWith(QLatin1Char('0'))) {
            mantissa.chop(1);
        }
        if (mantissa.endsWith(QLatin1Char('.'))) {
            mantissa.chop(1);
        }
    }
    return WithComma(mantissa) + QStringLiteral("·10") + Superscript(exponent);
}

ValueAxisTicks MakeValueAxisTicks(double lo, double hi, int target) {
    ValueAxisTicks axis;
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        return axis;
    }
    if (hi < lo) {
        std::swap(lo, hi);
    }
    const double magnitude = std::max(std::fabs(lo), std::fabs(hi));
    // A span too small for the doubles there to hold distinct ticks: one tick in the middle.
    if (hi - lo <= magnitude * 1e-12 || hi - lo <= 0.0) {
        const double middle = lo + (hi - lo) / 2;
        axis.ticks.push_back(middle);
        axis.labels << AxisNumberText(middle, 0);
        return axis;
    }
    const double step = NiceStep((hi - lo) / std::max(target, 1));
    const double firstIndex = std::ceil(lo / step - 1e-9);
    for (int i = 0; i < MaxTicks; ++i) {
        const double tick = (firstIndex + i) * step;
        if (tick > hi + step * 1e-9) {
            break;
        }
        axis.ticks.push_back(tick);
    }
    if (axis.ticks.empty()) {
        return axis;
    }
    const int decimals = StepDecimals(step);
    const double first = axis.ticks.front();
    const double last = axis.ticks.back();
    const double widest = std::max(std::fabs(first), std::fabs(last));
    double offset = 0.0;
    int offsetPower = 0;
    if (DigitsNeeded(widest, step) > MaxLabelDigits) {
        // The roundest offset that leaves every remainder short.
        const int resolution = ResolutionPower(step);
        const double limit = std::pow(10.0, resolution + MaxRemainderDigits);
        const double middle = first + (last - first) / 2;
        for (int power = int(std::floor(std::log10(widest))); power >= resolution; --power) {
            const double unit = std::pow(10.0, power);
            const double candidate = std::round(middle / unit) * unit;
            if (std::fabs(first - candidate) < limit && std::fabs(last - candidate) < limit) {
                offset = candidate;
                offsetPower = power;
                break;
            }
        }
    }
    if (offset != 0.0) {
        axis.offset = (offset > 0 ? QStringLiteral("+") : QStringLiteral("-")) +
                      AxisNumberText(std::fabs(offset), std::max(0, -offsetPower));
    }
    for (const double tick : axis.ticks) {
        axis.labels << AxisNumberText(tick - offset, decimals);
    }
    return axis;
}
