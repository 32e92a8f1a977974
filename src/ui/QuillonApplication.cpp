#include "QuillonApplication.h"

#include "Functions.h"
#include "GuiHandOff.h"
#include "OutputPath.h"

#include <QMessageBox>
#include <exception>

QuillonApplication::QuillonApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // A terminal or pipe that went away must not end the program with its data in memory.
    IgnoreBrokenPipes();
}

bool QuillonApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowErrorMessage(QString::fromUtf8(error.what()));
    } catch (...) {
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
    GuiHandOff& gui = GuiHandOff::instance(); // made here, on the GUI thread
    SetPortMessageHandler([&gui](const QString& text) {
        if (QCoreApplication::instance() == nullptr) {
            return;
        }
        // The opening thread waits until the operator has closed the message.
        gui.Call([&text] { ShowPortMessageOnGui(text); });
    });
}
