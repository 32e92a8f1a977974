#include "JournalWindows.h"

#include "AcquisitionRuntime.h"
#include "Announcer.h"
#include "DataFile.h"
#include "ProgressRunner.h"
#include "UQuillon.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The title the boxes show anyway, given as their own: a screen reader reads a box's title
// from it, and says none for a box whose title the window system makes up.
QString BoxTitle() {
    return QCoreApplication::applicationName();
}

// Watches the journal for the main window: a journal that stopped for a failure is told
// once, in a box that blocks nothing, as soon as the acquisition engine reports it; and the
// journal still open when the window goes is finished with it.
class JournalWatcher final : public QObject {
public:
    explicit JournalWatcher(TFormQuillon* form)
        : QObject(form), form_(form), journal_(AcquisitionRuntime::Current().Journal()) {
        connect(&form->Acquisition(), &AcquisitionController::JournalFailed, this,
                &JournalWatcher::ShowFailure);
    }
    ~JournalWatcher() override { journal_.Finish(); }
    JournalWatcher(const JournalWatcher&) = delete;
    JournalWatcher& operator=(const JournalWatcher&) = delete;

private:
    void ShowFailure() {
        const std::optional<JournalFailure> failure = journal_.TakeFailure();
        if (!failure) {
            return;
        }
        auto* box = new QMessageBox(QMessageBox::Warning, BoxTitle(), JournalFailureText(*failure),
                                    QMessageBox::Ok, form_);
        box->setObjectName(QStringLiteral("JournalFailedBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal); // acquisition and the window go on
        // The keys stay where the operator works, so a screen reader would not read the box
        // by itself: the announcer tells what it says, once.
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        box->show();
        TAnnouncer* announcer = form_->Announcer();
        announcer->Forget(TAnnouncer::Subject::Journal); // a later run may fail alike
        announcer->Tell(TAnnouncer::Subject::Journal,
                        box->windowTitle() + QStringLiteral(". ") + box->text());
    }

    TFormQuillon* form_;
    RunJournal& journal_; // the runtime's the window was made in
};

QString StartText(const QDateTime& start) {
    return start.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// Sets `journal` aside (JournalFolder.h) on a thread of its own, the window painting on, and
// keeps it from pruning for as long as the program runs. Returns where it is now when it holds
// whole lines to show; a journal without one is said so and kept as it is.
std::optional<QString> SetAside(TFormQuillon& form, const JournalEntry& journal) {
    FileProgress progress;
    std::optional<QString> path;
    int64_t wholeBytes = 0;
    RunWithProgress(&form, QStringLiteral("Сохранение журнала опроса…"), progress,
                    [&] { path = SetAsideUnfinished(journal, &wholeBytes); });
    if (!path) {
        return std::nullopt;
    }
    AcquisitionRuntime::Current().Journal().KeepJournal(*path);
    if (wholeBytes > 0) {
        return path;
    }
    QMessageBox box(QMessageBox::Information, BoxTitle(),
                    QStringLiteral("В журнале опроса, начатого %1, нет ни одной целой строки: "
                                   "показывать нечего. Файл оставлен как есть:\n%2")
                        .arg(StartText(journal.start), QDir::toNativeSeparators(*path)),
                    QMessageBox::Ok, &form);
    box.setObjectName(QStringLiteral("JournalEmptyBox"));
    box.exec();
    return std::nullopt;
}

} // namespace

QString PointsCountText(int64_t points) {
    const int64_t tens = points % 100;
    const int64_t ones = points % 10;
    const char* word = "точек";
    if (ones == 1 && tens != 11) {
        word = "точка";
    } else if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) {
        word = "точки";
    }
    return QStringLiteral("%1 %2").arg(
        QLocale(QLocale::Russian, QLocale::Russia).toString(qlonglong(points)),
        QString::fromUtf8(word));
}

void TFormQuillon::InstallJournal() {
    auto* watcher = new JournalWatcher(this);
    if (AcquisitionRuntime::Current().Journal().Enabled()) {
        // Once the window is up and the message loop runs.
        QTimer::singleShot(0, watcher, [this] { OfferJournalRecovery(*this); });
    }
}

void TFormQuillon::NPoslednieZapisiClick() {
    JournalListDialog dialog(AcquisitionRuntime::Current().Journal().Settings().folder, this);
    if (dialog.exec() != QDialog::Accepted || dialog.ChosenPath().isEmpty()) {
        return;
    }
    LoadDataFile(dialog.ChosenPath(), DataLines::Ended);
}

void OfferJournalRecovery(TFormQuillon& form) {
    const std::vector<JournalEntry> unfinished =
        UnfinishedJournals(AcquisitionRuntime::Current().Journal().Settings().folder);
    if (unfinished.empty()) {
        return;
    }
    const JournalEntry& newest = unfinished.front();
    // The rows are counted, not guessed from the size; a journal may be large, so it is read
    // on a thread of its own while the window goes on painting. Several crashes in a row: the
    // newest is offered, the older ones are kept in the list.
    FileProgress progress;
    std::optional<JournalScan> scan;
    const bool finished =
        RunWithProgress(&form, QStringLiteral("Чтение журнала опроса…"), progress, [&] {
            for (size_t i = 1; i < unfinished.size(); ++i) {
                SetAsideUnfinished(unfinished[i]);
            }
            scan = ScanJournal(newest.path, &progress);
        });
    if (!finished || !scan) {
        return; // offered again at the next start
    }
    if (scan->rows == 0) {
        SetAside(form, newest);
        return;
    }
    QMessageBox box(QMessageBox::Question, BoxTitle(),
                    QStringLiteral("Опрос, начатый %1, не был остановлен: программа закрылась "
                                   "во время опроса. В его журнале %2.\n\nПоказать журнал на "
                                   "графиках?")
                        .arg(StartText(newest.start), PointsCountText(scan->rows)),
                    QMessageBox::NoButton, &form);
    box.setObjectName(QStringLiteral("JournalRecoveryBox"));
    QPushButton* show = box.addButton(QStringLiteral("Показать"), QMessageBox::AcceptRole);
    QPushButton* keep = box.addButton(QStringLiteral("Не показывать"), QMessageBox::RejectRole);
    box.setDefaultButton(show);
    box.setEscapeButton(keep);
    box.exec();
    if (box.clickedButton() == show) {
        ShowUnfinishedJournal(form, newest);
    } else {
        SetAside(form, newest);
    }
}

void ShowUnfinishedJournal(TFormQuillon& form, const JournalEntry& journal) {
    if (const std::optional<QString> path = SetAside(form, journal)) {
        form.LoadDataFile(*path, DataLines::Ended);
    }
}

JournalListDialog::JournalListDialog(const QString& folder, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("JournalListDialog"));
    setWindowTitle(QStringLiteral("Последние записи"));

    laFolder = new QLabel(this);
    laFolder->setObjectName(QStringLiteral("laFolder"));
    laFolder->setWordWrap(true);
    laFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ListZapisi = new QListWidget(this);
    ListZapisi->setObjectName(QStringLiteral("ListZapisi"));
    ListZapisi->setAccessibleName(QStringLiteral("Последние записи"));
    ButtonShow = new QPushButton(QStringLiteral("Показать"), this);
    ButtonShow->setObjectName(QStringLiteral("ButtonShow"));
    ButtonShow->setDefault(true);
    ButtonClose = new QPushButton(QStringLiteral("Закрыть"), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonShow);
    buttons->addWidget(ButtonClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(laFolder);
    layout->addWidget(ListZapisi);
    layout->addLayout(buttons);
    resize(460, 320);

    // Runs still being written are left out: this program's own run is on the charts
    // already, and a crashed one is offered at the next start.
    for (JournalEntry& journal : ListJournals(folder)) {
        if (journal.state != JournalState::Writing) {
            journals_.push_back(std::move(journal));
        }
    }
    for (const JournalEntry& journal : journals_) {
        ListZapisi->addItem(ItemText(journal));
    }
    QString where =
        folder.isEmpty()
            ? QStringLiteral("Журнал опроса выключен.")
            : QStringLiteral("Папка журналов: %1").arg(QDir::toNativeSeparators(folder));
    if (journals_.empty()) {
        where += QStringLiteral("\nЗаписей пока нет.");
    }
    laFolder->setText(where);
    laFolder->setAccessibleName(where);
    if (!journals_.empty()) {
        ListZapisi->setCurrentRow(0);
    }
    ButtonShow->setEnabled(!journals_.empty());
    ListZapisi->setFocus();

    connect(ButtonShow, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ListZapisi, &QListWidget::itemActivated, this, [this] { accept(); });
}

QString JournalListDialog::ChosenPath() const {
    const int row = ListZapisi->currentRow();
    if (row < 0 || size_t(row) >= journals_.size()) {
        return {};
    }
    return journals_[size_t(row)].path;
}

QString JournalListDialog::ItemText(const JournalEntry& journal) {
    QString text = QStringLiteral("%1 — %2").arg(StartText(journal.start),
                                                 PointsCountText(JournalRows(journal)));
    if (journal.state == JournalState::Unfinished) {
        text += QStringLiteral(" (опрос прерван)");
    }
    return text;
}
