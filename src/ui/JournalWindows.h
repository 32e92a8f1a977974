#pragma once
// The run journal as the operator meets it: the offer, at start, to show a run that a crash
// cut off; the list of the kept runs ("Последние записи…"); and the message when a journal
// cannot be written. The journal itself is RunJournal.

#include "JournalFolder.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class TFormQuillon;

// "1 точка", "3 точки", "12 точек": a count of chart points with its word.
QString PointsCountText(int64_t points);

// At start: the newest journal of a run that never finished is offered in a question box
// that says how many whole rows it holds (counted on a thread of its own); accepted, it is
// shown on the charts as Load shows a file. Either way it is set aside (its cut last line
// dropped, renamed) so that it is not offered again; older ones too. A journal without a
// whole row is not offered: the operator is told so, and the file is kept as it is.
void OfferJournalRecovery(TFormQuillon& form);

// What accepting the offer does: sets `journal` aside and shows it on the charts, by whole
// lines only (or says that it has none).
void ShowUnfinishedJournal(TFormQuillon& form, const JournalEntry& journal);

// The kept journals of `folder`, newest first, one line each; "Показать" (or a double
// click, or Enter) picks one.
class JournalListDialog : public QDialog {
public:
    JournalListDialog(const QString& folder, QWidget* parent);

    QLabel* laFolder = nullptr;
    QListWidget* ListZapisi = nullptr;
    QPushButton* ButtonShow = nullptr;
    QPushButton* ButtonClose = nullptr;

    // The journal picked (after the dialog was accepted), empty when none.
    QString ChosenPath() const;

    // The line that stands for `journal` in the list.
    static QString ItemText(const JournalEntry& journal);

private:
    std::vector<JournalEntry> journals_;
};
