/*
 * Settles on one unit for all the overlaid channels. The distinct units of the shown channels are
 * gathered; several of them give codes and a note, none or codes alone give plain codes, and a
 * single real unit gives each shown channel its factor.
 */
#include "DensityUnit.h"

#include <cmath>

namespace {

const QString CodeUnit = QStringLiteral("код");

QString UnitOf(const ChannelScale* scale) {
    return scale != nullptr && !scale->unit.isEmpty() ? scale->unit : CodeUnit;
}

} // namespace

DensityUnit OverlaidDensityUnit(const std::array<const ChannelScale*, 8>& scales,
                                const std::vector<int>& shown, int shift) {
    DensityUnit result;
    result.unit = CodeUnit;
    QStringList units;
    for (const int c : shown) {
        const QString unit = UnitOf(scales[size_t(c)]);
        if (!units.contains(unit)) {
            units << unit;
        }
    }
    if (units.size() > 1) {
        result.note =
            QStringLiteral("у каналов разные единицы: %1").arg(units.join(QStringLiteral(", ")));
        return result;
    }
    if (units.isEmpty() || units.front() == CodeUnit) {
        return result;
    }
    result.unit = units.front();
    for (const int c : shown) {
        // No null can get here: a channel without a scale would have listed codes.
        result.unitsPerCode[size_t(c)] = std::fabs(scales[size_t(c)]->UnitsPerCode(shift));
    }
    return result;
}
