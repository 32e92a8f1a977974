/*
 * Turns the charts or other widgets visible on screen into the bytes of a PNG, JPEG or one-page
 * PDF, stacked from top to bottom under a wrapped heading. The two entry points drop what is not
 * on view, add up the size of the stack and pass PictureBytes a callback that paints it.
 * PictureBytes measures the heading, prepares the image or page, paints the heading and moves the
 * origin below it before calling back. Sizing and painting must go through the same items with the
 * same heights, or the stack would not fit its picture. Empty bytes mean that nothing was on view
 * or that painting or saving failed.
 */
#include "ChartPicture.h"

#include "ChartLayer.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <qcustomplot.h>

#include <algorithm>
#include <functional>

namespace {

constexpr int HeadingPadding = 6;    // around the heading's text, in pixels
constexpr qreal PageMarginMm = 10.0; // of the PDF page

// The heading's text in its band at the painter's origin.
void PaintHeading(QPainter& painter, const QString& heading, const QFont& font, int width,
                  int height) {
    // Save and restore keep the heading's font and pen from reaching the content painted next.
    painter.save();
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(HeadingPadding, HeadingPadding, width - 2 * HeadingPadding,
                           height - 2 * HeadingPadding),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, heading);
    painter.restore();
}

} // namespace

std::optional<PictureFormat> PictureFormatOf(const QString& path) {
    // Only the part after the last dot counts, in either case: "run.old.PDF" is a PDF. A path
    // without a known suffix gives nullopt.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png")) {
        return PictureFormat::Png;
    }
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
        return PictureFormat::Jpeg;
    }
    if (suffix == QLatin1String("pdf")) {
        return PictureFormat::Pdf;
    }
    return std::nullopt;
}

// Keeps the order given, which becomes the order from top to bottom. Charts squeezed to no height,
// as beside an enlarged one, are left out.
QList<TChart*> ChartsOnView(const QList<TChart*>& charts) {
    QList<TChart*> shown;
    for (TChart* chart : charts)
        if (chart != nullptr && chart->isVisible() && chart->width() > 0 && chart->height() > 0)
            shown << chart;
    return shown;
}

// As wide as the widest chart and as high as all together: 800 x 200 and 780 x 150 give 800 x 350.
// An empty list gives 0 x 0.
QSize ChartsPictureSize(const QList<TChart*>& shown) {
    QSize size(0, 0);
    for (const TChart* chart : shown) {
        size.setWidth(std::max(size.width(), chart->width()));
        size.setHeight(size.height() + chart->height());
    }
    return size;
}

void PaintCharts(QPainter& painter, const QList<TChart*>& shown) {
    int top = 0;
    for (TChart* chart : shown) {
        // The plot paints itself into the painter as it paints on screen.
        painter.save();
        // The shift comes before the clip, because the clip is given in the chart's own
        // coordinates. The restore undoes both, so top counts from the stack's origin each time.
        painter.translate(0, top);
        painter.setClipRect(QRect(0, 0, chart->width(), chart->height()));
        chart->plot()->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.restore();
        top += chart->height();
    }
}

int HeadingHeight(const QString& heading, const QFont& font, int width) {
    // The text is wrapped to the width PaintHeading draws in, with the same padding, and 100000
    // leaves it room to grow downwards. At a width of 800 it wraps at 788, and text 15 pixels high
    // gives a band of 27. The width is kept at 1 or more for very narrow pictures.
    const QRect text = QFontMetrics(font).boundingRect(
        QRect(0, 0, std::max(1, width - 2 * HeadingPadding), 100000),
        Qt::AlignLeft | Qt::TextWordWrap, heading);
    return text.height() + 2 * HeadingPadding;
}

namespace {

// The picture of content `contentSize` big, painted by `paint` at the painter's origin, under
// `heading`, as the bytes of a file in `format`; `ratio` is the screen's device pixel ratio.
QByteArray PictureBytes(const QSize& contentSize, qreal ratio, const QFont& font,
                        const QString& heading, PictureFormat format,
                        const std::function<void(QPainter&)>& paint) {
    const int headingHeight = HeadingHeight(heading, font, contentSize.width());
    const QSize size(contentSize.width(), contentSize.height() + headingHeight);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == PictureFormat::Pdf) {
        // A4 landscape at one point to a pixel; the picture scaled to fit within the margins.
        QPdfWriter pdf(&buffer);
        pdf.setResolution(72);
        pdf.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                        QMarginsF(PageMarginMm, PageMarginMm, PageMarginMm, PageMarginMm),
                        QPageLayout::Millimeter));
        pdf.setCreator(QStringLiteral("Quillon"));
        QPainter painter;
        if (!painter.begin(&pdf))
            return {};
        const QRect page = pdf.pageLayout().paintRectPixels(pdf.resolution());
        // The smaller ratio makes both sides fit: on a page of 780 x 530, a picture of 1560 x 530
        // gets min(0.5, 1.0), so 0.5. A picture smaller than the page is enlarged.
        const qreal scale =
            std::min(qreal(page.width()) / size.width(), qreal(page.height()) / size.height());
        painter.scale(scale, scale);
        PaintHeading(painter, heading, font, size.width(), headingHeight);
        painter.translate(0, headingHeight);
        paint(painter);
        // Ending the painter finishes the PDF in the buffer, so the bytes may be taken only after
        // it.
        return painter.end() ? bytes : QByteArray();
    }
    // The image has device pixels while painting goes on in screen units: 800 x 600 at a ratio of
    // 1.5 becomes 1200 x 900. A new QImage holds undefined pixels, hence the white fill.
    QImage image(size * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        PaintHeading(painter, heading, font, size.width(), headingHeight);
        painter.translate(0, headingHeight);
        paint(painter);
    }
    const bool png = format == PictureFormat::Png;
    // -1 leaves PNG at Qt's default setting; 92 is the JPEG quality, out of 100.
    return image.save(&buffer, png ? "PNG" : "JPEG", png ? -1 : 92) ? bytes : QByteArray();
}

} // namespace

QByteArray ChartsPictureBytes(const QList<TChart*>& charts, const QString& heading,
                              PictureFormat format) {
    const QList<TChart*> shown = ChartsOnView(charts);
    const QSize chartsSize = ChartsPictureSize(shown);
    if (shown.isEmpty() || chartsSize.isEmpty())
        return {};
    // The first chart on view sets the font and the pixel ratio for the whole picture, so this
    // must follow the check for an empty list. The callback may hold shown by reference, since
    // PictureBytes calls it before returning.
    return PictureBytes(chartsSize, std::max<qreal>(1.0, shown.front()->devicePixelRatioF()),
                        shown.front()->font(), heading, format,
                        [&](QPainter& painter) { PaintCharts(painter, shown); });
}

QByteArray WidgetsPictureBytes(const QList<QWidget*>& widgets, const QString& heading,
                               PictureFormat format) {
    QList<QWidget*> shown;
    QSize size(0, 0);
    // Size and list grow in one pass under one condition, so a widget left out takes no room in
    // the picture.
    for (QWidget* widget : widgets) {
        if (widget != nullptr && widget->isVisible() && widget->width() > 0 &&
            widget->height() > 0) {
            shown << widget;
            size.setWidth(std::max(size.width(), widget->width()));
            size.setHeight(size.height() + widget->height());
        }
    }
    if (shown.isEmpty())
        return {};
    return PictureBytes(size, std::max<qreal>(1.0, shown.front()->devicePixelRatioF()),
                        shown.front()->font(), heading, format, [&](QPainter& painter) {
                            // Starts at 0 within the callback, whose origin already lies below the
                            // heading, and moves down by the same heights that were added up
                            // above.
                            int top = 0;
                            for (QWidget* widget : shown) {
                                painter.save();
                                painter.translate(0, top);
                                painter.setClipRect(QRect(0, 0, widget->width(), widget->height()));
                                widget->render(&painter, QPoint(), QRegion(),
                                               QWidget::DrawChildren);
                                painter.restore();
                                top += widget->height();
                            }
                        });
}
