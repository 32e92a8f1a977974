/*
 * A repeating timer accepts message boxes from inside their own event loops. MessageShownBy keeps
 * such a catcher alive around a queued command and returns the last text caught.
 */
#include "ModalMessages.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

MessageBoxCatcher::MessageBoxCatcher() {
    // A box runs its own event loop: the timer's ticks reach it there.
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text_ = box->text();
            box->accept();
        }
    });
    timer_.start();
}

QString MessageShownBy(QObject* receiver, const std::function<void()>& command, int timeoutMs) {
    const MessageBoxCatcher catcher;
    bool done = false;
    QMetaObject::invokeMethod(
        receiver,
        [&] {
            command();
            done = true;
        },
        Qt::QueuedConnection);
    // On failure the macro does a bare return, which a function returning QString cannot contain,
    // hence the void lambda.
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(done && QApplication::activeModalWidget() == nullptr, timeoutMs);
    }();
    return catcher.Text();
}
