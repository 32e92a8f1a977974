// Program entry: sets the title, creates the main window and runs the message loop.

#include "LinkShutdown.h"
#include "QuillonApplication.h"
#include "RunJournal.h"
#include "UQuillon.h"

#include <exception>

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("Quillon"));
    QuillonApplication app(argc, argv);
    InstallQtTranslations(QLocale::system());
    InstallPortMessageHandler();
    EnableRunJournal();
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
    // The window has ended its acquisition engine with it; the link they used goes last.
    ShutDownLink();
    return 0;
}
