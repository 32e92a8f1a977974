#include "PictureSave.h"

#include "FileDialogs.h"
#include "OutputPath.h"
#include "ProgressRunner.h"
#include "QuillonApplication.h"

#include <QDir>
#include <optional>

namespace {

QString PictureNotSavedText(const QString& why) {
    return QStringLiteral("Рисунок не сохранён: %1.").arg(why);
}

} // namespace

QString PictureDialogFilter() {
    return DialogFilterToQt(QStringLiteral("Рисунок PNG (*.png)|*.png|Рисунок JPEG (*.jpg "
                                           "*.jpeg)|*.jpg;*.jpeg|Документ PDF (*.pdf)|*.pdf"));
}

void SavePictureAs(QWidget* parent, TFileDialog& dialog,
                   const std::function<QByteArray(PictureFormat)>& draw) {
    if (!dialog.Execute()) {
        return;
    }
    const QString name = dialog.FileName;
    // The kind of picture follows the name; a named pipe, a device or a folder is refused
    // before anything is written or waits.
    const std::optional<PictureFormat> format = PictureFormatOf(name);
    if (!format) {
        ShowErrorMessage(PictureNotSavedText(
            QStringLiteral("имя «%1» должно кончаться на .png, .jpg, .jpeg или .pdf")
                .arg(QDir::toNativeSeparators(name))));
        return;
    }
    if (const QString refusal = OutputPathRefusal(name); !refusal.isEmpty()) {
        ShowErrorMessage(PictureNotSavedText(refusal));
        return;
    }
    const QByteArray bytes = draw(*format);
    if (bytes.isEmpty()) {
        ShowErrorMessage(PictureNotSavedText(QStringLiteral("графики не видны")));
        return;
    }
    // Drawn here; written on a thread of its own, whole or not at all, as Save writes data.
    FileProgress progress;
    int error = 0;
    RunWithProgress(parent, QStringLiteral("Сохранение рисунка…"), progress,
                    [&] { error = WriteFileWhole(name, bytes); });
    if (error != 0) {
        ShowErrorMessage(
            PictureNotSavedText(QStringLiteral("%1 (файл «%2»)")
                                    .arg(WriteErrorText(error), QDir::toNativeSeparators(name))));
        return;
    }
    dialog.FileName = QString();
}
