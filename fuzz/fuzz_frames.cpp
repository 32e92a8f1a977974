// Fuzz target: judging and decoding of the board's replies, and the frame checksum.
//
// The first input byte picks the block length n (1 .. 256), the second the shift, the
// rest fills the reply body. Properties:
// - Crc8 equals a checksum computed independently from its definition (a table built
//   bit by bit), is 0x0F for no bytes, and a body followed by its checksum sums to 0;
// - a read reply of n + 3 bytes with its correct checksum is accepted, a shorter one
//   never, and every single-bit flip of an accepted reply is rejected;
// - a write reply is accepted exactly when both bytes arrived and byte 1 echoes the
//   request's checksum;
// - every 24-bit reading decodes to the unbiased value divided by 2^shift, rounded
//   towards minus infinity, with only the low five bits of the shift counting;
// - every request frame carries its own checksum.

#include "Frames.h"
#include "FuzzCheck.h"
#include "Ucrc.h"

#include <array>
#include <cstdint>
#include <vector>

namespace {

std::array<uint8_t, 256> ReferenceTable() {
    std::array<uint8_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        uint8_t r = uint8_t(byte);
        for (int bit = 0; bit < 8; ++bit) {
            r = (r & 1) != 0 ? uint8_t((r >> 1) ^ 0x8C) : uint8_t(r >> 1);
        }
        table[size_t(byte)] = r;
    }
    return table;
}

uint8_t ReferenceCrc(const uint8_t* data, size_t length) {
    static const std::array<uint8_t, 256> table = ReferenceTable();
    uint8_t r = 0x0F;
    for (size_t i = 0; i < length; ++i) {
        r = table[r ^ data[i]];
    }
    return r;
}

int32_t ReferenceDecode(const uint8_t* b, int32_t shift) {
    const int64_t raw = int64_t(b[0]) | (int64_t(b[1]) << 8) | (int64_t(b[2]) << 16);
    const int64_t unbiased = raw - 0x800000;
    const int64_t divisor = int64_t(1) << (shift & 31);
    int64_t q = unbiased / divisor;
    if (unbiased % divisor != 0 && unbiased < 0) {
        --q; // towards minus infinity
    }
    return int32_t(q);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const int32_t count = int32_t(data[0]) + 1;
    // Any 32-bit pattern, so the high bits that must not count are exercised too.
    const auto shift = int32_t(uint32_t(data[1]) * 0x01010101u);
    const uint8_t* body = data + 2;
    const size_t bodySize = size - 2;

    FUZZ_CHECK(Crc8(body, 0) == 0x0F);
    FUZZ_CHECK(Crc8(body, -int32_t(bodySize) - 1) == 0x0F);
    FUZZ_CHECK(Crc8(body, int32_t(bodySize)) == ReferenceCrc(body, bodySize));

    // A read reply: bytes 0 .. n + 1 from the input (zeros where it ran out), then the
    // checksum.
    const size_t length = size_t(count) + 3;
    std::vector<uint8_t> reply(length, 0);
    for (size_t i = 0; i + 1 < length && i < bodySize; ++i) {
        reply[i] = body[i];
    }
    reply[length - 1] = Crc8(reply.data(), count + 2);
    FUZZ_CHECK(Crc8(reply.data(), int32_t(length)) == 0);
    FUZZ_CHECK(JudgeReadReply(reply.data(), int(length), count));
    FUZZ_CHECK(JudgeReadReply(reply.data(), int(length) + 5, count)); // more never hurts
    for (int received = 0; received < int(length); ++received) {
        FUZZ_CHECK(!JudgeReadReply(reply.data(), received, count));
    }
    // Every bit of a short reply; of a long one, the bits of its first byte, of its
    // checksum and a spread of the others (each flip costs a checksum of the whole reply).
    uint32_t pick = ReferenceCrc(data, size) * 2654435761u + uint32_t(size);
    const size_t bits = length * 8;
    const size_t flips = bits <= 64 ? bits : 32;
    for (size_t i = 0; i < flips; ++i) {
        size_t bit = i;
        if (bits > 64) {
            pick = pick * 1664525u + 1013904223u;
            bit = i < 8 ? i : (i < 16 ? bits - 1 - (i - 8) : size_t(pick >> 8) % bits);
        }
        reply[bit / 8] ^= uint8_t(1u << (bit % 8));
        FUZZ_CHECK(!JudgeReadReply(reply.data(), int(length), count));
        reply[bit / 8] ^= uint8_t(1u << (bit % 8));
    }
    // The raw input as a reply: accepted exactly when its last byte is the checksum.
    if (bodySize >= length) {
        const bool good = ReferenceCrc(body, length - 1) == body[length - 1];
        FUZZ_CHECK(JudgeReadReply(body, int(length), count) == good);
    }

    // Write replies: byte 0 is never looked at.
    const uint8_t echo = bodySize > 0 ? body[0] : 0;
    for (int first = 0; first < 256; first += 85) {
        const uint8_t ack[2] = {uint8_t(first), echo};
        FUZZ_CHECK(JudgeWriteReply(ack, 2, echo));
        FUZZ_CHECK(!JudgeWriteReply(ack, 1, echo));
        FUZZ_CHECK(!JudgeWriteReply(ack, 0, echo));
        FUZZ_CHECK(!JudgeWriteReply(ack, 2, uint8_t(echo ^ 0x01)));
    }

    // Decoding: every channel of a measurement block, at the input's shift and at 0..8.
    uint8_t block[MeasurementReplyLength] = {};
    for (size_t i = 0; i < sizeof block && i < bodySize; ++i) {
        block[i] = body[i];
    }
    for (int channel = 0; channel < 8; ++channel) {
        const uint8_t* reading = block + 2 + 3 * channel;
        FUZZ_CHECK(DecodeReading(block, channel, shift) == ReferenceDecode(reading, shift));
        for (int32_t s = 0; s <= 8; ++s) {
            const int32_t value = DecodeReading(block, channel, s);
            FUZZ_CHECK(value == ReferenceDecode(reading, s));
            FUZZ_CHECK(value >= (-0x800000 >> s) && value <= (0x7FFFFF >> s));
        }
    }

    // Requests.
    const auto request = BuildRequest(echo, uint8_t(count), uint8_t(shift));
    FUZZ_CHECK(Crc8(request.data(), 4) == 0);
    const auto read = BuildReadRequest(uint8_t(echo | ReadFlag), uint8_t(shift), count);
    FUZZ_CHECK(read[2] == uint8_t(count - 1));
    FUZZ_CHECK(Crc8(read.data(), 4) == 0);
    return 0;
}
