/*
 * Presents a simulated board to tests by forwarding calls to the PtyBoardServer it owns, whose
 * BoardEngine holds the board's state. Options are translated once, at construction. After that,
 * engine state is read and changed through lambdas given to withEngine, which passes their result
 * back; readers return copies, so a result does not follow later traffic. Matters of the line
 * itself, such as its path and hang-up, go straight to the server.
 */
#include "PtyBoard.h"

#include <memory>

#include "PtyBoardServer.h"

namespace {

BoardOptions ToBoardOptions(const PtyBoardOptions& o) {
    BoardOptions options;
    if (o.registers) {
        // Given registers win and are copied unchanged, so their speed code need not agree with
        // the baud option.
        options.registers = *o.registers;
    } else if (CodeForBaud(o.baud) >= 0) {
        // A speed without a code, reported as a negative number, leaves the default register in
        // place.
        options.registers[1] = uint8_t(CodeForBaud(o.baud));
    }
    options.baud = o.baud;
    options.seed = o.seed;
    options.odds = o.odds;
    options.responseDelayMs = o.responseDelayMs;
    options.maxPieceGapMs = o.maxPieceGapMs;
    options.lateReplyMs = o.lateReplyMs;
    options.strictSpeed = o.strictSpeed;
    options.testSignals = o.testSignals;
    options.keepRecord = true;
    return options;
}

} // namespace

PtyBoardOptions StrictBoardOptions(int baud, int address) {
    PtyBoardOptions options;
    options.baud = baud;
    BoardRegisters registers = DefaultBoardRegisters();
    registers[0] = uint8_t(address);
    registers[1] = uint8_t(CodeForBaud(baud));
    options.registers = registers;
    options.strictSpeed = true;
    return options;
}

PtyBoard::PtyBoard(PtyBoardOptions options)
    : server_(std::make_unique<PtyBoardServer>(ToBoardOptions(options))) {
}

// Defined here because unique_ptr needs the complete PtyBoardServer type to delete it.
PtyBoard::~PtyBoard() = default;

bool PtyBoard::ok() const {
    return server_->ok();
}

QString PtyBoard::path() const {
    return QString::fromStdString(server_->slavePath());
}

std::array<uint8_t, 14> PtyBoard::registers() const {
    return server_->withEngine([](BoardEngine& e) { return e.registers(); });
}

std::vector<std::vector<uint8_t>> PtyBoard::requests() const {
    return server_->withEngine([](BoardEngine& e) { return e.requests(); });
}

std::vector<std::array<uint8_t, 24>> PtyBoard::goodMeasurements() const {
    return server_->withEngine([](BoardEngine& e) {
        std::vector<std::array<uint8_t, 24>> out;
        for (const auto& reply : e.replies()) {
            // Order is kept, as FirstStoreDifference matches reply i with store row i.
            if (reply.measurement && reply.good) {
                out.push_back(reply.readings);
            }
        }
        return out;
    });
}

std::vector<ReplyRecord> PtyBoard::replies() const {
    return server_->withEngine([](BoardEngine& e) { return e.replies(); });
}

int PtyBoard::misbehaviourCount(Misbehaviour kind) const {
    return server_->withEngine([kind](BoardEngine& e) { return e.misbehaviourCount(kind); });
}

int PtyBoard::baudRate() const {
    return server_->withEngine([](BoardEngine& e) { return e.baudRate(); });
}

int PtyBoard::lineBaud() const {
    return server_->lineBaud();
}

void PtyBoard::setSilent(bool silent) {
    server_->withEngine([silent](BoardEngine& e) {
        e.setSilent(silent);
        return 0;
    });
}

void PtyBoard::setSilentAfterReplies(int replies) {
    server_->withEngine([replies](BoardEngine& e) {
        // The counter is shared with the observer because it must outlast this call. Starting at
        // 2, it drops to 1 on the first reply and to 0 on the second, which silences the board.
        auto left = std::make_shared<int>(replies);
        e.setReplyObserver([&e, left](const ReplyRecord&) {
            if (--*left <= 0) {
                e.setSilent(true);
            }
        });
        // With zero or less the board falls silent at once, without waiting for a reply to trigger
        // the observer; a positive count also lifts an earlier silence.
        e.setSilent(replies <= 0);
        return 0;
    });
}

void PtyBoard::setResponseDelayMs(int ms) {
    server_->withEngine([ms](BoardEngine& e) {
        e.setResponseDelayMs(ms);
        return 0;
    });
}

void PtyBoard::setOdds(const MisbehaviourOdds& odds) {
    server_->withEngine([&odds](BoardEngine& e) {
        e.setOdds(odds);
        return 0;
    });
}

void PtyBoard::hangUp() {
    server_->hangUp();
}
