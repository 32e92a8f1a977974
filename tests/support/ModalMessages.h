#pragma once
// The program's message boxes met as the operator meets them: accepted as they come up, and
// what they said kept for the test.

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// While it lives, every message box that comes up modal is read and accepted: the text of the
// last one is Text(), empty while none came.
class MessageBoxCatcher {
public:
    MessageBoxCatcher();
    MessageBoxCatcher(const MessageBoxCatcher&) = delete;
    MessageBoxCatcher& operator=(const MessageBoxCatcher&) = delete;

    const QString& Text() const { return text_; }

private:
    QTimer timer_;
    QString text_;
};

// Runs `command` from the event loop, as a menu click on `receiver` does, and returns the
// text of the message box it showed (empty: none). The test fails when the command has not
// ended, and its box gone, within `timeoutMs`.
QString MessageShownBy(QObject* receiver, const std::function<void()>& command,
                       int timeoutMs = 10000);
