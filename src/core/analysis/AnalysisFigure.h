#pragma once
// A figure of the analysis, or the reason it has none: a figure never holds NaN or an
// infinity, and a missing one says why ("мало отсчётов …", "канал постоянен", "тон не
// найден", "частота опроса неизвестна").

#include <QString>
#include <cmath>
#include <optional>

struct Figure {
    std::optional<double> value;
    QString reason; // why there is no value; empty when there is one

    static Figure Of(double v) {
        if (!std::isfinite(v)) {
            return None(QStringLiteral("не определено"));
        }
        return {v, {}};
    }
    static Figure None(const QString& why) { return {std::nullopt, why}; }
    explicit operator bool() const { return value.has_value(); }
    double operator*() const { return *value; }
};

// "—" and the reason in brackets, or the value with `decimals` digits after a comma (the
// decimal separator Russian spreadsheets read), as the statistics table writes numbers.
QString FigureText(const Figure& figure, int decimals);
