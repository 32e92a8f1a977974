#pragma once
#include <cstdint>

// One-byte checksum of every frame on the line: reflected CRC-8, polynomial 0x31
// (0x8C right-shifting), register starting at 0x0F, no final XOR. The board computes
// the same, so this is fixed bit for bit. A length of 0 or less covers nothing.
uint8_t Crc8(const uint8_t* data, int32_t length);
