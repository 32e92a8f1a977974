#include "UNastroyka.h"

#include "AccessibleTexts.h"
#include "GuiHandOff.h"
#include "QuillonApplication.h"
#include "Uperemen.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

TFormNastroyka* FormNastroyka = nullptr;

namespace {

constexpr int StabilityNameRow = ParamRowStabilityMiddle; // shows the range as read
constexpr int StabilityEditRow = ParamRowStabilityHigh;   // shows the range as edited
const QColor ChangedBackground(0xDD, 0xDD, 0xDD);
const QColor PureBlue(0x00, 0x00, 0xFF);

// Draws text centred both ways in rect, the offsets truncated as integer division does.
void DrawCentred(QPainter* painter, const QRect& rect, const QFont& font, const QString& text) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(text);
    const int height = metrics.height();
    const int x = rect.left() + (rect.width() - width) / 2;
    const int y = rect.top() + (rect.height() - height) / 2;
    painter->setFont(font);
    painter->drawText(x, y + metrics.ascent(), text);
}

} // namespace

// ---------------------------------------------------------------------------------------
// The grid's delegate

TNastroykaGridDelegate::TNastroykaGridDelegate(TFormNastroyka* form)
    : QStyledItemDelegate(form), form_(form) {
}

void TNastroykaGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    if (!form_->StringGridNastroykaDrawCell(painter, option, index)) {
        QStyledItemDelegate::paint(painter, option, index);
    }
}

QWidget* TNastroykaGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        form_->EditorCreated(line);
    }
    return editor;
}

void TNastroykaGridDelegate::initStyleOption(QStyleOptionViewItem* option,
                                             const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == TFormNastroyka::ColName) {
        // The name column cannot be selected or edited, yet it is drawn as enabled.
        option->state |= QStyle::State_Enabled;
    }
}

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
// Grid drawing and editing

bool TFormNastroyka::StringGridNastroykaDrawCell(QPainter* painter,
                                                 const QStyleOptionViewItem& option,
                                                 const QModelIndex& index) const {
    const int col = index.column();
    const int row = index.row();
    const QPalette& palette = option.palette;
    const QPalette::ColorGroup group =
        (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    QFont font = StringGridNastroyka->font();
    QColor brush;
    QColor pen;
    if (col == ColValue) {
        if (IsChanged(row)) {
            brush = ChangedBackground;
            pen = PureBlue;
            font.setPointSize(12);
            font.setBold(true);
        } else if (option.state & QStyle::State_Selected) {
            brush = palette.color(group, QPalette::Highlight);
            pen = palette.color(group, QPalette::HighlightedText);
        } else {
            brush = palette.color(group, QPalette::Base);
            pen = palette.color(group, QPalette::Text);
        }
    } else if (col == ColName && row == StabilityNameRow) {
        brush = palette.color(group, QPalette::Button);
        pen = palette.color(group, QPalette::ButtonText);
    } else if (col == ColName && row == StabilityEditRow) {
        brush = palette.color(group, QPalette::Button);
        pen = PureBlue;
        font.setPointSize(10);
        font.setBold(true);
    } else {
        return false;
    }
    painter->save();
    painter->fillRect(option.rect, brush);
    painter->setPen(pen);
    DrawCentred(painter, option.rect, font, index.data(Qt::DisplayRole).toString());
    painter->restore();
    return true;
}

void TFormNastroyka::StringGridNastroykaExit() {
    NormalizeParams();
}

void TFormNastroyka::StringGridNastroykaKeyPress(QChar& Key) {
    if (Key.unicode() >= u'0' && Key.unicode() <= u'9') {
        return;
    }
    if (Key == QChar(u'\b')) {
        return;
    }
    if (Key == QChar(u'-') && !ValueText(SelRow).contains(QChar(u'-'))) {
        return;
    }
    Key = QChar();
}

void TFormNastroyka::StringGridNastroykaSelectCell(int /*col*/, int row) {
    SelRow = row;
    NormalizeParams();
}

bool TFormNastroyka::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        (watched == StringGridNastroyka || (watched->parent() == StringGridNastroyka->viewport() &&
                                            qobject_cast<QLineEdit*>(watched) != nullptr))) {
        return FilterTypedText(static_cast<QKeyEvent*>(event));
    }
    return QDialog::eventFilter(watched, event);
}

// True when the key press must have no effect.
bool TFormNastroyka::FilterTypedText(QKeyEvent* event) {
    // A paste would bring in text that no key filter has seen.
    if (event->matches(QKeySequence::Paste)) {
        return true;
    }
    const QString text = event->text();
    for (QChar c : text) {
        // Control characters other than backspace are the editor's own commands (Enter,
        // Escape, Tab, select all): they type nothing.
        if (c != QChar(u'\b') && !c.isPrint()) {
            continue;
        }
        QChar key = c;
        StringGridNastroykaKeyPress(key);
        if (key.isNull()) {
            return true;
        }
    }
    return false;
}

void TFormNastroyka::EditorCreated(QLineEdit* editor) {
    editor->installEventFilter(this);
    // Only typed characters reach a value: no paste from a menu, no drop, no input method.
    editor->setContextMenuPolicy(Qt::NoContextMenu);
    editor->setAcceptDrops(false);
    editor->setAttribute(Qt::WA_InputMethodEnabled, false);
}

// The cell editor open on a row's value, if any (a closed one may still await deletion,
// but the view no longer lists it).
QLineEdit* TFormNastroyka::OpenEditor(int row) const {
    const QModelIndex index = StringGridNastroyka->model()->index(row, ColValue);
    return qobject_cast<QLineEdit*>(StringGridNastroyka->indexWidget(index));
}

QString TFormNastroyka::ValueText(int row) const {
    if (const QLineEdit* editor = OpenEditor(row)) {
        return editor->text(); // what the operator is typing is the cell's text
    }
    const QTableWidgetItem* item = StringGridNastroyka->item(row, ColValue);
    return item != nullptr ? item->text() : QString();
}

bool TFormNastroyka::GridHasFocus() const {
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr &&
           (focus == StringGridNastroyka || StringGridNastroyka->isAncestorOf(focus));
}

void TFormNastroyka::CommitOpenEditor() {
    for (int row = 0; row < ParamCount; ++row) {
        if (QLineEdit* editor = OpenEditor(row)) {
            emit delegate_->commitData(editor);
            emit delegate_->closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
}

void TFormNastroyka::DiscardOpenEditor() {
    for (int row = 0; row < ParamCount; ++row) {
        if (QLineEdit* editor = OpenEditor(row)) {
            emit delegate_->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
        }
    }
}

bool TFormNastroyka::EditorOpen() const {
    for (int row = 0; row < ParamCount; ++row) {
        if (OpenEditor(row) != nullptr) {
            return true;
        }
    }
    return false;
}

void TFormNastroyka::SetValueText(int row, const QString& text) {
    StringGridNastroyka->item(row, ColValue)->setText(text);
}

void TFormNastroyka::SetNameText(int row, const QString& text) {
    StringGridNastroyka->item(row, ColName)->setText(text);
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
// The parameter block

void TFormNastroyka::ReadParamBlock() {
    FlagZapis = false;
    SetNameText(StabilityNameRow, StabilityRangeText(0, 0, 0));
    GuiHandOff& gui = GuiHandOff::instance(); // made here, on the GUI thread
    const QPointer<QObject> guard(this);
    SettingsLink::Read(line_, [this, guard, &gui](const ConfigReadResult& result) {
        gui.Post(guard, [this, result] { ReadFinishedWith(result); });
    });
}

void TFormNastroyka::ReadFinishedWith(const ConfigReadResult& result) {
    readFinished_ = true;
    readSucceeded_ = result.ok;
    if (result.ok) {
        for (int k = 0; k < ParamCount; ++k) {
            NastroykaRead[k] = NastroykaEdit[k] = result.values[size_t(k)];
            SetValueText(k, QString::number(NastroykaRead[k]));
        }
    }
    SetNameText(StabilityNameRow, StabilityRangeText(NastroykaRead[ParamRowStabilityLow],
                                                     NastroykaRead[ParamRowStabilityMiddle],
                                                     NastroykaRead[ParamRowStabilityHigh]));
    StringGridNastroyka->viewport()->update();
    // A port that did not open has been reported already, with its reason: a silent board
    // and the finder would be the wrong words for it.
    if (!result.ok && result.portOpened && !closed_) {
        ShowReadFailure();
    }
}

// An empty grid alone says nothing: the window names what it asked, and offers to look
// for the board.
void TFormNastroyka::ShowReadFailure() {
    auto* box =
        new QMessageBox(QMessageBox::Information, windowTitle(),
                        QStringLiteral("Нет ответа от прибора: порт \"%1\", %2 бит/с, адрес %3.")
                            .arg(line_.port)
                            .arg(line_.baud)
                            .arg(line_.address),
                        QMessageBox::Close, this);
    box->setObjectName(QStringLiteral("ReadFailureBox"));
    box->button(QMessageBox::Close)->setText(QStringLiteral("Закрыть"));
    QPushButton* find = nullptr;
    if (OnFindBoard) {
        find = box->addButton(QStringLiteral("Найти прибор"), QMessageBox::ActionRole);
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    readFailureBox_ = box;
    connect(box, &QMessageBox::finished, this, [this, box, find] {
        if (readFailureBox_ == box) {
            readFailureBox_ = nullptr;
        }
        if (find != nullptr && box->clickedButton() == find) {
            const std::function<void()> findBoard = OnFindBoard;
            close();
            // Once this window's modal loop has ended.
            QTimer::singleShot(0, parentWidget(), findBoard);
        }
    });
    box->open();
}

void TFormNastroyka::NormalizeParams() {
    for (int k = 0; k < ParamCount; ++k) {
        const QString text = NormalizeParamText(k, ValueText(k), NastroykaRead[k]);
        SetValueText(k, text);
        NastroykaEdit[k] = ParamTextValue(text).value_or(NastroykaRead[k]);
    }
    SetNameText(StabilityEditRow, StabilityEditText(NastroykaRead, NastroykaEdit));
    // The highlighting follows the values even where a text stayed the same.
    StringGridNastroyka->viewport()->update();
}

void TFormNastroyka::WriteChangedParams() {
    if (writing_) {
        return;
    }
    for (int k = 0; k < ParamCount; ++k) {
        // The texts are normalised whenever the grid has had the focus. Only a failed
        // read leaves a text that is no number: it changes nothing. A value that differs
        // from the one read is kept in range even so, and a byte read out of its range is
        // not rewritten behind the operator's back.
        const QString text = ValueText(k);
        const std::optional<uint8_t> value = ParamTextValue(text);
        if (!value || *value == NastroykaRead[k]) {
            NastroykaEdit[k] = NastroykaRead[k];
        } else {
            NastroykaEdit[k] = ParamTextValue(NormalizeParamText(k, text, NastroykaRead[k]))
                                   .value_or(NastroykaRead[k]);
        }
    }
    const ParamWritePlan plan = PlanParamWrites(NastroykaRead, NastroykaEdit);
    // Registers written before, whose closing command the board did not acknowledge, still
    // need it even when nothing else changed since.
    const bool sendClosing = plan.closing || closingPending_;
    if (plan.writes.empty() && !sendClosing) {
        close();
        return;
    }
    FlagZapis = FlagZapis || !plan.writes.empty();
    SetWriting(true);
    QPointer<TFormNastroyka> self(this);
    QPointer<QObject> owner(parentWidget());
    const std::function<void(int, int)> onLineChanged = OnLineChanged;
    SettingsLink::Write(line_.address, plan.writes, sendClosing,
                        [self, owner, onLineChanged](const ConfigWriteResult& result) {
                            // The main window's lists follow the board only where it took the new
                            // value: moving them after a failed write would aim the next opening at
                            // a speed or an address the board does not have. Told even when the
                            // window has gone.
                            int baudCode = -1;
                            int address = -1;
                            for (const RegisterWrite& write : result.acknowledged) {
                                if (write.reg == ParamRegister(ParamRowBaud)) {
                                    baudCode = write.value & 7;
                                } else if (write.reg == ParamRegister(ParamRowAddress)) {
                                    address = write.value & 127;
                                }
                            }
                            // The pointers are looked at on the GUI thread only.
                            GuiHandOff::instance().Post(
                                [self, owner, onLineChanged, result, baudCode, address] {
                                    if ((baudCode >= 0 || address >= 0) && onLineChanged && owner) {
                                        onLineChanged(baudCode, address);
                                    }
                                    if (self) {
                                        self->WriteFinishedWith(result);
                                    }
                                });
                        });
}

void TFormNastroyka::WriteFinishedWith(const ConfigWriteResult& result) {
    SetWriting(false);
    // What the board acknowledged it now holds: a second try writes only the rest.
    for (const RegisterWrite& write : result.acknowledged) {
        NastroykaRead[write.reg - FirstParamRegister] = write.value;
    }
    line_.address = result.address;
    closingPending_ = result.closingSent && !result.closingAcknowledged;
    if (closed_) {
        return;
    }
    if (result.allDone()) {
        close();
        return;
    }
    StringGridNastroyka->viewport()->update();
    // Never reported as done: the window stays with the operator's edits and says which
    // registers the board did not take.
    auto* box =
        new QMessageBox(QMessageBox::Warning, windowTitle(),
                        QStringLiteral("Прибор не подтвердил запись:\n%1.\n\n"
                                       "Часть изменений прибор мог принять. "
                                       "Повторить запись?")
                            .arg(UnwrittenRegisterNames(result).join(QStringLiteral(",\n"))),
                        QMessageBox::Retry | QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("WriteFailureBox"));
    box->button(QMessageBox::Retry)->setText(QStringLiteral("Повторить"));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("Отмена"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    writeFailureBox_ = box;
    connect(box, &QMessageBox::finished, this, [this, box](int answer) {
        if (writeFailureBox_ == box) {
            writeFailureBox_ = nullptr;
        }
        if (answer == QMessageBox::Retry) {
            WriteChangedParams();
        }
    });
    box->open();
}

void TFormNastroyka::SetWriting(bool writing) {
    writing_ = writing;
    // The values written must be the values shown: no edits while the board is written.
    StringGridNastroyka->setEnabled(!writing);
    BitBtnOK->setEnabled(!writing);
    BitBtnRetry->setEnabled(!writing);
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

// ---------------------------------------------------------------------------------------

void OpenSettingsWindow(const BoardLine& line, QWidget* owner,
                        std::function<void(int baudCode, int address)> onLineChanged) {
    QPointer<TFormNastroyka> window = new TFormNastroyka(line, owner);
    window->OnLineChanged = std::move(onLineChanged);
    window->exec();
    delete window.data();
}
