#pragma once
// Work that a worker thread hands to the GUI thread, in order.
//
// Qt's own cross-thread calls go through its posted-event queue, which is guarded by
// locks that ThreadSanitizer cannot see in an uninstrumented Qt, so every such call is
// reported as a race. This hand-off keeps the queue under a std::mutex instead; a timer on
// the GUI thread drains it while hand-offs are expected (SetActive), so it costs nothing
// while idle.

#include <QObject>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class GuiHandOff : public QObject {
public:
    explicit GuiHandOff(QObject* parent = nullptr); // on the GUI thread
    ~GuiHandOff() override;

    // From any thread: runs f on the GUI thread and returns when it has run (in place
    // when called on the GUI thread).
    void Call(const std::function<void()>& f);
    // From any thread: runs f on the GUI thread later, in order with Call.
    void Post(std::function<void()> f);
    // GUI thread: while active, the queue is drained every few milliseconds.
    void SetActive(bool active);

private:
    void Drain();

    QTimer pump_;
    std::mutex mutex_;
    std::condition_variable ran_;
    std::deque<std::function<void()>> jobs_;
    unsigned long long posted_ = 0; // jobs ever queued (under mutex_)
    unsigned long long done_ = 0;   // jobs ever run (under mutex_)
};
