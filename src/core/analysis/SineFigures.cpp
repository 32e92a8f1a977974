/*
 * Divides the spectrum's bins among DC, the strongest tone, its harmonics and noise, and derives
 * the figures from the power of each share. MeasureSine records who holds a bin in `owner`, and
 * the order of claiming settles disputes: DC first, then the fundamental, then the harmonics from
 * the second up, each taking only bins still free. What nobody claimed is noise, so no bin's power
 * is counted twice. A figure that cannot be had carries a reason in place of a number.
 */
#include "SineFigures.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A tone's centre must stand this far above the mean of the other bins to count as a tone.
constexpr double ToneOverNoise = 100.0; // 20 dB

const QString& NoTone() {
    static const QString text = QStringLiteral("тон не найден");
    return text;
}

Figure Decibels(double ratio, const QString& whyNot) {
    // A division by zero noise or distortion arrives here as infinity or NaN and becomes the
    // reason.
    if (!(ratio > 0) || !std::isfinite(ratio)) {
        return Figure::None(whyNot);
    }
    return Figure::Of(10.0 * std::log10(ratio));
}

} // namespace

// The remainder brings h times the bin into one period, and the upper half is mirrored down: bin
// 300 with h = 3 and length 1024 gives 900, above 512, so 124.
double FoldedBin(double bin, int h, int length) {
    double f = std::fmod(bin * h, double(length));
    if (f > length / 2.0) {
        f = length - f;
    }
    return f;
}

SineFigures MeasureSine(const PowerSpectrum& spectrum) {
    SineFigures figures;
    const auto fail = [&](const QString& why) {
        figures.error = why;
        for (Figure* f :
             {&figures.fundamentalHz, &figures.amplitude, &figures.amplitudeDbfs, &figures.snrDb,
              &figures.sinadDb, &figures.thdDb, &figures.sfdrDb, &figures.enob}) {
            *f = Figure::None(why);
        }
        // A density found before the failure is kept, so it must be set before fail is called.
        if (figures.noiseDensity.reason.isEmpty() && !figures.noiseDensity) {
            figures.noiseDensity = Figure::None(why);
        }
        return figures;
    };
    if (!spectrum.error.isEmpty()) {
        return fail(spectrum.error);
    }
    if (spectrum.flat) {
        return fail(QStringLiteral("канал постоянен"));
    }
    const std::vector<double>& p = spectrum.power;
    const int last = spectrum.LastBin();
    const int lobe = MainLobeHalfWidth(spectrum.options.window);
    const double rate = spectrum.options.rate;
    const double units = spectrum.options.unitsPerCode;
    const QString noRate = QStringLiteral("частота опроса неизвестна");
    // Spreads a band's total power evenly from 0 to half the rate: 4 codes² at 800 samples a
    // second is √(4 / 400) = 0.1 code/√Hz.
    const auto density = [&](double power) {
        return rate > 0 ? Figure::Of(std::sqrt(power / (rate / 2.0)) * units)
                        : Figure::None(noRate);
    };
    // Band bins the figures use: DC's lobe is left out altogether.
    const int low = lobe + 1;
    // For Blackman-Harris lobe is 4 and low is 5, so last must be at least 22: a segment of 44
    // samples, more than ComputeSpectrum itself asks for.
    if (last - low + 1 < 4 * lobe + 2) {
        return fail(QStringLiteral("мало бинов: %1").arg(last + 1));
    }

    // 0: noise; 1: the fundamental; h: harmonic h; -1: DC.
    std::vector<signed char> owner(size_t(last + 1), 0);
    std::fill(owner.begin(), owner.begin() + low, -1);

    const int peak = int(std::max_element(p.begin() + low, p.end()) - p.begin());
    double signal = 0.0;
    double moment = 0.0;
    for (int k = std::max(low, peak - lobe); k <= std::min(last, peak + lobe); ++k) {
        owner[size_t(k)] = 1;
        signal += p[size_t(k)];
        moment += p[size_t(k)] * k;
    }
    double others = 0.0;
    int otherCount = 0;
    for (int k = low; k <= last; ++k) {
        if (owner[size_t(k)] == 0) {
            others += p[size_t(k)];
            ++otherCount;
        }
    }
    const double otherMean = otherCount > 0 ? others / otherCount : 0.0;
    // The strict comparison also ensures a peak above zero, so the divisions by `signal` below
    // have a positive divisor. Harmonics are still part of the mean here.
    if (!(p[size_t(peak)] > ToneOverNoise * otherMean)) {
        // No tone: the whole band is noise, which still has a density.
        figures.noiseDensity = density(otherMean * last);
        return fail(NoTone());
    }
    // Powers 1, 4 and 3 in bins 99, 100 and 101 give 802 / 8 = 100.25. The fraction matters
    // because harmonic h multiplies any error in the centre by h.
    const double centre = moment / signal;
    figures.fundamentalBin = centre;

    double harmonicPower = 0.0;
    for (int h = 2; h <= 9; ++h) {
        Harmonic& harmonic = figures.harmonics[size_t(h - 2)];
        harmonic.order = h;
        harmonic.bin = FoldedBin(centre, h, spectrum.segment);
        const int middle = int(std::lround(harmonic.bin));
        for (int k = std::max(0, middle - lobe); k <= std::min(last, middle + lobe); ++k) {
            // Bins already held are passed over; a harmonic left without power gets the reason
            // below instead of a ratio.
            if (owner[size_t(k)] == 0) {
                owner[size_t(k)] = static_cast<signed char>(h);
                harmonic.power += p[size_t(k)];
            }
        }
        harmonicPower += harmonic.power;
        harmonic.dbc = Decibels(harmonic.power / signal, QStringLiteral("в чужих бинах"));
    }

    double noise = 0.0;
    int noiseBins = 0;
    double spur = 0.0;
    for (int k = low; k <= last; ++k) {
        const signed char who = owner[size_t(k)];
        if (who == 0) {
            noise += p[size_t(k)];
            ++noiseBins;
        }
        // Harmonics count as spurs too, whereas the noise sum above takes free bins alone.
        if (who != 1) {
            spur = std::max(spur, p[size_t(k)]);
        }
    }
    // The bins the tones and DC took held noise too: the noise of the whole band is the
    // mean of the free bins over all of it.
    noise = noiseBins > 0 ? noise / noiseBins * last : 0.0;

    figures.signalPower = signal;
    figures.noisePower = noise;
    figures.harmonicPower = harmonicPower;
    const double amplitude = std::sqrt(2.0 * signal) * units;
    figures.amplitude = Figure::Of(amplitude);
    // Both sides carry unitsPerCode, so it cancels and the result is the same in codes or units.
    figures.amplitudeDbfs = Figure::Of(20.0 * std::log10(amplitude / spectrum.FullScale()));
    figures.fundamentalHz = rate > 0 ? Figure::Of(centre * spectrum.BinHz()) : Figure::None(noRate);
    figures.snrDb = Decibels(signal / noise, QStringLiteral("шума нет"));
    figures.sinadDb =
        Decibels(signal / (noise + harmonicPower), QStringLiteral("шума и искажений нет"));
    figures.thdDb = Decibels(harmonicPower / signal, QStringLiteral("гармоник нет"));
    figures.sfdrDb = Decibels(p[size_t(peak)] / spur, QStringLiteral("помех нет"));
    // A SINAD of 74 dB gives 72.24 / 6.02 = 12 bits.
    figures.enob = figures.sinadDb ? Figure::Of((*figures.sinadDb - 1.76) / 6.02)
                                   : Figure::None(figures.sinadDb.reason);
    figures.noiseDensity = density(noise);
    return figures;
}
