#pragma once
// A simulated board on a real pseudo-terminal inside the test process. The program opens
// path() as its serial port; the test inspects what the board heard and sent.

#include "BoardEngine.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class PtyBoardServer;

struct PtyBoardOptions {
    int baud = 115200; // the board's line speed; the baud-rate register follows it
    // Registers 240..253; by default address 1 and the code of baud.
    std::optional<BoardRegisters> registers;
    uint64_t seed = 1;
    MisbehaviourOdds odds;
    int responseDelayMs = 0;
    int maxPieceGapMs = 40;
    int lateReplyMs = 300;
    bool strictSpeed = false; // hear only requests sent at the board's own speed
    TestSignals testSignals;  // channels with a test signal (none by default)
};

// A board at `baud` and `address` that hears only requests sent at its own speed.
PtyBoardOptions StrictBoardOptions(int baud, int address);

class PtyBoard {
public:
    explicit PtyBoard(PtyBoardOptions options = {});
    ~PtyBoard();
    PtyBoard(const PtyBoard&) = delete;
    PtyBoard& operator=(const PtyBoard&) = delete;

    bool ok() const;
    QString path() const; // slave device path: the program's port name

    // Thread-safe snapshots.
    std::array<uint8_t, 14> registers() const;
    std::vector<std::vector<uint8_t>> requests() const;            // every request, in order
    std::vector<std::array<uint8_t, 24>> goodMeasurements() const; // good 0xD0 replies' data
    std::vector<ReplyRecord> replies() const;                      // every reply, good or not
    int misbehaviourCount(Misbehaviour kind) const;
    int baudRate() const; // the board's speed now
    int lineBaud() const; // the speed the program has set on the line now

    void setSilent(bool silent); // stop/resume answering
    // Answers the next `replies` requests it would answer, then falls silent.
    void setSilentAfterReplies(int replies);
    void setResponseDelayMs(int ms); // delay before each reply
    void setOdds(const MisbehaviourOdds& odds);
    void hangUp(); // the line vanishes (master closed)

private:
    std::unique_ptr<PtyBoardServer> server_;
};
