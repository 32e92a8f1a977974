#include "QuillonApplication.h"

#include "Functions.h"
#include "GuiHandOff.h"
#include "OutputPath.h"

#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTranslator>
#include <exception>
#include <memory>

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

QWidget* MessageOwner() {
    // A modal window is the one the operator works in even before the window manager has
    // made it the active one; a box given another owner could open beneath it and block it.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    return QApplication::activeWindow();
}

void ShowErrorMessage(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text,
                    QMessageBox::Ok, MessageOwner());
    box.exec();
}

namespace {
void ShowPortMessageOnGui(const QString& text) {
    // Titled as the window system shows it anyway: a screen reader reads the title from here.
    QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(), text,
                    QMessageBox::Ok, MessageOwner());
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

QString InstallQtTranslations(const QLocale& locale) {
    static QPointer<QTranslator> installed;
    if (installed != nullptr) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    const QString prefix = QStringLiteral("_");
    const QString name = QStringLiteral("qtbase");
    // The "C" locale of a system set to no language names none.
    const bool named = locale.language() != QLocale::C && locale.language() != QLocale::AnyLanguage;
    if (!(named && translator->load(locale, name, prefix, folder)) &&
        !translator->load(QLocale(QLocale::Russian, QLocale::Russia), name, prefix, folder)) {
        return {};
    }
    installed = translator.release();
    installed->setParent(QCoreApplication::instance());
    QCoreApplication::installTranslator(installed);
    return installed->language();
}
