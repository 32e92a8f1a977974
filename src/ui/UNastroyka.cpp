// The settings window: its making, showing and closing, its buttons and its names for a
// screen reader. The grid editor is in UNastroykaGrid.cpp, reading and writing the board
// in UNastroykaReadWrite.cpp.
#include "UNastroyka.h"

#include "AccessibleTexts.h"
#include "QuillonApplication.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyle>

TFormNastroyka* FormNastroyka = nullptr;

// ---------------------------------------------------------------------------------------
// The window

TFormNastroyka::TFormNastroyka(const BoardLine& line, QWidget* owner)
    : QDialog(owner), line_(line) {
    FormNastroyka = this;
    setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFixedSize(308, 350);
    setWindowIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    BitBtnOK->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    BitBtnRetry->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    BitBtnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

    delegate_ = new TNastroykaGridDelegate(this);
    StringGridNastroyka->setItemDelegate(delegate_);
    StringGridNastroyka->installEventFilter(this);

    connect(BitBtnOK, &QPushButton::clicked, this, AsCommand(this, &TFormNastroyka::BitBtnOKClick));
    connect(BitBtnRetry, &QPushButton::clicked, this,
            AsCommand(this, &TFormNastroyka::BitBtnRetryClick));
    connect(BitBtnCancel, &QPushButton::clicked, this,
            AsCommand(this, &TFormNastroyka::BitBtnCancelClick));
    // The view commits an open editor on the same signal before this runs.
    connect(StringGridNastroyka->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) {
                    StringGridNastroykaSelectCell(current.column(), current.row());
                }
            });
    // Emitted after the focus-out event, by which an open cell editor has committed.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        auto inGrid = [this](QWidget* w) {
            return w != nullptr &&
                   (w == StringGridNastroyka || StringGridNastroyka->isAncestorOf(w));
        };
        if (inGrid(old) && !inGrid(now)) {
            StringGridNastroykaExit();
        }
    });

    SetAccessibleNames();
    FormCreate();
}

TFormNastroyka::~TFormNastroyka() {
    if (!closed_) {
        FormClose();
    }
    disconnect(qApp, nullptr, this, nullptr);
    DisconnectChildren(this);
    if (FormNastroyka == this) {
        FormNastroyka = nullptr;
    }
}

void TFormNastroyka::FormCreate() {
    QTableWidget* grid = StringGridNastroyka;
    grid->setColumnWidth(0, 250);
    grid->setColumnWidth(1, 0);
    grid->setColumnWidth(2, 35);
    const QPalette palette = grid->palette();
    for (int row = 0; row < ParamCount; ++row) {
        grid->setRowHeight(row, 20);
        const bool rangeRow = row == StabilityNameRow || row == StabilityEditRow;
        auto* name = new QTableWidgetItem(rangeRow ? QString() : ParamName(row));
        name->setFlags(Qt::NoItemFlags); // the fixed column: never selected, never edited
        name->setBackground(palette.button());
        name->setForeground(palette.buttonText());
        grid->setItem(row, ColName, name);
        auto* empty = new QTableWidgetItem;
        empty->setFlags(Qt::NoItemFlags);
        grid->setItem(row, 1, empty);
        auto* value = new QTableWidgetItem;
        value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        grid->setItem(row, ColValue, value);
    }
    ReadParamBlock();
}

void TFormNastroyka::FormShow() {
    QWidget* main = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    if (main != nullptr) {
        move(PlaceOver(main->frameGeometry(), frameGeometry().size()));
    }
    // A focus sink: at first no visible control has the focus and no cell is edited.
    ButtonPusto->resize(0, 0);
    ButtonPusto->setFocus();
    // The opening animation; the offscreen platform has no window opacity to animate.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
        fade->setDuration(150);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void TFormNastroyka::FormClose() {
    closed_ = true;
    // Behind the read or the writes still on the line: the window goes at once, the port
    // closes when they have ended.
    SettingsLink::CloseLater();
}

void TFormNastroyka::done(int result) {
    if (!closed_) {
        DiscardOpenEditor();
        FormClose();
    }
    QDialog::done(result);
}

void TFormNastroyka::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TFormNastroyka::keyPressEvent(QKeyEvent* event) {
    // Escape does not close the window: it closes by its buttons and its close box only.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------
// Buttons

void TFormNastroyka::BitBtnOKClick() {
    // A click moves the focus out of the grid, which normalises; a click that did not
    // (a shortcut, a click from code) must not write what was never normalised.
    if (GridHasFocus() || EditorOpen()) {
        CommitOpenEditor();
        NormalizeParams();
    }
    WriteChangedParams();
}

void TFormNastroyka::BitBtnRetryClick() {
    DiscardOpenEditor();
    ButtonPusto->setFocus();
    for (int k = 0; k < ParamCount; ++k) {
        SetValueText(k, QString::number(NastroykaRead[k]));
        NastroykaEdit[k] = NastroykaRead[k];
    }
    SetNameText(StabilityEditRow, QString());
    StringGridNastroyka->viewport()->update();
}

void TFormNastroyka::BitBtnCancelClick() {
    close();
}

// ---------------------------------------------------------------------------------------
// Accessibility

void TFormNastroyka::SetAccessibleNames() {
    ButtonPusto->setAccessibleName(QStringLiteral("Панель настройки"));
    StringGridNastroyka->setAccessibleName(QStringLiteral("Параметры прибора"));
    // A reader takes a cell's accessible text before its display text: every cell of a row
    // reads as the row's name and value, set again whenever a text of the row changes
    // (the cells' own accessible texts change no display text and are passed over).
    QTableWidget* grid = StringGridNastroyka;
    auto readRow = [grid](int row) {
        const QTableWidgetItem* name = grid->item(row, ColName);
        const QTableWidgetItem* value = grid->item(row, ColValue);
        const QString text = ParamCellText(row, value != nullptr ? value->text() : QString(),
                                           name != nullptr ? name->text() : QString());
        for (int col = 0; col < grid->columnCount(); ++col) {
            if (QTableWidgetItem* cell = grid->item(row, col)) {
                cell->setData(Qt::AccessibleTextRole, text);
            }
        }
    };
    connect(grid->model(), &QAbstractItemModel::dataChanged, this,
            [readRow](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole)) {
                    for (int row = from.row(); row <= to.row(); ++row) {
                        readRow(row);
                    }
                }
            });
    for (int row = 0; row < grid->rowCount(); ++row) {
        readRow(row);
    }
}

void OpenSettingsWindow(const BoardLine& line, QWidget* owner,
                        std::function<void(int baudCode, int address)> onLineChanged) {
    QPointer<TFormNastroyka> window = new TFormNastroyka(line, owner);
    window->OnLineChanged = std::move(onLineChanged);
    window->exec();
    delete window.data();
}
