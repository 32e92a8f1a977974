#include "ChartPicture.h"

#include "ChartLayer.h"

#include <QImage>
#include <QPageSize>
#include <QPdfWriter>
#include <qcustomplot.h>

#include <algorithm>

QList<TChart*> ChartsOnView(const QList<TChart*>& charts) {
    QList<TChart*> shown;
    for (TChart* chart : charts)
        if (chart != nullptr && chart->isVisible() && chart->width() > 0 && chart->height() > 0)
            shown << chart;
    return shown;
}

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
        painter.translate(0, top);
        painter.setClipRect(QRect(0, 0, chart->width(), chart->height()));
        chart->plot()->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.restore();
        top += chart->height();
    }
}

bool SaveChartsPicture(const QList<TChart*>& charts, const QString& path) {
    const QList<TChart*> shown = ChartsOnView(charts);
    const QSize size = ChartsPictureSize(shown);
    if (shown.isEmpty() || size.isEmpty())
        return false;
    if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        // One point to a pixel, the page as large as the picture.
        QPdfWriter pdf(path);
        pdf.setResolution(72);
        pdf.setPageSize(QPageSize(QSizeF(size), QPageSize::Point));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setCreator(QStringLiteral("Quillon"));
        QPainter painter;
        if (!painter.begin(&pdf))
            return false;
        PaintCharts(painter, shown);
        return painter.end();
    }
    const qreal ratio = std::max<qreal>(1.0, shown.front()->devicePixelRatioF());
    QImage image(size * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        PaintCharts(painter, shown);
    }
    return image.save(path, "PNG");
}
