/*
 * Keeps the list of figures a plan can limit and fetches the value of one of them by name. The
 * table gives each name its unit, title and spectral flag, and lookups and name lists are built
 * from it; MeasurePlanFigure matches the same names by its own chain of comparisons. A name added
 * to the table therefore needs a branch there too, or it is answered as a figure that does not
 * exist.
 */
#include "PlanFigures.h"

#include <algorithm>

namespace {

// Carries an empty optional over as a Figure without a value, so that the reason travels with it.
Figure FromOptional(const std::optional<double>& value, const QString& reason) {
    return value ? Figure::Of(*value) : Figure::None(reason);
}

} // namespace

// Built at the first call and constant afterwards, so references and pointers to its rows stay
// good while the program runs. The row order is also the order of PlanFigureNames.
const std::vector<PlanFigure>& PlanFigureTable() {
    static const std::vector<PlanFigure> table = {
        {QStringLiteral("mean"), QStringLiteral("code"), false, QStringLiteral("mean")},
        {QStringLiteral("std"), QStringLiteral("code"), false,
         QStringLiteral("standard deviation")},
        {QStringLiteral("min"), QStringLiteral("code"), false, QStringLiteral("minimum")},
        {QStringLiteral("max"), QStringLiteral("code"), false, QStringLiteral("maximum")},
        {QStringLiteral("range"), QStringLiteral("code"), false, QStringLiteral("peak to peak")},
        {QStringLiteral("effective_bits"), QStringLiteral("bit"), false,
         QStringLiteral("effective resolution")},
        {QStringLiteral("noise_free_bits"), QStringLiteral("bit"), false,
         QStringLiteral("noise-free resolution")},
        {QStringLiteral("snr"), QStringLiteral("dB"), true, QStringLiteral("SNR")},
        {QStringLiteral("sinad"), QStringLiteral("dB"), true, QStringLiteral("SINAD")},
        {QStringLiteral("thd"), QStringLiteral("dB"), true, QStringLiteral("THD")},
        {QStringLiteral("sfdr"), QStringLiteral("dB"), true, QStringLiteral("SFDR")},
        {QStringLiteral("enob"), QStringLiteral("bit"), true, QStringLiteral("ENOB")},
    };
    return table;
}

// A linear search with an exact, case-sensitive match: "snr" is found, "SNR" gives null. The
// caller does not own the row returned.
const PlanFigure* FindPlanFigure(const QString& name) {
    const std::vector<PlanFigure>& table = PlanFigureTable();
    const auto found = std::find_if(table.begin(), table.end(), [&name](const PlanFigure& figure) {
        return figure.name == name;
    });
    return found == table.end() ? nullptr : &*found;
}

QStringList PlanFigureNames() {
    QStringList names;
    for (const PlanFigure& figure : PlanFigureTable()) {
        names << figure.name;
    }
    return names;
}

// The row statistics are tried first because they need no spectrum, so `sine` may be null for
// them. A value that cannot be given comes back as a Figure holding the reason, never as a zero
// that a limit could accept.
Figure MeasurePlanFigure(const QString& name, const ChannelFigures& f, int shift,
                         const SineFigures* sine) {
    const QString noRows = QStringLiteral("нет строк");
    const QString fewRows = QStringLiteral("мало строк");
    if (name == QLatin1String("mean")) {
        return f.count > 0 ? Figure::Of(f.mean) : Figure::None(noRows);
    }
    // The standard deviation needs at least two rows, while the mean and the extremes need one:
    // with a single row the mean is given and this answers "мало строк".
    if (name == QLatin1String("std")) {
        return f.count > 1 ? Figure::Of(f.sko) : Figure::None(fewRows);
    }
    if (name == QLatin1String("min")) {
        return f.count > 0 ? Figure::Of(f.min) : Figure::None(noRows);
    }
    if (name == QLatin1String("max")) {
        return f.count > 0 ? Figure::Of(f.max) : Figure::None(noRows);
    }
    if (name == QLatin1String("range")) {
        return f.count > 0 ? Figure::Of(f.Range()) : Figure::None(noRows);
    }
    // The noise bits decide for themselves whether they exist; an empty result is reported as too
    // few rows.
    if (name == QLatin1String("effective_bits")) {
        return FromOptional(EffectiveBits(f, shift), fewRows);
    }
    if (name == QLatin1String("noise_free_bits")) {
        return FromOptional(NoiseFreeBits(f, shift), fewRows);
    }
    // Only spectral or unknown names get this far. This check must stay ahead of the branches
    // below, which all read through `sine`.
    if (sine == nullptr) {
        return Figure::None(QStringLiteral("спектр не вычислен"));
    }
    if (name == QLatin1String("snr")) {
        return sine->snrDb;
    }
    if (name == QLatin1String("sinad")) {
        return sine->sinadDb;
    }
    if (name == QLatin1String("thd")) {
        return sine->thdDb;
    }
    if (name == QLatin1String("sfdr")) {
        return sine->sfdrDb;
    }
    if (name == QLatin1String("enob")) {
        return sine->enob;
    }
    return Figure::None(QStringLiteral("нет такой величины"));
}
