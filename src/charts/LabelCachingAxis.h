#pragma once
// The axes of a channel chart, drawing their tick labels from images kept between repaints.
//
// The plot's own axis keeps a label's image too, but at every repaint it first writes out
// a description of the label font and colour to see whether its images still hold, and it
// keeps only sixteen of them, so that labels scrolling in and out along a live chart are
// drawn anew. These axes see whether the label settings changed by comparing them, and keep
// every label shown lately. A label is drawn exactly as the plot's axis draws it: the same
// image at the same place.

#include <QHash>
#include <QPixmap>
#include <QPointF>
#include <qcustomplot.h>

class LabelCachingAxisPainter final : public QCPAxisPainterPrivate {
public:
    // Takes the settings `from` holds (the painter the axis was made with).
    LabelCachingAxisPainter(QCustomPlot* plot, const QCPAxisPainterPrivate& from);

    // Labels are kept up to this many; past it they are made anew as they are shown.
    static constexpr int KeptLabels = 256;

protected:
    QByteArray generateLabelParameterHash() const override;
    void placeTickLabel(QCPPainter* painter, double position, int distanceToAxis,
                        const QString& text, QSize* tickLabelsSize) override;
    void getMaxTickLabelSize(const QFont& font, const QString& text,
                             QSize* tickLabelsSize) const override;

private:
    struct Label {
        QPointF offset; // from the label's anchor to the image's top left corner
        QPixmap pixmap;
    };
    // What a label's image depends on besides its text.
    struct LabelLook {
        double ratio = 0.0;
        double rotation = 0.0;
        int side = 0;
        bool substituteExponent = false;
        bool multiplyCross = false;
        QColor color;
        QFont font;
        bool operator==(const LabelLook&) const = default;
    };
    LabelLook look() const;
    bool caching(const QCPPainter* painter) const;
    // The kept labels, made for the label settings in force.
    QHash<QString, Label>& labels();

    mutable LabelLook hashedLook_;
    mutable QByteArray hash_;
    mutable bool hashed_ = false;
    QHash<QString, Label> labels_;
    QByteArray labelsHash_; // the settings the kept labels were made with
};

// An axis that draws through a LabelCachingAxisPainter.
class LabelCachingAxis final : public QCPAxis {
public:
    LabelCachingAxis(QCPAxisRect* rect, AxisType type);
};

// Puts label-caching axes in place of the bottom and left axes of `plot`'s axis rect, as
// its xAxis and yAxis, before anything is set on them or drawn with them.
void UseLabelCachingAxes(QCustomPlot* plot);
