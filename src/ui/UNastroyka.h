#pragma once
// The settings window: reads the board's fourteen configuration registers when it is
// created, lets the operator edit them in a grid that brings every value into range, and
// writes the changed ones back. It holds the port from creation to closing. The line work
// runs off the GUI thread (SettingsLink): the window paints, moves and closes at once
// while a silent board is asked, and the values appear when read.

#include "ParamRules.h"
#include "SettingsLink.h"
#include "ui_UNastroyka.h"

#include <QDialog>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>

class QLineEdit;
class QMessageBox;
class TFormNastroyka;

// Hands the painting of each grid cell to the window and filters the keys typed into a
// cell editor as the grid itself filters them.
class TNastroykaGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TNastroykaGridDelegate(TFormNastroyka* form);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    TFormNastroyka* form_;
};

class TFormNastroyka : public QDialog, public Ui::TFormNastroyka {
    Q_OBJECT
public:
    // Grid columns: the names (fixed), an empty column of width 0, the values.
    static constexpr int ColName = 0;
    static constexpr int ColValue = 2;
    // The two stability-range rows: their names show the range as read and as edited.
    static constexpr int StabilityNameRow = ParamRowStabilityMiddle;
    static constexpr int StabilityEditRow = ParamRowStabilityHigh;

    // Reads the board on `line` at once; the grid fills when the reply is in.
    explicit TFormNastroyka(const BoardLine& line, QWidget* owner = nullptr);
    ~TFormNastroyka() override;

    ParamBytes NastroykaRead{}; // as read from the board; all 0 after a failed read
    ParamBytes NastroykaEdit{}; // as last taken from the value column
    bool FlagZapis = false;     // the write sequence wrote a register
    int32_t SelRow = 0;         // row of the cell selected last

    // Told on the GUI thread, also after the window has closed, when the board took a new
    // speed code (baudCode 0 .. 7, else -1) or a new address (1 .. 127, else -1). It runs
    // in the context of the window's owner, so it never outlives that.
    std::function<void(int baudCode, int address)> OnLineChanged;
    // Offered when the port opened and the board did not answer: the window closes and
    // this looks for the board.
    std::function<void()> OnFindBoard;

    // The read asked for at creation has ended (successfully or not).
    bool ReadFinished() const { return readFinished_; }
    bool ReadSucceeded() const { return readSucceeded_; }
    // A write runs on the line now.
    bool Writing() const { return writing_; }
    // The message that names the registers a write left unwritten, while it is shown.
    QMessageBox* WriteFailureBox() const { return writeFailureBox_; }
    // The message that says the read failed, while it is shown.
    QMessageBox* ReadFailureBox() const { return readFailureBox_; }

    void FormCreate();
    void FormShow();
    void FormClose();
    // Paints the cells that are not drawn as the grid draws them (the value column, the
    // two stability-range names) and returns true; false leaves the cell to the grid.
    bool StringGridNastroykaDrawCell(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const;
    void StringGridNastroykaExit();
    // Key is the typed character; it is set to the null character when it must have no
    // effect.
    void StringGridNastroykaKeyPress(QChar& Key);
    void StringGridNastroykaSelectCell(int col, int row);
    void BitBtnOKClick();
    void BitBtnRetryClick();
    void BitBtnCancelClick();

    void ReadParamBlock();
    void NormalizeParams();
    // Starts writing the changed registers; the window closes once the board acknowledged
    // every one and the closing command.
    void WriteChangedParams();

    // The value text of a row as the operator sees it, an open cell editor included.
    QString ValueText(int row) const;
    // The cell editor open on a row's value, or null.
    QLineEdit* OpenEditor(int row) const;
    bool IsChanged(int row) const { return NastroykaEdit[row] != NastroykaRead[row]; }

    // Every way of closing ends here.
    void done(int result) override;

    // Names for a screen reader: the focus holder, the grid, and each grid cell read as its
    // row's name and value, kept with the cells' texts (constructor).
    void SetAccessibleNames();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TNastroykaGridDelegate;
    void EditorCreated(QLineEdit* editor);
    bool FilterTypedText(QKeyEvent* event);
    bool GridHasFocus() const;
    bool EditorOpen() const;
    void CommitOpenEditor();
    void DiscardOpenEditor();
    void SetValueText(int row, const QString& text);
    void SetNameText(int row, const QString& text);
    void ReadFinishedWith(const ConfigReadResult& result);
    void WriteFinishedWith(const ConfigWriteResult& result);
    void SetWriting(bool writing);
    void ShowReadFailure();

    BoardLine line_;
    TNastroykaGridDelegate* delegate_ = nullptr;
    QMessageBox* writeFailureBox_ = nullptr;
    QMessageBox* readFailureBox_ = nullptr;
    bool shown_ = false;
    bool closed_ = false;
    bool readFinished_ = false;
    bool readSucceeded_ = false;
    bool writing_ = false;
    bool closingPending_ = false; // registers written, the closing command not acknowledged
};

// The window while it lives, else null.
extern TFormNastroyka* FormNastroyka;

// Creates a new settings window for `line` over `owner`, shows it modally and destroys it
// when it is closed. Each call reads the board afresh.
void OpenSettingsWindow(const BoardLine& line, QWidget* owner,
                        std::function<void(int baudCode, int address)> onLineChanged);
