#include "GuiHandOff.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

GuiHandOff& GuiHandOff::instance() {
    // Owned by the application object, so it goes with the event loop it serves.
    static QPointer<GuiHandOff> handOff;
    if (!handOff) {
        handOff = new GuiHandOff;
    }
    return *handOff;
}

GuiHandOff::GuiHandOff() : QObject(QCoreApplication::instance()) {
#ifdef Q_OS_UNIX
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
        notifier_ = new QSocketNotifier(qintptr(wakeRead_), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &GuiHandOff::Drain);
        return;
    }
#endif
    pump_ = new QTimer(this);
    pump_->setInterval(2);
    connect(pump_, &QTimer::timeout, this, &GuiHandOff::Drain);
    pump_->start();
}

GuiHandOff::~GuiHandOff() {
#ifdef Q_OS_UNIX
    delete notifier_;
    if (wakeRead_ >= 0) {
        ::close(wakeRead_);
        ::close(wakeWrite_);
    }
#endif
}

void GuiHandOff::Wake() {
#ifdef Q_OS_UNIX
    if (wakeWrite_ >= 0 && !woken_) {
        woken_ = true;
        const char byte = 1;
        (void)!::write(wakeWrite_, &byte, 1);
    }
#endif
}

void GuiHandOff::Call(const std::function<void()>& f) {
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    // Each call waits for its own job: a job may open a modal box, whose loop runs the
    // jobs behind it before it returns.
    bool done = false;
    std::unique_lock lock(mutex_);
    jobs_.push_back({f, &done});
    Wake();
    ran_.wait(lock, [&] { return done; });
}

void GuiHandOff::Post(std::function<void()> f) {
    std::lock_guard lock(mutex_);
    jobs_.push_back({std::move(f), nullptr});
    Wake();
}

void GuiHandOff::Post(const QPointer<QObject>& guard, std::function<void()> f) {
    // The guard is only looked at on the GUI thread.
    Post([guard, f = std::move(f)] {
        if (guard) {
            f();
        }
    });
}

void GuiHandOff::Drain() {
#ifdef Q_OS_UNIX
    {
        std::lock_guard lock(mutex_);
        char bytes[64];
        while (::read(wakeRead_, bytes, sizeof bytes) > 0) {
        }
        woken_ = false;
    }
#endif
    for (;;) {
        Job job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job.run();
        job.run = nullptr; // what it holds is released here, on the GUI thread
        if (job.done != nullptr) {
            std::lock_guard lock(mutex_);
            *job.done = true;
            ran_.notify_all();
        }
    }
}
