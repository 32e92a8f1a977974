#pragma once

#include <QFont>
#include <QSize>
#include <QStaticText>
#include <QString>
#include <qcustomplot.h>

#include <optional>

// The chart title. Its text and font never change, yet the layout asks for its size and
// the title is drawn at every repaint: shaping the text anew each time made up a good part
// of a live-view tick. Sizes are measured once and the text is laid out once.
class ChartTitle final : public QCPTextElement {
public:
    ChartTitle(QCustomPlot* plot, const QString& text, const QFont& font)
        : QCPTextElement(plot, text, font) {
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
        painter->setFont(font());
        painter->setPen(QPen(textColor()));
        painter->drawStaticText(QPointF(area.left() + (area.width() - size.width()) / 2.0,
                                        area.top() + (area.height() - size.height()) / 2.0),
                                staticText_);
    }

private:
    QStaticText staticText_;
    mutable std::optional<QSize> minimumHint_;
    mutable std::optional<QSize> maximumHint_;
};
