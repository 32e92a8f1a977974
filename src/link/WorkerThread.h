#pragma once
// A long-lived thread that runs posted jobs one at a time, in the order posted.
// call() blocks the caller until its own job has run and returns the job's result.

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void post(std::function<void()> job);

    template <class F> auto call(F&& f) -> decltype(f()) {
        if (onWorker()) {
            return f(); // already on the worker: run in place rather than deadlock
        }
        using R = decltype(f());
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        auto result = task->get_future();
        post([task] { (*task)(); });
        return result.get();
    }

    bool onWorker() const { return std::this_thread::get_id() == workerId_.load(); }

    // Returns once the jobs posted so far have run; at once when the thread is not running
    // (so it starts no thread to wait for nothing).
    void waitIdle();

    // Runs the jobs already posted, then ends the thread. Later posts start it again.
    void stop();

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::unique_ptr<QThread> thread_;
    std::atomic<std::thread::id> workerId_{};
};
