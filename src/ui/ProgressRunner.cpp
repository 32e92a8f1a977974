#include "ProgressRunner.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// A byte through a pipe that wakes the waiting loop the moment the job ends, so that a
// short job is not held to the poll's next look. The job's thread touches no object of the
// waiting one: it only writes to a descriptor, which every thread checker sees as a hand-over.
class EndSignal {
public:
    EndSignal() {
#ifdef Q_OS_UNIX
        if (::pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0) {
            ends_[0] = ends_[1] = -1;
        }
#endif
    }
    ~EndSignal() {
#ifdef Q_OS_UNIX
        for (const int end : ends_) {
            if (end >= 0) {
                ::close(end);
            }
        }
#endif
    }
    EndSignal(const EndSignal&) = delete;
    EndSignal& operator=(const EndSignal&) = delete;

    // The end to watch for reading; -1 when there is none (the poll alone then sees the end).
    int readEnd() const {
        return ends_[0];
    }
    // Called on the job's thread as its last act.
    void raise() {
#ifdef Q_OS_UNIX
        if (ends_[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = ::write(ends_[1], &byte, 1);
        }
#endif
    }

private:
    int ends_[2] = {-1, -1};
};

} // namespace

bool RunWithProgress(QWidget* parent, const QString& label, FileProgress& progress,
                     const std::function<void()>& work) {
    std::atomic<bool> finished{false};
    EndSignal ended;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        work();
        finished.store(true, std::memory_order_release);
        ended.raise();
    }));
    thread->start();

    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProgressDialog> dialog;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (finished.load(std::memory_order_acquire)) {
            loop.exit();
            return;
        }
        if (!dialog && clock.elapsed() >= ProgressDelayMs) {
            loop.exit(); // on to the second stage, with the progress bar
            return;
        }
        if (dialog) {
            const int64_t total = progress.total.load(std::memory_order_relaxed);
            const int64_t done = progress.done.load(std::memory_order_relaxed);
            dialog->setValue(total > 0 ? int(std::min<int64_t>(done * 1000 / total, 999)) : 0);
        }
    });
    // The job's end is seen through the pipe (and the poll), not by the thread's finished
    // signal: that signal's event is made on the job's thread and freed on this one, handed
    // over under Qt's own locks, which ThreadSanitizer cannot see, so every file job would
    // read as a race.
    std::unique_ptr<QSocketNotifier> endWatch;
    if (ended.readEnd() >= 0) {
        endWatch = std::make_unique<QSocketNotifier>(ended.readEnd(), QSocketNotifier::Read);
        QObject::connect(endWatch.get(), &QSocketNotifier::activated, &loop, [&] {
            endWatch->setEnabled(false); // the byte stays: the end is seen once
            if (finished.load(std::memory_order_acquire)) {
                loop.exit();
            }
        });
    }
    poll.start();
    // First stage: the window repaints and timers run, the operator's input waits.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished.load(std::memory_order_acquire)) {
        dialog =
            std::make_unique<QProgressDialog>(label, QStringLiteral("Отмена"), 0, 1000, parent);
        dialog->setObjectName(QStringLiteral("FileProgressDialog"));
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setMinimumDuration(0);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        QObject::connect(dialog.get(), &QProgressDialog::canceled, &loop, [&] {
            progress.cancel.store(true, std::memory_order_relaxed);
            dialog->setLabelText(QStringLiteral("Отмена…"));
        });
        dialog->show();
        while (!finished.load(std::memory_order_acquire)) {
            loop.exec();
        }
    }
    poll.stop();
    endWatch.reset();
    thread->wait();
    return !progress.cancel.load(std::memory_order_relaxed);
}
