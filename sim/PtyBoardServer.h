#pragma once
// Serves a BoardEngine on the master side of a pseudo-terminal, on its own thread. The
// program opens slavePath() as its serial port. Requests and replies take the line time
// of the board's current speed (10 bits a byte) and replies keep their chunks' gaps. A board
// in strict-speed mode reads the speed the program set on the pseudo-terminal with each
// request and hears nothing sent at another speed.

#include "BoardEngine.h"

#include <mutex>
#include <string>
#include <thread>

class PtyBoardServer {
public:
    explicit PtyBoardServer(BoardOptions options = {});
    ~PtyBoardServer();
    PtyBoardServer(const PtyBoardServer&) = delete;
    PtyBoardServer& operator=(const PtyBoardServer&) = delete;

    // False when no pseudo-terminal could be had; then nothing runs.
    bool ok() const { return ok_; }
    const std::string& slavePath() const { return slavePath_; }

    // Ends the serving thread; the line stays as it is. Safe to call more than once.
    void stop();
    // The line vanishes: the thread ends and the master side closes.
    void hangUp();

    // Runs f on the engine under its lock, from any thread.
    template <class F> auto withEngine(F&& f) {
        std::lock_guard lock(engineMutex_);
        return f(engine_);
    }

    // The speed the program has set on the line now, 0 when it cannot be read.
    int lineBaud() const;

private:
    void run();
    void receive(int64_t nowUs);
    void flushDue(int64_t nowUs);

    BoardEngine engine_;
    std::mutex engineMutex_;

    int master_ = -1;
    int slaveKeeper_ = -1; // keeps the slave open and raw while the program opens and closes it
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    bool ok_ = false;
    std::string slavePath_;
    std::thread thread_;
    std::mutex stopMutex_;

    // Touched only by the serving thread.
    RequestFramer framer_;
    int64_t requestFreeAtUs_ = 0;
    int64_t replyFreeAtUs_ = 0;
    struct TimedByte {
        int64_t dueUs;
        uint8_t value;
    };
    std::vector<TimedByte> outgoing_; // in due order
    size_t outgoingHead_ = 0;
};
