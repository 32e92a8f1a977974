#include "ChannelStatistics.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Samples of at most 2^24 in magnitude have squares of at most 2^48, so 2^15 of them sum
// to less than 2^63 in a plain 64-bit register; a block holds that many.
constexpr int SquareBlock = 1 << 15;
constexpr int32_t NarrowLimit = 1 << 24;

// Doubles are taken in blocks that stay in the cache for their second pass.
constexpr int ValueBlock = 1024;

// Converter word width in bits.
constexpr int WordBits = 24;

const QString Dash = QStringLiteral("—");

struct SampleBlock {
    int64_t sum = 0;
    uint64_t squares = 0; // modulo 2^64: exact only for samples within NarrowLimit
    int32_t lo = 0;
    int32_t hi = 0;
};

// Sums, squares and extremes of p[0 .. n), n >= 1, in one tight pass the compiler
// vectorises (the extremes written as comparisons: std::min's reference keeps it from
// doing so). The baseline x86-64 instruction set has neither packed 32-bit minimum and
// maximum nor a packed signed multiply; on processors that have them (SSE4.1, AVX2) a
// build of its own makes the pass bound by memory, not by arithmetic. Not under
// ThreadSanitizer, whose runtime is not yet there when the clone is picked.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("default", "sse4.1", "avx2")))
#endif
SampleBlock
SumBlock(const int32_t* p, int n) {
    int64_t sum = 0;
    uint64_t squares = 0;
    int32_t lo = p[0];
    int32_t hi = p[0];
    for (int i = 0; i < n; ++i) {
        const int32_t v = p[i];
        sum += v;
        squares += uint64_t(int64_t(v) * v);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    return {sum, squares, lo, hi};
}

uint64_t Magnitude(int64_t value) {
    return value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
}

// Pairwise merge of (count, mean, sum of squared deviations) groups.
struct Moments {
    double count = 0.0;
    double mean = 0.0;
    double m2 = 0.0;

    void Merge(const Moments& other) {
        if (other.count == 0.0) {
            return;
        }
        if (count == 0.0) {
            *this = other;
            return;
        }
        const double total = count + other.count;
        const double delta = other.mean - mean;
        mean += delta * (other.count / total);
        m2 += other.m2 + delta * delta * (count * other.count / total);
        count = total;
    }
};

QString Fixed2(double value) {
    if (!std::isfinite(value)) {
        return Dash;
    }
    QString text = QString::number(value, 'f', 2);
    if (text == QLatin1String("-0.00")) {
        text = QStringLiteral("0.00");
    }
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

// Whole numbers without decimals, anything else as Fixed2.
QString Plain(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
        return QString::number(int64_t(value));
    }
    return Fixed2(value);
}

// A cell holds a full-scale figure with two decimals; a value of a file far beyond the
// converter's range is shown in exponent form so that it still fits ("1,23e+200").
constexpr double CellFixedLimit = 1e8;

QString InCell(double value, const QString& text) {
    if (!std::isfinite(value) || std::fabs(value) < CellFixedLimit) {
        return text;
    }
    return QString::number(value, 'e', 2).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString Cell2(double value) {
    return InCell(value, Fixed2(value));
}

QString CellPlain(double value) {
    return InCell(value, Plain(value));
}

QString Optional2(const std::optional<double>& value) {
    return value ? Cell2(*value) : Dash;
}

std::optional<double> Bits(const ChannelFigures& figures, int shift, double spread) {
    if (figures.count < 2) {
        return std::nullopt;
    }
    if (spread == 0.0) {
        return double(WordBits - shift);
    }
    // One logarithm of the ratio: near full scale the result is close to 0, where a
    // difference of two logarithms would keep little more than its rounding. A spread wider
    // than the whole scale (values no converter of this width gives) leaves no bit, not
    // fewer than none.
    return std::max(0.0, std::log2(std::ldexp(1.0, WordBits - shift) / spread));
}

} // namespace

UInt128 UInt128::Product(uint64_t a, uint64_t b) {
    const uint64_t aLo = a & 0xffffffffu;
    const uint64_t aHi = a >> 32;
    const uint64_t bLo = b & 0xffffffffu;
    const uint64_t bHi = b >> 32;
    const uint64_t loLo = aLo * bLo;
    const uint64_t hiLo = aHi * bLo;
    const uint64_t loHi = aLo * bHi;
    const uint64_t hiHi = aHi * bHi;
    const uint64_t middle = (loLo >> 32) + (hiLo & 0xffffffffu) + (loHi & 0xffffffffu);
    UInt128 result;
    result.lo = (middle << 32) | (loLo & 0xffffffffu);
    result.hi = hiHi + (hiLo >> 32) + (loHi >> 32) + (middle >> 32);
    return result;
}

UInt128 UInt128::Minus(const UInt128& value) const {
    UInt128 result;
    result.lo = lo - value.lo;
    result.hi = hi - value.hi - (lo < value.lo ? 1 : 0);
    return result;
}

UInt128 UInt128::Times(uint64_t factor) const {
    UInt128 result = Product(lo, factor);
    result.hi += hi * factor;
    return result;
}

double UInt128::ToDouble() const {
    return std::ldexp(double(hi), 64) + double(lo);
}

std::optional<double> EffectiveBits(const ChannelFigures& figures, int shift) {
    return Bits(figures, shift, figures.sko);
}

std::optional<double> NoiseFreeBits(const ChannelFigures& figures, int shift) {
    return Bits(figures, shift, figures.Range());
}

void ChannelAccumulator::AddSamples(const int32_t* samples, int count) {
    if (count <= 0) {
        return;
    }
    if (sampleCount_ == 0) {
        sampleMin_ = samples[0];
        sampleMax_ = samples[0];
    }
    int32_t lo = sampleMin_;
    int32_t hi = sampleMax_;
    int64_t sum = 0;
    for (int start = 0; start < count; start += SquareBlock) {
        const int n = std::min(SquareBlock, count - start);
        const int32_t* block = samples + start;
        const SampleBlock b = SumBlock(block, n);
        sum += b.sum;
        if (b.lo >= -NarrowLimit && b.hi <= NarrowLimit) {
            sampleSquares_.Add(b.squares);
        } else {
            AddSquaresWide(block, n);
        }
        lo = std::min(lo, b.lo);
        hi = std::max(hi, b.hi);
    }
    sampleSum_ += sum;
    sampleMin_ = lo;
    sampleMax_ = hi;
    sampleCount_ += count;
}

// Samples beyond the converter's range: each square on its own into the wide sum.
void ChannelAccumulator::AddSquaresWide(const int32_t* samples, int count) {
    for (int i = 0; i < count; ++i) {
        const int64_t v = samples[i];
        sampleSquares_.Add(uint64_t(v * v));
    }
}

void ChannelAccumulator::AddValues(const double* values, int count) {
    if (count <= 0) {
        return;
    }
    if (valueCount_ == 0) {
        valueMin_ = values[0];
        valueMax_ = values[0];
    }
    Moments total{double(valueCount_), valueMean_, valueM2_};
    for (int start = 0; start < count; start += ValueBlock) {
        const int n = std::min(ValueBlock, count - start);
        const double* block = values + start;
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            sum += block[i];
            valueMin_ = std::min(valueMin_, block[i]);
            valueMax_ = std::max(valueMax_, block[i]);
            valuesIntegral_ = valuesIntegral_ && block[i] == std::floor(block[i]);
        }
        const double roughMean = sum / n;
        // The deviations' own sum corrects the rounding of the first pass's mean.
        double deviations = 0.0;
        double squares = 0.0;
        for (int i = 0; i < n; ++i) {
            const double d = block[i] - roughMean;
            deviations += d;
            squares += d * d;
        }
        Moments part;
        part.count = n;
        part.mean = roughMean + deviations / n;
        part.m2 = std::max(0.0, squares - deviations * deviations / n);
        total.Merge(part);
    }
    valueCount_ += count;
    valueMean_ = total.mean;
    valueM2_ = total.m2;
}

ChannelFigures ChannelAccumulator::Figures() const {
    ChannelFigures figures;
    figures.count = sampleCount_ + valueCount_;
    if (figures.count == 0) {
        return figures;
    }
    figures.integral = valuesIntegral_;

    // Exact for the samples: N * sum(x^2) - (sum x)^2 = N^2 * variance * (N - 1) / N.
    double sampleVariance = 0.0;
    Moments samples;
    if (sampleCount_ > 0) {
        const auto n = uint64_t(sampleCount_);
        const uint64_t magnitude = Magnitude(sampleSum_);
        const UInt128 spread =
            sampleSquares_.Times(n).Minus(UInt128::Product(magnitude, magnitude));
        samples.count = double(sampleCount_);
        samples.mean = double(sampleSum_) / double(sampleCount_);
        samples.m2 = spread.ToDouble() / double(sampleCount_);
        if (sampleCount_ > 1) {
            sampleVariance = spread.ToDouble() / (double(sampleCount_) * double(sampleCount_ - 1));
        }
    }

    if (valueCount_ == 0) {
        figures.mean = samples.mean;
        figures.sko = std::sqrt(sampleVariance);
        figures.min = sampleMin_;
        figures.max = sampleMax_;
        return figures;
    }

    Moments all = samples;
    all.Merge(Moments{double(valueCount_), valueMean_, valueM2_});
    figures.mean = all.mean;
    if (figures.count > 1) {
        figures.sko = std::sqrt(all.m2 / double(figures.count - 1));
    }
    figures.min = valueMin_;
    figures.max = valueMax_;
    if (sampleCount_ > 0) {
        figures.min = std::min(figures.min, double(sampleMin_));
        figures.max = std::max(figures.max, double(sampleMax_));
    }
    return figures;
}

QStringList StatisticsColumnTitles() {
    return {QStringLiteral("N"),
            QStringLiteral("Среднее"),
            QStringLiteral("СКО"),
            QStringLiteral("Размах"),
            QStringLiteral("Мин"),
            QStringLiteral("Макс"),
            QStringLiteral("Эфф. разрядов"),
            QStringLiteral("Разрядов без шума")};
}

QString StatisticsChannelTitle(int k) {
    return QStringLiteral("Канал %1").arg(k);
}

QStringList StatisticsRowTexts(const ChannelFigures& figures, int shift) {
    const bool any = figures.count > 0;
    return {QString::number(figures.count),
            any ? Cell2(figures.mean) : Dash,
            figures.count > 1 ? Cell2(figures.sko) : Dash,
            any ? CellPlain(figures.Range()) : Dash,
            any ? CellPlain(figures.min) : Dash,
            any ? CellPlain(figures.max) : Dash,
            Optional2(EffectiveBits(figures, shift)),
            Optional2(NoiseFreeBits(figures, shift))};
}

QStringList StatisticsRowTexts(const ChannelFigures& figures, int shift,
                               const ChannelScale& scale) {
    const bool any = figures.count > 0;
    const double perCode = scale.UnitsPerCode(shift);
    const auto cell = [&](double value) {
        QLocale russian(QLocale::Russian);
        // No group separators: a spreadsheet reads the cell as a number.
        russian.setNumberOptions(QLocale::OmitGroupSeparator);
        const QString text = russian.toString(value, 'g', 7);
        return scale.unit.isEmpty() ? text : text + QLatin1Char(' ') + scale.unit;
    };
    double lo = scale.ToUnits(figures.min, shift);
    double hi = scale.ToUnits(figures.max, shift);
    if (lo > hi) {
        std::swap(lo, hi);
    }
    return {QString::number(figures.count),
            any ? cell(scale.ToUnits(figures.mean, shift)) : Dash,
            figures.count > 1 ? cell(std::fabs(perCode) * figures.sko) : Dash,
            any ? cell(std::fabs(perCode) * figures.Range()) : Dash,
            any ? cell(lo) : Dash,
            any ? cell(hi) : Dash,
            Optional2(EffectiveBits(figures, shift)),
            Optional2(NoiseFreeBits(figures, shift))};
}

QString StatisticsRangeText(int count, double firstX, double lastX) {
    if (count <= 0) {
        return QStringLiteral("Нет точек на графиках");
    }
    return QStringLiteral("Отсчёты с %1 по %2").arg(Plain(firstX), Plain(lastX));
}

QString StatisticsTableText(const QString& rangeText, const std::array<ChannelFigures, 8>& figures,
                            int shift, const ChannelScales* scales) {
    const QChar tab = QLatin1Char('\t');
    QString text = rangeText + QLatin1Char('\n');
    text += QStringLiteral("Канал") + tab + StatisticsColumnTitles().join(tab) + QLatin1Char('\n');
    for (int k = 1; k <= 8; ++k) {
        text += StatisticsChannelTitle(k) + tab +
                (scales != nullptr
                     ? StatisticsRowTexts(figures[size_t(k - 1)], shift, (*scales)[size_t(k - 1)])
                     : StatisticsRowTexts(figures[size_t(k - 1)], shift))
                    .join(tab) +
                QLatin1Char('\n');
    }
    return text;
}
