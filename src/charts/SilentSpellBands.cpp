/*
 * Turns silent spells into bands in sample coordinates and shows them as items on a plot. No list
 * of shown bands is kept: the item class marks them, so replacing and counting both search the
 * plot's items. Nothing here replots; that is left to the caller.
 */
#include "SilentSpellBands.h"

#include <qcustomplot.h>

namespace {

// A band item, told from the chart's other items by its class.
class SpellBandItem final : public QCPItemRect {
public:
    using QCPItemRect::QCPItemRect;
};

const QColor BandColor(128, 128, 128, 70);

} // namespace

std::vector<SpellBand> SpellBands(const std::vector<SilentSpell>& spells, int32_t rows) {
    std::vector<SpellBand> bands;
    const double join = rows > 0 ? double(rows) / MaxSilentSpellBands : 0.0;
    for (const SilentSpell& spell : spells) {
        const double first = spell.after;
        const double last = spell.after + 1.0;
        // Spells must come in ascending order, as the band's end is simply overwritten. With 10000
        // rows join is 50: after band 100 to 101, a spell at 150 (gap 49) extends it to 151, while
        // one at 151 starts a new band.
        if (!bands.empty() && first - bands.back().last < join) {
            bands.back().last = last;
        } else {
            bands.push_back({first, last});
        }
    }
    return bands;
}

void ShowSpellBands(QCustomPlot* plot, const std::vector<SpellBand>& bands) {
    // Backwards, because removing an item shifts the indices of those after it.
    for (int i = plot->itemCount() - 1; i >= 0; --i) {
        if (dynamic_cast<SpellBandItem*>(plot->item(i)) != nullptr) {
            plot->removeItem(i);
        }
    }
    for (const SpellBand& band : bands) {
        // The plot owns the item from construction on.
        auto* item = new SpellBandItem(plot);
        item->setClipToAxisRect(true);
        item->setSelectable(false);
        // X follows the key axis when zooming; Y runs from 0 at the top of the axis rect to 1 at
        // its bottom, whatever the value range.
        for (QCPItemPosition* at : {item->topLeft, item->bottomRight}) {
            at->setTypeX(QCPItemPosition::ptPlotCoords);
            at->setTypeY(QCPItemPosition::ptAxisRectRatio);
        }
        item->topLeft->setCoords(band.first, 0.0);
        item->bottomRight->setCoords(band.last, 1.0);
        item->setPen(QPen(BandColor, 3)); // a few pixels wide however short the spell
        item->setBrush(QBrush(BandColor));
    }
}

int SpellBandCount(const QCustomPlot* plot) {
    int count = 0;
    for (int i = 0; i < plot->itemCount(); ++i) {
        if (dynamic_cast<SpellBandItem*>(plot->item(i)) != nullptr) {
            ++count;
        }
    }
    return count;
}
