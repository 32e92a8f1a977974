// Looking into a run on the real main window: the wheel, a drag, a band, Ctrl and the wheel,
// the keys of a chart with the focus, the way back, the cursor readout through the
// accessibility tree, the marks of samples far apart, a view held during a run (with the
// test feeding the store, and once against a simulated board on a pseudo-terminal), Save
// and the statistics after a zoom, the charts as PNG and PDF, and hostile data.
#include "ChannelStatistics.h"
#include "ChartNavigator.h"
#include "FileDialogs.h"
#include "MainWindowFixture.h"
#include "ModalMessages.h"
#include "PtyBoard.h"
#include "QuillonTestMain.h"
#include "StatisticsWindow.h"
#include "StoppedRun.h"
#include "TCSpinEdit.h"
#include "UQuillon.h"
#include "Uperemen.h"
#include "VerticalRangeRule.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <qcustomplot.h>
#include <set>

namespace {

// Accessibility events on the readout, as a screen reader would hear of them.
QList<QAccessible::Event> readoutEvents;
void RecordReadoutEvents(QAccessibleEvent* event) {
    if (event->object() != nullptr && event->object()->objectName() == QLatin1String("laKursor")) {
        readoutEvents << event->type();
    }
}

void wheel(TChart* chart, QPoint pos, int delta, Qt::KeyboardModifiers modifiers = {}) {
    QWheelEvent event(QPointF(pos), QPointF(chart->mapToGlobal(pos)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart, &event);
}

void drag(TChart* chart, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
    SendMouse(chart, QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
    const QPoint middle = (from + to) / 2;
    SendMouse(chart, QEvent::MouseMove, middle, Qt::LeftButton, modifiers);
    SendMouse(chart, QEvent::MouseMove, to, Qt::LeftButton, modifiers);
    SendMouse(chart, QEvent::MouseButtonRelease, to, Qt::NoButton, modifiers);
}

AxisSpan bottomOf(TChart* chart) {
    return {chart->BottomAxis().Minimum(), chart->BottomAxis().Maximum()};
}

AxisSpan leftOf(TChart* chart) {
    return {chart->LeftAxis().Minimum(), chart->LeftAxis().Maximum()};
}

QString spanText(const AxisSpan& s) {
    return QStringLiteral("%1 .. %2").arg(s.lo, 0, 'g', 12).arg(s.hi, 0, 'g', 12);
}

} // namespace

Q_DECLARE_METATYPE(AxisSpan)

class TestChartView : public QObject {
    Q_OBJECT

    std::unique_ptr<TFormQuillon> form;
    std::unique_ptr<QTemporaryDir> dir;

    ChartNavigator* nav() const { return form->Navigator(); }

    // The same sample-axis range on all eight charts.
    AxisSpan commonView() {
        const AxisSpan view = bottomOf(form->Chart1);
        for (int k = 2; k <= 8; ++k) {
            const AxisSpan other = bottomOf(form->Chart(k));
            if (other.lo != view.lo || other.hi != view.hi) {
                qWarning("chart %d shows %s, chart 1 %s", k, qPrintable(spanText(other)),
                         qPrintable(spanText(view)));
                return {std::nan(""), std::nan("")};
            }
        }
        return view;
    }

private slots:
    void init() {
        form = OpenMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        readoutEvents.clear();
    }
    void cleanup() {
        TFileDialog::ExecuteHook = nullptr;
        if (form) {
            form->TimerViewDataGraphic->stop();
        }
        QVERIFY(CloseMainWindow(form, 10000));
        dir.reset();
        QAccessible::installUpdateHandler(nullptr);
        KolDataGraph.store(0);
        PosViewGraph.store(0);
    }

    // The wheel zooms all eight charts together, and the sample under the pointer stays
    // under it.
    void wheelZoomsAboutTheSampleUnderThePointer() {
        ShowStoppedRun(*form);
        TChart* chart = form->Chart3;
        const QPoint at = PlotPoint(chart, 0.3);
        const double under = chart->PixelToX(at.x() + 0.5);
        QCOMPARE(commonView().lo, 0.0);
        QCOMPARE(commonView().hi, double(KnownRows - 1));
        wheel(chart, at, 120);
        RepaintCharts(*form);
        const AxisSpan view = commonView();
        QVERIFY(!std::isnan(view.lo));
        QVERIFY2(std::abs((view.hi - view.lo) - 0.8 * (KnownRows - 1)) < 1.0,
                 qPrintable(spanText(view)));
        QVERIFY(std::abs(chart->PixelToX(at.x() + 0.5) - under) < 1e-6 * KnownRows);
        QVERIFY(nav()->Zoomed());
        QVERIFY(!nav()->Held()); // no run behind it
        QVERIFY(!nav()->HeldMark()->isVisible());
        // Out again no further than the whole run.
        for (int i = 0; i < 20; ++i) {
            wheel(chart, at, -120);
        }
        QCOMPARE(commonView().lo, 0.0);
        QCOMPARE(commonView().hi, double(KnownRows - 1));
    }

    void dragPansAndShiftDragZoomsToABand() {
        ShowStoppedRun(*form);
        TChart* chart = form->Chart5;
        for (int i = 0; i < 10; ++i) {
            wheel(chart, PlotPoint(chart, 0.5), 120);
        }
        RepaintCharts(*form);
        const AxisSpan before = commonView();
        const double perPixel = (before.hi - before.lo) / chart->PlotArea().width();
        drag(chart, PlotPoint(chart, 0.6), PlotPoint(chart, 0.4));
        const AxisSpan panned = commonView();
        QVERIFY2(std::abs((panned.lo - before.lo) -
                          perPixel * (PlotPoint(chart, 0.6).x() - PlotPoint(chart, 0.4).x())) <
                     1e-6 * KnownRows,
                 qPrintable(spanText(panned)));
        QVERIFY(std::abs((panned.hi - panned.lo) - (before.hi - before.lo)) < 1e-6 * KnownRows);
        // A pan never leaves the run.
        for (int i = 0; i < 20; ++i) {
            drag(chart, PlotPoint(chart, 0.1), PlotPoint(chart, 0.9));
        }
        QCOMPARE(commonView().lo, 0.0);
        QVERIFY(std::abs((commonView().hi - commonView().lo) - (before.hi - before.lo)) <
                1e-6 * KnownRows);

        // Shift and a drag: the band's range.
        RepaintCharts(*form);
        const QPoint a = PlotPoint(chart, 0.25);
        const QPoint b = PlotPoint(chart, 0.5);
        const double from = chart->PixelToX(a.x());
        const double to = chart->PixelToX(b.x() + 1);
        drag(chart, a, b, Qt::ShiftModifier);
        QVERIFY2(std::abs(commonView().lo - from) < 1e-6 * KnownRows &&
                     std::abs(commonView().hi - to) < 1e-6 * KnownRows,
                 qPrintable(spanText(commonView())));
        QVERIFY(chart->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size() <= 1);
    }

    // The double click still enlarges the chart and restores the stack; it pans nothing.
    void doubleClickStillEnlarges() {
        ShowStoppedRun(*form);
        TChart* chart = form->Chart4;
        const AxisSpan before = commonView();
        const int panel = form->PanelQuillon->height();
        QTest::mouseDClick(chart, Qt::LeftButton, {}, PlotPoint(chart, 0.5));
        QCOMPARE(chart->height(), panel - 2);
        QTest::mouseDClick(chart, Qt::LeftButton, {}, PlotPoint(chart, 0.5));
        QVERIFY(chart->height() < panel / 2);
        QCOMPARE(commonView(), before);
    }

    // No further in than ten samples across; the value axis of one chart by Ctrl and the
    // wheel, never inverted, the others untouched.
    void zoomLimitsAndTheValueAxis() {
        ShowStoppedRun(*form);
        TChart* chart = form->Chart2;
        for (int i = 0; i < 100; ++i) {
            wheel(chart, PlotPoint(chart, 0.7), 120);
        }
        QCOMPARE(commonView().hi - commonView().lo, 9.0);

        const AxisSpan chart6 = leftOf(form->Chart6);
        const AxisSpan before = leftOf(chart);
        wheel(chart, PlotPoint(chart, 0.5, 0.5), 240, Qt::ControlModifier);
        const AxisSpan in = leftOf(chart);
        QVERIFY2(in.hi - in.lo < 0.7 * (before.hi - before.lo), qPrintable(spanText(in)));
        QCOMPARE(leftOf(form->Chart6), chart6);
        QCOMPARE(commonView().hi - commonView().lo, 9.0); // the sample axis stays
        for (const int delta : {1200, -1200}) {
            for (int i = 0; i < 300; ++i) {
                wheel(chart, PlotPoint(chart, 0.2, 0.9), delta, Qt::ControlModifier);
                const AxisSpan range = leftOf(chart);
                QVERIFY2(std::isfinite(range.lo) && std::isfinite(range.hi) && range.lo < range.hi,
                         qPrintable(spanText(range)));
            }
        }
    }

    void keysOfAChartWithTheFocus_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("effect");
        QTest::newRow("+") << int(Qt::Key_Plus) << 0 << "narrower";
        QTest::newRow("=") << int(Qt::Key_Equal) << 0 << "narrower";
        QTest::newRow("-") << int(Qt::Key_Minus) << 0 << "wider";
        QTest::newRow("left") << int(Qt::Key_Left) << 0 << "left";
        QTest::newRow("right") << int(Qt::Key_Right) << 0 << "right";
        QTest::newRow("Home") << int(Qt::Key_Home) << 0 << "whole";
        QTest::newRow("Esc") << int(Qt::Key_Escape) << 0 << "whole";
        QTest::newRow("Ctrl and +")
            << int(Qt::Key_Plus) << int(Qt::ControlModifier) << "values narrower";
    }
    void keysOfAChartWithTheFocus() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, effect);
        ShowStoppedRun(*form);
        TChart* chart = form->Chart7;
        QTest::mouseClick(chart, Qt::LeftButton, {}, PlotPoint(chart, 0.5));
        QTRY_COMPARE(QApplication::focusWidget(), chart);
        nav()->ZoomAt(KnownRows / 2, 0.1); // room to move either way
        const AxisSpan before = commonView();
        const AxisSpan values = leftOf(chart);
        QTest::keyClick(chart, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        const AxisSpan after = commonView();
        const double width = before.hi - before.lo;
        if (effect == QLatin1String("narrower")) {
            QVERIFY(std::abs((after.hi - after.lo) - 0.8 * width) < 1e-6 * KnownRows);
        } else if (effect == QLatin1String("wider")) {
            QVERIFY(std::abs((after.hi - after.lo) - 1.25 * width) < 1e-6 * KnownRows);
        } else if (effect == QLatin1String("left") || effect == QLatin1String("right")) {
            const double sign = effect == QLatin1String("left") ? -1.0 : 1.0;
            QVERIFY(std::abs((after.lo - before.lo) - sign * 0.1 * width) < 1e-6 * KnownRows);
        } else if (effect == QLatin1String("whole")) {
            QVERIFY(!nav()->Zoomed());
            QVERIFY(chart->BottomAxis().Automatic());
            QCOMPARE(after, (AxisSpan{0, double(KnownRows - 1)}));
        } else {
            QCOMPARE(after, before);
            QVERIFY(leftOf(chart).hi - leftOf(chart).lo < values.hi - values.lo);
        }
        // Without the mouse, the readout stands in the middle of the chart.
        QVERIFY(nav()->Readout()->isVisible());
        QVERIFY(nav()->Readout()->accessibleName().startsWith(QStringLiteral("Отсчёт")));
    }

    // "Весь график" (and Ctrl+0) bring back the whole run and the vertical ranges that
    // the margin gives.
    void wayBackFromTheMenu() {
        ShowStoppedRun(*form);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->CSpinEditZazorOnGraphic->SetValue(20);
        for (const bool byKey : {false, true}) {
            nav()->ZoomAt(1234, 0.01);
            wheel(form->Chart1, PlotPoint(form->Chart1, 0.5), 360, Qt::ControlModifier);
            wheel(form->Chart8, PlotPoint(form->Chart8, 0.5), -360, Qt::ControlModifier);
            QVERIFY(nav()->Zoomed());
            if (byKey) {
                QTest::keyClick(form->ButtonPusto, Qt::Key_0, Qt::ControlModifier);
            } else {
                form->NVesGrafik->trigger();
            }
            QVERIFY(!nav()->Zoomed());
            for (int k = 1; k <= 8; ++k) {
                TChart* chart = form->Chart(k);
                QVERIFY(chart->BottomAxis().Automatic());
                QCOMPARE(bottomOf(chart), (AxisSpan{0, double(KnownRows - 1)}));
                const VerticalRange fitted = ComputeVerticalRange(chart->Series().MinYValue(),
                                                                  chart->Series().MaxYValue(), 20);
                QCOMPARE(leftOf(chart), (AxisSpan{fitted.lo, fitted.hi}));
            }
        }
    }

    // The cursor crosses all eight charts; the readout tells the column's samples (many to
    // a pixel at first) or the one sample, and a screen reader hears of each change.
    void readoutThroughTheAccessibilityTree() {
        ShowStoppedRun(*form);
        QAccessible::installUpdateHandler(RecordReadoutEvents);
        TChart* chart = form->Chart6;
        QLabel* readout = nav()->Readout();
        QCOMPARE(readout->objectName(), QStringLiteral("laKursor"));
        const QPoint at = PlotPoint(chart, 0.4);
        SendMouse(chart, QEvent::MouseMove, at, Qt::NoButton);
        QVERIFY(readout->isVisible());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(readout);
        QVERIFY(iface);
        QVERIFY(!iface->state().invisible);
        // The column's rows, and channel 6's extremes among them.
        const int64_t first = int64_t(std::ceil(chart->PixelToX(at.x())));
        const int64_t end = int64_t(std::ceil(chart->PixelToX(at.x() + 1)));
        QVERIFY(end - first > 10);
        QCOMPARE(iface->text(QAccessible::Name),
                 QStringLiteral("Отсчёты с %1 по %2").arg(first).arg(end - 1));
        int32_t lo = KnownSample(5, int32_t(first));
        int32_t hi = lo;
        for (int64_t r = first; r < end; ++r) {
            lo = std::min(lo, KnownSample(5, int32_t(r)));
            hi = std::max(hi, KnownSample(5, int32_t(r)));
        }
        const QStringList channels =
            iface->text(QAccessible::Description).split(QStringLiteral("; "));
        QCOMPARE(channels.size(), 8);
        QCOMPARE(channels[5], QStringLiteral("Канал 6: от %1 до %2").arg(lo).arg(hi));
        // Qt hands the events on only where the platform's accessibility is on (not on
        // the offscreen platform of the test runs).
        if (QAccessible::isActive()) {
            QVERIFY(readoutEvents.contains(QAccessible::NameChanged));
            QVERIFY(readoutEvents.contains(QAccessible::DescriptionChanged));
        }

        // The cursor line on every chart at the column.
        RepaintCharts(*form);
        for (int k = 1; k <= 8; ++k) {
            const QImage image = form->Chart(k)->grab().toImage();
            const QRect area = form->Chart(k)->PlotArea();
            int blue = 0;
            for (int y = area.top(); y < area.bottom(); ++y) {
                blue += image.pixel(at.x(), y) == CursorBlue ? 1 : 0;
            }
            QVERIFY2(blue > area.height() / 2, qPrintable(QStringLiteral("chart %1").arg(k)));
        }

        // Zoomed in, one sample: its own eight values.
        nav()->ZoomAt(54321, 0.0001);
        RepaintCharts(*form);
        readoutEvents.clear();
        const int px = int(std::floor(chart->XToPixel(54325)));
        SendMouse(chart, QEvent::MouseMove, QPoint(px, at.y()), Qt::NoButton);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Отсчёт 54325"));
        QStringList expected;
        for (int c = 0; c < 8; ++c) {
            expected << QStringLiteral("Канал %1: %2").arg(c + 1).arg(KnownSample(c, 54325));
        }
        QCOMPARE(iface->text(QAccessible::Description), expected.join(QStringLiteral("; ")));
        QCOMPARE(readout->text(), QStringLiteral("Отсчёт 54325\n") + expected.join('\n'));
        QVERIFY(!QAccessible::isActive() || readoutEvents.contains(QAccessible::NameChanged));

        // Leaving the chart takes the readout and the cursor away.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(chart, &leave);
        QVERIFY(!readout->isVisible());
        QVERIFY(iface->state().invisible);
    }

    // Fewer samples than pixels: the trace passes through every sample, and each gets a
    // mark once they stand 6 pixels apart or more.
    void samplesMarkedWhenFarApart_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("marked");
        QTest::newRow("30 samples across") << 29.0 << true;
        QTest::newRow("200 samples across") << 199.0 << false;
    }
    void samplesMarkedWhenFarApart() {
        QFETCH(double, width);
        QFETCH(bool, marked);
        ShowStoppedRun(*form, 1000, [](int, int32_t r) { return r % 2 == 0 ? 0 : 100; });
        nav()->ZoomToBand(300, 300 + width);
        // Enlarged, so that the samples stand clear of the axes' ticks.
        form->ChartDblClick(1);
        TChart* chart = form->Chart1;
        chart->RepaintNow();
        const QImage image = chart->grab().toImage();
        QCPAxis* y = chart->plot()->yAxis;
        int samples = 0;
        for (int r = 301; r < 300 + int(width); ++r) {
            const int px = int(std::floor(chart->XToPixel(r)));
            const int py = int(std::floor(y->coordToPixel(r % 2 == 0 ? 0 : 100)));
            if (px < chart->PlotArea().left() + 8) {
                continue; // the value axis' ticks reach into the plot here
            }
            QCOMPARE(image.pixel(px, py), TraceRed); // through every sample
            // Beside the sample, on the side the trace leaves it not: red only as a mark.
            const int outside = r % 2 == 0 ? py + 1 : py - 1;
            for (const int dx : {-1, 1}) {
                QCOMPARE(image.pixel(px + dx, outside) == TraceRed, marked);
            }
            ++samples;
        }
        QVERIFY(samples > 20);
    }

    // During a run a zoom holds the view while the store fills; the series go on holding the
    // live window; Esc returns to the scrolling window.
    void viewHeldDuringARun() {
        for (int c = 0; c < KanalCount; ++c) {
            for (int32_t r = 0; r < 5000; ++r) {
                DataGraph[c][r] = KnownSample(c, r);
            }
        }
        KolTochGraphOneMoment.store(200);
        ZazorOnGraphic.store(10);
        for (int k = 1; k <= 8; ++k) {
            form->Series(k).Clear();
            form->Chart(k)->BottomAxis().SetAutomatic(true);
            form->Chart(k)->LeftAxis().SetAutomatic(false);
        }
        PosViewGraph.store(0);
        KolDataGraph.store(1000, std::memory_order_release);
        form->TimerViewDataGraphic->start(); // the live view of a run, fed by this test
        QTRY_COMPARE(PosViewGraph.load(), 1000);
        QTRY_COMPARE(commonView(), (AxisSpan{800, 999}));
        RepaintCharts(*form);

        TChart* chart = form->Chart2;
        wheel(chart, PlotPoint(chart, 0.5), 120);
        QVERIFY(nav()->Held());
        QVERIFY(form->ChartViewHeld());
        QVERIFY(nav()->HeldMark()->isVisible());
        QCOMPARE(nav()->HeldMark()->text(), QStringLiteral("Вид удержан — Esc: к текущим данным"));
        const AxisSpan held = commonView();
        QVERIFY(held.lo > 800 && held.hi < 999);
        const AxisSpan values = leftOf(chart);

        KolDataGraph.store(2000, std::memory_order_release);
        QTRY_COMPARE(PosViewGraph.load(), 2000);
        QSignalSpy ticks(form->TimerViewDataGraphic, &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 5, 10000); // a few more ticks
        QCOMPARE(commonView(), held);
        QCOMPARE(leftOf(chart), values);
        // The series hold the live window as ever (what Save writes); the charts show the
        // run so far from the store.
        QCOMPARE(form->Series(1).Count(), 200);
        QCOMPARE(form->Series(1).GetxValue(0), 1800.0);
        QCOMPARE(chart->ShownSeries().Count(), 2000);

        // Back to the first rows of the run, and out to the whole run so far.
        nav()->PanBy(-1e9);
        QCOMPARE(commonView().lo, 0.0);
        for (int i = 0; i < 30; ++i) {
            wheel(chart, PlotPoint(chart, 0.5), -120);
        }
        QCOMPARE(commonView(), (AxisSpan{0, 1999}));
        nav()->ZoomToBand(100, 140);
        RepaintCharts(*form);
        SendMouse(chart, QEvent::MouseMove,
                  QPoint(int(std::floor(chart->XToPixel(120))), PlotPoint(chart, 0.5).y()),
                  Qt::NoButton);
        QCOMPARE(nav()->Readout()->accessibleName(), QStringLiteral("Отсчёт 120"));
        QVERIFY(nav()->Readout()->accessibleDescription().startsWith(
            QStringLiteral("Канал 1: %1; Канал 2: %2")
                .arg(KnownSample(0, 120))
                .arg(KnownSample(1, 120))));

        // Esc: the scrolling window again.
        QTest::mouseClick(chart, Qt::LeftButton, {}, PlotPoint(chart, 0.5));
        QTRY_COMPARE(QApplication::focusWidget(), chart);
        QTest::keyClick(chart, Qt::Key_Escape);
        QVERIFY(!nav()->Held());
        QVERIFY(!nav()->HeldMark()->isVisible());
        QCOMPARE(commonView(), (AxisSpan{1800, 1999}));
        QCOMPARE(&chart->ShownSeries(), &chart->Series());
        KolDataGraph.store(2100, std::memory_order_release);
        QTRY_COMPARE(commonView(), (AxisSpan{1900, 2099}));

        // A new run begins the store again (here before any tick of it): a view held on the
        // last one neither draws nor reads rows that are not yet the new run's.
        wheel(chart, PlotPoint(chart, 0.5), 120);
        QVERIFY(nav()->Held());
        KolDataGraph.store(5, std::memory_order_release);
        chart->RepaintNow();
        QVERIFY(chart->ShownSeries().Count() <= 5);
        SendMouse(chart, QEvent::MouseMove, PlotPoint(chart, 0.5), Qt::NoButton);
        QVERIFY(!nav()->Held());
        QCOMPARE(&chart->ShownSeries(), &chart->Series());
    }

    // Against a board on a real line: acquisition goes on while the view is held, and the
    // re-plot after Stop shows the whole run from its default view.
    void runGoesOnBehindAHeldView() {
        PtyBoard board;
        QVERIFY(board.ok());
        UsePort(*form, board.path());
        PollFast(*form);
        form->BitBtnPuskStop->click();
        QVERIFY(WaitIdle(*form, 10000));
        QVERIFY(IsRunning(*form));
        QTRY_VERIFY_WITH_TIMEOUT(PosViewGraph.load() >= 20, 20000);
        RepaintCharts(*form);
        wheel(form->Chart1, PlotPoint(form->Chart1, 0.5), 120);
        QVERIFY(nav()->Held());
        const AxisSpan held = commonView();
        const int32_t rows = KolDataGraph.load();
        QTRY_VERIFY_WITH_TIMEOUT(KolDataGraph.load() >= rows + 20, 20000);
        QVERIFY(form->TimerGraphic->isActive());
        QCOMPARE(commonView(), held);
        form->BitBtnPuskStop->click();
        QVERIFY(WaitIdle(*form, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(form->Series(1).Count(), KolDataGraph.load(), 5000);
        QVERIFY(!nav()->Held());
        QVERIFY(!nav()->HeldMark()->isVisible());
        QVERIFY(form->Chart1->BottomAxis().Automatic());
    }

    // A zoom is a view: Save writes every point of the series; the statistics follow the
    // view.
    void saveAndStatisticsAfterAZoom() {
        ShowStoppedRun(*form, 5000);
        const QString path = dir->filePath(QStringLiteral("zoomed.quil"));
        TFileDialog::ExecuteHook = [&](TFileDialog& dialog) {
            dialog.FileName = path;
            return true;
        };
        QSignalSpy settled(form.get(), &TFormQuillon::ChartViewChanged);
        nav()->ZoomToBand(1000, 1999);
        QCOMPARE(form->ChartViewRange(), (std::pair<int, int>{1000, 2000}));
        QTRY_VERIFY(settled.count() >= 1);
        form->NStatistics->trigger();
        auto* statistics = form->findChild<StatisticsWindow*>();
        QVERIFY(statistics);
        QTRY_COMPARE(statistics->laRange->text(), StatisticsRangeText(1000, 1000, 1999));
        nav()->PanBy(500);
        QTRY_COMPARE(statistics->laRange->text(), StatisticsRangeText(1000, 1500, 2499));

        form->NSaveDataGraphClick();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().count('\n'), 5000);
        QCOMPARE(commonView(), (AxisSpan{1500, 2499}));
    }

    // Hostile data: every step of the mouse and the keys on charts of no point, one point,
    // huge gaps in X and X or values near +-1e300 leaves valid ranges, shows only samples
    // that exist, and reports no error.
    void hostileData_data() {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::newRow("empty charts") << QList<QPointF>{};
        QTest::newRow("one point") << QList<QPointF>{{5, 7}};
        QTest::newRow("huge gaps in X")
            << QList<QPointF>{{0, 1}, {1, 2}, {2, 3}, {3, 1}, {1e12, 5}, {1e12 + 1, 6}, {1e15, 0}};
        QTest::newRow("X near +-1e300")
            << QList<QPointF>{{-1e300, 1}, {-1, 2}, {0, 3}, {1, 4}, {1e300, 5}};
        QTest::newRow("values near +-1e300")
            << QList<QPointF>{{0, -1e300}, {1, 1e300}, {2, 0}, {3, -1e300}, {4, 1e300}};
        QTest::newRow("equal X") << QList<QPointF>{{3, 1}, {3, 2}, {3, 3}};
    }
    void hostileData() {
        QFETCH(QList<QPointF>, points);
        std::set<QString> xs;
        for (int k = 1; k <= 8; ++k) {
            form->Series(k).Clear();
            for (const QPointF& p : points) {
                form->Series(k).AddXY(p.x(), p.y());
            }
        }
        for (const QPointF& p : points) {
            xs.insert(QString::number(p.x(), 'g', 10));
        }
        const MessageBoxCatcher watcher;
        form->NVesGrafik->trigger();
        RepaintCharts(*form);
        TChart* chart = form->Chart1;
        QTest::mouseClick(chart, Qt::LeftButton, {}, PlotPoint(chart, 0.5));
        auto verifyState = [&](const char* step) {
            for (int k = 1; k <= 8; ++k) {
                for (const AxisSpan& s : {bottomOf(form->Chart(k)), leftOf(form->Chart(k))}) {
                    QVERIFY2(!(s.lo > s.hi) && !std::isnan(s.lo) && !std::isnan(s.hi),
                             qPrintable(QString::fromLatin1(step) + ": " + spanText(s)));
                }
            }
            if (nav()->Readout()->isVisible()) {
                static const QRegularExpression number(QStringLiteral("-?[0-9][0-9.e+-]*"));
                auto it = number.globalMatch(nav()->Readout()->accessibleName());
                QVERIFY(it.hasNext());
                while (it.hasNext()) {
                    const QString x = it.next().captured();
                    QVERIFY2(xs.count(x) == 1, qPrintable(QString::fromLatin1(step) + ": " + x));
                }
            }
        };
        for (int round = 0; round < 3; ++round) {
            for (const double part : {0.05, 0.5, 0.95}) {
                for (int i = 0; i < 15; ++i) {
                    wheel(chart, PlotPoint(chart, part), 120);
                }
                verifyState("wheel in");
                drag(chart, PlotPoint(chart, part), PlotPoint(chart, 1.0 - part));
                verifyState("drag");
                drag(chart, PlotPoint(chart, 0.1), PlotPoint(chart, 0.12), Qt::ShiftModifier);
                verifyState("band");
                for (int i = 0; i < 40; ++i) {
                    wheel(chart, PlotPoint(chart, part, part), 1200, Qt::ControlModifier);
                }
                verifyState("value axis in");
                for (int i = 0; i < 40; ++i) {
                    wheel(chart, PlotPoint(chart, part, part), -1200, Qt::ControlModifier);
                }
                verifyState("value axis out");
                for (const Qt::Key key :
                     {Qt::Key_Plus, Qt::Key_Right, Qt::Key_Left, Qt::Key_Minus, Qt::Key_Right}) {
                    QTest::keyClick(chart, key);
                }
                verifyState("keys");
                RepaintCharts(*form);
                for (int x = 0; x < chart->width(); x += 7) {
                    SendMouse(chart, QEvent::MouseMove, QPoint(x, chart->height() / 2),
                              Qt::NoButton);
                    verifyState("readout");
                }
                for (int i = 0; i < 15; ++i) {
                    wheel(chart, PlotPoint(chart, part), -120);
                }
                verifyState("wheel out");
            }
        }
        QTest::keyClick(chart, Qt::Key_Escape);
        verifyState("Esc");
        RepaintCharts(*form);
        QCOMPARE(watcher.Text(), QString());
        if (points.isEmpty()) {
            QVERIFY(!nav()->Readout()->isVisible());
        }
    }
};

QUILLON_TEST_MAIN(TestChartView)
#include "tst_chartview.moc"
