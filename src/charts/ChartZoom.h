#pragma once
// The arithmetic of looking into a run: the sample axis zoomed about a point, panned, or set
// to a band, always within the run and never narrower than ten samples; the value axis
// zoomed about a value, never inverted. Ranges in, ranges out: no widgets, no charts.
//
// Every function takes whatever it is given (NaN, infinities, an inverted or empty span,
// X values near the ends of the double range) and returns a finite span with lo <= hi.
// Work is done in centre and half-width, which never overflow for finite ends.

// A range of one axis, lo <= hi.
struct AxisSpan {
    double lo = 0.0;
    double hi = 0.0;
    friend bool operator==(const AxisSpan&, const AxisSpan&) = default;
};

// The points of a series as the view needs them: how many, the X of any of them (ascending)
// and how many lie below an X.
class PointIndex {
public:
    virtual ~PointIndex() = default;
    virtual int Count() const = 0;
    virtual double X(int index) const = 0;
    // Points with X <= x (inclusive) or X < x.
    virtual int CountBelow(double x, bool inclusive) const = 0;
};

// No view shows fewer samples across than this (unless the run has fewer).
constexpr int FewestSamplesAcross = 10;

// What the sample axis may show: the run from its first to its last X. A run of fewer than
// two distinct finite X values cannot be zoomed or panned.
struct SampleLimits {
    AxisSpan run;
    bool zoomable = false;
};
SampleLimits LimitsOf(const PointIndex& points);

// The width of the narrowest view about `at` that still shows FewestSamplesAcross samples:
// the X span of the ten points nearest it (of all points when there are fewer).
double NarrowestWidth(const PointIndex& points, double at);

// `view` brought within the limits: no wider than the run, no narrower than `narrowest`
// (nor than a width the axis can still tell apart), wholly inside the run.
AxisSpan ClampToRun(AxisSpan view, const SampleLimits& limits, double narrowest);
// The view scaled by `factor` (below 1: in) about `at`, which stays where it is on screen
// as long as the limits allow.
AxisSpan ZoomAbout(AxisSpan view, double at, double factor, const SampleLimits& limits,
                   double narrowest);
// The view moved by `shift` (axis units) as far as the run allows; its width stays.
AxisSpan PanBy(AxisSpan view, double shift, const SampleLimits& limits);
// The view of a band drawn from one end to the other (either way round): the part of it
// within the run, widened to `narrowest` where it is narrower; a band wholly beside the
// run gives the run's nearest end.
AxisSpan BandView(AxisSpan band, const SampleLimits& limits, double narrowest);

// The value axis scaled by `factor` about `at`. It keeps a span the axis can show: wider
// than the rounding of its values, and within +-MaxValueMagnitude.
constexpr double MaxValueMagnitude = 1e300;
AxisSpan ValueZoomAbout(AxisSpan view, double at, double factor);

// The zoom factor of a turn of the mouse wheel (angle in eighths of a degree, 120 a notch):
// each notch away from the operator zooms in to 4/5, towards him out to 5/4.
double WheelZoomFactor(int angleDelta);
