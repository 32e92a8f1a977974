#pragma once
// Statistics of one channel's values over a range of chart points: count, mean, standard
// deviation, peak to peak, extremes, and how many of the converter's bits they leave
// trustworthy. No widgets; the values arrive run by run, as a series hands them out.
//
// Samples of the store are whole numbers, so their sums are kept exactly in integers and
// mean and deviation come from exact sums. Values of a loaded file are doubles; they are
// taken in cache-sized blocks (two passes over each block: its mean, then its deviations
// from that mean) and the blocks are merged with the pairwise update of mean and sum of
// squared deviations, which has no cancellation, so a large mean or a far first value does
// not eat the precision of a small noise.

#include "ChannelScale.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

// An unsigned 128-bit integer, as far as exact sums of squares need one.
struct UInt128 {
    uint64_t hi = 0;
    uint64_t lo = 0;

    void Add(uint64_t value) {
        lo += value;
        hi += lo < value ? 1 : 0;
    }
    void Add(const UInt128& value) {
        Add(value.lo);
        hi += value.hi;
    }
    static UInt128 Product(uint64_t a, uint64_t b);
    // Requires *this >= value.
    UInt128 Minus(const UInt128& value) const;
    // Multiplies by a factor; the product must fit.
    UInt128 Times(uint64_t factor) const;
    double ToDouble() const;
    friend bool operator==(const UInt128&, const UInt128&) = default;
};

// The figures of one channel. Mean, minimum and maximum mean something from one value on,
// the deviation from two.
struct ChannelFigures {
    int64_t count = 0;
    double mean = 0.0;
    double sko = 0.0; // standard deviation, N - 1 in the denominator
    double min = 0.0;
    double max = 0.0;
    // All values whole numbers (store samples always are).
    bool integral = true;

    double Range() const { return max - min; }
};

// Effective resolution in bits, log2(2^(24 - shift) / sko), never below 0: none below two
// values; 24 - shift where the deviation is 0.
std::optional<double> EffectiveBits(const ChannelFigures& figures, int shift);
// Noise-free resolution in bits, log2(2^(24 - shift) / range), by the same rules.
std::optional<double> NoiseFreeBits(const ChannelFigures& figures, int shift);

class ChannelAccumulator {
public:
    // Store samples; any int32 is taken exactly.
    void AddSamples(const int32_t* samples, int count);
    // Values of the series' own (a loaded file).
    void AddValues(const double* values, int count);
    ChannelFigures Figures() const;

    int64_t Count() const { return sampleCount_ + valueCount_; }

private:
    void AddSquaresWide(const int32_t* samples, int count);

    // Whole-number samples: exact sums.
    int64_t sampleCount_ = 0;
    int64_t sampleSum_ = 0;
    UInt128 sampleSquares_;
    int32_t sampleMin_ = 0;
    int32_t sampleMax_ = 0;

    // Doubles: count, mean and sum of squared deviations from it.
    int64_t valueCount_ = 0;
    double valueMean_ = 0.0;
    double valueM2_ = 0.0;
    double valueMin_ = 0.0;
    double valueMax_ = 0.0;
    bool valuesIntegral_ = true;
};

// The table: eight channels, these columns.
inline constexpr int StatisticsColumnCount = 8;
QStringList StatisticsColumnTitles();
// "Канал k", k = 1 .. 8.
QString StatisticsChannelTitle(int k);

// The texts of one channel's row, column by column. Mean, deviation and resolutions with
// two decimals, extremes and range as whole numbers when they are whole; a dash for a
// figure that does not exist (no values; deviation and resolutions below two values).
// The decimal separator is a comma, as Russian spreadsheets read numbers.
QStringList StatisticsRowTexts(const ChannelFigures& figures, int shift);
// The same in the channel's units: mean, deviation, range and extremes through `scale` (the
// deviation and range by the size of a code alone), with seven significant digits and the
// unit; the resolutions are the codes' own.
QStringList StatisticsRowTexts(const ChannelFigures& figures, int shift, const ChannelScale& scale);

// The range the statistics cover, named by the X of its first and last point.
QString StatisticsRangeText(int count, double firstX, double lastX);

// The table as tab-separated text for a spreadsheet: the range on the first line, then the
// column titles, then one line per channel; every line ends with a line feed.
QString StatisticsTableText(const QString& rangeText, const std::array<ChannelFigures, 8>& figures,
                            int shift, const ChannelScales* scales = nullptr);
