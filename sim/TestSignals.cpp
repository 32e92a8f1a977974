/*
 * Turns text such as "1,cycles=0.1,amplitude=1000;2,noise=5" into per-channel signal settings and
 * computes a signal's value at a given step. ParseTestSignals cuts the text at ";" and hands the
 * pieces to ParseTestSignal, which cuts at "," and fills a signal of its own before storing it.
 * Errors travel up as text. TestSignalValue keeps no state: the caller supplies the step and the
 * random draw, and adds the drift itself.
 */
#include "TestSignals.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

bool ReadNumber(const std::string& text, double& out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtod sets errno on overflow but does not clear it on success, so an old error would reject
    // a good number.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno != 0 || !std::isfinite(value)) {
        return false;
    }
    out = value;
    return true;
}

// Empty pieces are kept ("a,,b" gives "a", "", "b") and empty text gives one empty piece, so
// parts[0] exists for the caller.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t from = 0;
    while (true) {
        const size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) {
            return parts;
        }
        from = at + 1;
    }
}

} // namespace

std::string ParseTestSignal(const std::string& text, TestSignals& into) {
    const std::vector<std::string> parts = Split(text, ',');
    int first = 0;
    int last = 7;
    if (parts[0] != "all") {
        double channel = 0;
        if (!ReadNumber(parts[0], channel) || channel < 1 || channel > 8 ||
            channel != std::floor(channel)) {
            return "signal \"" + text + "\": the channel must be 1..8 or all";
        }
        first = last = int(channel) - 1;
    }
    TestSignal signal;
    for (size_t i = 1; i < parts.size(); ++i) {
        const size_t equals = parts[i].find('=');
        const std::string key = parts[i].substr(0, equals);
        double value = 0;
        // The npos test must come first: npos + 1 wraps to 0, and a bare "5" would then read as a
        // value without a key.
        if (equals == std::string::npos || !ReadNumber(parts[i].substr(equals + 1), value)) {
            return "signal \"" + text + "\": \"" + parts[i] + "\" is not key=number";
        }
        if (key == "cycles") {
            signal.cycles = value;
        } else if (key == "amplitude") {
            signal.amplitude = value;
        } else if (key == "offset") {
            signal.offset = value;
        } else if (key == "phase") {
            signal.phase = value;
        } else if (key == "noise" && value >= 0) {
            signal.noise = value;
        } else if (key == "drift" && value >= 0) {
            signal.drift = value;
        } else if (key.size() == 2 && key[0] == 'h' && key[1] >= '2' && key[1] <= '9') {
            signal.harmonics.emplace_back(key[1] - '0', value);
        } else {
            return "signal \"" + text + "\": unknown key or a negative value in \"" + parts[i] +
                   "\"";
        }
    }
    // Reached after the whole text has parsed, so a bad signal leaves `into` unchanged. A later
    // signal for the same channel replaces the earlier one whole, not key by key.
    for (int c = first; c <= last; ++c) {
        into[size_t(c)] = signal;
    }
    return {};
}

// Stops at the first error; signals stored before it stay in `into`.
std::string ParseTestSignals(const std::string& text, TestSignals& into) {
    for (const std::string& part : Split(text, ';')) {
        if (part.empty()) {
            continue;
        }
        const std::string error = ParseTestSignal(part, into);
        if (!error.empty()) {
            return error;
        }
    }
    return {};
}

double TestSignalValue(const TestSignal& signal, int64_t step, double gauss) {
    // The phase of this step, reduced exactly enough for a million steps.
    const double turns = std::fmod(signal.cycles * double(step), 1.0);
    const double x = 2.0 * std::numbers::pi * turns;
    double value = signal.offset + signal.amplitude * std::cos(x + signal.phase);
    for (const auto& [order, dbc] : signal.harmonics) {
        // The order multiplies the phase as well as the frequency, so a phase shift moves the
        // whole waveform without changing its shape. The level is relative to the amplitude: 1000
        // codes at -40 dBc gives 10 codes.
        const double turnsH = std::fmod(signal.cycles * order * double(step), 1.0);
        value += signal.amplitude * std::pow(10.0, dbc / 20.0) *
                 std::cos(2.0 * std::numbers::pi * turnsH + order * signal.phase);
    }
    return value + signal.noise * gauss;
}
