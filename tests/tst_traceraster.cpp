#include "TraceRaster.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr QRgb White = 0xffffffffu;
constexpr QRgb Red = 0xffff0000u;

// The pixels of `image` (placed at `origin`) that hold `color`.
QList<QPoint> pixelsOf(const QImage& image, QPoint origin, QRgb color) {
    QList<QPoint> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == color)
                out.append(QPoint(x, y) + origin);
    return out;
}

// What the paint engine draws for the same line with an aliased cosmetic pen, on a device
// of `scale` device pixels to a widget pixel.
QImage painterLine(const QRect& area, const QLineF& line, int scale) {
    QImage image(area.size() * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(White);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(Red), 0));
    painter.translate(-area.topLeft());
    painter.drawLine(line);
    return image;
}

bool eightConnected(const QList<QPoint>& pixels) {
    if (pixels.isEmpty())
        return true;
    QList<QPoint> reached{pixels.front()};
    QList<QPoint> todo{pixels.front()};
    while (!todo.isEmpty()) {
        const QPoint p = todo.takeLast();
        for (const QPoint& q : pixels)
            if (!reached.contains(q) && std::abs(q.x() - p.x()) <= 1 &&
                std::abs(q.y() - p.y()) <= 1) {
                reached.append(q);
                todo.append(q);
            }
    }
    return reached.size() == pixels.size();
}

} // namespace

class TestTraceRaster : public QObject {
    Q_OBJECT
private slots:
    // Lines come out as the paint engine's aliased lines would: the charts look the same
    // whichever of the two draws them. Ends are kept off half-pixel positions, where the
    // two may round a tie differently.
    void linesMatchThePainter_data() {
        QTest::addColumn<QLineF>("line");
        QTest::newRow("horizontal") << QLineF(12.2, 30.3, 80.3, 30.3);
        QTest::newRow("vertical") << QLineF(40.2, 5.3, 40.2, 55.2);
        QTest::newRow("vertical upwards") << QLineF(40.2, 55.2, 40.2, 5.3);
        QTest::newRow("diagonal") << QLineF(10.2, 10.3, 50.2, 50.3);
        QTest::newRow("shallow") << QLineF(3.3, 20.2, 90.2, 31.1);
        QTest::newRow("shallow leftwards") << QLineF(90.2, 31.1, 3.3, 20.2);
        QTest::newRow("steep") << QLineF(20.2, 2.3, 29.1, 58.2);
        QTest::newRow("steep falling") << QLineF(60.3, 58.2, 52.2, 1.1);
        QTest::newRow("one pixel") << QLineF(33.2, 33.3, 33.3, 33.4);
        QTest::newRow("a column stroke") << QLineF(70.0, 12.2, 70.0, 13.3);
    }
    void linesMatchThePainter() {
        QFETCH(QLineF, line);
        const QRect area(100, 200, 100, 64); // away from 0, as in a chart widget
        const QLineF placed = line.translated(area.topLeft());
        for (const int scale : {1, 2}) {
            TraceRaster raster;
            raster.Reset(area, White, scale);
            raster.SetColor(Red);
            raster.Line(placed.x1(), placed.y1(), placed.x2(), placed.y2());
            QCOMPARE(raster.Image().size(), area.size() * scale);
            // Both in device pixels of the image.
            const QList<QPoint> ours = pixelsOf(raster.Image(), {}, Red);
            const QList<QPoint> theirs = pixelsOf(painterLine(area, placed, scale), {}, Red);
            QVERIFY(!ours.isEmpty());
            QVERIFY(eightConnected(ours));
            // Where the line passes within a rounding step of a pixel edge, the two may
            // pick the neighbouring pixel; nothing else may differ.
            auto near = [](const QPoint& p, const QList<QPoint>& set) {
                return std::any_of(set.begin(), set.end(), [&](const QPoint& q) {
                    return std::abs(q.x() - p.x()) <= 1 && std::abs(q.y() - p.y()) <= 1;
                });
            };
            int differing = 0;
            for (const QPoint& p : ours) {
                QVERIFY(near(p, theirs));
                differing += theirs.contains(p) ? 0 : 1;
            }
            for (const QPoint& p : theirs) {
                QVERIFY(near(p, ours));
                differing += ours.contains(p) ? 0 : 1;
            }
            QVERIFY2(differing <= std::max<qsizetype>(2, theirs.size() / 10),
                     qPrintable(QStringLiteral("scale %1: %2 pixels differ of %3")
                                    .arg(scale)
                                    .arg(differing)
                                    .arg(theirs.size())));
        }
    }

    // A line cut off at the image (or clip) edge sets exactly the pixels the whole line
    // sets there, however far its ends lie.
    void aCutLineIsThePartOfTheWholeLine_data() {
        QTest::addColumn<QLineF>("line");
        QTest::newRow("shallow, both ends outside") << QLineF(-380.3, -20.2, 460.7, 130.1);
        QTest::newRow("steep, both ends outside") << QLineF(20.2, -300.3, 70.9, 420.6);
        QTest::newRow("one end inside") << QLineF(45.3, 30.2, 410.9, -250.7);
        QTest::newRow("vertical through") << QLineF(33.6, -499.0, 33.6, 499.0);
    }
    void aCutLineIsThePartOfTheWholeLine() {
        QFETCH(QLineF, line);
        const QRect small(0, 0, 100, 64);
        const QRect large(-500, -500, 1000, 1000);
        TraceRaster cut;
        cut.Reset(small, White);
        cut.Line(line.x1(), line.y1(), line.x2(), line.y2());
        TraceRaster whole;
        whole.Reset(large, White);
        whole.Line(line.x1(), line.y1(), line.x2(), line.y2());
        const QImage expected = whole.Image().copy(small.translated(-large.topLeft()));
        QCOMPARE(cut.Image(), expected);

        // The same through a clip inside a larger image: nothing outside the clip.
        TraceRaster clipped;
        clipped.Reset(large, White);
        clipped.SetClip(small);
        clipped.Line(line.x1(), line.y1(), line.x2(), line.y2());
        QCOMPARE(clipped.Image().copy(small.translated(-large.topLeft())), expected);
        QImage outside = clipped.Image();
        QPainter(&outside).fillRect(small.translated(-large.topLeft()), QColor(White));
        QVERIFY(pixelsOf(outside, {}, Red).isEmpty());
    }

    // A steep line sets one pixel in each row it crosses: in the column its centre line
    // passes through at the row's centre (taken within its ends). Rows in the same column
    // are set as one run, whose end is found from the slope; these lines cover gentle and
    // near-vertical slopes either way, short and long, ends on and off the image.
    void steepLinesSetTheColumnOfEachRow_data() {
        QTest::addColumn<int>("seed");
        QTest::addColumn<double>("steepest"); // rows per column, at most
        QTest::newRow("nearly diagonal") << 1 << 3.0;
        QTest::newRow("runs of a few rows") << 2 << 8.0;
        QTest::newRow("long runs") << 3 << 200.0;
        QTest::newRow("nearly vertical") << 4 << 5000.0;
    }
    void steepLinesSetTheColumnOfEachRow() {
        QFETCH(int, seed);
        QFETCH(double, steepest);
        const QRect area(100, 200, 120, 90);
        QRandomGenerator random{quint32(seed)};
        auto within = [&](double lo, double hi) {
            return lo + (hi - lo) * random.generateDouble();
        };
        for (int n = 0; n < 300; ++n) {
            const double y1 = within(area.top() - 40, area.bottom() + 40);
            const double y2 = within(area.top() - 40, area.bottom() + 40);
            const double dy = std::abs(y2 - y1);
            const double x1 = within(area.left() - 10, area.right() + 10);
            const double dx = dy / within(1.0001, steepest) * (random.bounded(2) ? 1 : -1);
            const double x2 = x1 + dx;
            TraceRaster raster;
            raster.Reset(area, White);
            raster.SetColor(Red);
            raster.Line(x1, y1, x2, y2);

            // Each row on its own, from the upper end down.
            const bool down = y1 <= y2;
            const double ux = down ? x1 : x2, uy = down ? y1 : y2;
            const double lx = down ? x2 : x1, ly = down ? y2 : y1;
            QList<QPoint> expected;
            if (int(std::floor(ux)) == int(std::floor(lx))) {
                for (int row = int(std::floor(uy)); row <= int(std::floor(ly)); ++row)
                    expected.append(QPoint(int(std::floor(ux)), row));
            } else {
                const double slope = (lx - ux) / (ly - uy);
                for (int row = int(std::floor(uy)); row <= int(std::floor(ly)); ++row) {
                    const double at = std::clamp(row + 0.5, uy, ly);
                    expected.append(QPoint(int(std::floor(ux + (at - uy) * slope)), row));
                }
            }
            expected.removeIf([&](const QPoint& p) { return !area.contains(p); });
            QList<QPoint> set = pixelsOf(raster.Image(), raster.Origin(), Red);
            auto byRow = [](const QPoint& a, const QPoint& b) {
                return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
            };
            std::sort(set.begin(), set.end(), byRow);
            std::sort(expected.begin(), expected.end(), byRow);
            QVERIFY2(set == expected, qPrintable(QStringLiteral("line %1,%2 to %3,%4")
                                                     .arg(x1, 0, 'g', 17)
                                                     .arg(y1, 0, 'g', 17)
                                                     .arg(x2, 0, 'g', 17)
                                                     .arg(y2, 0, 'g', 17)));
        }
    }

    // Coordinates far beyond any screen cost no more than the visible part, and
    // coordinates that are not numbers draw nothing.
    void farAndNonFiniteCoordinates_data() {
        QTest::addColumn<QLineF>("line");
        QTest::addColumn<bool>("drawsSomething");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("huge span") << QLineF(-1e300, 10.2, 1e300, 20.3) << true;
        QTest::newRow("huge steep span") << QLineF(40.2, -1e300, 41.3, 1e300) << true;
        QTest::newRow("far away") << QLineF(1e12, 1e12, 2e12, 3e12) << false;
        QTest::newRow("infinite end") << QLineF(10, 10, inf, 20) << false;
        QTest::newRow("NaN end") << QLineF(10, 10, 20, nan) << false;
    }
    void farAndNonFiniteCoordinates() {
        QFETCH(QLineF, line);
        QFETCH(bool, drawsSomething);
        TraceRaster raster;
        raster.Reset(QRect(0, 0, 100, 64), White);
        raster.Line(line.x1(), line.y1(), line.x2(), line.y2());
        raster.VerticalLine(line.x2(), line.y1(), line.y2());
        raster.Point(line.x2(), line.y2());
        QCOMPARE(!pixelsOf(raster.Image(), {}, Red).isEmpty(), drawsSomething);
    }

    void rowsColumnsAndPointsKeepToTheClip() {
        TraceRaster raster;
        raster.Reset(QRect(10, 20, 30, 40), White);
        raster.SetClip(QRect(15, 25, 10, 10)); // columns 15..24, rows 25..34
        raster.SetColor(qRgb(1, 2, 3));
        raster.PixelRow(30, 0, 100);
        raster.PixelColumn(20, 0, 100);
        raster.Point(14.9, 30.0); // just left of the clip
        raster.Point(24.9, 34.9); // the clip's last pixel
        const QList<QPoint> set = pixelsOf(raster.Image(), raster.Origin(), qRgb(1, 2, 3));
        for (const QPoint& p : set)
            QVERIFY2(QRect(15, 25, 10, 10).contains(p),
                     qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        QCOMPARE(set.count(), 10 + 10 - 1 + 1); // row, column, their crossing, the last pixel
        QVERIFY(set.contains(QPoint(24, 34)));

        // A new picture starts clean and unclipped.
        raster.Reset(QRect(10, 20, 30, 40), White);
        QVERIFY(pixelsOf(raster.Image(), raster.Origin(), qRgb(1, 2, 3)).isEmpty());
        raster.SetColor(Red);
        raster.PixelColumn(39, 20, 59);
        QCOMPARE(pixelsOf(raster.Image(), raster.Origin(), Red).count(), 40);
    }

    void emptyAreaIsHarmless() {
        TraceRaster raster;
        raster.Reset(QRect(5, 5, 0, 0), White);
        raster.Line(0, 0, 100, 100);
        raster.PixelRow(5, 0, 10);
        raster.PixelColumn(5, 0, 10);
        QVERIFY(raster.Image().isNull());
        raster.Reset(QRect(5, 5, -3, 4), White);
        raster.Point(5, 5);
        QVERIFY(raster.Image().isNull());
    }
};

QTEST_MAIN(TestTraceRaster)
#include "tst_traceraster.moc"
