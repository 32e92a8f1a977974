#include "SineFit.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr int MaxIterations = 30;
// Samples between exact cos/sin: in between they come from a rotation, which drifts by a
// few ulps a step.
constexpr int Resync = 512;

using Matrix = std::array<std::array<double, 5>, 4>; // normal equations with the right side

// Solves the 4 × 4 system in place by elimination with partial pivoting; false when
// singular.
bool Solve(Matrix& m, std::array<double, 4>& x) {
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::abs(m[size_t(r)][size_t(c)]) > std::abs(m[size_t(pivot)][size_t(c)])) {
                pivot = r;
            }
        }
        if (!(std::abs(m[size_t(pivot)][size_t(c)]) > 0)) {
            return false;
        }
        std::swap(m[size_t(c)], m[size_t(pivot)]);
        for (int r = c + 1; r < 4; ++r) {
            const double f = m[size_t(r)][size_t(c)] / m[size_t(c)][size_t(c)];
            for (int k = c; k < 5; ++k) {
                m[size_t(r)][size_t(k)] -= f * m[size_t(c)][size_t(k)];
            }
        }
    }
    for (int r = 3; r >= 0; --r) {
        double v = m[size_t(r)][4];
        for (int k = r + 1; k < 4; ++k) {
            v -= m[size_t(r)][size_t(k)] * x[size_t(k)];
        }
        x[size_t(r)] = v / m[size_t(r)][size_t(r)];
    }
    return true;
}

// Calls visit(n, cos(ω t), sin(ω t), t) for every sample, t = n - centre: the time is
// counted from the record's middle, which keeps the normal equations well conditioned.
template <class Visit> void ForEachPhase(int count, double omega, double centre, Visit visit) {
    const double c1 = std::cos(omega);
    const double s1 = std::sin(omega);
    for (int from = 0; from < count; from += Resync) {
        const int to = std::min(count, from + Resync);
        double c = std::cos(omega * (from - centre));
        double s = std::sin(omega * (from - centre));
        for (int n = from; n < to; ++n) {
            visit(n, c, s, n - centre);
            const double next = c * c1 - s * s1;
            s = s * c1 + c * s1;
            c = next;
        }
    }
}

} // namespace

SineFit FitSine(std::span<const double> samples, double cyclesPerSample) {
    SineFit fit;
    const int count = int(std::min<size_t>(samples.size(), size_t(INT32_MAX)));
    if (count < 8) {
        fit.error = QStringLiteral("мало отсчётов: %1").arg(count);
        fit.enob = Figure::None(fit.error);
        return fit;
    }
    if (!(cyclesPerSample > 0 && cyclesPerSample < 0.5)) {
        fit.error = QStringLiteral("тон не найден");
        fit.enob = Figure::None(fit.error);
        return fit;
    }
    const double* y = samples.data();
    const double centre = (count - 1) / 2.0;
    // t is scaled to about ±1 in the fourth column so that its sums are of the others' size.
    const double tScale = 1.0 / std::max(1.0, centre);
    double omega = 2.0 * std::numbers::pi * cyclesPerSample;
    double a = 0.0;
    double b = 0.0;
    double offset = 0.0;
    bool haveAmplitude = false;
    for (int iteration = 1; iteration <= MaxIterations; ++iteration) {
        fit.iterations = iteration;
        // Columns: cos, sin, 1 and, once A and B are known, the derivative along ω
        // (-A t sin + B t cos), t scaled. Sums are taken in blocks and added up, which keeps
        // their rounding small over a million samples.
        Matrix m{};
        Matrix block{};
        int inBlock = 0;
        ForEachPhase(count, omega, centre, [&](int n, double c, double s, double t) {
            const double d = haveAmplitude ? (-a * s + b * c) * t * tScale : 0.0;
            const std::array<double, 4> col{c, s, 1.0, d};
            for (size_t i = 0; i < 4; ++i) {
                for (size_t j = i; j < 4; ++j) {
                    block[i][j] += col[i] * col[j];
                }
                block[i][4] += col[i] * y[n];
            }
            if (++inBlock == 4096) {
                for (size_t i = 0; i < 4; ++i) {
                    for (size_t j = i; j < 5; ++j) {
                        m[i][j] += block[i][j];
                        block[i][j] = 0.0;
                    }
                }
                inBlock = 0;
            }
        });
        for (size_t i = 0; i < 4; ++i) {
            for (size_t j = i; j < 5; ++j) {
                m[i][j] += block[i][j];
            }
            for (size_t j = 0; j < i; ++j) {
                m[i][j] = m[j][i];
            }
        }
        std::array<double, 4> x{};
        if (!haveAmplitude) {
            // The first step is the three-parameter fit at the guessed ω.
            m[3] = {0.0, 0.0, 0.0, 1.0, 0.0};
            m[0][3] = m[1][3] = m[2][3] = 0.0;
        }
        if (!Solve(m, x)) {
            fit.error = QStringLiteral("подгонка не сошлась");
            fit.enob = Figure::None(fit.error);
            return fit;
        }
        a = x[0];
        b = x[1];
        offset = x[2];
        const double step = x[3] * tScale;
        omega += step;
        if (haveAmplitude && std::abs(step) <= 1e-13 * omega) {
            break;
        }
        haveAmplitude = true;
        if (!(omega > 0 && omega < std::numbers::pi)) {
            fit.error = QStringLiteral("подгонка не сошлась");
            fit.enob = Figure::None(fit.error);
            return fit;
        }
    }
    // The residual with the final parameters.
    double squares = 0.0;
    double blockSquares = 0.0;
    ForEachPhase(count, omega, centre, [&](int n, double c, double s, double) {
        const double r = y[n] - (a * c + b * s + offset);
        blockSquares += r * r;
        if ((n & 4095) == 4095) {
            squares += blockSquares;
            blockSquares = 0.0;
        }
    });
    squares += blockSquares;
    fit.amplitude = std::hypot(a, b);
    fit.frequency = omega / (2.0 * std::numbers::pi);
    // A cos(ω (n - centre)) + B sin(...) = amp cos(ω n - ω centre - atan2(B, A)).
    fit.phase = std::remainder(-omega * centre - std::atan2(b, a), 2.0 * std::numbers::pi);
    fit.offset = offset;
    fit.residualRms = std::sqrt(squares / count);
    if (!(fit.amplitude > 0)) {
        fit.enob = Figure::None(QStringLiteral("тон не найден"));
    } else if (!(fit.residualRms > 0)) {
        fit.enob = Figure::None(QStringLiteral("шума нет"));
    } else {
        fit.enob = Figure::Of(std::log2(2.0 * fit.amplitude / (fit.residualRms * std::sqrt(12.0))));
    }
    return fit;
}
