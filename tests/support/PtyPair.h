#pragma once
// A pseudo-terminal for tests: the program opens slavePath() as its serial port, the
// test (or a responder) reads and writes the master side.

#include <QString>

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0; }
    int masterFd() const { return master_; }
    QString slavePath() const { return slavePath_; }
    // Closes both sides: the line vanishes for whoever holds the slave open.
    void hangUp();

private:
    int master_ = -1;
    int slaveKeeper_ = -1; // keeps the slave configured raw between opens
    QString slavePath_;
};
