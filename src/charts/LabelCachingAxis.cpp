/*
 * Replaces a plot's bottom and left axes with ones whose painter keeps each tick label as a
 * ready-made image, so that a repaint sets the image in place instead of laying out the text
 * again. The images are keyed by label text and hold for one set of label settings, told by the
 * hash that the base painter compares before it measures or draws. When that hash changes, the
 * images are dropped at the next cached label drawn. Measuring reads the same images but never
 * makes any, so a label not drawn yet is measured by the base class.
 */
#include "LabelCachingAxis.h"

#include <algorithm>

// Takes over every setting by hand, since the base is built from the plot alone: a setting left
// out here would fall back to the library's default when the painters are swapped. Kept labels are
// not taken over; the new painter starts with none.
LabelCachingAxisPainter::LabelCachingAxisPainter(QCustomPlot* plot,
                                                 const QCPAxisPainterPrivate& from)
    : QCPAxisPainterPrivate(plot) {
    type = from.type;
    basePen = from.basePen;
    lowerEnding = from.lowerEnding;
    upperEnding = from.upperEnding;
    labelPadding = from.labelPadding;
    labelFont = from.labelFont;
    labelColor = from.labelColor;
    label = from.label;
    tickLabelPadding = from.tickLabelPadding;
    tickLabelRotation = from.tickLabelRotation;
    tickLabelSide = from.tickLabelSide;
    substituteExponent = from.substituteExponent;
    numberMultiplyCross = from.numberMultiplyCross;
    tickLengthIn = from.tickLengthIn;
    tickLengthOut = from.tickLengthOut;
    subTickLengthIn = from.subTickLengthIn;
    subTickLengthOut = from.subTickLengthOut;
    tickPen = from.tickPen;
    subTickPen = from.subTickPen;
    tickLabelFont = from.tickLabelFont;
    tickLabelColor = from.tickLabelColor;
    axisRect = from.axisRect;
    viewportRect = from.viewportRect;
    offset = from.offset;
    abbreviateDecimalPowers = from.abbreviateDecimalPowers;
    reversedEndings = from.reversedEndings;
    subTickPositions = from.subTickPositions;
    tickPositions = from.tickPositions;
    tickLabels = from.tickLabels;
}

// Whatever the base class writes into its hash must be among these values, otherwise a change of
// it would go unnoticed in generateLabelParameterHash() and old images would stay in use.
LabelCachingAxisPainter::LabelLook LabelCachingAxisPainter::look() const {
    return {mParentPlot ? mParentPlot->bufferDevicePixelRatio() : 1.0,
            tickLabelRotation,
            int(tickLabelSide),
            substituteExponent,
            numberMultiplyCross,
            tickLabelColor,
            tickLabelFont};
}

QByteArray LabelCachingAxisPainter::generateLabelParameterHash() const {
    // The description is written out only when a setting it tells of has changed; the
    // font is shared with the axis' own, so comparing it is cheap.
    const LabelLook now = look();
    // hashed_ forces the first call through, when hashedLook_ does not yet describe any hash.
    if (!hashed_ || !(now == hashedLook_)) {
        hash_ = QCPAxisPainterPrivate::generateLabelParameterHash();
        hashedLook_ = now;
        hashed_ = true;
    }
    return hash_;
}

// A painter that forbids caching, as in a vector export, gets its labels as text rather than as
// pixel images.
bool LabelCachingAxisPainter::caching(const QCPPainter* painter) const {
    return mParentPlot && mParentPlot->plottingHints().testFlag(QCP::phCacheLabels) &&
           !painter->modes().testFlag(QCPPainter::pmNoCaching);
}

// Images made under another hash are dropped here, on the way to drawing, and not where the hash
// changes. Until then labels_ may be out of date, so a reader that goes round this method has to
// compare the two hashes itself.
QHash<QString, LabelCachingAxisPainter::Label>& LabelCachingAxisPainter::labels() {
    if (labelsHash_ != mLabelParameterHash) {
        labels_.clear();
        labelsHash_ = mLabelParameterHash;
    }
    return labels_;
}

void LabelCachingAxisPainter::placeTickLabel(QCPPainter* painter, double position,
                                             int distanceToAxis, const QString& text,
                                             QSize* tickLabelsSize) {
    if (text.isEmpty())
        return;
    if (!caching(painter)) {
        QCPAxisPainterPrivate::placeTickLabel(painter, position, distanceToAxis, text,
                                              tickLabelsSize);
        return;
    }
    // The point on the label's side of the axis from which the label is set off; `position` is the
    // tick's pixel along the axis.
    QPointF anchor;
    switch (type) {
    case QCPAxis::atLeft:
        anchor = QPointF(axisRect.left() - distanceToAxis - offset, position);
        break;
    case QCPAxis::atRight:
        anchor = QPointF(axisRect.right() + distanceToAxis + offset, position);
        break;
    case QCPAxis::atTop:
        anchor = QPointF(position, axisRect.top() - distanceToAxis - offset);
        break;
    case QCPAxis::atBottom:
        anchor = QPointF(position, axisRect.bottom() + distanceToAxis + offset);
        break;
    }
    const double ratio = mParentPlot->bufferDevicePixelRatio();
    QHash<QString, Label>& kept = labels();
    auto found = kept.find(text);
    if (found == kept.end()) {
        // Emptying the whole store at the limit bounds its size while ticks keep bringing new
        // texts; labels still in use are simply made again.
        if (kept.size() >= KeptLabels)
            kept.clear();
        Label made;
        const TickLabelData data = getTickLabelData(painter->font(), text);
        // The bounds of a label may begin at negative coordinates. With a top left of (-3, -10)
        // the text is painted at (3, 10), so that it begins at the image's corner, and the offset
        // takes the (-3, -10) back when the image is placed.
        made.offset = getTickLabelDrawOffset(data) + data.rotatedTotalBounds.topLeft();
        if (!qFuzzyCompare(1.0, ratio)) {
            made.pixmap = QPixmap(data.rotatedTotalBounds.size() * ratio);
            made.pixmap.setDevicePixelRatio(mParentPlot->devicePixelRatioF());
        } else {
            made.pixmap = QPixmap(data.rotatedTotalBounds.size());
        }
        made.pixmap.fill(Qt::transparent);
        {
            QCPPainter labelPainter(&made.pixmap);
            // A new painter starts with its own default pen, so the label's colour has to be
            // handed on.
            labelPainter.setPen(painter->pen());
            drawTickLabel(&labelPainter, -data.rotatedTotalBounds.topLeft().x(),
                          -data.rotatedTotalBounds.topLeft().y(), data);
        }
        found = kept.insert(text, std::move(made));
    }
    const Label& shown = *found;
    // A label the widget's edge would cut off is not drawn (outside labels only).
    bool cutOff = false;
    if (tickLabelSide == QCPAxis::lsOutside) {
        const QPointF at = anchor + shown.offset;
        // Only the direction along the axis is tested. Pixmap sizes are in device pixels: at a
        // ratio of 2, an image 40 wide takes up 20, so placed at x = 285 it ends at 305 and is
        // left out if the viewport's right edge is 299.
        if (QCPAxis::orientation(type) == Qt::Horizontal)
            cutOff = at.x() + shown.pixmap.width() / ratio > viewportRect.right() ||
                     at.x() < viewportRect.left();
        else
            cutOff = at.y() + shown.pixmap.height() / ratio > viewportRect.bottom() ||
                     at.y() < viewportRect.top();
    }
    // A default QSize is -1 by -1, so a label that was cut off leaves the maximum below unchanged.
    QSize size;
    if (!cutOff) {
        painter->drawPixmap(anchor + shown.offset, shown.pixmap);
        size = shown.pixmap.size() / ratio;
    }
    tickLabelsSize->setWidth(std::max(tickLabelsSize->width(), size.width()));
    tickLabelsSize->setHeight(std::max(tickLabelsSize->height(), size.height()));
}

void LabelCachingAxisPainter::getMaxTickLabelSize(const QFont& font, const QString& text,
                                                  QSize* tickLabelsSize) const {
    // The size a kept label is drawn at, as the plot's axis takes it from its own images.
    const auto found =
        labelsHash_ == mLabelParameterHash ? labels_.constFind(text) : labels_.constEnd();
    if (!mParentPlot || !mParentPlot->plottingHints().testFlag(QCP::phCacheLabels) ||
        found == labels_.constEnd()) {
        QCPAxisPainterPrivate::getMaxTickLabelSize(font, text, tickLabelsSize);
        return;
    }
    const QSize size = found->pixmap.size() / mParentPlot->bufferDevicePixelRatio();
    tickLabelsSize->setWidth(std::max(tickLabelsSize->width(), size.width()));
    tickLabelsSize->setHeight(std::max(tickLabelsSize->height(), size.height()));
}

LabelCachingAxis::LabelCachingAxis(QCPAxisRect* rect, AxisType type) : QCPAxis(rect, type) {
    // The axis made its painter and set it up; a label-caching one takes over from it.
    auto* painter = new LabelCachingAxisPainter(parentPlot(), *mAxisPainter);
    delete mAxisPainter;
    mAxisPainter = painter;
}

// Call this before setting up the axes or adding graphs: removeAxis() deletes the old axes, and
// their ranges, tickers and labels go with them.
void UseLabelCachingAxes(QCustomPlot* plot) {
    QCPAxisRect* rect = plot->axisRect();
    if (!rect)
        return;
    for (const QCPAxis::AxisType type : {QCPAxis::atBottom, QCPAxis::atLeft}) {
        // A copy of the list, as removeAxis() changes the rect's own while the loop runs.
        const QList<QCPAxis*> old = rect->axes(type);
        for (QCPAxis* axis : old)
            rect->removeAxis(axis);
        auto* axis = new LabelCachingAxis(rect, type);
        // Adding it makes it the plot's xAxis or yAxis again.
        rect->addAxis(type, axis);
        // A new axis and its grid start on the plot's current layer with the grid hidden, so both
        // are put back on the usual layers and the grid is shown.
        axis->setLayer(QStringLiteral("axes"));
        axis->grid()->setLayer(QStringLiteral("grid"));
        axis->grid()->setVisible(true);
    }
    // Dragging and zooming still referred to the deleted axes and would do nothing without this.
    rect->setRangeDragAxes(plot->xAxis, plot->yAxis);
    rect->setRangeZoomAxes(plot->xAxis, plot->yAxis);
}
