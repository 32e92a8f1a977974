#pragma once
// A long-lived thread that runs posted jobs one at a time, in the order posted.
// call() blocks the caller until its own job has run and returns the job's result.

#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

class WorkerThread {
public:
    using Clock = std::chrono::steady_clock;

    WorkerThread();
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void post(std::function<void()> job) { postAt(Clock::time_point{}, std::move(job)); }
    // Runs `job` no earlier than `due`, in its place in the order: the jobs posted after it
    // wait behind it. A thread asleep for want of work is not woken by this call; the system
    // wakes it at `due` (a poll each tick would otherwise wake the thread twice, once to take
    // the job and once after the pause before its request).
    void postAt(Clock::time_point due, std::function<void()> job);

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
    // Where the running job's pause before its request starts: when the job was posted (or
    // called), or when the job before it ended, whichever came later. So a job that waited
    // in the queue still leaves the line quiet for its pause after the one before it, and a
    // job due after its pause finds it served. On the worker only.
    Clock::time_point jobPauseFrom() const { return runningPauseFrom_; }

    // Returns once the jobs posted so far have run; at once when the thread is not running
    // (so it starts no thread to wait for nothing).
    void waitIdle();
    // Runs the jobs already posted, then ends the thread. Later posts start it again.
    void stop();

private:
    struct Job {
        Clock::time_point due;
        Clock::time_point askedAt;
        std::function<void()> run;
    };

    void loop();
    // Sleeps, with mutex_ held by `lock` on entry and on return, until a post or a stop
    // wakes the thread or `due` (when given) comes.
    void sleep(std::unique_lock<std::mutex>& lock, const Clock::time_point* due);
    void armTimer(Clock::time_point due); // under mutex_
    void wakeNow();

    std::mutex mutex_;
    std::condition_variable wake_; // where the system has no timer and wake descriptors
    std::deque<Job> jobs_;
    bool stopping_ = false;
    bool asleep_ = false; // the worker is in sleep(), not looking at the queue
    Clock::time_point timerAt_ = Clock::time_point::max(); // when the armed timer fires
    int wakeFd_ = -1;  // a post or a stop wakes the thread through it
    int timerFd_ = -1; // a job due later wakes the thread through it
    std::unique_ptr<QThread> thread_;
    std::atomic<std::thread::id> workerId_{};
    Clock::time_point runningPauseFrom_; // touched only on the worker
};
