/*
 * Makes the taper windows and gives their names, titles and lobe widths. The coefficients are a
 * cosine sum with terms set by the kind, computed on a miss and shared read-only through a short
 * list under a mutex. Each switch over the kind treats whatever it does not list as rectangular,
 * so a new kind needs a case in every one of them, and a place in AllWindows for WindowFromName to
 * find it.
 */
#include "TaperWindow.h"

#include <array>
#include <cmath>
#include <deque>
#include <mutex>
#include <numbers>

namespace {

// Cosine-sum windows: w[n] = a0 - a1 cos(x) + a2 cos(2x) - a3 cos(3x) + a4 cos(4x),
// x = 2 pi n / length.
std::array<double, 5> Terms(WindowKind kind) {
    switch (kind) {
    case WindowKind::BlackmanHarris:
        return {0.35875, 0.48829, 0.14128, 0.01168, 0.0};
    case WindowKind::Hann:
        return {0.5, 0.5, 0.0, 0.0, 0.0};
    case WindowKind::FlatTop:
        return {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368};
    case WindowKind::Rectangular:
        break;
    }
    // With a0 alone each coefficient is 1.
    return {1.0, 0.0, 0.0, 0.0, 0.0};
}

struct KeptWindow {
    WindowKind kind;
    int length;
    std::shared_ptr<const std::vector<double>> values;
};

} // namespace

QString WindowName(WindowKind kind) {
    switch (kind) {
    case WindowKind::BlackmanHarris:
        return QStringLiteral("blackman-harris");
    case WindowKind::Hann:
        return QStringLiteral("hann");
    case WindowKind::FlatTop:
        return QStringLiteral("flat-top");
    case WindowKind::Rectangular:
        break;
    }
    return QStringLiteral("rectangular");
}

std::optional<WindowKind> WindowFromName(const QString& name) {
    for (const WindowKind kind : AllWindows()) {
        if (name.compare(WindowName(kind), Qt::CaseInsensitive) == 0) {
            return kind;
        }
    }
    return std::nullopt;
}

std::vector<WindowKind> AllWindows() {
    return {WindowKind::BlackmanHarris, WindowKind::Hann, WindowKind::FlatTop,
            WindowKind::Rectangular};
}

QString WindowTitle(WindowKind kind) {
    switch (kind) {
    case WindowKind::BlackmanHarris:
        return QStringLiteral("Блэкмана — Харриса");
    case WindowKind::Hann:
        return QStringLiteral("Ханна");
    case WindowKind::FlatTop:
        return QStringLiteral("С плоской вершиной");
    case WindowKind::Rectangular:
        break;
    }
    return QStringLiteral("Прямоугольное");
}

// A cosine sum whose last term is a_k spreads a bin-centred tone over k bins either side, with the
// first null at k + 1: Hann 2, Blackman-Harris 4, flat-top 5, rectangular 1. MeasureSine gathers a
// tone over this many bins on both sides, so the value must follow the terms.
int MainLobeHalfWidth(WindowKind kind) {
    switch (kind) {
    case WindowKind::BlackmanHarris:
        return 4;
    case WindowKind::Hann:
        return 2;
    case WindowKind::FlatTop:
        return 5;
    case WindowKind::Rectangular:
        break;
    }
    return 1;
}

std::shared_ptr<const std::vector<double>> WindowCoefficients(WindowKind kind, int length) {
    static std::mutex mutex;
    static std::deque<KeptWindow> kept;
    {
        std::lock_guard lock(mutex);
        for (const KeptWindow& window : kept) {
            if (window.kind == kind && window.length == length) {
                return window.values;
            }
        }
    }
    // Computed outside the lock so that a long window does not hold up lookups; two threads that
    // miss together both compute the same values.
    auto values = std::make_shared<std::vector<double>>(size_t(std::max(length, 0)));
    const std::array<double, 5> a = Terms(kind);
    // Divided by length, not length - 1, which makes the window periodic as the transform expects:
    // Hann of 4 is 0, 0.5, 1, 0.5.
    const double step = 2.0 * std::numbers::pi / std::max(length, 1);
    for (int n = 0; n < length; ++n) {
        const double x = step * n;
        (*values)[size_t(n)] = a[0] - a[1] * std::cos(x) + a[2] * std::cos(2 * x) -
                               a[3] * std::cos(3 * x) + a[4] * std::cos(4 * x);
    }
    std::lock_guard lock(mutex);
    kept.push_front({kind, length, values});
    // A hit does not move its entry, so the one made earliest goes first; callers holding its
    // pointer keep the values.
    if (kept.size() > 8) {
        kept.pop_back();
    }
    return values;
}
