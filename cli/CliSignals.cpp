#include "CliSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<bool> interrupted{false};
int pipeFds[2] = {-1, -1};
// One notifier for the pipe however many listen: Qt's own event loop takes a single notifier
// per descriptor and direction, and warns of a second. The last listener to go deletes it.
QSocketNotifier* pipeNotifier = nullptr;
int pipeListeners = 0;

void DrainPipe() {
    char drain[16];
    while (::read(pipeFds[0], drain, sizeof drain) > 0) {
    }
}

extern "C" void OnInterrupt(int) {
    interrupted.store(true);
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

} // namespace

InterruptNotifier::InterruptNotifier(QObject* parent) : QObject(parent) {
    if (pipeFds[0] < 0 && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeFds[0] = pipeFds[1] = -1;
        return;
    }
    if (pipeListeners++ == 0) {
        pipeNotifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read);
    }
    listening_ = true;
    // Every listener drains (the first finds the bytes, the rest nothing) and tells its own.
    connect(pipeNotifier, &QSocketNotifier::activated, this, [this] {
        DrainPipe();
        emit Interrupted();
    });
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

InterruptNotifier::~InterruptNotifier() {
    if (listening_ && --pipeListeners == 0) {
        delete pipeNotifier;
        pipeNotifier = nullptr;
    }
}

bool InterruptNotifier::Pending() {
    return interrupted.load();
}
