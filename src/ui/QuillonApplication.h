#pragma once
#include <QApplication>
#include <QLocale>

#include <exception>

// The application object. An error that escapes any event handler is shown to the
// operator in a message box with its text, and the program goes on. A write to a pipe whose
// reader has gone fails (EPIPE) instead of ending the program.
class QuillonApplication : public QApplication {
    Q_OBJECT
public:
    QuillonApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The window a message of the application belongs to: the modal window being worked in,
// else the active window.
QWidget* MessageOwner();

// The application's error report: a modal box with the error's text.
void ShowErrorMessage(const QString& text);

// Runs one operator's command (a button, a menu item, a timer's step). An exception it
// raises ends that command and is reported here, where it happened: Qt's signal code is
// not built to be unwound through.
template <class Command> void RunCommand(Command&& command) noexcept {
    try {
        command();
    } catch (const std::exception& error) {
        ShowErrorMessage(QString::fromUtf8(error.what()));
    } catch (...) {
        ShowErrorMessage(QString());
    }
}

// A handler without arguments, to connect in place of `handler` so that it runs as a
// command (see RunCommand).
template <class Object> auto AsCommand(Object* object, void (Object::*handler)()) {
    return [object, handler] { RunCommand([object, handler] { (object->*handler)(); }); };
}

// Makes Qt's own dialogs and buttons (file dialogs, "OK", "Отмена") speak the language of
// `locale` from Qt's translations, or Russian, the program's own language, where Qt has
// none for it. A later call replaces the translation of an earlier one. Returns the
// language loaded ("ru", "de", ...), or an empty text when none could be.
QString InstallQtTranslations(const QLocale& locale);

// Shows PortOpen's messages on the GUI thread in a modal information box with an empty
// caption and one OK button; a caller on another thread waits until it is closed.
void InstallPortMessageHandler();
