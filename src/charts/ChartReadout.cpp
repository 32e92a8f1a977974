/*
 * Turns the points under one pixel column into the readout's text. PickColumn gives a half-open
 * index range, AddSamples and AddValues widen the channel extremes by the values of such points,
 * and MakeReadoutText formats the result. The count and the first and last X are not set here: the
 * caller fills them in, and a count of zero gives empty texts. The units come from the argument or
 * from one shared set that SetChartReadoutUnits replaces.
 */
#include "ChartReadout.h"

#include <QLocale>
#include <utility>

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

// Whole numbers as such (sample numbers and samples), fractions (points from a file) with
// the digits they need, as the charts' descriptions write them.
QString Number(double value) {
    // Ten significant digits show any 32-bit sample in full: 2147483647 does not turn into
    // exponent form.
    return QString::number(value, 'g', 10);
}

} // namespace

ReadoutPick PickColumn(const PointIndex& points, double x0, double x1, AxisSpan view) {
    const int n = points.Count();
    if (n == 0 || !(x0 < x1))
        return {};
    // Both counts leave out X equal to the bound, so a point at x0 belongs to this column and one
    // at x1 to the next.
    const int from = points.CountBelow(x0, false);
    const int to = points.CountBelow(x1, false);
    if (to > from)
        return {from, to};
    // No point in the column: the nearer of its two neighbours, if it is on view.
    const double middle = x0 / 2 + x1 / 2;
    int best = -1;
    double bestDistance = 0.0;
    // Here from equals to, so from - 1 is the last point left of the column and from the first at
    // or beyond x1; either may not exist.
    for (const int i : {from - 1, from}) {
        if (i < 0 || i >= n)
            continue;
        const double x = points.X(i);
        if (!(x >= view.lo && x <= view.hi))
            continue;
        // Halving before subtracting keeps huge X values from overflowing. For the column 10.2 to
        // 10.6 and points at 10 and 11, the halves differ by 0.2 and 0.3, so 10 wins; a tie stays
        // with the left point.
        const double distance = std::abs(x / 2 - middle / 2);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best < 0 ? ReadoutPick{} : ReadoutPick{best, best + 1};
}

void ReadoutValues::AddSamples(int channel, const int32_t* samples, int n) {
    if (channel < 0 || channel >= ReadoutChannels || n <= 0)
        return;
    int32_t lo = samples[0];
    int32_t hi = samples[0];
    for (int i = 1; i < n; ++i) {
        lo = std::min(lo, samples[i]);
        hi = std::max(hi, samples[i]);
    }
    const auto k = size_t(channel);
    // The first run replaces the initial 0 instead of being compared with it; otherwise samples 5
    // and 9 would give a minimum of 0.
    min[k] = any[k] ? std::min(min[k], double(lo)) : double(lo);
    max[k] = any[k] ? std::max(max[k], double(hi)) : double(hi);
    any[k] = true;
}

void ReadoutValues::AddValues(int channel, const double* values, int n) {
    if (channel < 0 || channel >= ReadoutChannels)
        return;
    const auto k = size_t(channel);
    for (int i = 0; i < n; ++i) {
        const double v = values[i];
        // A NaN taken as the first value would stay, since every later comparison with it is
        // false.
        if (std::isnan(v))
            continue;
        min[k] = any[k] ? std::min(min[k], v) : v;
        max[k] = any[k] ? std::max(max[k], v) : v;
        any[k] = true;
    }
}

namespace {

ReadoutUnits& CurrentUnits() {
    static ReadoutUnits units;
    return units;
}

// Seconds as the readout tells them: three decimals, the system's decimal point.
QString SecondsText(double seconds) {
    return QLocale().toString(seconds, 'f', 3);
}

} // namespace

void SetChartReadoutUnits(ReadoutUnits units) {
    CurrentUnits() = std::move(units);
}

const ReadoutUnits& ChartReadoutUnits() {
    return CurrentUnits();
}

ReadoutText MakeReadoutText(const ReadoutValues& values) {
    return MakeReadoutText(values, ChartReadoutUnits());
}

ReadoutText MakeReadoutText(const ReadoutValues& values, const ReadoutUnits& units) {
    ReadoutText text;
    if (values.count <= 0)
        return text;
    // Several points sharing one X are told as a single sample number.
    const bool one = values.count == 1 || values.firstX == values.lastX;
    text.name =
        one ? QStringLiteral("Отсчёт %1").arg(Number(values.firstX))
            : QStringLiteral("Отсчёты с %1 по %2").arg(Number(values.firstX), Number(values.lastX));
    if (units.secondsAt) {
        const std::optional<double> first = units.secondsAt(values.firstX);
        const std::optional<double> last = units.secondsAt(values.lastX);
        if (first && last) {
            text.name += one ? QStringLiteral(" (%1 с)").arg(SecondsText(*first))
                             : QStringLiteral(" (с %1 по %2 с)")
                                   .arg(SecondsText(*first), SecondsText(*last));
        }
    }
    const bool scaled = units.units == ValueUnits::Scaled;
    QStringList channels;
    for (int k = 0; k < ReadoutChannels; ++k) {
        const auto i = size_t(k);
        const ChannelScale& scale = units.scales[i];
        const auto shown = [&](double code) {
            return scaled ? QLocale().toString(scale.ToUnits(code, units.shift), 'g', 7)
                          : Number(code);
        };
        double lo = values.min[i];
        double hi = values.max[i];
        // With a negative scale the smallest code gives the largest value: at -0.5 per code
        // without an offset, codes -100 to 300 become 50 to -150, so the ends are swapped to read
        // from -150 to 50.
        if (scaled && scale.UnitsPerCode(units.shift) < 0)
            std::swap(lo, hi);
        QString value;
        // Tested first, because a channel without values still holds 0 in both extremes and would
        // read as a real zero.
        if (!values.any[i])
            value = QStringLiteral("нет значения");
        else if (lo == hi)
            value = shown(lo);
        else
            value = QStringLiteral("от %1 до %2").arg(shown(lo), shown(hi));
        if (scaled && values.any[i] && !scale.unit.isEmpty())
            value += QLatin1Char(' ') + scale.unit;
        // The value goes in last, so a percent sign in its unit is not taken for a placeholder.
        channels << QStringLiteral("Канал %1: %2").arg(k + 1).arg(value);
    }
    text.shown = text.name + QLatin1Char('\n') + channels.join(QLatin1Char('\n'));
    text.description = channels.join(QStringLiteral("; "));
    return text;
}
