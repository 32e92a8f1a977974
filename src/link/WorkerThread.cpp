#include "WorkerThread.h"

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#ifdef __linux__
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

// The loop runs on a QThread, not a bare std::thread: a serial port opened on it needs
// the event dispatcher Qt gives its own threads (for its socket notifiers).
//
// On Linux the thread sleeps on two descriptors: one a poster writes to wake it at once,
// and a timer a poster arms for a job due later, so the system wakes the thread when the
// job is due without the poster waking it first. Elsewhere, or when the system gives no
// descriptors, a condition variable with a timed wait does the same with one wake more.

namespace {

#ifdef __linux__
// The type timerfd_settime takes for the time the timer fires, taken from its signature.
template <class Setting> Setting SettingOf(int (*)(int, int, const Setting*, Setting*));
using TimerSetting = decltype(SettingOf(&::timerfd_settime));

void Drain(int fd) {
    uint64_t count = 0;
    [[maybe_unused]] const auto n = ::read(fd, &count, sizeof count);
}
#endif

} // namespace

WorkerThread::WorkerThread() {
#ifdef __linux__
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (wakeFd_ < 0 || timerFd_ < 0) {
        if (wakeFd_ >= 0) {
            ::close(wakeFd_);
        }
        if (timerFd_ >= 0) {
            ::close(timerFd_);
        }
        wakeFd_ = timerFd_ = -1;
    }
#endif
}

WorkerThread::~WorkerThread() {
    stop();
#ifdef __linux__
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        ::close(timerFd_);
    }
#endif
}

void WorkerThread::postAt(Clock::time_point due, std::function<void()> job) {
    const Clock::time_point now = Clock::now();
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        const bool first = jobs_.empty();
        jobs_.push_back({due, now, std::move(job)});
        if (!thread_) {
            stopping_ = false;
            thread_.reset(QThread::create([this] { loop(); }));
            thread_->start();
            return; // a new thread looks at the queue before it waits
        }
        // A worker that is awake looks at the queue before it sleeps again, and one asleep
        // for an earlier job takes this one after it.
        if (!asleep_ || !first) {
            return;
        }
        if (due > now && wakeFd_ >= 0) {
            armTimer(due);
        } else {
            wake = true;
        }
    }
    // Woken after the unlock: a worker woken under the lock would only wake to wait for
    // it, two more switches on every job.
    if (wake) {
        wakeNow();
    }
}

void WorkerThread::armTimer(Clock::time_point due) {
#ifdef __linux__
    if (due == timerAt_) {
        return;
    }
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch());
    TimerSetting expiry{};
    expiry.it_value.tv_sec = time_t(since.count() / 1'000'000'000);
    expiry.it_value.tv_nsec = long(since.count() % 1'000'000'000);
    if (expiry.it_value.tv_sec == 0 && expiry.it_value.tv_nsec == 0) {
        expiry.it_value.tv_nsec = 1; // all zero would disarm it
    }
    ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &expiry, nullptr);
    timerAt_ = due;
#else
    (void)due;
#endif
}

void WorkerThread::wakeNow() {
#ifdef __linux__
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
        return;
    }
#endif
    wake_.notify_one();
}

void WorkerThread::sleep(std::unique_lock<std::mutex>& lock, const Clock::time_point* due) {
    asleep_ = true;
#ifdef __linux__
    if (wakeFd_ >= 0) {
        if (due != nullptr) {
            armTimer(*due);
        }
        lock.unlock();
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {timerFd_, POLLIN, 0}};
        int ready = 0;
        while ((ready = ::poll(fds, 2, -1)) < 0 && errno == EINTR) {
        }
        if (ready < 0) {
            // The system could not wait (short of memory): look at the queue again a
            // millisecond later rather than at once, over and over.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            fds[0].revents = fds[1].revents = 0;
        }
        if (fds[0].revents != 0) {
            Drain(wakeFd_);
        }
        if (fds[1].revents != 0) {
            Drain(timerFd_);
        }
        lock.lock();
        if (fds[1].revents != 0) {
            timerAt_ = Clock::time_point::max(); // fired: a later job arms it anew
        }
        asleep_ = false;
        return;
    }
#endif
    if (due != nullptr) {
        wake_.wait_until(lock, *due);
    } else {
        wake_.wait(lock);
    }
    asleep_ = false;
}

void WorkerThread::waitIdle() {
    {
        std::lock_guard lock(mutex_);
        if (!thread_) {
            return;
        }
    }
    if (!onWorker()) {
        call([] {});
    }
}

void WorkerThread::stop() {
    std::unique_ptr<QThread> finished;
    {
        std::lock_guard lock(mutex_);
        if (!thread_) {
            return;
        }
        stopping_ = true;
        finished = std::move(thread_);
    }
    wakeNow();
    finished->wait();
    // What the thread did before its last unlock is seen as done before anything the
    // caller does next (destroying this object, say), by tools that watch the locks.
    std::lock_guard lock(mutex_);
}

void WorkerThread::loop() {
    workerId_.store(std::this_thread::get_id());
    Clock::time_point lastJobEnded;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (jobs_.empty()) {
                    if (stopping_) {
                        // The thread's last touch of this object, under the lock that stop()
                        // takes again once the thread has ended.
                        workerId_.store(std::thread::id{});
                        return;
                    }
                    sleep(lock, nullptr);
                    continue;
                }
                const Clock::time_point due = jobs_.front().due;
                if (due <= Clock::now()) {
                    break;
                }
                sleep(lock, &due);
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        runningPauseFrom_ = std::max(job.askedAt, lastJobEnded);
        job.run();
        lastJobEnded = Clock::now();
    }
}
