#pragma once
// The one way work reaches the GUI thread from the program's other threads.
//
// Jobs wait in a queue under a std::mutex, which ThreadSanitizer sees (Qt's own posted
// events are guarded by locks an uninstrumented Qt hides from it). A worker that queues a
// job wakes the GUI thread through a pipe that a socket notifier watches: nothing runs on
// the GUI thread while no job is waiting, and a job runs as soon as the loop is free.

#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class QSocketNotifier;
class QTimer;

class GuiHandOff : public QObject {
public:
    // The hand-off of the application. Its first use must be on the GUI thread (the main
    // window and the settings window make sure of that when they are created).
    static GuiHandOff& instance();

    // From any thread: runs f on the GUI thread and returns when it has run (in place
    // when called on the GUI thread).
    void Call(const std::function<void()>& f);
    // From any thread: runs f on the GUI thread later, in the order handed over.
    void Post(std::function<void()> f);
    // As Post, but f is dropped when the object `guard` watches is gone by the time f
    // would run. Make the guard on the GUI thread, where its object lives and dies.
    void Post(const QPointer<QObject>& guard, std::function<void()> f);

    ~GuiHandOff() override;

private:
    GuiHandOff();
    void Wake(); // under mutex_
    void Drain();

    std::mutex mutex_;
    std::condition_variable ran_;
    struct Job {
        std::function<void()> run;
        bool* done = nullptr; // a waiting Call's own flag (under mutex_)
    };
    std::deque<Job> jobs_;
    bool woken_ = false; // a wake is on its way (under mutex_)
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* pump_ = nullptr; // where there is no pipe
};
