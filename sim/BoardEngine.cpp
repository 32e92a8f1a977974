/*
 * Plays the board's side of the link: four-byte requests go in, and replies come out as timed
 * chunks, some of them spoiled on purpose. RequestFramer cuts the byte stream into frames, and
 * handle() checks one, has readReply() or writeReply() build the correct answer, lets spoil()
 * damage or delay it, and passes the record to keep(). Readings depend only on the options and the
 * step number, so they can be computed again at will. Misbehaviour comes from one running
 * generator, so it also depends on the order of the requests answered before. Register writes act
 * at once, but a new speed waits for the closing write.
 */
#include "BoardEngine.h"

#include "Ucrc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Each stage can be undone (an addition, xor-shifts, odd multipliers), so different inputs never
// give the same output. It serves both as a hash for Noise() and as the generator step in next().
uint64_t SplitMix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A number in [-1, 1) fixed by seed, step and channel alone, so any step's readings can
// be computed again without replaying the ones before it.
double Noise(uint64_t seed, int64_t step, int channel) {
    // Step * 8 + channel is unique only for channels 0 to 7. Hashing it before the xor keeps seed
    // 1 with index 0 from giving the same number as seed 0 with index 1.
    const uint64_t h = SplitMix(seed ^ SplitMix(uint64_t(step) * 8 + uint64_t(channel)));
    // The shift leaves 53 bits, which a double holds exactly; dividing by 2^52 gives [0, 2).
    return double(h >> 11) / double(1ull << 52) - 1.0;
}

// A standard normal draw of its own for each step and channel (Box-Muller).
double Gauss(uint64_t seed, int64_t step, int channel) {
    // Noise() can return -1 but not 1, so subtracting from 1 keeps zero away from the logarithm.
    // The second draw needs its own seed, or radius and angle would be tied together.
    const double u1 = 1.0 - (Noise(seed, step, channel) + 1.0) / 2.0; // (0, 1]
    const double u2 = (Noise(seed ^ 0x9A55, step, channel) + 1.0) / 2.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

// For a whole-number period the remainder drops only full cycles: period 64 wraps at 64000 steps,
// 1000 cycles. This keeps the argument small and the sine precise at high step numbers. A period
// below 0.001 would make the divisor zero.
double Sine(int64_t step, double period) {
    return std::sin(2.0 * std::numbers::pi * double(step % int64_t(period * 1000)) / period);
}

// Starts at the bottom: with period 160, step 0 gives -1, step 40 gives 0, step 80 gives 1 and
// step 120 gives 0 again.
double Triangle(int64_t step, int64_t period) {
    const double phase = double(step % period) / double(period); // 0 .. 1
    return phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
}

} // namespace

// The position is the register number less the first one, which is how readReply() and
// writeReply() index the array. The three-byte range is stored low byte first.
BoardRegisters DefaultBoardRegisters() {
    return {
        1,    // 240 network address
        2,    // 241 baud-rate code: 9600
        5,    // 242 response delay
        0,    // 243 gain code
        2,    // 244 conversion-rate code
        1,    // 245 input buffer on
        3,    // 246 filtering degree
        0xA0, // 247..249 stability range 0x0186A0 (100000)
        0x86, //
        0x01, //
        10,   // 250 diagnostics, 100 ms
        0x11, // 251..253 user bytes
        0x22, //
        0x33, //
    };
}

// Three and a half byte times, multiplied before dividing so the half is not lost. The 10 ms floor
// decides until a byte takes more than 2857 microseconds.
int64_t FrameGapUs(int baud) {
    return std::max<int64_t>(10'000, ByteTimeUs(baud) * 7 / 2);
}

const char* MisbehaviourName(Misbehaviour kind) {
    switch (kind) {
    case Misbehaviour::None:
        return "none";
    case Misbehaviour::NoAnswer:
        return "no-answer";
    case Misbehaviour::WrongChecksum:
        return "wrong-checksum";
    case Misbehaviour::ShortReply:
        return "short";
    case Misbehaviour::Pieces:
        return "pieces";
    case Misbehaviour::StrayBefore:
        return "stray-before";
    case Misbehaviour::StrayAfter:
        return "stray-after";
    case Misbehaviour::Late:
        return "late";
    }
    return "?";
}

// The later initializers read options_, not the moved-from parameter, so options_ must be declared
// before them. A positive speed in the options wins over the one named by the register code.
BoardEngine::BoardEngine(BoardOptions options)
    : options_(std::move(options)), registers_(options_.registers),
      baud_(options_.baud > 0 ? options_.baud : BaudForCode(registers_[1])),
      rng_(SplitMix(options_.seed)) {
    if (baud_ <= 0) {
        baud_ = 9600;
    }
}

uint64_t BoardEngine::next() {
    rng_ = SplitMix(rng_);
    return rng_;
}

// Sum of the random steps from 0 to `step`. walk_ holds the sums up to walkStep_, so asking for 8
// after 5 adds only steps 6, 7 and 8, while asking for 3 starts again from zero. The result is the
// same in any order of calls, but going back costs time in proportion to the step. Being a cache
// changed in a const method, it must not be used from two threads at once.
double BoardEngine::driftAt(int64_t step, int channel) const {
    const auto& signal = options_.testSignals[size_t(channel)];
    if (!signal || signal->drift == 0.0 || step < 0) {
        return 0.0;
    }
    if (step < walkStep_) {
        walkStep_ = -1;
        walk_.fill(0.0);
    }
    // All channels advance together because they share one walkStep_; moving only the requested
    // channel would leave the others short of their steps.
    for (; walkStep_ < step; ++walkStep_) {
        for (int c = 0; c < BoardChannelCount; ++c) {
            if (const auto& s = options_.testSignals[size_t(c)]) {
                walk_[size_t(c)] += s->drift * Gauss(options_.seed ^ 0xD81F7, walkStep_ + 1, c);
            }
        }
    }
    return walk_[size_t(channel)];
}

BoardReadings BoardEngine::readingsAt(int64_t step) const {
    const uint64_t seed = options_.seed;
    const auto noise = [&](int channel, double amplitude) {
        return amplitude * Noise(seed, step, channel);
    };
    double value[BoardChannelCount];
    // Each channel has its own shape, period and level so an operator tells them apart.
    value[0] = 3'000'000 * Sine(step, 64) + noise(0, 3000);
    value[1] = 1'200'000 * Sine(step, 250) - 2'000'000 + noise(1, 20000);
    // Climbs from -6,000,000 to 5,990,000 in 1200 steps, then drops back.
    value[2] = -6'000'000 + double(step % 1200) * 10'000 + noise(2, 1000); // slow ramp
    value[3] = (step % 80 < 40 ? 2'000'000 : -2'000'000) + noise(3, 5000); // square
    value[4] = 4'000'000 * Triangle(step, 160) + noise(4, 2000);
    value[5] = 2'500'000 + 400'000 * Sine(step, 20) + noise(5, 10000);
    // A staircase: a new pseudo-random level every 100 steps.
    value[6] = 3'000'000 * Noise(seed ^ 0x5A5A, step / 100, 6) + noise(6, 1500);
    value[7] = 2'000'000 * Sine(step, 40) * Sine(step, 800) + noise(7, 4000); // beats
    for (int c = 0; c < BoardChannelCount; ++c) {
        if (const auto& signal = options_.testSignals[size_t(c)]) {
            // A test signal replaces the channel's built-in shape and noise altogether. Its
            // Gaussian draw uses a different seed from the drift, so the two do not move together.
            value[c] =
                TestSignalValue(*signal, step, Gauss(seed ^ 0x7E57, step, c)) + driftAt(step, c);
        }
    }
    BoardReadings out{};
    for (int c = 0; c < BoardChannelCount; ++c) {
        // Readings travel as 24 bits offset by 0x800000, low byte first: 3,000,000 becomes
        // 0xADC6C0, sent as C0 C6 AD. Values out of range stick at the end of the scale; without
        // the clamp they would wrap to the opposite sign.
        const auto v = std::clamp<int64_t>(std::llround(value[c]) + 0x800000, 0, 0xFFFFFF);
        out[3 * c] = uint8_t(v);
        out[3 * c + 1] = uint8_t(v >> 8);
        out[3 * c + 2] = uint8_t(v >> 16);
    }
    return out;
}

std::vector<ReplyChunk> BoardEngine::handle(const uint8_t* frame, int length) {
    if (options_.keepRecord) {
        // Recorded before the checks, so the record also holds requests that get no answer.
        requests_.emplace_back(frame, frame + std::max(length, 0));
    }
    // The length is tested first, so byte 3 is read only when four bytes are there.
    if (length != 4 || Crc8(frame, 3) != frame[3]) {
        return {};
    }
    if ((frame[0] & 0x7F) != address() || silent_) {
        return {};
    }
    ReplyRecord record;
    record.request.assign(frame, frame + 4);
    const bool read = (frame[0] & 0x80) != 0;
    // The length byte counts from zero: 0 asks for 1 byte, 255 for 256.
    const auto good = read ? readReply(frame[1], int(frame[2]) + 1, record)
                           : writeReply(frame[1], frame[2], frame[3]);
    // Returns before spoil() draws, so a request for an unknown register leaves the random
    // sequence where it was.
    if (!good) {
        return {};
    }
    record.sent = *good;
    auto chunks = spoil(record, int(good->size()), read, frame[3]);
    keep(std::move(record));
    return chunks;
}

std::optional<std::vector<uint8_t>> BoardEngine::readReply(uint8_t reg, int count,
                                                           ReplyRecord& record) {
    std::vector<uint8_t> reply;
    reply.reserve(size_t(count) + 3);
    // Bytes 0 and 1 carry the board's own address with the read flag and the register.
    reply.push_back(uint8_t(0x80 | address()));
    reply.push_back(reg);
    if (reg == MeasurementBlockRegister && count <= BoardMeasurementCount) {
        record.measurement = true;
        // The full block is recorded even when fewer bytes are asked for. The step advances here,
        // before spoil(), so a reply that is later dropped or damaged still uses up its step.
        record.readings = readingsAt(step_++);
        reply.insert(reply.end(), record.readings.begin(), record.readings.begin() + count);
    } else if (reg >= FirstConfigRegister &&
               reg + count <= FirstConfigRegister + BoardRegisterCount) {
        // The sum in the range test is an int and cannot wrap at 256. From register 250, 4 bytes
        // end exactly at the last register, while 5 are refused as a whole.
        const auto first = registers_.begin() + (reg - FirstConfigRegister);
        reply.insert(reply.end(), first, first + count);
    } else {
        return std::nullopt; // no such registers: the board keeps quiet
    }
    reply.push_back(Crc8(reply.data(), int32_t(reply.size())));
    return reply;
}

std::optional<std::vector<uint8_t>> BoardEngine::writeReply(uint8_t reg, uint8_t value,
                                                            uint8_t requestChecksum) {
    if (reg >= FirstConfigRegister && reg < FirstConfigRegister + BoardRegisterCount) {
        // A new address counts at once: the very next request must carry it.
        registers_[reg - FirstConfigRegister] = value;
    } else if (reg == ClosingRegister) {
        // Any other value is acknowledged but changes nothing. A code that names no speed is
        // acknowledged too, and the old speed stays.
        if (value == ClosingValue) {
            // The board moves to a new speed only when told the writes are done, so the
            // whole write sequence goes out at the speed it started at.
            const int baud = BaudForCode(registers_[1]);
            if (baud > 0) {
                baud_ = baud;
            }
        }
    } else {
        return std::nullopt;
    }
    // The address is taken after the write, so the answer to an address change already carries the
    // new one.
    return std::vector<uint8_t>{uint8_t(0x80 | address()), requestChecksum};
}

Misbehaviour BoardEngine::draw() {
    const auto& o = options_.odds;
    const double weights[] = {o.noAnswer,    o.wrongChecksum, o.shortReply, o.pieces,
                              o.strayBefore, o.strayAfter,    o.late};
    const double r = double(next() >> 11) / double(1ull << 53);
    double sum = 0;
    for (int i = 0; i < MisbehaviourKinds - 1; ++i) {
        sum += weights[i];
        if (r < sum) {
            return Misbehaviour(i + 1);
        }
    }
    return Misbehaviour::None;
}

// Expects the correct reply in record.sent and replaces it with the bytes really sent, which are
// the chunks joined together.
std::vector<ReplyChunk> BoardEngine::spoil(ReplyRecord& record, int expectedLength, bool read,
                                           uint8_t requestChecksum) {
    const Misbehaviour kind = draw();
    record.misbehaviour = kind;
    ++counts_[int(kind)];
    std::vector<uint8_t> bytes = record.sent;
    const int delay = std::max(options_.responseDelayMs, 0);
    // Both ends are included.
    const auto between = [&](int lo, int hi) { return lo + int(next() % uint64_t(hi - lo + 1)); };
    // Would the program accept what it reads first, expectedLength bytes of this?
    const auto accepted = [&](const std::vector<uint8_t>& received) {
        if (int(received.size()) < expectedLength) {
            return false;
        }
        if (read) {
            return Crc8(received.data(), expectedLength - 1) ==
                   received[size_t(expectedLength) - 1];
        }
        return received[1] == requestChecksum;
    };

    std::vector<ReplyChunk> chunks;
    switch (kind) {
    case Misbehaviour::None:
    case Misbehaviour::StrayAfter:
    case Misbehaviour::Late:
        // Still a good reply: the reader takes only the first expectedLength bytes, and the strays
        // come after them.
        if (kind == Misbehaviour::StrayAfter) {
            const int n = between(1, 3);
            for (int i = 0; i < n; ++i) {
                bytes.push_back(uint8_t(next()));
            }
        }
        chunks.push_back(
            {kind == Misbehaviour::Late ? delay + options_.lateReplyMs : delay, bytes});
        break;
    case Misbehaviour::NoAnswer:
        bytes.clear();
        break;
    case Misbehaviour::WrongChecksum:
        // The xor value is never 0, so the byte is sure to change. For a read it is the checksum;
        // for a write it is the echoed checksum at byte 1, as byte 0 is not judged.
        bytes[read ? bytes.size() - 1 : 1] ^= uint8_t(between(1, 255));
        chunks.push_back({delay, bytes});
        break;
    case Misbehaviour::ShortReply:
        bytes.resize(size_t(between(1, expectedLength - 1)));
        chunks.push_back({delay, bytes});
        break;
    case Misbehaviour::Pieces: {
        // A write reply has 2 bytes and so one place to cut. Without this limit the search for
        // distinct cuts would never end.
        const int pieces = std::min(between(2, 4), expectedLength);
        std::vector<int> cuts;
        while (int(cuts.size()) < pieces - 1) {
            const int cut = between(1, expectedLength - 1);
            if (std::find(cuts.begin(), cuts.end(), cut) == cuts.end()) {
                cuts.push_back(cut);
            }
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.push_back(expectedLength);
        int from = 0;
        // Cuts 2, 5 and 7 send bytes 0-1, 2-4 and 5-6. The first piece waits the response delay,
        // later ones at least 1 ms.
        for (size_t i = 0; i < cuts.size(); ++i) {
            const int gap = i == 0 ? delay : between(1, std::max(options_.maxPieceGapMs, 1));
            chunks.push_back({gap, {bytes.begin() + from, bytes.begin() + cuts[i]}});
            from = cuts[i];
        }
        break;
    }
    case Misbehaviour::StrayBefore: {
        // Junk ahead shifts the reply; make sure the shifted bytes cannot pass by chance.
        std::vector<uint8_t> received;
        do {
            // One stray byte before a write reply would put the reply's fixed first byte at
            // position 1. If that equalled the checksum, new junk could not change it and the loop
            // would not end.
            const int n = between(read ? 1 : 2, 3);
            received.clear();
            for (int i = 0; i < n; ++i) {
                received.push_back(uint8_t(next()));
            }
            received.insert(received.end(), bytes.begin(), bytes.end());
        } while (accepted(received));
        bytes = std::move(received);
        chunks.push_back({delay, bytes});
        break;
    }
    }
    record.sent = bytes;
    record.good = kind == Misbehaviour::None || kind == Misbehaviour::Pieces ||
                  kind == Misbehaviour::StrayAfter || kind == Misbehaviour::Late;
    return chunks;
}

// The observer is called whether or not records are kept, and before the record is moved away. It
// runs inside handle(), before the caller has the chunks.
void BoardEngine::keep(ReplyRecord record) {
    if (observer_) {
        observer_(record);
    }
    if (options_.keepRecord) {
        replies_.push_back(std::move(record));
    }
}

// Only a pause longer than the gap brings the framer back into step; a pause of exactly the gap
// still continues the frame. Checksums are not looked at here, so one extra byte shifts the frames
// that follow until such a pause.
std::optional<std::array<uint8_t, 4>> RequestFramer::push(uint8_t byte, int64_t atUs) {
    if (filled_ > 0 && atUs - lastUs_ > gapUs_) {
        filled_ = 0;
    }
    lastUs_ = atUs;
    frame_[size_t(filled_++)] = byte;
    if (filled_ < 4) {
        return std::nullopt;
    }
    filled_ = 0;
    return frame_;
}

// Two digits per byte, high half first, without separators: 0A F3 gives "0AF3".
std::string HexBytes(const uint8_t* data, size_t length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// A dash stands for empty data, so the line splits at blanks into five parts, even for a write or
// a reply that was never sent.
std::string ReplyLogLine(const ReplyRecord& record) {
    std::string line = "request=" + HexBytes(record.request.data(), record.request.size());
    line += record.good ? " good " : " spoiled ";
    line += MisbehaviourName(record.misbehaviour);
    line += " readings=";
    line += record.measurement ? HexBytes(record.readings.data(), record.readings.size()) : "-";
    line += " sent=";
    line += record.sent.empty() ? "-" : HexBytes(record.sent.data(), record.sent.size());
    return line;
}
