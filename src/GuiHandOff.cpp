/*
 * Queues jobs from other threads and runs them on the thread this object lives in, driven by a
 * timer or by SetActive(false). Two counters under the mutex let Call recognise when its own job
 * has run.
 */
#include "GuiHandOff.h"

#include <QThread>

GuiHandOff::GuiHandOff(QObject* parent) : QObject(parent) {
    pump_.setInterval(2);
    connect(&pump_, &QTimer::timeout, this, &GuiHandOff::Drain);
}

GuiHandOff::~GuiHandOff() {
    pump_.stop();
}

void GuiHandOff::Call(const std::function<void()>& f) {
    // Waiting here would block the thread that drains the queue. The job runs ahead of those
    // already queued.
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    std::unique_lock lock(mutex_);
    jobs_.push_back(f);
    // With 4 jobs posted before, the ticket is 5 and the wait ends once done_ reaches 5; Post
    // counts too, so tickets match queue order.
    const unsigned long long ticket = ++posted_;
    ran_.wait(lock, [&] { return done_ >= ticket; });
}

void GuiHandOff::Post(std::function<void()> f) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(f));
    ++posted_;
}

void GuiHandOff::SetActive(bool active) {
    if (active) {
        pump_.start();
    } else {
        pump_.stop();
        Drain(); // nothing handed over is left behind
    }
}

void GuiHandOff::Drain() {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Run without the lock, so a job may itself post more work.
        job();
        {
            std::lock_guard lock(mutex_);
            ++done_;
        }
        ran_.notify_all();
    }
}
