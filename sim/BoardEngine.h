#pragma once
// The simulated board: takes request frames and returns the reply as the board would,
// as a list of timed chunks. No I/O and no threads; whoever serves it on a line (the
// in-process line, the pseudo-terminal server) plays the chunks out and locks it.

#include "BoardProtocol.h"
#include "TestSignals.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using BoardRegisters = std::array<uint8_t, BoardRegisterCount>;
using BoardReadings = std::array<uint8_t, BoardMeasurementCount>;

// Address 1, 9600 bit/s, and plausible values for the rest.
BoardRegisters DefaultBoardRegisters();

enum class Misbehaviour {
    None,
    NoAnswer,      // the request is heard but not answered
    WrongChecksum, // the checksum byte (a write ack's echo) is wrong
    ShortReply,    // the reply stops early
    Pieces,        // the reply comes in pieces with short gaps; still good
    StrayBefore,   // junk bytes ahead of the reply; the reply is spoiled
    StrayAfter,    // junk bytes after the reply; the reply is still good
    Late,          // the reply comes late, though within the program's patience; still good
};
inline constexpr int MisbehaviourKinds = 8;
const char* MisbehaviourName(Misbehaviour kind);

// Probability of each misbehaviour per answered request. At most one applies to a
// reply; their sum should not exceed 1.
struct MisbehaviourOdds {
    double noAnswer = 0;
    double wrongChecksum = 0;
    double shortReply = 0;
    double pieces = 0;
    double strayBefore = 0;
    double strayAfter = 0;
    double late = 0;
};

struct BoardOptions {
    BoardRegisters registers = DefaultBoardRegisters();
    // The line speed the board starts at; 0 takes the rate of the baud-rate register.
    int baud = 0;
    uint64_t seed = 1;
    MisbehaviourOdds odds;
    int responseDelayMs = 0; // before every reply
    int maxPieceGapMs = 40;  // gaps of a reply in pieces are 1 .. this
    int lateReplyMs = 300;   // extra delay of a late reply
    // Hear only requests sent at the board's own speed, as a real line would: at any other
    // speed the bytes arrive as noise. Off, the board understands every speed.
    bool strictSpeed = false;
    // Keep every request and reply in memory for inspection. A board that serves for
    // hours (inside the program) keeps nothing.
    bool keepRecord = true;
    // Channels that carry a test signal instead of their usual shape (none by default).
    TestSignals testSignals;
};

// One piece of a reply: wait gapMs after the previous piece (or after the request),
// then send the bytes back to back.
struct ReplyChunk {
    int gapMs = 0;
    std::vector<uint8_t> bytes;
};

// What the board did with one request it meant to answer.
struct ReplyRecord {
    std::vector<uint8_t> request;
    Misbehaviour misbehaviour = Misbehaviour::None;
    bool good = false;        // the program must accept it
    bool measurement = false; // a read of the measurement block
    BoardReadings readings{}; // the 24 data bytes of a measurement reply
    std::vector<uint8_t> sent;
};

class BoardEngine {
public:
    explicit BoardEngine(BoardOptions options = {});

    // Answers one frame. An empty list means no answer.
    std::vector<ReplyChunk> handle(const uint8_t* frame, int length);

    const BoardRegisters& registers() const { return registers_; }
    uint8_t address() const { return registers_[0] & 0x7F; }
    // The speed the board talks at now: a new code counts from the closing command on.
    int baudRate() const { return baud_; }

    // Whether bytes sent at lineBaud reach the board as the bytes they were.
    bool hearsAt(int lineBaud) const { return !options_.strictSpeed || lineBaud == baud_; }
    void setStrictSpeed(bool strict) { options_.strictSpeed = strict; }
    bool strictSpeed() const { return options_.strictSpeed; }

    void setSilent(bool silent) { silent_ = silent; }
    void setResponseDelayMs(int ms) { options_.responseDelayMs = ms; }
    void setOdds(const MisbehaviourOdds& odds) { options_.odds = odds; }

    // Called for every reply record, also when keepRecord is off.
    void setReplyObserver(std::function<void(const ReplyRecord&)> observer) {
        observer_ = std::move(observer);
    }

    const std::vector<std::vector<uint8_t>>& requests() const { return requests_; }
    const std::vector<ReplyRecord>& replies() const { return replies_; }
    int misbehaviourCount(Misbehaviour kind) const { return counts_[int(kind)]; }
    int64_t measurementsSent() const { return step_; }

    // The eight readings of step n (bias 0x800000, least significant byte first).
    BoardReadings readingsAt(int64_t step) const;
    // The drift of channel c's test signal at step n (0 without one).
    double driftAt(int64_t step, int channel) const;

private:
    std::optional<std::vector<uint8_t>> readReply(uint8_t reg, int count, ReplyRecord& record);
    std::optional<std::vector<uint8_t>> writeReply(uint8_t reg, uint8_t value,
                                                   uint8_t requestChecksum);
    Misbehaviour draw();
    std::vector<ReplyChunk> spoil(ReplyRecord& record, int expectedLength, bool read,
                                  uint8_t requestChecksum);
    void keep(ReplyRecord record);
    uint64_t next();

    BoardOptions options_;
    BoardRegisters registers_;
    int baud_;
    bool silent_ = false;
    uint64_t rng_;
    int64_t step_ = 0;
    std::array<int, MisbehaviourKinds> counts_{};
    std::vector<std::vector<uint8_t>> requests_;
    std::vector<ReplyRecord> replies_;
    std::function<void(const ReplyRecord&)> observer_;
    // The test signals' random walks, at step walkStep_: readings are asked for step after
    // step, so each is one more step of the walk; an earlier step walks again from 0.
    mutable int64_t walkStep_ = -1;
    mutable std::array<double, BoardChannelCount> walk_{};
};

// Cuts a byte stream into 4-byte request frames. A pause longer than the gap drops a
// partial frame, so the board falls back into step after junk on the line.
class RequestFramer {
public:
    explicit RequestFramer(int64_t gapUs = 10000) : gapUs_(gapUs) {}
    void setGapUs(int64_t gapUs) { gapUs_ = gapUs; }
    std::optional<std::array<uint8_t, 4>> push(uint8_t byte, int64_t atUs);
    void reset() { filled_ = 0; }

private:
    int64_t gapUs_;
    int64_t lastUs_ = 0;
    int filled_ = 0;
    std::array<uint8_t, 4> frame_{};
};

// The frame gap for a line speed: three and a half byte times, at least 10 ms.
int64_t FrameGapUs(int baud);

// "81D017D0": upper-case hex, no separators.
std::string HexBytes(const uint8_t* data, size_t length);
// One line of the reply log: request, verdict, misbehaviour, readings and bytes sent.
std::string ReplyLogLine(const ReplyRecord& record);
