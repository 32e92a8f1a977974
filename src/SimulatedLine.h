#pragma once
#include "ByteLine.h"
#include <memory>

// The simulated board inside the program, behind the same line interface and with the
// line time of the chosen speed.
std::unique_ptr<ByteLine> MakeSimulatedLine();
