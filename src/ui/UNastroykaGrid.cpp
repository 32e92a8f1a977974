// The settings window's grid editor: how its cells are drawn, which keys a value takes,
// the cell editor, and every value brought into range.
#include "UNastroyka.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>

namespace {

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
