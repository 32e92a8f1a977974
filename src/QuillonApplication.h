#pragma once
#include <QApplication>

// The application object. An error that escapes any event handler is shown to the
// operator in a message box with its text, and the program goes on.
class QuillonApplication : public QApplication {
    Q_OBJECT
public:
    QuillonApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The application's error report: a modal box with the error's text.
void ShowErrorMessage(const QString& text);

// Shows PortOpen's messages on the GUI thread in a modal information box with an empty
// caption and one OK button; a caller on another thread waits until it is closed.
void InstallPortMessageHandler();
