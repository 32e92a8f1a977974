#pragma once

#include "WholePixelPainting.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QStaticText>
#include <QString>
#include <qcustomplot.h>

#include <optional>

// The chart title. Its text and font never change, yet the layout asks for its size and
// the title is drawn at every repaint: shaping the text anew each time made up a good part
// of a live-view tick. Sizes are measured once and the text is laid out once; onto whole
// device pixels it is drawn once, over the background, into a picture that each repaint
// sets in place.
class ChartTitle final : public QCPTextElement {
public:
    ChartTitle(QCustomPlot* plot, const QString& text, const QFont& font, QColor background)
        : QCPTextElement(plot, text, font), background_(background) {
        staticText_.setText(text);
        staticText_.setTextFormat(Qt::PlainText);
        staticText_.setPerformanceHint(QStaticText::AggressiveCaching);
        staticText_.prepare(QTransform(), font);
    }

protected:
    QSize minimumOuterSizeHint() const override {
        if (!minimumHint_)
            minimumHint_ = QCPTextElement::minimumOuterSizeHint();
        return *minimumHint_;
    }
    QSize maximumOuterSizeHint() const override {
        if (!maximumHint_)
            maximumHint_ = QCPTextElement::maximumOuterSizeHint();
        return *maximumHint_;
    }
    void draw(QCPPainter* painter) override {
        const QSizeF size = staticText_.size();
        const QRectF area = rect();
        // The layout gives the title its height; only a chart too narrow for the text
        // needs it wrapped and clipped as the plain text element does.
        if (size.width() > area.width()) {
            QCPTextElement::draw(painter);
            return;
        }
        const QPointF at(area.left() + (area.width() - size.width()) / 2.0,
                         area.top() + (area.height() - size.height()) / 2.0);
        const int scale =
            painter->modes().testFlag(QCPPainter::pmNoCaching) ? 0 : WholePixelScale(painter);
        if (scale == 0) {
            drawText(painter, at);
            return;
        }
        // Room about the text for strokes that reach past its box; the picture's corner on a
        // whole pixel, so the text keeps its place within the pixels.
        const double room = size.height();
        const QRect cover = QRectF(at, size).adjusted(-room, -2.0, room, 2.0).toAlignedRect();
        const PictureKey key{cover, at, scale, textColor(), painter->renderHints()};
        if (picture_.isNull() || !(key == pictureKey_)) {
            picture_ = QImage(cover.size() * scale, QImage::Format_ARGB32_Premultiplied);
            picture_.setDevicePixelRatio(scale);
            picture_.fill(background_);
            QPainter onPicture(&picture_);
            onPicture.setRenderHints(painter->renderHints());
            drawText(&onPicture, at - QPointF(cover.topLeft()));
            pictureKey_ = key;
        }
        painter->drawImage(cover.topLeft(), picture_);
    }

private:
    void drawText(QPainter* painter, const QPointF& at) const {
        painter->setFont(font());
        painter->setPen(QPen(textColor()));
        painter->drawStaticText(at, staticText_);
    }

    struct PictureKey {
        QRect cover;
        QPointF at;
        int scale = 0;
        QColor color;
        QPainter::RenderHints hints;
        bool operator==(const PictureKey&) const = default;
    };
    QStaticText staticText_;
    QColor background_;
    QImage picture_;
    PictureKey pictureKey_;
    mutable std::optional<QSize> minimumHint_;
    mutable std::optional<QSize> maximumHint_;
};
