#pragma once
// Frames of the board protocol: building requests, judging replies and decoding the
// measurement block. Pure functions, no I/O.

#include "BoardProtocol.h"

#include <array>
#include <cstdint>

inline constexpr int RequestLength = 4;
inline constexpr int WriteReplyLength = 2;
inline constexpr uint8_t MeasurementRegister = MeasurementBlockRegister;
inline constexpr int MeasurementCount = BoardMeasurementCount;
inline constexpr int MeasurementReplyLength = MeasurementCount + 3;
inline constexpr uint8_t ReadFlag = 0x80;

// Bytes 0..2 as given, byte 3 the checksum over them.
std::array<uint8_t, RequestLength> BuildRequest(uint8_t address, uint8_t reg, uint8_t third);

// Read request for count data bytes (1..256): the third byte carries count - 1.
std::array<uint8_t, RequestLength> BuildReadRequest(uint8_t address, uint8_t reg, int32_t count);

// A read reply is good when all count + 3 bytes arrived and its last byte is the
// checksum of the bytes before it. Bytes 0 and 1 are never examined otherwise.
bool JudgeReadReply(const uint8_t* reply, int received, int32_t count);

// A write reply is good when both bytes arrived and byte 1 echoes the request's checksum.
bool JudgeWriteReply(const uint8_t* reply, int received, uint8_t requestChecksum);

// Channel p (0..7) of a measurement reply: three bytes from reply[2 + 3p], least
// significant first, minus the 0x800000 bias, shifted right arithmetically by the low
// five bits of shift.
int32_t DecodeReading(const uint8_t* reply, int channel, int32_t shift);
