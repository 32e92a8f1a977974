#include "ChartZoom.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double Largest = std::numeric_limits<double>::max();
// A span narrower than this part of its values' size is lost in their rounding: the axis
// could neither draw it nor label it.
constexpr double RelativeResolution = 1e-12;
// And none narrower than this at all, far above the smallest span the chart library takes.
constexpr double AbsoluteResolution = 1e-200;

// A span as centre and half-width; for finite ends neither overflows.
struct Centred {
    double centre = 0.0;
    double half = 0.0;
};

Centred centred(const AxisSpan& span) {
    return {span.lo / 2 + span.hi / 2, span.hi / 2 - span.lo / 2};
}

double resolutionAt(double centre) {
    return std::max(std::abs(centre) * RelativeResolution, AbsoluteResolution);
}

bool finite(const AxisSpan& span) {
    return std::isfinite(span.lo) && std::isfinite(span.hi);
}

// The span of half-width `half` about `centre` moved wholly into `run` (its half-width no
// more than the run's).
AxisSpan placeInRun(double centre, double half, const AxisSpan& run) {
    const double lowest = run.lo + half;
    const double highest = run.hi - half;
    if (!(lowest <= highest))
        centre = run.lo / 2 + run.hi / 2;
    else if (!(centre >= lowest)) // also NaN
        centre = lowest;
    else if (centre > highest)
        centre = highest;
    AxisSpan out{std::max(run.lo, centre - half), std::min(run.hi, centre + half)};
    if (!(out.lo <= out.hi))
        out = run;
    return out;
}

} // namespace

SampleLimits LimitsOf(const PointIndex& points) {
    SampleLimits limits;
    const int n = points.Count();
    if (n < 1)
        return limits;
    limits.run = {points.X(0), points.X(n - 1)};
    if (!finite(limits.run) || !(limits.run.hi >= limits.run.lo)) {
        limits.run = {};
        return limits;
    }
    limits.zoomable = n >= 2 && limits.run.hi > limits.run.lo;
    return limits;
}

double NarrowestWidth(const PointIndex& points, double at) {
    const int n = points.Count();
    if (n < 2)
        return 0.0;
    const int k = std::min(FewestSamplesAcross, n);
    const int below = std::isnan(at) ? n / 2 : points.CountBelow(at, false);
    const int first = std::clamp(below - k / 2, 0, n - k);
    const double a = points.X(first);
    const double b = points.X(first + k - 1);
    const double width = 2 * (b / 2 - a / 2);
    if (std::isnan(width) || width < 0.0)
        return 0.0;
    return std::min(width, Largest);
}

AxisSpan ClampToRun(AxisSpan view, const SampleLimits& limits, double narrowest) {
    const AxisSpan& run = limits.run;
    if (!limits.zoomable || !finite(view) || !(view.lo <= view.hi))
        return run;
    const Centred whole = centred(run);
    Centred c = centred(view);
    if (c.half >= whole.half)
        return run;
    double floorHalf = resolutionAt(c.centre);
    if (narrowest > 0.0) // also not NaN
        floorHalf = std::max(floorHalf, std::min(narrowest, Largest) / 2);
    c.half = std::max(c.half, std::min(floorHalf, whole.half));
    return placeInRun(c.centre, c.half, run);
}

AxisSpan ZoomAbout(AxisSpan view, double at, double factor, const SampleLimits& limits,
                   double narrowest) {
    if (!limits.zoomable)
        return limits.run;
    const AxisSpan base = ClampToRun(view, limits, 0.0);
    const Centred c = centred(base);
    if (!(factor > 0.0))
        factor = 1.0;
    if (!(at >= base.lo)) // also NaN
        at = std::isnan(at) ? c.centre : base.lo;
    at = std::min(at, base.hi);
    // Where `at` lies in the view, 0 (left end) .. 1 (right end); it stays there.
    const double place = c.half > 0.0 ? std::clamp((at / 2 - base.lo / 2) / c.half, 0.0, 1.0) : 0.5;
    double half = c.half * factor;
    if (narrowest > 0.0 && std::isfinite(narrowest) && half < narrowest / 2)
        half = narrowest / 2;
    if (!std::isfinite(half))
        return limits.run;
    // The new left end is `place` of the new width left of `at`.
    const double centre = at + half * (1.0 - 2.0 * place);
    return ClampToRun({centre - half, centre + half}, limits, narrowest);
}

AxisSpan PanBy(AxisSpan view, double shift, const SampleLimits& limits) {
    if (!limits.zoomable)
        return limits.run;
    const AxisSpan base = ClampToRun(view, limits, 0.0);
    if (!std::isfinite(shift))
        return base;
    const Centred c = centred(base);
    return placeInRun(c.centre + shift, c.half, limits.run);
}

AxisSpan BandView(AxisSpan band, const SampleLimits& limits, double narrowest) {
    if (band.lo > band.hi)
        std::swap(band.lo, band.hi);
    const AxisSpan& run = limits.run;
    if (band.hi >= run.lo && band.lo <= run.hi)
        band = {std::max(band.lo, run.lo), std::min(band.hi, run.hi)};
    return ClampToRun(band, limits, narrowest);
}

AxisSpan ValueZoomAbout(AxisSpan view, double at, double factor) {
    auto bounded = [](double v, double fallback) {
        return std::isnan(v) ? fallback : std::clamp(v, -MaxValueMagnitude, MaxValueMagnitude);
    };
    double lo = bounded(view.lo, -1.0);
    double hi = bounded(view.hi, 1.0);
    if (lo > hi)
        std::swap(lo, hi);
    Centred c = centred({lo, hi});
    if (!(factor > 0.0) || !std::isfinite(factor))
        factor = 1.0;
    at = std::isnan(at) ? c.centre : std::clamp(at, lo, hi);
    const double place = c.half > 0.0 ? std::clamp((at / 2 - lo / 2) / c.half, 0.0, 1.0) : 0.5;
    // A flat range (a margin of 0 on equal values) is drawn a unit wide: zoom from that.
    if (c.half < resolutionAt(c.centre))
        c.half = std::max(0.5, resolutionAt(c.centre));
    double half = std::min(c.half * factor, MaxValueMagnitude);
    double centre =
        std::clamp(at + half * (1.0 - 2.0 * place), -MaxValueMagnitude, MaxValueMagnitude);
    half = std::max(half, resolutionAt(centre));
    // Both ends within +-MaxValueMagnitude.
    centre = std::clamp(centre, -MaxValueMagnitude + half, MaxValueMagnitude - half);
    return {centre - half, centre + half};
}

double WheelZoomFactor(int angleDelta) {
    const int notches = std::clamp(angleDelta, -1200, 1200);
    return std::pow(0.8, double(notches) / 120.0);
}
