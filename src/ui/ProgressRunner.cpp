#include "ProgressRunner.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

bool RunWithProgress(QWidget* parent, const QString& label, FileProgress& progress,
                     const std::function<void()>& work) {
    std::atomic<bool> finished{false};
    // A plain thread, joined below: the join is a hand-over every thread checker sees, where
    // QThread's own end is signalled under Qt's locks, which ThreadSanitizer cannot see.
    std::thread thread([&] {
        work();
        finished.store(true, std::memory_order_release);
    });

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
    // The job's end is seen by the poll, not by the thread's finished signal: that signal's
    // event is made on the job's thread and freed on this one, handed over under Qt's own
    // locks, which ThreadSanitizer cannot see, so every file job would read as a race.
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
    thread.join();
    return !progress.cancel.load(std::memory_order_relaxed);
}
