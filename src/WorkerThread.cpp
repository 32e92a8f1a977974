/*
 * Runs posted jobs one at a time, in posting order, on a thread that the first post starts; a post
 * after a stop starts a new one.
 */
#include "WorkerThread.h"

void WorkerThread::post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) {
        stopping_ = false;
        thread_ = std::thread([this] { loop(); });
    }
    wake_.notify_one();
}

void WorkerThread::stop() {
    std::thread finished;
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) {
            return;
        }
        stopping_ = true;
        wake_.notify_one();
        // Taken out under the lock but joined without it, because the loop needs the mutex to
        // finish.
        finished = std::move(thread_);
    }
    finished.join();
}

void WorkerThread::loop() {
    workerId_.store(std::this_thread::get_id());
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Stopping ends the loop only when the queue is empty, so jobs already posted still
            // run.
            if (jobs_.empty()) {
                break;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
    workerId_.store(std::thread::id{});
}
