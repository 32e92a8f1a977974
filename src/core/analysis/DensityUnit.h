#pragma once
// The unit the noise density of the spectrum window's channels is told in.
//
// A channel's density is in its own unit when the charts show values in units and its scale
// names one, and in codes otherwise. The channels overlaid on one plot share its value axis
// and its readout: they are told in units only when every one of them has the same unit;
// with units that differ each would be read against another's, so all are told in codes, and
// the reason is said.

#include "ChannelScale.h"

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

struct DensityUnit {
    QString unit; // "мкВ", or "код"
    // A density in codes times this is one in `unit`; 1 for channels told in codes.
    std::array<double, 8> unitsPerCode{1, 1, 1, 1, 1, 1, 1, 1};
    // Why the channels are told in codes although the charts show units; empty otherwise.
    QString note;
};

// `scales[c]`: channel c's (0-based) scale when the charts show units, null when they show
// codes; `shown`: the channels on the plot; `shift`: the bit shift the points were taken with.
DensityUnit OverlaidDensityUnit(const std::array<const ChannelScale*, 8>& scales,
                                const std::vector<int>& shown, int shift);
