#pragma once
// The board's tables that both ends of the line share: its configuration registers, the
// speed codes of the baud register, the size of its measurement block, the time a byte takes
// on the line and how long one read waits. The program, the command-line tool and the
// simulated board all take them from here.

#include <cstdint>

// Configuration registers 0xF0 .. 0xFD; a write of ClosingValue to ClosingRegister makes
// the board take the new settings.
inline constexpr int BoardRegisterCount = 14;
inline constexpr uint8_t FirstConfigRegister = 0xF0;
inline constexpr uint8_t AddressRegister = 0xF0;
inline constexpr uint8_t BaudCodeRegister = 0xF1;
inline constexpr uint8_t ClosingRegister = 0xFF;
inline constexpr uint8_t ClosingValue = 2;

// The measurement block: three bytes for each of eight channels.
inline constexpr uint8_t MeasurementBlockRegister = 0xD0;
inline constexpr int BoardChannelCount = 8;
inline constexpr int BoardMeasurementCount = 3 * BoardChannelCount;

// How long one read attempt waits for bytes, in milliseconds, while acquiring, in the
// settings window and in the board finder alike.
inline constexpr int LinkReadTimeoutMs = 70;

// Baud-rate codes 0..6 stand for 2400 .. 115200; other codes stand for no rate (0).
int BaudForCode(int code);
// The code of a rate, or -1 for a rate that has none.
int CodeForBaud(int baud);

// Time one byte takes on the line: a start bit, 8 data bits, a stop bit.
int64_t ByteTimeUs(int baud);
