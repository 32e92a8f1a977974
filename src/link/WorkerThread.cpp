#include "WorkerThread.h"

#include <QThread>

// The loop runs on a QThread, not a bare std::thread: a serial port opened on it needs
// the event dispatcher Qt gives its own threads (for its socket notifiers).

WorkerThread::~WorkerThread() {
    stop();
}

void WorkerThread::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (!thread_) {
            stopping_ = false;
            thread_.reset(QThread::create([this] { loop(); }));
            thread_->start();
            return; // a new thread looks at the queue before it waits
        }
    }
    // Woken after the unlock: a worker woken under the lock would only wake to wait for
    // it, two more switches on every job (a poll each tick).
    wake_.notify_one();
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
        wake_.notify_one();
        finished = std::move(thread_);
    }
    finished->wait();
    // What the thread did before its last unlock is seen as done before anything the
    // caller does next (destroying this object, say), by tools that watch the locks.
    std::lock_guard lock(mutex_);
}

void WorkerThread::loop() {
    workerId_.store(std::this_thread::get_id());
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                // The thread's last touch of this object, under the lock that stop() takes
                // again once the thread has ended.
                workerId_.store(std::thread::id{});
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}
