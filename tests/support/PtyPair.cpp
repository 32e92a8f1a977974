/*
 * Opens a pseudo-terminal and keeps a descriptor on each side; a constructor that fails to set up
 * the master goes through hangUp(), so ok() then reads false.
 */
#include "PtyPair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        hangUp();
        return;
    }
    slavePath_ = QString::fromLocal8Bit(ptsname(master_));
    slaveKeeper_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slaveKeeper_ >= 0) {
        termios tio{};
        tcgetattr(slaveKeeper_, &tio);
        cfmakeraw(&tio);
        tcsetattr(slaveKeeper_, TCSANOW, &tio);
    }
}

PtyPair::~PtyPair() {
    hangUp();
}

void PtyPair::hangUp() {
    if (slaveKeeper_ >= 0) {
        ::close(slaveKeeper_);
        // The -1 makes a repeated call, such as the destructor's, close nothing.
        slaveKeeper_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}
