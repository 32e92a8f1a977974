/*
 * Turns '|'-separated filter strings into Qt's form and runs one modal file dialog from fields set
 * beforehand, with FileName both the suggested name and the result.
 */
#include "FileDialogs.h"

#include <QFileDialog>
#include <QStringList>
#include <QWidget>

std::function<bool(TFileDialog&)> TFileDialog::ExecuteHook;

QString DialogFilterToQt(const QString& pairs) {
    if (pairs.trimmed().isEmpty()) {
        return QString();
    }
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList filters;
    // Steps by pairs; a last description without patterns gets "*", so "Text|*.txt;*.csv|All"
    // becomes "Text (*.txt *.csv);;All (*)".
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString description = parts.at(i).trimmed();
        QString patterns = i + 1 < parts.size() ? parts.at(i + 1).trimmed() : QString();
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        patterns = patterns.simplified();
        if (patterns.isEmpty()) {
            patterns = QStringLiteral("*");
        }
        const QString bracketed = QLatin1Char('(') + patterns + QLatin1Char(')');
        // Compared after ';' has become a space, so "Text (*.a *.b)" with patterns "*.a;*.b" gains
        // no second bracket.
        if (description.endsWith(bracketed)) {
            filters << description;
        } else if (description.isEmpty()) {
            filters << bracketed;
        } else {
            filters << description + QLatin1Char(' ') + bracketed;
        }
    }
    return filters.join(QStringLiteral(";;"));
}

// The owner is also the QObject parent, so it deletes this object with itself.
TFileDialog::TFileDialog(Kind kind, QWidget* owner) : QObject(owner), kind_(kind), owner_(owner) {
}

bool TFileDialog::Execute() {
    // The hook's answer is returned as it is; storing a FileName is left to the hook.
    if (ExecuteHook) {
        return ExecuteHook(*this);
    }
    QFileDialog dialog(owner_);
    // Qt's own dialog: the platform ones do not all take a new name in an open dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (kind_ == Kind::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
    }
    if (!InitialDir.isEmpty()) {
        dialog.setDirectory(InitialDir);
    }
    if (!Filter.isEmpty()) {
        dialog.setNameFilters(Filter.split(QStringLiteral(";;")));
    }
    dialog.setDefaultSuffix(DefaultExt);
    // Comes after setDirectory because a name with an absolute path moves the dialog to its own
    // folder, overriding InitialDir.
    if (!FileName.isEmpty()) {
        dialog.selectFile(FileName);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) {
        return false;
    }
    FileName = chosen.first();
    return true;
}
