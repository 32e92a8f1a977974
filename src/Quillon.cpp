// Program entry: sets the title, creates the main window and runs the message loop.

#include "AcquisitionRuntime.h"
#include "EventLoopChoice.h"
#include "QuillonApplication.h"
#include "UQuillon.h"

#include <exception>

int main(int argc, char** argv) {
    UseQtOwnEventLoop();
    QCoreApplication::setApplicationName(QStringLiteral("Quillon"));
    QuillonApplication app(argc, argv);
    // After the application object and before the window, so it ends after the window (and
    // the acquisition engine the window holds) and before the application object.
    AcquisitionRuntime runtime;
    InstallQtTranslations(QLocale::system());
    InstallPortMessageHandler();
    EnableRunJournal(runtime.Journal());
    try {
        TFormQuillon form;
        FormQuillon = &form;
        form.show();
        app.exec();
        FormQuillon = nullptr;
    } catch (const std::exception& error) {
        FormQuillon = nullptr;
        ShowErrorMessage(QString::fromUtf8(error.what()));
    } catch (...) {
        FormQuillon = nullptr;
        ShowErrorMessage(QString());
    }
    // The window has ended its acquisition engine with it; the runtime ends the journal and
    // the link they used on the way out.
    return 0;
}
