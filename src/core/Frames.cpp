/*
 * Builds four-byte requests that end in a Crc8, and checks and decodes replies, keeping no state.
 * A reply must be judged before DecodeReading, which checks no bounds.
 */
#include "Frames.h"
#include "Ucrc.h"

std::array<uint8_t, RequestLength> BuildRequest(uint8_t address, uint8_t reg, uint8_t third) {
    std::array<uint8_t, RequestLength> frame{address, reg, third, 0};
    frame[3] = Crc8(frame.data(), 3);
    return frame;
}

std::array<uint8_t, RequestLength> BuildReadRequest(uint8_t address, uint8_t reg, int32_t count) {
    // A count of 256 becomes 0xFF, so it still fits the byte.
    return BuildRequest(address, reg, static_cast<uint8_t>((count - 1) & 0xFF));
}

bool JudgeReadReply(const uint8_t* reply, int received, int32_t count) {
    // Tested first so that reply[count + 2] lies within the received bytes.
    if (count < 1 || received < count + 3) {
        return false;
    }
    return Crc8(reply, count + 2) == reply[count + 2];
}

bool JudgeWriteReply(const uint8_t* reply, int received, uint8_t requestChecksum) {
    return received >= WriteReplyLength && reply[1] == requestChecksum;
}

int32_t DecodeReading(const uint8_t* reply, int channel, int32_t shift) {
    const uint8_t* b = reply + 2 + 3 * channel;
    const uint32_t raw = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16);
    // Raw 0x7FFFFF gives -1, which stays -1 after any shift.
    const int32_t unbiased = static_cast<int32_t>(raw) - 0x800000;
    // Arithmetic shift (C++20 defines >> on negative values as floor division by 2^n).
    return unbiased >> (shift & 31);
}
