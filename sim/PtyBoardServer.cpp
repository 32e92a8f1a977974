/*
 * Plays a BoardEngine on the master side of a pseudo-terminal, with the timing of a real serial
 * line. One thread loops in run(): it writes the reply bytes that are due, then sleeps until the
 * next one, a request or a stop. Received bytes get arrival times and pass through the framer to
 * the engine, whose reply is queued byte by byte with due times. The engine is used under
 * engineMutex_, while the queue is touched by the serving thread alone. A byte in the wake pipe
 * ends the loop, and the descriptors are closed only after the thread is joined.
 */
#include "PtyBoardServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A steady clock, so setting the system time cannot shift bytes already queued.
int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The termios constants are codes, not necessarily rates, hence the table. A rate not listed gives
// 0.
int BaudOfSpeed(speed_t speed) {
    static const struct {
        speed_t speed;
        int baud;
    } table[] = {{B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},
                 {B150, 150},       {B200, 200},       {B300, 300},       {B600, 600},
                 {B1200, 1200},     {B1800, 1800},     {B2400, 2400},     {B4800, 4800},
                 {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
                 {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    for (const auto& row : table) {
        if (row.speed == speed) {
            return row.baud;
        }
    }
    return 0;
}

// Resetting to -1 makes a second call harmless, which the repeated shutdown paths rely on.
void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

PtyBoardServer::PtyBoardServer(BoardOptions options) : engine_(std::move(options)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        CloseFd(master_);
        return;
    }
    char name[128] = {};
    if (ptsname_r(master_, name, sizeof name) != 0) {
        CloseFd(master_);
        return;
    }
    slavePath_ = name;
    // Held open so that the master sees no hang-up when the program closes its port, and the
    // program can open it again.
    slaveKeeper_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveKeeper_ >= 0) {
        termios tio{};
        tcgetattr(slaveKeeper_, &tio);
        // Without raw mode the terminal would echo replies back to the master as if they were
        // requests, and translate some byte values.
        cfmakeraw(&tio);
        tcsetattr(slaveKeeper_, TCSANOW, &tio);
    }
    int wake[2];
    if (slaveKeeper_ < 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        CloseFd(slaveKeeper_);
        CloseFd(master_);
        return;
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    // A blocking write with nobody reading could hold the thread for good, and stop() would wait
    // on its join.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    ok_ = true;
    thread_ = std::thread([this] { run(); });
}

PtyBoardServer::~PtyBoardServer() {
    hangUp();
    CloseFd(wakeRead_);
    CloseFd(wakeWrite_);
}

// May be called repeatedly: after the first join the thread is no longer joinable. It must not be
// called from the serving thread, which would join itself.
void PtyBoardServer::stop() {
    std::lock_guard lock(stopMutex_);
    if (thread_.joinable()) {
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write(wakeWrite_, &byte, 1);
        thread_.join();
    }
}

void PtyBoardServer::hangUp() {
    // Comes before the lock because stop() takes the same mutex, and before the closing because
    // the thread still uses master_.
    stop();
    std::lock_guard lock(stopMutex_);
    CloseFd(slaveKeeper_);
    CloseFd(master_);
}

void PtyBoardServer::run() {
    for (;;) {
        const int64_t now = NowUs();
        flushDue(now);
        int64_t waitUs = -1; // nothing to send: wait for a request or the stop
        if (outgoingHead_ < outgoing_.size()) {
            waitUs = std::max<int64_t>(outgoing_[outgoingHead_].dueUs - now, 0);
        }
        pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {master_, POLLIN, 0}};
        timespec timeout{};
        timeout.tv_sec = time_t(waitUs / 1'000'000);
        // A wait of 1,234,567 us becomes 1 s and 234,567,000 ns. With waitUs at -1 the value is
        // unused, since ppoll gets a null timeout.
        timeout.tv_nsec = long(waitUs % 1'000'000) * 1000;
        const int ready = ppoll(fds, 2, waitUs < 0 ? nullptr : &timeout, nullptr);
        // After an interrupted wait both revents are still 0, so the loop simply goes round again.
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents != 0) {
            return; // asked to stop
        }
        if (fds[1].revents & POLLIN) {
            receive(NowUs());
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            // No slave open at all (cannot happen while the keeper holds it): wait for the
            // stop rather than spin on a hung-up master.
            pollfd wakeOnly{wakeRead_, POLLIN, 0};
            ::poll(&wakeOnly, 1, -1);
            return;
        }
    }
}

// On a pseudo-terminal the master reports the slave's settings, so this is the speed the program
// has set; 0 means unknown.
int PtyBoardServer::lineBaud() const {
    termios tio{};
    if (master_ < 0 || tcgetattr(master_, &tio) != 0) {
        return 0;
    }
    return BaudOfSpeed(cfgetospeed(&tio));
}

void PtyBoardServer::receive(int64_t nowUs) {
    uint8_t buffer[256];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) {
        return;
    }
    std::lock_guard lock(engineMutex_);
    if (engine_.strictSpeed() && !engine_.hearsAt(lineBaud())) {
        // Sent at another speed, the bytes are noise to the board: no frame, no reply.
        framer_.reset();
        return;
    }
    const int64_t byteUs = ByteTimeUs(engine_.baudRate());
    framer_.setGapUs(FrameGapUs(engine_.baudRate()));
    // The bytes reach the board one byte time after another, from when they were written.
    int64_t at = std::max(nowUs, requestFreeAtUs_);
    // With byteUs 1000, four bytes read at time 0 arrive at 1000 to 4000, and the request is
    // complete at 4000.
    for (ssize_t i = 0; i < n; ++i) {
        at += byteUs;
        const auto frame = framer_.push(buffer[i], at);
        if (!frame) {
            continue;
        }
        const auto chunks = engine_.handle(frame->data(), int(frame->size()));
        // The reply goes out at the speed the board has after this request.
        const int64_t replyByteUs = ByteTimeUs(engine_.baudRate());
        // Starts after both the request and the previous reply, which keeps the queue in time
        // order as flushDue needs. With at 4000, the line free at 9000, a 2 ms gap and 1000 us a
        // byte, the first byte is due at 12000.
        int64_t due = std::max(at, replyFreeAtUs_);
        for (const auto& chunk : chunks) {
            due += int64_t(chunk.gapMs) * 1000;
            for (uint8_t byte : chunk.bytes) {
                due += replyByteUs;
                outgoing_.push_back({due, byte});
            }
        }
        replyFreeAtUs_ = due;
    }
    requestFreeAtUs_ = at;
}

void PtyBoardServer::flushDue(int64_t nowUs) {
    uint8_t buffer[256];
    while (outgoingHead_ < outgoing_.size() && outgoing_[outgoingHead_].dueUs <= nowUs) {
        size_t n = 0;
        while (n < sizeof buffer && outgoingHead_ < outgoing_.size() &&
               outgoing_[outgoingHead_].dueUs <= nowUs) {
            buffer[n++] = outgoing_[outgoingHead_++].value;
        }
        // A full slave buffer (nobody reading) loses the bytes, as a line would.
        [[maybe_unused]] const auto written = ::write(master_, buffer, n);
    }
    // Sent bytes are only skipped by the head index; the storage is reclaimed once the queue has
    // run empty.
    if (outgoingHead_ == outgoing_.size()) {
        outgoing_.clear();
        outgoingHead_ = 0;
    }
}
