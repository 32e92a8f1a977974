#pragma once
// The ticker of a chart axis.
//
// Tick labels of whole numbers (all the charts show: sample numbers and 24-bit readings)
// are written as integers, which reads the same as the general number format and costs far
// less at every repaint; anything else is left to the general format.
//
// It keeps its ticks far enough apart for their labels not to run into each other (a
// chart is only a few label heights tall), taking the next round step up where needed.
//
// It also keeps the sub-tick positions it made last (within the range, as the axis has
// them), so that the plot area picture can draw the ticks itself.
//
// A live-view tick makes the ticks of every chart anew, and most of them are the ticks of the
// last repaint: their labels are taken from there instead of being written again.

#include <QLocale>
#include <QString>
#include <QVector>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <utility>

class ChartTicker final : public QCPAxisTicker {
public:
    const QVector<double>& SubTicks() const { return subTicks_; }

    // Ticks are to be at least `spacing` pixels apart on an axis `length` pixels long (0:
    // no limit). Returns whether that changed.
    bool SetSpacing(double spacing, double length) {
        if (spacing == spacing_ && length == length_)
            return false;
        spacing_ = spacing;
        length_ = length;
        return true;
    }

    // The data run beyond the range the axis can show, below it or above it: the end
    // where they do is marked by a labelled tick of its own.
    bool SetClipped(bool low, bool high) {
        if (low == clipLow_ && high == clipHigh_)
            return false;
        clipLow_ = low;
        clipHigh_ = high;
        return true;
    }

    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                  QVector<double>& ticks, QVector<double>* subTicks,
                  QVector<QString>* tickLabels) override {
        QCPAxisTicker::generate(range, locale, formatChar, precision, ticks, subTicks, tickLabels);
        subTicks_ = subTicks ? *subTicks : QVector<double>();
        auto mark = [&](double at, const char* sign, bool front) {
            const QString label = QString::fromUtf8(sign) + QString::number(at, 'g', 3);
            if (front) {
                ticks.prepend(at);
                if (tickLabels)
                    tickLabels->prepend(label);
            } else {
                ticks.append(at);
                if (tickLabels)
                    tickLabels->append(label);
            }
        };
        if (clipLow_)
            mark(range.lower, "≤ ", true);
        if (clipHigh_)
            mark(range.upper, "≥ ", false);
    }

protected:
    double getTickStep(const QCPRange& range) override {
        double step = QCPAxisTicker::getTickStep(range);
        if (!(spacing_ > 0.0) || !(length_ > 0.0) || !(step > 0.0) || !std::isfinite(step))
            return step;
        const double smallest = spacing_ * range.size() / length_;
        for (int guard = 0; step < smallest && guard < 64; ++guard)
            step = nextRoundStep(step);
        return step;
    }

    QVector<QString> createLabelVector(const QVector<double>& ticks, const QLocale& locale,
                                       QChar formatChar, int precision) override {
        if (locale != labelLocale_ || formatChar != labelFormat_ || precision != labelPrecision_) {
            labelledTicks_.clear();
            labelLocale_ = locale;
            labelFormat_ = formatChar;
            labelPrecision_ = precision;
        }
        QVector<QString> labels;
        labels.reserve(ticks.size());
        QVector<std::pair<double, QString>> labelled;
        labelled.reserve(ticks.size());
        for (const double tick : ticks) {
            // A handful of ticks: a look along the last ones is all it takes.
            const auto last = std::find_if(labelledTicks_.cbegin(), labelledTicks_.cend(),
                                           [tick](const std::pair<double, QString>& t) {
                                               // -0 may be written otherwise than 0.
                                               return t.first == tick &&
                                                      std::signbit(t.first) == std::signbit(tick);
                                           });
            labels.append(last != labelledTicks_.cend()
                              ? last->second
                              : getTickLabel(tick, locale, formatChar, precision));
            labelled.append({tick, labels.back()});
        }
        labelledTicks_ = std::move(labelled);
        return labels;
    }

    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override {
        if (formatChar == QLatin1Char('g') && precision >= 9 && std::abs(tick) < 1e9 &&
            tick == std::trunc(tick))
            return locale.toString(qlonglong(tick));
        return QCPAxisTicker::getTickLabel(tick, locale, formatChar, precision);
    }

private:
    bool clipLow_ = false;
    bool clipHigh_ = false;
    // The next of 1, 2, 2.5, 5 (times a power of ten) above `step`.
    static double nextRoundStep(double step) {
        const double magnitude = std::pow(10.0, std::floor(std::log10(step)));
        const double mantissa = step / magnitude;
        for (const double round : {2.0, 2.5, 5.0, 10.0})
            if (round > mantissa * (1.0 + 1e-9))
                return round * magnitude;
        return 20.0 * magnitude;
    }

    QVector<double> subTicks_;
    // The ticks of the last labels made and their labels, and what they were written with.
    QVector<std::pair<double, QString>> labelledTicks_;
    QLocale labelLocale_;
    QChar labelFormat_;
    int labelPrecision_ = -1;
    double spacing_ = 0.0;
    double length_ = 0.0;
};
