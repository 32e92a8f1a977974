/*
 * Shows escaped exceptions and port messages as modal boxes over the active window. Port messages
 * may start on any thread, but their box is built on the application's thread.
 */
#include "QuillonApplication.h"

#include "Functions.h"

#include <QMessageBox>
#include <QThread>
#include <exception>

QuillonApplication::QuillonApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool QuillonApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowErrorMessage(QString::fromUtf8(error.what()));
    } catch (...) {
        // Something thrown that is not a std::exception carries no text, so the box is empty.
        ShowErrorMessage(QString());
    }
    return false;
}

void ShowErrorMessage(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

namespace {
void ShowPortMessageOnGui(const QString& text) {
    QMessageBox box(QMessageBox::Information, QString(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("PortMessageBox"));
    box.exec();
}
} // namespace

void InstallPortMessageHandler() {
    SetPortMessageHandler([](const QString& text) {
        auto* app = QCoreApplication::instance();
        // Without an application object there is no thread to show the box on, so the message is
        // dropped.
        if (!app) {
            return;
        }
        // A blocking queued call to the caller's own thread would deadlock, so here the box is
        // shown directly.
        if (QThread::currentThread() == app->thread()) {
            ShowPortMessageOnGui(text);
        } else {
            QMetaObject::invokeMethod(
                app, [text] { ShowPortMessageOnGui(text); }, Qt::BlockingQueuedConnection);
        }
    });
}
