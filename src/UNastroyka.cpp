/*
 * Runs a titled dialog in a nested event loop until closed.
 */
#include "UNastroyka.h"

#include <QDialog>

void OpenSettingsWindow(QWidget* owner) {
    QDialog window(owner);
    window.setWindowTitle(QStringLiteral("Настройка"));
    window.exec();
}
