#pragma once
// An axis whose ticks are chosen and labelled in other terms than its own coordinates: the
// charts keep codes and sample numbers as their coordinates, and show volts or seconds by
// putting this ticker over the axis' own. The own ticker still chooses round steps and writes
// the labels (in the shown terms); this one carries its range there and its ticks back.
//
// The mapping must be monotonic over the axis' range (a scale that is not zero, stamps that
// never go back).

#include <QSharedPointer>
#include <functional>
#include <qcustomplot.h>

class MappedAxisTicker final : public QCPAxisTicker {
public:
    using Map = std::function<double(double)>;
    // `toShown` takes an axis coordinate to the shown value, `fromShown` back.
    MappedAxisTicker(QSharedPointer<QCPAxisTicker> own, Map toShown, Map fromShown);

    const QSharedPointer<QCPAxisTicker>& Own() const { return own_; }

    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                  QVector<double>& ticks, QVector<double>* subTicks,
                  QVector<QString>* tickLabels) override;

private:
    QSharedPointer<QCPAxisTicker> own_;
    Map toShown_;
    Map fromShown_;
};

// The axis' own ticker, under a mapping when there is one: it keeps choosing the steps (its
// spacing and the marks of a clipped range hold in the shown terms as well).
QCPAxisTicker* OwnTicker(QCPAxis* axis);

// Shows `axis` through the mapping (replacing an earlier mapping), or as its own coordinates
// when `toShown` is empty.
void MapAxis(QCPAxis* axis, MappedAxisTicker::Map toShown, MappedAxisTicker::Map fromShown);
