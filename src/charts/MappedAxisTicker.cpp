/*
 * Lets an axis' own ticker choose steps and labels in shown terms while the tick positions stay in
 * axis coordinates. The range goes out through toShown_, the own ticker fills the lists, and the
 * positions come back through fromShown_. MapAxis puts the wrapper on or takes it off; OwnTicker
 * looks beneath it.
 */
#include "MappedAxisTicker.h"

#include <algorithm>
#include <cmath>

MappedAxisTicker::MappedAxisTicker(QSharedPointer<QCPAxisTicker> own, Map toShown, Map fromShown)
    : own_(std::move(own)), toShown_(std::move(toShown)), fromShown_(std::move(fromShown)) {
    setTickCount(own_->tickCount());
}

void MappedAxisTicker::generate(const QCPRange& range, const QLocale& locale, QChar formatChar,
                                int precision, QVector<double>& ticks, QVector<double>* subTicks,
                                QVector<QString>* tickLabels) {
    double lo = toShown_(range.lower);
    double hi = toShown_(range.upper);
    const bool reversed = lo > hi;
    if (reversed) {
        std::swap(lo, hi);
    }
    // A mapped range that is NaN, infinite or empty falls back to ticks in plain axis coordinates.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) {
        own_->generate(range, locale, formatChar, precision, ticks, subTicks, tickLabels);
        return;
    }
    own_->generate(QCPRange(lo, hi), locale, formatChar, precision, ticks, subTicks, tickLabels);
    for (double& tick : ticks) {
        tick = fromShown_(tick);
    }
    if (subTicks != nullptr) {
        for (double& tick : *subTicks) {
            tick = fromShown_(tick);
        }
    }
    // With a scale of -2, the range 0..10 is shown as -20..0; ticks -20, -10, 0 come back as 10,
    // 5, 0, so the lists are turned round to ascend, labels along with their ticks.
    if (reversed) {
        std::reverse(ticks.begin(), ticks.end());
        if (subTicks != nullptr) {
            std::reverse(subTicks->begin(), subTicks->end());
        }
        if (tickLabels != nullptr) {
            std::reverse(tickLabels->begin(), tickLabels->end());
        }
    }
}

QCPAxisTicker* OwnTicker(QCPAxis* axis) {
    QCPAxisTicker* ticker = axis->ticker().data();
    if (const auto* mapped = dynamic_cast<const MappedAxisTicker*>(ticker)) {
        return mapped->Own().data();
    }
    return ticker;
}

void MapAxis(QCPAxis* axis, MappedAxisTicker::Map toShown, MappedAxisTicker::Map fromShown) {
    QSharedPointer<QCPAxisTicker> own = axis->ticker();
    // Taking off an earlier mapping first keeps wrappers from stacking.
    if (const auto* mapped = dynamic_cast<const MappedAxisTicker*>(own.data())) {
        own = mapped->Own();
    }
    if (!toShown) {
        axis->setTicker(own);
        return;
    }
    axis->setTicker(QSharedPointer<QCPAxisTicker>(
        new MappedAxisTicker(own, std::move(toShown), std::move(fromShown))));
}
