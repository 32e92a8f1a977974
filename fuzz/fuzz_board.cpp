// Fuzz target: the simulated board's engine fed arbitrary request bytes.
//
// The first bytes set the board up (seed, misbehaviour odds, address); the rest is a
// byte stream with arrival times, cut into frames by the request framer as the
// pseudo-terminal server does. Properties, per frame:
// - a frame with a wrong checksum, or for another address, gets no answer;
// - what the board calls a good reply, the program's judge accepts from the first bytes
//   it reads; what it calls spoiled, the judge rejects (the soak tests count on this);
// - the data bytes of a measurement reply are the readings it reports, and those are
//   the readings of its step, computed again from scratch.

#include "BoardEngine.h"
#include "Frames.h"
#include "FuzzCheck.h"
#include "Ucrc.h"

#include <cstdint>
#include <vector>

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    double odds() { return byte() / 2040.0; } // each 0 .. 1/8, seven sum below 1

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    BoardOptions options;
    options.seed = in.byte() | (uint64_t(in.byte()) << 8);
    options.odds.noAnswer = in.odds();
    options.odds.wrongChecksum = in.odds();
    options.odds.shortReply = in.odds();
    options.odds.pieces = in.odds();
    options.odds.strayBefore = in.odds();
    options.odds.strayAfter = in.odds();
    options.odds.late = in.odds();
    options.registers[0] = uint8_t(in.byte() & 0x7F);
    options.registers[1] = uint8_t(in.byte() % 9); // codes 7 and 8 name no speed
    options.keepRecord = (in.byte() & 1) != 0;
    BoardEngine engine(options);
    const BoardEngine reference(options); // for readingsAt only

    std::vector<ReplyRecord> records;
    engine.setReplyObserver([&records](const ReplyRecord& record) { records.push_back(record); });

    RequestFramer framer(FrameGapUs(engine.baudRate()));
    int64_t now = 0;
    int64_t measurements = 0;
    while (!in.empty()) {
        const uint8_t value = in.byte();
        // Mostly back to back; now and then a pause that drops a partial frame.
        const uint8_t timing = in.byte();
        now += (timing & 0xF0) == 0xF0 ? int64_t(timing & 0x0F) * 5000 : 100;
        const auto frame = framer.push(value, now);
        if (!frame) {
            continue;
        }
        const uint8_t address = engine.address();
        const size_t before = records.size();
        const auto chunks = engine.handle(frame->data(), int(frame->size()));
        const bool framed = Crc8(frame->data(), 3) == (*frame)[3];
        const bool ours = ((*frame)[0] & 0x7F) == address;
        if (!framed || !ours) {
            FUZZ_CHECK(chunks.empty());
            FUZZ_CHECK(records.size() == before);
            continue;
        }
        if (records.size() == before) {
            FUZZ_CHECK(chunks.empty()); // a register the board does not have
            continue;
        }
        FUZZ_CHECK(records.size() == before + 1);
        const ReplyRecord& record = records.back();
        std::vector<uint8_t> sent;
        for (const auto& chunk : chunks) {
            FUZZ_CHECK(chunk.gapMs >= 0);
            sent.insert(sent.end(), chunk.bytes.begin(), chunk.bytes.end());
        }
        FUZZ_CHECK(sent == record.sent);

        const bool read = ((*frame)[0] & ReadFlag) != 0;
        const int count = int((*frame)[2]) + 1;
        const int expected = read ? count + 3 : WriteReplyLength;
        const int received = int(sent.size()) < expected ? int(sent.size()) : expected;
        std::vector<uint8_t> reply(size_t(expected) + 1, 0);
        std::copy(sent.begin(), sent.begin() + received, reply.begin());
        const bool accepted = read ? JudgeReadReply(reply.data(), received, count)
                                   : JudgeWriteReply(reply.data(), received, (*frame)[3]);
        FUZZ_CHECK(accepted == record.good);
        FUZZ_CHECK(record.good == (record.misbehaviour == Misbehaviour::None ||
                                   record.misbehaviour == Misbehaviour::Pieces ||
                                   record.misbehaviour == Misbehaviour::StrayAfter ||
                                   record.misbehaviour == Misbehaviour::Late));

        if (record.measurement) {
            FUZZ_CHECK(read && (*frame)[1] == MeasurementRegister);
            FUZZ_CHECK(record.readings == reference.readingsAt(measurements));
            ++measurements;
            if (record.good) {
                for (int i = 0; i < count; ++i) {
                    FUZZ_CHECK(reply[size_t(2 + i)] == record.readings[size_t(i)]);
                }
            }
        }
        FUZZ_CHECK(!ReplyLogLine(record).empty());
        framer.setGapUs(FrameGapUs(engine.baudRate()));
    }
    FUZZ_CHECK(engine.measurementsSent() == measurements);
    return 0;
}
