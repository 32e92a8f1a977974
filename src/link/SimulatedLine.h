#pragma once
#include "ByteLine.h"
#include <functional>
#include <memory>

class BoardEngine;

// The simulated board inside the program, behind the same line interface and with the
// line time of the chosen speed.
std::unique_ptr<ByteLine> MakeSimulatedLine();

// The one board every simulated line talks to, for the life of the program, so what the
// settings window writes is still there at the next opening. Runs f under the board's
// lock.
void WithSimulatedBoard(const std::function<void(BoardEngine&)>& f);
