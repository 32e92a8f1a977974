#pragma once
// "Протоколы испытаний": the records of the boards tested, from the local results database,
// newest first, with a filter by serial number and one record's measurements below. It only
// reads: the database is opened read-only, never created or brought up to date, and it is
// read on a thread of its own, so a large one never holds the window up.

#include "RecordsReader.h"

#include <QAbstractTableModel>
#include <QWidget>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

// The list's rows: the rows of the list read that the filter keeps.
class RecordListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Shows `rows` of `list`; returns the list shown before.
    RecordsReader::ListPointer Show(RecordsReader::ListPointer list,
                                    RecordsReader::RowsPointer rows);
    const RecordsReader::ListPointer& List() const { return list_; }
    int Total() const { return list_ ? int(list_->size()) : 0; }
    // The record on row `row`, null beyond the rows.
    const RecordListRow* Row(int row) const;

private:
    RecordsReader::ListPointer list_;
    RecordsReader::RowsPointer rows_;
};

class RecordsWindow : public QWidget {
    Q_OBJECT
public:
    // A window of its own over the SQLite file `databasePath`, owned by `owner` and closed
    // with it.
    RecordsWindow(const QString& databasePath, QWidget* owner);

    QLineEdit* edSerial = nullptr;
    QLabel* laState = nullptr;
    QTableView* RecordsTable = nullptr;
    QLabel* laRecord = nullptr;
    QTableView* MeasurementsTable = nullptr;
    QPushButton* ButtonClose = nullptr;

    const QString& DatabasePath() const { return reader_->Path(); }
    // Reads the list again (each time the window is opened).
    void Reload();
    // The line above the list: reading, how many, or why there are none.
    QString StateText() const;
    const RecordListModel& Records() const { return *model_; }
    // The record whose details are shown, empty while none is.
    QString ShownRecordId() const { return shownId_; }

protected:
    // Esc closes it, as it does a dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Listed(RecordsReader::ListPointer list, RecordsReader::RowsPointer rows,
                const QString& filter, const QString& error);
    void Filtered(RecordsReader::ListPointer list, RecordsReader::RowsPointer rows,
                  const QString& filter);
    void Fetched(const QString& id, const std::optional<TestRecord>& record, const QString& error);
    void ShowRows(RecordsReader::ListPointer list, RecordsReader::RowsPointer rows);
    void CurrentRowChanged();
    void SetState(const QString& text);
    void SetDetails(const QString& summary, const std::vector<Measurement>& measurements);

    RecordsReader* reader_ = nullptr;
    RecordListModel* model_ = nullptr;
    QStandardItemModel* measurements_ = nullptr;
    QString error_;        // why the list is empty, when it could not be read
    bool reading_ = false; // a list is being read
    QString wantedId_;     // the record asked for
    QString shownId_;
};
