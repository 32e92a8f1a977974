/*
 * Computes the frame checksum bit by bit, lowest bit first, without a table; an empty range
 * returns the starting 0x0F.
 */
#include "Ucrc.h"

uint8_t Crc8(const uint8_t* data, int32_t length) {
    uint8_t reg = 0x0F;
    for (int32_t i = 0; i < length; ++i) {
        reg ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            if (reg & 0x01) {
                reg = static_cast<uint8_t>((reg >> 1) ^ 0x8C);
            } else {
                reg = static_cast<uint8_t>(reg >> 1);
            }
        }
    }
    return reg;
}
