#pragma once
// Ctrl+C (SIGINT) and SIGTERM for the command-line tool. The handler only sets a flag and
// writes one byte to a pipe; the event loop hears the pipe through a socket notifier and
// the command ends its work in its own time, so that an output file is left whole.

#include <QObject>

class InterruptNotifier : public QObject {
    Q_OBJECT
public:
    // Installs the handlers. Several may listen at once (a command inside another); each
    // hears every interrupt.
    explicit InterruptNotifier(QObject* parent = nullptr);
    ~InterruptNotifier() override;

    // Whether an interrupt has come, also while the event loop was not running.
    static bool Pending();

signals:
    void Interrupted();

private:
    bool listening_ = false;
};
