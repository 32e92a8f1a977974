#pragma once
// The open and save dialogs of the chart-data commands.

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

// Turns a filter of "description|patterns|description|patterns" pairs (patterns separated
// by ';') into Qt's form "description (patterns);;description (patterns)". A description
// that already ends with its patterns in brackets is kept as it is.
QString DialogFilterToQt(const QString& pairs);

class TFileDialog : public QObject {
public:
    enum class Kind { Open, Save };

    TFileDialog(Kind kind, QWidget* owner);

    Kind DialogKind() const { return kind_; }

    QString FileName;
    QString InitialDir;
    QString DefaultExt;
    // In Qt's form; see DialogFilterToQt.
    QString Filter;

    // Shows the dialog modally. On acceptance stores the chosen name in FileName and returns
    // true; on cancel leaves FileName alone and returns false. A save does not ask before
    // overwriting; an open accepts the name of a file that does not exist.
    bool Execute();

    // When set, called by Execute instead of showing a dialog (tests answer it this way).
    static std::function<bool(TFileDialog&)> ExecuteHook;

private:
    Kind kind_;
    QWidget* owner_;
};
