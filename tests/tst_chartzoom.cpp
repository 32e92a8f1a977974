// The arithmetic of zoom, pan and the cursor readout, by tables: views within the run and
// never narrower than ten samples, value ranges never inverted, the points under a pixel
// column and the readout's texts. Hostile input (no points, one point, huge gaps, X near
// the ends of the double range, NaN) included.
#include "ChartReadout.h"
#include "ChartZoom.h"

#include <QTest>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using Xs = std::vector<double>;
// Qt Test keeps table cells by meta-type, so a type used in addColumn and QFETCH that Qt does not
// know by itself is declared first. The macro specialises a Qt template and therefore has to stand
// at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(Xs)
Q_DECLARE_METATYPE(AxisSpan)
Q_DECLARE_METATYPE(ReadoutPick)

namespace {

// The width of -Big..Big is twice the largest double and overflows to infinity. Rows built on this
// pair catch arithmetic that takes hi - lo directly.
constexpr double Big = std::numeric_limits<double>::max();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

class VectorIndex final : public PointIndex {
public:
    explicit VectorIndex(Xs xs) : xs_(std::move(xs)) {}
    int Count() const override { return int(xs_.size()); }
    // at() throws on an index outside the vector, so a wrong index from the code under test ends
    // in an exception and not in a stray number.
    double X(int index) const override { return xs_.at(size_t(index)); }
    int CountBelow(double x, bool inclusive) const override {
        // NaN compares false with everything, so without this line the two searches would
        // disagree: lower_bound would stop at the start and give 0, upper_bound would run to the
        // end and give Count(). Here both forms give Count().
        if (std::isnan(x))
            return Count();
        // The forms differ just on values equal to x. For {3, 3, 3} and x = 3 the inclusive count
        // is 3 and the exclusive one 0; for x = 4 both are 3.
        const auto it = inclusive ? std::upper_bound(xs_.begin(), xs_.end(), x)
                                  : std::lower_bound(xs_.begin(), xs_.end(), x);
        return int(it - xs_.begin());
    }

private:
    Xs xs_;
};

// Samples exactly 1 apart, as row numbers are: rows(5, 100) is 100, 101, 102, 103, 104. Ten
// neighbours of such a run span 9, the figure the tables below rely on.
Xs rows(int n, double first = 0.0) {
    Xs xs(size_t(n), 0.0);
    for (int i = 0; i < n; ++i)
        xs[size_t(i)] = first + i;
    return xs;
}

// Builds limits by hand, so that zoom and pan are tested apart from LimitsOf. A run of zero width,
// such as run(5, 5), comes out as not zoomable, which is also what the limits table expects of
// equal X.
SampleLimits run(double lo, double hi) {
    return {{lo, hi}, hi > lo};
}

// Equal within a few units of the last place of the larger magnitude.
bool near(double a, double b) {
    // The 1.0 in the maximum keeps the tolerance from shrinking to nothing near zero: values up to
    // 1 may differ by 1e-12, values near 1000 by 1e-9. A NaN on either side makes the comparison
    // false, so it fails the test.
    return std::abs(a - b) <= 1e-12 * std::max({1.0, std::abs(a), std::abs(b)});
}

// Seventeen significant digits tell two different doubles apart, so a failure message shows even a
// difference in the last bit.
QString text(const AxisSpan& s) {
    return QStringLiteral("%1 .. %2").arg(s.lo, 0, 'g', 17).arg(s.hi, 0, 'g', 17);
}

// What every view must be: finite, lo <= hi, inside the run.
void verifyInRun(const AxisSpan& view, const SampleLimits& limits) {
    // A failing QVERIFY2 marks the test as failed but by default returns from this helper alone;
    // the calling test goes on with its next statement.
    QVERIFY2(std::isfinite(view.lo) && std::isfinite(view.hi), qPrintable(text(view)));
    QVERIFY2(view.lo <= view.hi, qPrintable(text(view)));
    QVERIFY2(view.lo >= limits.run.lo && view.hi <= limits.run.hi, qPrintable(text(view)));
}

} // namespace

// Qt Test runs a slot once for every row that the slot of the same name plus _data has filled in,
// so the two must be renamed together. The class has no fields: a test gets its input from its row
// or builds it itself, and the order of the tests does not matter.
class TestChartZoom : public QObject {
    Q_OBJECT
private slots:
    void limits_data() {
        QTest::addColumn<Xs>("xs");
        QTest::addColumn<AxisSpan>("run");
        QTest::addColumn<bool>("zoomable");
        QTest::newRow("no points") << Xs{} << AxisSpan{} << false;
        // One point, or several at one X, still has a known run, though of zero width; the run is
        // reported and zooming is refused. With no points at all there is no X to report and the
        // default span is expected.
        QTest::newRow("one point") << Xs{5} << AxisSpan{5, 5} << false;
        QTest::newRow("equal X") << Xs{3, 3, 3} << AxisSpan{3, 3} << false;
        QTest::newRow("store rows") << rows(1200001) << AxisSpan{0, 1200000} << true;
        QTest::newRow("huge gap") << Xs{0, 1, 1e12} << AxisSpan{0, 1e12} << true;
        QTest::newRow("near +-1e300") << Xs{-1e300, 0, 1e300} << AxisSpan{-1e300, 1e300} << true;
        // Zoomable must follow from the ends being finite and apart. The width itself overflows to
        // infinity here, so a test on the width would refuse this run.
        QTest::newRow("the whole double range") << Xs{-Big, Big} << AxisSpan{-Big, Big} << true;
        // An end that is not finite spoils the whole run: the expected span is the default one, as
        // for no points, and not 0..1 cut from the good values.
        QTest::newRow("infinite end") << Xs{0, 1, Inf} << AxisSpan{} << false;
        QTest::newRow("NaN end") << Xs{0, 1, NaN} << AxisSpan{} << false;
    }
    void limits() {
        QFETCH(Xs, xs);
        QFETCH(AxisSpan, run);
        QFETCH(bool, zoomable);
        const SampleLimits limits = LimitsOf(VectorIndex(xs));
        QCOMPARE(limits.zoomable, zoomable);
        QCOMPARE(limits.run, run);
    }

    void narrowestWidth_data() {
        QTest::addColumn<Xs>("xs");
        QTest::addColumn<double>("at");
        QTest::addColumn<double>("width");
        // Ten samples have nine steps between them, so rows 1 apart give 9.
        QTest::newRow("rows, middle") << rows(1000) << 500.3 << 9.0;
        QTest::newRow("rows, first") << rows(1000) << 0.0 << 9.0;
        QTest::newRow("rows, beyond the last") << rows(1000) << 5000.0 << 9.0;
        // With fewer than ten samples the whole run is the narrowest view: 100..104 is 4 wide.
        QTest::newRow("fewer than ten") << rows(5, 100) << 101.0 << 4.0;
        QTest::newRow("one point") << Xs{7} << 7.0 << 0.0;
        QTest::newRow("huge gap, dense side")
            << Xs{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1e12} << 2.0 << 9.0;
        // The last ten of these twelve points are 2, 3 and so on up to 10 and then 1e12, so the
        // width near the far point is 1e12 - 2. The row before asks at 2, where ten points fit in
        // 0..9.
        QTest::newRow("huge gap, across it")
            << Xs{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1e12} << 1e12 << 1e12 - 2;
        QTest::newRow("equal X") << Xs(20, 4.0) << 4.0 << 0.0;
        QTest::newRow("NaN pointer") << rows(100) << NaN << 9.0;
        // The true width, 2 * Big, is no double; the expected answer is the largest finite one and
        // not infinity.
        QTest::newRow("the whole double range") << Xs{-Big, Big} << 0.0 << Big;
    }
    void narrowestWidth() {
        QFETCH(Xs, xs);
        QFETCH(double, at);
        QFETCH(double, width);
        QCOMPARE(NarrowestWidth(VectorIndex(xs), at), width);
    }

    void zoomAbout_data() {
        QTest::addColumn<AxisSpan>("view");
        QTest::addColumn<double>("at");
        QTest::addColumn<double>("factor");
        QTest::addColumn<AxisSpan>("runSpan");
        // The narrowest width is given in the row and not worked out from points, so a failure
        // here lies in ZoomAbout and not in NarrowestWidth.
        QTest::addColumn<double>("narrowest");
        QTest::addColumn<AxisSpan>("expected");
        const AxisSpan thousand{0, 1000};
        QTest::newRow("in about the middle")
            << thousand << 500.0 << 0.5 << thousand << 9.0 << AxisSpan{250, 750};
        // The distance from the pointer to each end is multiplied by the factor: 100 - 100 * 0.5 =
        // 50 and 100 + 900 * 0.5 = 550. The pointer stays a tenth of the way along the view, so
        // the sample under it does not move on the screen.
        QTest::newRow("the sample under the pointer stays")
            << thousand << 100.0 << 0.5 << thousand << 9.0 << AxisSpan{50, 550};
        // A factor of 0.01 would leave a view 0.2 wide. It is held at 9, still about the pointer:
        // 10 - 4.5 and 10 + 4.5.
        QTest::newRow("no narrower than ten samples")
            << AxisSpan{0, 20} << 10.0 << 0.01 << thousand << 9.0 << AxisSpan{5.5, 14.5};
        QTest::newRow("ten samples at the start")
            << AxisSpan{0, 100} << 0.0 << 0.001 << thousand << 9.0 << AxisSpan{0, 9};
        QTest::newRow("ten samples at the end")
            << AxisSpan{900, 1000} << 1000.0 << 0.001 << thousand << 9.0 << AxisSpan{991, 1000};
        QTest::newRow("out no further than the run")
            << AxisSpan{400, 600} << 500.0 << 100.0 << thousand << 9.0 << thousand;
        // Doubling 100 about the right end gives 200, all of it to the left of the pointer, since
        // the pointer is already at the end of the run.
        QTest::newRow("out at an end stays in the run")
            << AxisSpan{900, 1000} << 1000.0 << 2.0 << thousand << 9.0 << AxisSpan{800, 1000};
        // A pointer at -50 is taken as the left edge, 100, so the left end stays and the right end
        // comes in to 150.
        QTest::newRow("a pointer off the view counts as its edge")
            << AxisSpan{100, 200} << -50.0 << 0.5 << thousand << 9.0 << AxisSpan{100, 150};
        QTest::newRow("NaN pointer: the middle")
            << AxisSpan{100, 200} << NaN << 0.5 << thousand << 9.0 << AxisSpan{125, 175};
        // A factor of 0 would collapse the view to a point; it is expected to be ignored.
        QTest::newRow("no factor, no change")
            << AxisSpan{100, 200} << 150.0 << 0.0 << thousand << 9.0 << AxisSpan{100, 200};
        // The damaged view is replaced by the run before the zoom: 1 - 1 * 0.5 = 0.5 and 1 + 999 *
        // 0.5 = 500.5.
        QTest::newRow("NaN view: from the run")
            << AxisSpan{NaN, 3} << 1.0 << 0.5 << thousand << 9.0 << AxisSpan{0.5, 500.5};
        // With a factor of 1 the width of 100 is kept and just the place is put right.
        QTest::newRow("view beyond the run comes back")
            << AxisSpan{5000, 5100} << 5050.0 << 1.0 << thousand << 9.0 << AxisSpan{900, 1000};
        QTest::newRow("X near +-1e300")
            << AxisSpan{-1e300, 1e300} << 0.0 << 0.5 << AxisSpan{-1e300, 1e300} << 1e300
            << AxisSpan{-5e299, 5e299};
        QTest::newRow("the whole double range, in")
            << AxisSpan{-Big, Big} << 0.0 << 0.5 << AxisSpan{-Big, Big} << 0.0
            << AxisSpan{-Big / 2, Big / 2};
        // Both the width and the width times 8 leave the range of a double; the answer must still
        // be the run with finite ends.
        QTest::newRow("the whole double range, out")
            << AxisSpan{-Big / 2, Big / 2} << Big / 4 << 8.0 << AxisSpan{-Big, Big} << 0.0
            << AxisSpan{-Big, Big};
        QTest::newRow("not zoomable: the run")
            << AxisSpan{4, 6} << 5.0 << 0.5 << AxisSpan{5, 5} << 0.0 << AxisSpan{5, 5};
    }
    void zoomAbout() {
        QFETCH(AxisSpan, view);
        QFETCH(double, at);
        QFETCH(double, factor);
        QFETCH(AxisSpan, runSpan);
        QFETCH(double, narrowest);
        QFETCH(AxisSpan, expected);
        const SampleLimits limits = run(runSpan.lo, runSpan.hi);
        const AxisSpan got = ZoomAbout(view, at, factor, limits, narrowest);
        QVERIFY2(near(got.lo, expected.lo) && near(got.hi, expected.hi),
                 qPrintable(text(got) + QStringLiteral(" instead of ") + text(expected)));
        if (limits.zoomable)
            verifyInRun(got, limits);
    }

    void panBy_data() {
        QTest::addColumn<AxisSpan>("view");
        QTest::addColumn<double>("shift");
        QTest::addColumn<AxisSpan>("expected");
        QTest::newRow("right") << AxisSpan{100, 200} << 50.0 << AxisSpan{150, 250};
        QTest::newRow("left") << AxisSpan{100, 200} << -50.0 << AxisSpan{50, 150};
        // The view is moved and not cut: a shift to 5100..5200 is held back to 900..1000, and the
        // width stays 100.
        QTest::newRow("never past the end") << AxisSpan{100, 200} << 5000.0 << AxisSpan{900, 1000};
        QTest::newRow("never before the start")
            << AxisSpan{100, 200} << -5000.0 << AxisSpan{0, 100};
        // Infinite and NaN shifts are ignored, unlike the largest finite shift in the last row,
        // which moves the view to the end of the run.
        QTest::newRow("infinite shift") << AxisSpan{100, 200} << Inf << AxisSpan{100, 200};
        QTest::newRow("NaN shift") << AxisSpan{100, 200} << NaN << AxisSpan{100, 200};
        // The view is wider than the run, so it becomes the run first and then has no room to
        // move.
        QTest::newRow("the whole run stays") << AxisSpan{-5, 2000} << 30.0 << AxisSpan{0, 1000};
        QTest::newRow("the largest shift") << AxisSpan{0, 10} << Big << AxisSpan{990, 1000};
    }
    void panBy() {
        QFETCH(AxisSpan, view);
        QFETCH(double, shift);
        QFETCH(AxisSpan, expected);
        const SampleLimits limits = run(0, 1000);
        const AxisSpan got = PanBy(view, shift, limits);
        QVERIFY2(near(got.lo, expected.lo) && near(got.hi, expected.hi),
                 qPrintable(text(got) + QStringLiteral(" instead of ") + text(expected)));
        verifyInRun(got, limits);
    }

    void bandWithinLimits_data() {
        QTest::addColumn<AxisSpan>("band");
        QTest::addColumn<AxisSpan>("expected");
        QTest::newRow("inside") << AxisSpan{300, 420} << AxisSpan{300, 420};
        // A band that overlaps the run is cut at its end, 950..1000, while one wholly outside it,
        // as in a later row, is moved in at its own width: -90..-60 becomes 0..30.
        QTest::newRow("partly beyond the end") << AxisSpan{950, 1100} << AxisSpan{950, 1000};
        // The band is widened about its own middle: 501 - 4.5 and 501 + 4.5.
        QTest::newRow("narrower than ten samples") << AxisSpan{500, 502} << AxisSpan{496.5, 505.5};
        QTest::newRow("drawn right to left") << AxisSpan{420, 300} << AxisSpan{300, 420};
        QTest::newRow("wholly before the run") << AxisSpan{-90, -60} << AxisSpan{0, 30};
        QTest::newRow("over the whole run") << AxisSpan{-5, 5000} << AxisSpan{0, 1000};
        QTest::newRow("NaN end") << AxisSpan{NaN, 5} << AxisSpan{0, 1000};
    }
    void bandWithinLimits() {
        QFETCH(AxisSpan, band);
        QFETCH(AxisSpan, expected);
        const SampleLimits limits = run(0, 1000);
        QCOMPARE(BandView(band, limits, 9.0), expected);
    }

    // A long walk of random steps over runs of all kinds never leaves the run, never shows
    // fewer than ten samples of evenly spaced rows, and never hangs or yields NaN.
    void randomStepsStayWithinTheRun_data() {
        QTest::addColumn<Xs>("xs");
        QTest::newRow("store rows") << rows(1200001);
        // The run is exactly 9 wide, the least a view may be, so zooming in must leave it whole.
        QTest::newRow("ten rows") << rows(10);
        QTest::newRow("huge gaps") << Xs{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1e9, 1e15, 1e15 + 1};
        QTest::newRow("near +-1e300") << Xs{-1e300, -1, 0, 1, 1e300};
        QTest::newRow("the whole double range") << Xs{-Big, -1, 0, 1, Big};
    }
    void randomStepsStayWithinTheRun() {
        QFETCH(Xs, xs);
        const VectorIndex points(xs);
        const SampleLimits limits = LimitsOf(points);
        QVERIFY(limits.zoomable);
        // Tells the evenly spaced runs from the others by the first step and the total width. The
        // huge-gaps run also starts with a step of 1, but its width is 1e15 + 1 and not 12.
        const bool evenRows =
            xs.size() > 2 && xs[1] - xs[0] == 1.0 && xs.back() - xs[0] == double(xs.size() - 1);
        // The seed is fixed, so a failure comes back on the next run with the same steps.
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        AxisSpan view = limits.run;
        for (int step = 0; step < 3000; ++step) {
            const double place = unit(random);
            const double at = view.lo + (view.hi / 2 - view.lo / 2) * 2 * place;
            switch (step % 3) {
            case 0:
                // The wheel delta lies between -1200 and 1199, about ten notches either way. The
                // narrowest width is asked for again at each zoom because it depends on where the
                // pointer is.
                view = ZoomAbout(view, at, WheelZoomFactor(int(unit(random) * 2400) - 1200), limits,
                                 NarrowestWidth(points, at));
                break;
            case 1:
                // Half the width times a number from -3 to 3 shifts by up to one and a half views,
                // enough to push against the ends of the run.
                view = PanBy(view, (view.hi / 2 - view.lo / 2) * (unit(random) * 6 - 3), limits);
                break;
            default:
                // A hard zoom in on every third step drives the view to its narrowest again and
                // again, where the limits matter.
                view = ZoomAbout(view, at, 0.01, limits, NarrowestWidth(points, at));
                break;
            }
            verifyInRun(view, limits);
            if (evenRows)
                QVERIFY2(view.hi - view.lo >= std::min(9.0, limits.run.hi - limits.run.lo) - 1e-9,
                         qPrintable(text(view)));
        }
    }

    void valueZoom_data() {
        QTest::addColumn<AxisSpan>("view");
        QTest::addColumn<double>("at");
        QTest::addColumn<double>("factor");
        QTest::addColumn<AxisSpan>("expected");
        QTest::newRow("in about the value")
            << AxisSpan{-100, 100} << 50.0 << 0.5 << AxisSpan{-25, 75};
        // The value at the lower edge stays there and the upper end moves to -100 + 200 * 2 = 300.
        // The value axis has no run to stop it, just the bound MaxValueMagnitude.
        QTest::newRow("out about the value")
            << AxisSpan{-100, 100} << -100.0 << 2.0 << AxisSpan{-100, 300};
        // Zero times a factor is still zero, so a flat range has to be opened around its value
        // before it can be zoomed.
        QTest::newRow("flat range (margin 0)") << AxisSpan{7, 7} << 7.0 << 2.0 << AxisSpan{6, 8};
        QTest::newRow("inverted range is put right")
            << AxisSpan{100, -100} << 0.0 << 1.0 << AxisSpan{-100, 100};
        QTest::newRow("infinite ends are brought in")
            << AxisSpan{-Inf, Inf} << 0.0 << 4.0 << AxisSpan{-MaxValueMagnitude, MaxValueMagnitude};
        QTest::newRow("NaN range") << AxisSpan{NaN, NaN} << NaN << 1.0 << AxisSpan{-1, 1};
    }
    void valueZoom() {
        QFETCH(AxisSpan, view);
        QFETCH(double, at);
        QFETCH(double, factor);
        QFETCH(AxisSpan, expected);
        const AxisSpan got = ValueZoomAbout(view, at, factor);
        QVERIFY2(near(got.lo, expected.lo) && near(got.hi, expected.hi),
                 qPrintable(text(got) + QStringLiteral(" instead of ") + text(expected)));
    }

    // However far in or out, the value axis is never asked for an inverted or empty range.
    void valueZoomNeverInverts_data() {
        QTest::addColumn<AxisSpan>("start");
        QTest::newRow("24-bit readings") << AxisSpan{-8388608, 8388607};
        QTest::newRow("around 1e300") << AxisSpan{9e299, 1e300};
        QTest::newRow("around 0") << AxisSpan{-1e-9, 1e-9};
    }
    void valueZoomNeverInverts() {
        QFETCH(AxisSpan, start);
        // Each direction starts afresh from the same range. Without limits 5000 steps would take
        // the width beyond what a double holds: 0.8 to that power underflows to 0 and 1.25
        // overflows to infinity.
        for (const double factor : {0.8, 1.25}) {
            AxisSpan view = start;
            for (int step = 0; step < 5000; ++step) {
                // The point at 0.37 of the range is off centre, so the two ends move by different
                // amounts and round differently.
                view = ValueZoomAbout(view, view.lo + (view.hi - view.lo) * 0.37, factor);
                QVERIFY2(std::isfinite(view.lo) && std::isfinite(view.hi) && view.lo < view.hi,
                         qPrintable(text(view)));
                QVERIFY(view.lo >= -MaxValueMagnitude && view.hi <= MaxValueMagnitude);
            }
        }
    }

    void wheelFactor_data() {
        QTest::addColumn<int>("delta");
        QTest::addColumn<double>("factor");
        QTest::newRow("a notch away: in") << 120 << 0.8;
        QTest::newRow("a notch towards: out") << -120 << 1.25;
        // The factor is 0.8 to the power delta / 120, Qt's 120 units being one notch: 240 gives
        // 0.64, -120 gives 1 / 0.8 = 1.25, and 12 gives a tenth of a notch.
        QTest::newRow("two notches") << 240 << 0.64;
        QTest::newRow("a touchpad's small step") << 12 << std::pow(0.8, 0.1);
        QTest::newRow("no turn") << 0 << 1.0;
        QTest::newRow("a flood is held to ten notches") << 1000000 << std::pow(0.8, 10);
    }
    void wheelFactor() {
        QFETCH(int, delta);
        QFETCH(double, factor);
        QVERIFY(near(WheelZoomFactor(delta), factor));
    }

    // --- the readout ---------------------------------------------------------------------

    void pickColumn_data() {
        QTest::addColumn<Xs>("xs");
        QTest::addColumn<double>("x0");
        QTest::addColumn<double>("x1");
        QTest::addColumn<AxisSpan>("view");
        QTest::addColumn<ReadoutPick>("pick");
        const AxisSpan view{0, 999};
        // A pick is half-open: samples 11, 12, 13 and 14 lie in the column, and the end, 15, is
        // one past the last of them.
        QTest::newRow("many samples in the column")
            << rows(1000) << 10.2 << 14.7 << view << ReadoutPick{11, 15};
        QTest::newRow("one sample in the column")
            << rows(1000) << 9.8 << 10.3 << view << ReadoutPick{10, 11};
        // No sample lies between 10.6 and 10.8; 11 is nearer than 10, so it is taken.
        QTest::newRow("between samples: the nearer")
            << rows(1000) << 10.6 << 10.8 << view << ReadoutPick{11, 12};
        QTest::newRow("beyond the last: the last on view")
            << rows(1000) << 1003.0 << 1004.0 << AxisSpan{0, 1100} << ReadoutPick{999, 1000};
        // The column is the same as in the row before, but sample 999 now lies left of the view,
        // and a point that is not shown must not be read out.
        QTest::newRow("the nearest is off the view: none")
            << rows(1000) << 1003.0 << 1004.0 << AxisSpan{1000, 1100} << ReadoutPick{};
        QTest::newRow("no points") << Xs{} << 0.0 << 1.0 << view << ReadoutPick{};
        QTest::newRow("one point") << Xs{5} << 0.0 << 1.0 << AxisSpan{4, 6} << ReadoutPick{0, 1};
        QTest::newRow("huge gap") << Xs{0, 1, 1e12} << 7e11 << 7.1e11 << AxisSpan{0, 1e12}
                                  << ReadoutPick{2, 3};
        QTest::newRow("near +-1e300") << Xs{-1e300, 0, 1e300} << -9e299 << -8e299
                                      << AxisSpan{-1e300, 1e300} << ReadoutPick{0, 1};
        // A column of zero width picks nothing, even though a sample lies exactly at 3.
        QTest::newRow("empty column") << rows(10) << 3.0 << 3.0 << view << ReadoutPick{};
        QTest::newRow("NaN column") << rows(10) << NaN << 3.0 << view << ReadoutPick{};
    }
    void pickColumn() {
        QFETCH(Xs, xs);
        QFETCH(double, x0);
        QFETCH(double, x1);
        QFETCH(AxisSpan, view);
        QFETCH(ReadoutPick, pick);
        const ReadoutPick got = PickColumn(VectorIndex(xs), x0, x1, view);
        QVERIFY2(got == pick, qPrintable(QStringLiteral("%1 .. %2").arg(got.from).arg(got.to)));
    }

    void readoutText_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<double>>("numbers"); // channel 1's, the others get stored 7s
        QTest::addColumn<double>("firstX");
        QTest::addColumn<double>("lastX");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("channel1");
        QTest::newRow("one sample")
            << 1 << QList<double>{-1234} << 612400.0 << 612400.0 << "Отсчёт 612400"
            << "Канал 1: -1234";
        // The count is set apart from the numbers added: 612000 to 613699 is 1700 samples, while
        // four numbers are enough to fix the extremes.
        QTest::newRow("a column of many") << 1700 << QList<double>{5, -1300, 1250, 0} << 612000.0
                                          << 613699.0 << "Отсчёты с 612000 по 613699"
                                          << "Канал 1: от -1300 до 1250";
        QTest::newRow("a flat column")
            << 3 << QList<double>{4, 4, 4} << 10.0 << 12.0 << "Отсчёты с 10 по 12"
            << "Канал 1: 4";
        QTest::newRow("no number in the file")
            << 1 << QList<double>{NaN} << 3.5 << 3.5 << "Отсчёт 3.5"
            << "Канал 1: нет значения";
        // NaN among the numbers is passed over: the extremes come from the other two.
        QTest::newRow("file values") << 2 << QList<double>{0.125, NaN, -2.5e-7} << -1e300 << 1e300
                                     << "Отсчёты с -1e+300 по 1e+300"
                                     << "Канал 1: от -2.5e-07 до 0.125";
    }
    void readoutText() {
        QFETCH(int, count);
        QFETCH(QList<double>, numbers);
        QFETCH(double, firstX);
        QFETCH(double, lastX);
        QFETCH(QString, name);
        QFETCH(QString, channel1);
        ReadoutValues values;
        values.count = count;
        values.firstX = firstX;
        values.lastX = lastX;
        // Channels count from 0 here and from 1 in the text, so index 0 is the line "Канал 1".
        values.AddValues(0, numbers.constData(), int(numbers.size()));
        const int32_t sevens[] = {7, 7};
        for (int channel = 1; channel < ReadoutChannels; ++channel)
            values.AddSamples(channel, sevens, 2);
        const ReadoutText text = MakeReadoutText(values);
        QCOMPARE(text.name, name);
        const QStringList lines = text.shown.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 1 + ReadoutChannels);
        QCOMPARE(lines[0], name);
        QCOMPARE(lines[1], channel1);
        QCOMPARE(lines[8], QStringLiteral("Канал 8: 7"));
        // The description carries the channel lines alone; the name is a text of its own and is
        // not repeated in it.
        QCOMPARE(text.description, lines.mid(1).join(QStringLiteral("; ")));
    }

    void storedSamplesWidenTheExtremes() {
        ReadoutValues values;
        const int32_t first[] = {5, -8388608, 3};
        const int32_t second[] = {8388607};
        values.AddSamples(2, first, 3);
        values.AddSamples(2, second, 1);
        // The least value comes from the first batch and the greatest from the second, so a later
        // call must widen the extremes and not start them again. The two are the ends of the
        // signed 24-bit range.
        QCOMPARE(values.min[2], -8388608.0);
        QCOMPARE(values.max[2], 8388607.0);
        QVERIFY(values.any[2]);
        QVERIFY(!values.any[3]);
        values.AddSamples(8, first, 3); // no ninth channel: nothing happens
        values.AddValues(-1, nullptr, 0);
        QCOMPARE(MakeReadoutText(ReadoutValues{}).shown, QString());
    }
};

// The tests are plain arithmetic and text, so no application object is created.
QTEST_APPLESS_MAIN(TestChartZoom)
#include "tst_chartzoom.moc"
