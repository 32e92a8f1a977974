/*
 * Turns a record into an averaged one-sided power spectrum and reads amplitudes and densities off
 * it. ComputeSpectrum checks the lengths, lays out half-overlapping segments that end at the last
 * sample, sums the squared magnitudes of their transforms and scales the sum once at the end.
 * Powers stay in codes²; unitsPerCode enters only when an amplitude, a density or the full scale
 * is read. The transform's buffers belong to the thread, so spectra made on several threads do not
 * share them.
 */
#include "Periodogram.h"

#include "FftPlans.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

// This thread's transform buffers, grown to the largest length asked and kept: a first
// touch of fresh pages costs more than the transform itself.
struct Workspace {
    FftBuffer<double> in;
    FftBuffer<std::complex<double>> out;

    void Reserve(int length) {
        if (in.count < size_t(length)) {
            in = FftBuffer<double>(size_t(length));
            out = FftBuffer<std::complex<double>>(size_t(length) / 2 + 1);
        }
    }
};

Workspace& ThreadWorkspace() {
    thread_local Workspace workspace;
    return workspace;
}

} // namespace

QString FigureText(const Figure& figure, int decimals) {
    if (!figure) {
        return figure.reason.isEmpty() ? QStringLiteral("—")
                                       : QStringLiteral("— (%1)").arg(figure.reason);
    }
    QString text = QString::number(*figure, 'f', decimals);
    // QString::number writes a dot whatever the locale.
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

double PowerSpectrum::FullScale() const {
    // Unshifted codes give 2^23; a shift of 8 leaves 2^15 = 32768 codes.
    return std::ldexp(1.0, 23 - options.shift) * options.unitsPerCode;
}

double PowerSpectrum::AmplitudeDbfs(int bin) const {
    const double p = power[size_t(bin)];
    // A tone centred on a bin puts A²/2 into its whole lobe but only that over enbw into the peak
    // bin, so the factor enbw brings A back from the one bin.
    const double amplitude = std::sqrt(2.0 * p * enbw) * options.unitsPerCode;
    // Negated so that NaN goes to the floor along with zero, before the logarithm is taken.
    if (!(amplitude > 0)) {
        return -300.0;
    }
    return std::max(-300.0, 20.0 * std::log10(amplitude / FullScale()));
}

double PowerSpectrum::Density(int bin) const {
    const double p = power[size_t(bin)];
    const double width = options.rate > 0 ? BinHz() : 1.0;
    return std::sqrt(p / width) * options.unitsPerCode;
}

PowerSpectrum ComputeSpectrum(std::span<const double> samples, const SpectrumOptions& options) {
    PowerSpectrum spectrum;
    spectrum.options = options;
    const int count = int(std::min<size_t>(samples.size(), size_t(INT32_MAX)));
    if (count < MinSpectrumSamples) {
        spectrum.error = QStringLiteral("мало отсчётов: %1, нужно не меньше %2")
                             .arg(count)
                             .arg(MinSpectrumSamples);
        return spectrum;
    }
    int segment = options.segment > 0 ? options.segment : SmoothLengthAtMost(count);
    if (segment < MinSpectrumSamples) {
        spectrum.error =
            QStringLiteral("сегмент %1 короче %2").arg(segment).arg(MinSpectrumSamples);
        return spectrum;
    }
    if (segment > count) {
        spectrum.error =
            QStringLiteral("мало отсчётов: %1 при сегменте %2").arg(count).arg(segment);
        return spectrum;
    }
    // With 1000 samples and a segment of 256 the step is 128, there are 1 + 744 / 128 = 6
    // segments, and the first starts at sample 104.
    const int step = std::max(1, segment / 2);
    const int segments = 1 + (count - segment) / step;
    // The newest samples are kept: the ones left over are the oldest.
    const int first = count - (segments - 1) * step - segment;

    const auto window = WindowCoefficients(options.window, segment);
    const std::shared_ptr<const RealFft> fft = RealFftOf(segment);
    Workspace& work = ThreadWorkspace();
    work.Reserve(segment);
    double sumW = 0.0;
    double sumW2 = 0.0;
    for (const double w : *window) {
        sumW += w;
        sumW2 += w * w;
    }

    const int bins = segment / 2 + 1;
    spectrum.segment = segment;
    spectrum.segments = segments;
    // 1 for a rectangular window; Hann has sums of N/2 and 3N/8, which gives 1.5.
    spectrum.enbw = segment * sumW2 / (sumW * sumW);
    spectrum.power.assign(size_t(bins), 0.0);
    bool flat = true;
    for (int s = 0; s < segments; ++s) {
        const double* x = samples.data() + first + size_t(s) * size_t(step);
        double sum = 0.0;
        bool constant = true;
        for (int i = 0; i < segment; ++i) {
            sum += x[i];
            constant = constant && x[i] == x[0];
        }
        if (constant) {
            // Subtracting a rounded mean could leave specks of power, while skipping leaves exact
            // zeros, as `flat` promises. The segment still counts in the divisor below.
            continue; // nothing but DC, which is taken off
        }
        flat = false;
        const double mean = sum / segment;
        const double* w = window->data();
        double* in = work.in.data;
        for (int i = 0; i < segment; ++i) {
            in[i] = (x[i] - mean) * w[i];
        }
        fft->Execute(in, work.out.data);
        const std::complex<double>* out = work.out.data;
        double* p = spectrum.power.data();
        for (int k = 0; k < bins; ++k) {
            p[k] += std::norm(out[k]);
        }
    }
    spectrum.flat = flat;
    // The 2 adds the mirrored negative frequencies, segment * sumW2 takes out the gain of the
    // transform and the window, and segments makes the sum an average.
    const double scale = 2.0 / (double(segment) * sumW2 * segments);
    for (double& p : spectrum.power) {
        p *= scale;
    }
    // DC and (for an even length) the last bin have no mirror image on the other side.
    spectrum.power.front() *= 0.5;
    if (segment % 2 == 0) {
        spectrum.power.back() *= 0.5;
    }
    return spectrum;
}

std::vector<int> SegmentChoices(int samples) {
    std::vector<int> choices;
    // 1000 samples give 256 and 512; fewer than 256 give an empty list. The cap also ends the
    // doubling long before int could overflow.
    for (int length = 256; length <= samples && length <= (1 << 24); length *= 2) {
        choices.push_back(length);
    }
    return choices;
}
