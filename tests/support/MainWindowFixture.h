#pragma once
// The real main window as the acquisition tests drive it, and the store checked against
// the replies a simulated board sent.

#include "UQuillon.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// A board reply's 24 data bytes as the store must hold channel `channel` of them.
int32_t Decoded(const std::array<uint8_t, 24>& data, int channel, int shift);

// The first of the first `count` store rows that differs from the replies `sent`, or -1.
int FirstStoreDifference(const std::vector<std::array<uint8_t, 24>>& sent, int32_t count,
                         int shift);

// A new main window, made the program's own (FormQuillon) and shown. The first one of a
// process turns the run journal on in a temporary folder, as the program does at start,
// unless the journal was set up already or QUILLON_JOURNAL=0.
std::unique_ptr<TFormQuillon> OpenMainWindow();

// Polls as fast as the tests want: 50 a second, 1 ms before each request.
void PollFast(TFormQuillon& form);

// Picks `path` in the port list (adding it when missing) and 115200 bit/s.
void UsePort(TFormQuillon& form, const QString& path);

// Whether acquisition runs (the button reads "Стоп").
bool IsRunning(const TFormQuillon& form);

// Waits until no start or stop sequence runs; false when that takes over `timeoutMs`.
bool WaitIdle(const TFormQuillon& form, int timeoutMs);

// Stops a run if one is going, waits for the sequence and closes the window. When the
// sequence does not end in time the window is left open (closing it under a running
// sequence would only add a second fault) and false is returned.
bool CloseMainWindow(std::unique_ptr<TFormQuillon>& form, int timeoutMs);
