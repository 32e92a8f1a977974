#pragma once
// The cursor readout: which points lie under the pointer's pixel column, and the text that
// tells their sample numbers and the values of the eight channels there. No widgets.

#include "ChannelScale.h"
#include "ChartZoom.h"

#include <functional>
#include <optional>

#include <QString>
#include <array>
#include <cstdint>

// Points [from, to) of a series; empty: nothing to read.
struct ReadoutPick {
    int from = 0;
    int to = 0;
    bool empty() const { return to <= from; }
    friend bool operator==(const ReadoutPick&, const ReadoutPick&) = default;
};

// The points whose X falls into the pixel column [x0, x1) (axis values). A column without
// any gives the one point nearest to it, as long as that lies within `view`; none
// otherwise (an empty chart, the pointer beyond the data).
ReadoutPick PickColumn(const PointIndex& points, double x0, double x1, AxisSpan view);

constexpr int ReadoutChannels = 8;

// What the picked points hold: how many, the first and the last X, each channel's extremes.
struct ReadoutValues {
    int count = 0;
    double firstX = 0.0;
    double lastX = 0.0;
    std::array<double, ReadoutChannels> min{};
    std::array<double, ReadoutChannels> max{};
    std::array<bool, ReadoutChannels> any{}; // the channel had a number among the points

    // Widens channel `channel`'s extremes by stored samples, or by numbers (NaN left out).
    void AddSamples(int channel, const int32_t* samples, int n);
    void AddValues(int channel, const double* values, int n);
};

struct ReadoutText {
    QString shown;       // as on screen: the sample line, then one line per channel
    QString name;        // the sample line
    QString description; // the channel lines joined by "; "
};
// "Отсчёт 612400" and "Канал 1: -1234" for one point; "Отсчёты с 612000 по 613699" and
// "Канал 1: от -1300 до 1250" for a column of many. Empty texts for no points. Told in the
// units ChartReadoutUnits() gives.
ReadoutText MakeReadoutText(const ReadoutValues& values);

// What the readout tells besides sample numbers and codes: the values in the channels' units
// ("Канал 1: 12,5 мкВ"), and the time of a sample beside its number ("Отсчёт 600 (12,000 с)").
struct ReadoutUnits {
    ValueUnits units = ValueUnits::Codes;
    ChannelScales scales = DefaultChannelScales();
    int shift = 0;
    // Seconds since the run's start at sample x; empty, or nothing for x: no time known.
    std::function<std::optional<double>(double)> secondsAt;
};
ReadoutText MakeReadoutText(const ReadoutValues& values, const ReadoutUnits& units);

// The units the charts' readout is told in (GUI thread): codes and sample numbers until the
// main window sets others.
void SetChartReadoutUnits(ReadoutUnits units);
const ReadoutUnits& ChartReadoutUnits();
