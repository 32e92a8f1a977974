#pragma once
// Test signals the simulated board can put on its channels in place of its usual shapes: a
// sine of a set frequency and amplitude with harmonics, white noise and a slow drift, so
// that a converter test (spectrum, sine-wave figures, Allan deviation) runs end to end.
// Off by default: a channel without one keeps its usual signal.
//
// The board knows no clock, only its measurements, so a frequency is given in cycles a
// measurement: at 50 polls a second, 0.1 is a 5 Hz sine.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct TestSignal {
    double cycles = 0.0;                           // frequency, cycles a measurement
    double amplitude = 0.0;                        // peak, codes
    double offset = 0.0;                           // codes
    double phase = 0.0;                            // radians
    std::vector<std::pair<int, double>> harmonics; // order 2..9 and its level in dBc
    double noise = 0.0; // standard deviation of white Gaussian noise, codes
    double drift = 0.0; // a random walk's step, codes a measurement (standard deviation)
};

using TestSignals = std::array<std::optional<TestSignal>, 8>;

// Reads one signal, "CHANNEL,key=value,...", into `into`: CHANNEL is 1..8 or "all";
// keys cycles, amplitude, offset, phase, noise, drift, h2 .. h9 (dBc). Returns an error
// text, empty when it was read.
std::string ParseTestSignal(const std::string& text, TestSignals& into);
// Several of them separated by ";" (the in-process board's QUILLON_SIM_SIGNALS).
std::string ParseTestSignals(const std::string& text, TestSignals& into);

// The signal's value at a measurement without the drift: sine, harmonics and the noise
// `gauss` (one standard normal draw).
double TestSignalValue(const TestSignal& signal, int64_t step, double gauss);
