#pragma once
// The channels' scales kept between runs, in the program's settings ("scales/1" .. "scales/8").
// A stored scale that is refused (hand-edited to zero, or a kind not known) gives way to the
// channel's default, so a spoiled settings file never makes a value that cannot be shown.

#include "ChannelScale.h"

#include <memory>

class QSettings;

// The program's settings file, shared by the window and the tool: "quillon.ini" in the user's
// configuration folder ("Quillon"); tests move it with QSettings::setPath.
std::unique_ptr<QSettings> OpenProgramSettings();

ChannelScales LoadChannelScales(QSettings& settings);
void SaveChannelScales(QSettings& settings, const ChannelScales& scales);
// What the gain register's codes mean ("scales/gainTable"); empty when not stated or spoiled.
GainTable LoadGainTable(QSettings& settings);
void SaveGainTable(QSettings& settings, const GainTable& table);
