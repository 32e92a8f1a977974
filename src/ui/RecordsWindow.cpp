/*
 * Shows the test records of a local results database: a list filtered by serial number, the chosen
 * record with its measurements below it, and the menu command that opens the window. Reload,
 * typing and a change of row send requests to RecordsReader, whose callbacks bring the answers to
 * Listed, Filtered and Fetched. An answer can be out of date when it comes, so Filtered and
 * Fetched compare it with the present state first. The model keeps the whole list and, apart from
 * it, the positions that pass the filter. wantedId_ names the record being fetched, shownId_ the
 * one in the details.
 */
#include "RecordsWindow.h"

#include "QuillonApplication.h"
#include "RecordStore.h"
#include "ResultsDatabase.h"
#include "UQuillon.h"

#include <QAction>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Digits are grouped the Russian way whatever the system's locale: 12345 reads "12 345".
QString CountText(int count) {
    return QLocale(QLocale::Russian, QLocale::Russia).toString(count);
}

// The results database the window lists: the one `quillon-cli results` lists by default,
// unless that is a server (the window reads the local file only).
QString LocalResultsDatabase() {
    // An unset variable and an empty one both read as empty here, so either leads to the default
    // database.
    const QString named = qEnvironmentVariable("QUILLON_RESULTS_DB");
    return named.isEmpty() || IsServerTarget(named) ? DefaultResultsDatabase() : named;
}

// The setup both tables share: read-only, with one whole row chosen at a time.
void ExposeCells(QTableView* table) {
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the table, as in every other window; the arrows go from row to row.
    table->setTabKeyNavigation(false);
    table->verticalHeader()->hide();
    // Rows of one height: a list of any length is laid out without measuring its rows.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setWordWrap(false);
}

} // namespace

int RecordListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children. Without rows the
    // model is simply empty.
    return parent.isValid() || !rows_ ? 0 : int(rows_->size());
}

int RecordListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RecordColumnCount;
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    // Row checks the position, so an index outside the present rows gets an empty value.
    const RecordListRow* row = index.isValid() ? Row(index.row()) : nullptr;
    if (row == nullptr) {
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return RecordCellText(*row, index.column());
    }
    if (role == Qt::AccessibleTextRole) {
        return RecordCellAccessibleText(*row, index.column());
    }
    return {};
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // A column's title serves both as its text and as its accessible text; other roles and the
    // vertical heading are left to Qt.
    if (orientation != Qt::Horizontal ||
        (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    const QStringList titles = RecordColumnTitles();
    return section >= 0 && section < titles.size() ? QVariant(titles[section]) : QVariant();
}

// Puts in a list together with its rows inside one model reset, so that a view never reads
// positions meant for another list. The swap hands the former list back to the caller instead of
// dropping it here; it may be null, or the same list when only the filter has changed.
RecordsReader::ListPointer RecordListModel::Show(RecordsReader::ListPointer list,
                                                 RecordsReader::RowsPointer rows) {
    beginResetModel();
    std::swap(list_, list);
    rows_ = std::move(rows);
    endResetModel();
    return list;
}

// Goes from a table row to its record through the filter: with rows_ holding 4 and 9, table row 1
// is entry 9 of the list. Both steps are checked, and a position outside either gives null. The
// pointer leads into list_, so it must not be kept past the next Show.
const RecordListRow* RecordListModel::Row(int row) const {
    if (!list_ || !rows_ || row < 0 || size_t(row) >= rows_->size()) {
        return nullptr;
    }
    const int at = (*rows_)[size_t(row)];
    return at >= 0 && size_t(at) < list_->size() ? &(*list_)[size_t(at)] : nullptr;
}

RecordsWindow::RecordsWindow(const QString& databasePath, QWidget* owner)
    : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("RecordsWindow"));
    setWindowTitle(QStringLiteral("Протоколы испытаний"));

    auto* serialLabel = new QLabel(QStringLiteral("Серийный номер:"), this);
    edSerial = new QLineEdit(this);
    edSerial->setObjectName(QStringLiteral("edSerial"));
    edSerial->setAccessibleName(QStringLiteral("Серийный номер"));
    edSerial->setAccessibleDescription(
        QStringLiteral("Список показывает протоколы плат, в серийном номере которых есть "
                       "набранный текст"));
    edSerial->setClearButtonEnabled(true);
    serialLabel->setBuddy(edSerial);
    laState = new QLabel(this);
    laState->setObjectName(QStringLiteral("laState"));
    laState->setWordWrap(true);
    laState->setTextInteractionFlags(Qt::TextSelectableByMouse);

    model_ = new RecordListModel(this);
    RecordsTable = new QTableView(this);
    RecordsTable->setObjectName(QStringLiteral("RecordsTable"));
    RecordsTable->setAccessibleName(QStringLiteral("Протоколы испытаний"));
    RecordsTable->setModel(model_);
    ExposeCells(RecordsTable);
    const QFontMetrics metrics = RecordsTable->fontMetrics();
    // Widths come from sample texts in the table's own font. The last column has none because it
    // stretches over the room that is left. A new column needs its sample at the same place here:
    // an entry left out would be zero, and the column only 16 pixels wide.
    const int widths[RecordColumnCount - 1] = {
        metrics.horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")),
        metrics.horizontalAdvance(QStringLiteral("Серийный номер")),
        metrics.horizontalAdvance(QStringLiteral("Итоговая проверка")),
        metrics.horizontalAdvance(QStringLiteral("не годен")),
        metrics.horizontalAdvance(QStringLiteral("Стенд 12 линии")),
    };
    for (int column = 0; column < RecordColumnCount - 1; ++column) {
        RecordsTable->setColumnWidth(column, widths[column] + 16);
    }

    laRecord = new QLabel(this);
    laRecord->setObjectName(QStringLiteral("laRecord"));
    laRecord->setWordWrap(true);
    laRecord->setTextInteractionFlags(Qt::TextSelectableByMouse);
    laRecord->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    measurements_ = new QStandardItemModel(0, MeasurementColumnCount, this);
    measurements_->setHorizontalHeaderLabels(MeasurementColumnTitles());
    MeasurementsTable = new QTableView(this);
    MeasurementsTable->setObjectName(QStringLiteral("MeasurementsTable"));
    MeasurementsTable->setAccessibleName(QStringLiteral("Измерения протокола"));
    MeasurementsTable->setModel(measurements_);
    ExposeCells(MeasurementsTable);

    ButtonClose = new QPushButton(QStringLiteral("Закрыть"), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(serialLabel);
    filterRow->addWidget(edSerial, 1);
    auto* details = new QWidget(this);
    auto* detailsLayout = new QVBoxLayout(details);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    detailsLayout->addWidget(laRecord);
    detailsLayout->addWidget(MeasurementsTable, 1);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(RecordsTable);
    splitter->addWidget(details);
    splitter->setChildrenCollapsible(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(laState);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
    resize(780, 620);
    setTabOrder(edSerial, RecordsTable);
    setTabOrder(RecordsTable, MeasurementsTable);
    setTabOrder(MeasurementsTable, ButtonClose);

    reader_ = new RecordsReader(databasePath, this);
    // The callbacks are set before Reload can send the first request, so each answer finds its
    // handler.
    reader_->OnListed = [this](RecordsReader::ListPointer list, RecordsReader::RowsPointer rows,
                               const QString& filter, const QString& error) {
        Listed(std::move(list), std::move(rows), filter, error);
    };
    reader_->OnFiltered = [this](RecordsReader::ListPointer list, RecordsReader::RowsPointer rows,
                                 const QString& filter) {
        Filtered(std::move(list), std::move(rows), filter);
    };
    reader_->OnFetched = [this](const QString& id, const std::optional<TestRecord>& record,
                                const QString& error) { Fetched(id, record, error); };

    connect(ButtonClose, &QPushButton::clicked, this, &QWidget::close);
    connect(edSerial, &QLineEdit::textChanged, this,
            [this](const QString& text) { reader_->Filter(text); });
    // This must come after setModel, which gives the table a new selection model; a later setModel
    // would leave this connection on the old one.
    connect(RecordsTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &RecordsWindow::CurrentRowChanged);
    // Until a first record is read, the details say that none is chosen.
    SetDetails(QString(), {});
}

void RecordsWindow::Reload() {
    // Set before SetState, which then shows that the list is being read. The former rows stay in
    // the table until Listed replaces them.
    reading_ = true;
    SetState(QString());
    reader_->List(edSerial->text());
}

QString RecordsWindow::StateText() const {
    return laState->text();
}

void RecordsWindow::keyPressEvent(QKeyEvent* event) {
    // A plain QWidget does not close on Escape as a dialog does, so it is done here. Escape with a
    // modifier goes on to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RecordsWindow::Listed(RecordsReader::ListPointer list, RecordsReader::RowsPointer rows,
                           const QString& filter, const QString& error) {
    // Both fields must be set before ShowRows, because it has SetState work out the text from
    // them. An empty error clears that of an earlier reading.
    reading_ = false;
    error_ = error;
    ShowRows(std::move(list), std::move(rows));
    if (filter != edSerial->text()) {
        reader_->Filter(edSerial->text()); // typed while the list was being read
    }
}

void RecordsWindow::Filtered(RecordsReader::ListPointer list, RecordsReader::RowsPointer rows,
                             const QString& filter) {
    // An answer for another list or another text is already out of date.
    if (list == model_->List() && filter == edSerial->text()) {
        ShowRows(std::move(list), std::move(rows));
    }
}

// Refills the table for Listed and Filtered and then chooses a row again, since the model reset
// drops the current one. The id to look for is taken before the refill, because the calls below
// may change wantedId_ and shownId_.
void RecordsWindow::ShowRows(RecordsReader::ListPointer list, RecordsReader::RowsPointer rows) {
    // The record asked for last, or else the one shown.
    const QString current = wantedId_.isEmpty() ? shownId_ : wantedId_;
    RecordsReader::ListPointer before = model_->Show(std::move(list), std::move(rows));
    // A filter answer brings the very list already shown, which must stay; only a list that was
    // replaced goes to the reader for release.
    if (before && before != model_->List()) {
        reader_->Release(std::move(before));
    }
    // Called after Show because the text counts the model's new rows.
    SetState(QString());
    // The record shown stays chosen when the filter keeps it; otherwise the newest is.
    int row = 0;
    for (int i = 0; !current.isEmpty() && i < model_->rowCount(); ++i) {
        if (model_->Row(i)->id == current) {
            row = i;
            break;
        }
    }
    if (model_->rowCount() > 0) {
        // With no current row after the reset, this raises currentRowChanged even for row 0, and
        // so leads to CurrentRowChanged.
        RecordsTable->setCurrentIndex(model_->index(row, 0));
        RecordsTable->scrollTo(model_->index(row, 0));
    } else {
        // The reset clears the current index without a signal, so with no row left the details are
        // emptied by a direct call.
        CurrentRowChanged();
    }
}

void RecordsWindow::CurrentRowChanged() {
    // Read from the table and not from the signal's arguments, so that ShowRows can call this
    // method too.
    const QModelIndex current = RecordsTable->currentIndex();
    const RecordListRow* row = current.isValid() ? model_->Row(current.row()) : nullptr;
    if (row == nullptr) {
        wantedId_.clear();
        shownId_.clear();
        SetDetails(QString(), {});
        return;
    }
    if (row->id == shownId_ || row->id == wantedId_) {
        return;
    }
    // Set before the request, since Fetched drops an answer whose id differs from it. The details
    // keep the former record until the answer comes.
    wantedId_ = row->id;
    reader_->Fetch(row->id);
}

void RecordsWindow::Fetched(const QString& id, const std::optional<TestRecord>& record,
                            const QString& error) {
    if (id != wantedId_) {
        return; // the operator has moved on
    }
    wantedId_.clear();
    // The id counts as shown even when reading failed: the details then hold the error for that
    // record.
    shownId_ = id;
    if (!record) {
        SetDetails(QStringLiteral("Протокол не прочитан: %1").arg(error), {});
        return;
    }
    SetDetails(RecordSummaryText(*record), record->measurements);
}

// Shows `text`, or, when it is empty, works the state out. The order of the cases matters: a
// reading under way hides an older error, and an error hides the counts. With 12 rows left of 340
// the line reads "Найдено протоколов: 12 из 340"; a filter of spaces alone counts as none, and
// only the total is given.
void RecordsWindow::SetState(const QString& text) {
    QString state = text;
    if (state.isEmpty()) {
        const int total = model_->Total();
        const int shown = model_->rowCount();
        if (reading_) {
            state = QStringLiteral("Чтение протоколов…");
        } else if (!error_.isEmpty()) {
            state = QStringLiteral("Протоколы не прочитаны: %1").arg(error_);
        } else if (total == 0) {
            state = QStringLiteral("Протоколов пока нет. База: %1")
                        .arg(QDir::toNativeSeparators(reader_->Path()));
        } else if (edSerial->text().trimmed().isEmpty()) {
            state = QStringLiteral("Протоколов: %1").arg(CountText(total));
        } else {
            state = QStringLiteral("Найдено протоколов: %1 из %2")
                        .arg(CountText(shown), CountText(total));
        }
    }
    laState->setText(state);
    laState->setAccessibleName(state);
}

// Replaces the whole lower part. An empty summary without measurements stands for no record
// chosen; Fetched passes an error as a summary without measurements.
void RecordsWindow::SetDetails(const QString& summary,
                               const std::vector<Measurement>& measurements) {
    const QString text =
        summary.isEmpty() && measurements.empty() ? QStringLiteral("Протокол не выбран.") : summary;
    laRecord->setText(text);
    laRecord->setAccessibleName(text);
    // Removes the rows but keeps the column titles, which clear() would drop as well.
    measurements_->setRowCount(0);
    for (const Measurement& m : measurements) {
        QList<QStandardItem*> items;
        const QStringList texts = MeasurementRowTexts(m);
        for (const QString& cell : texts) {
            auto* item = new QStandardItem(cell);
            item->setData(cell, Qt::AccessibleTextRole);
            items << item;
        }
        // The model takes ownership of the items and deletes them when their row is removed.
        measurements_->appendRow(items);
    }
    // Once, after the last row is in, because the widths are measured from the contents.
    MeasurementsTable->resizeColumnsToContents();
}

void TFormQuillon::InstallRecords() {
    NProtokolyIspytaniy = GraphPopupMenu->addAction(QStringLiteral("Протоколы испытаний…"));
    NProtokolyIspytaniy->setObjectName(QStringLiteral("NProtokolyIspytaniy"));
    NProtokolyIspytaniy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    addAction(NProtokolyIspytaniy); // the key works in the main window, not only in the open menu
    connect(NProtokolyIspytaniy, &QAction::triggered, this,
            AsCommand(this, &TFormQuillon::NProtokolyIspytaniyClick));
}

// One window serves every call. Closing only hides it, so the filter text is still there at the
// next opening, while Reload reads the list anew. The path is worked out at each call, and a
// window made for another database is replaced, because its reader was given its path when it was
// made.
void TFormQuillon::NProtokolyIspytaniyClick() {
    const QString path = LocalResultsDatabase();
    if (recordsWindow_ != nullptr && recordsWindow_->DatabasePath() != path) {
        delete recordsWindow_; // the database named has changed since
        recordsWindow_ = nullptr;
    }
    if (recordsWindow_ == nullptr) {
        recordsWindow_ = new RecordsWindow(path, this);
    }
    recordsWindow_->Reload();
    recordsWindow_->show();
    recordsWindow_->raise();
    recordsWindow_->activateWindow();
}
