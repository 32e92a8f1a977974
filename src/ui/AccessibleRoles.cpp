#include "AccessibleRoles.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <utility>

namespace {

// The platform's own list reads its choice as its name and leaves the caption to labels,
// of which a reader takes one; and it offers the choice to no reader that asks for a
// value, a selection or a text. Here the name is the caption and the choice is the text.
class ChoiceListAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ChoiceListAccessible(QComboBox* list)
        : QAccessibleWidget(list, QAccessible::ComboBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Value ? choice() : QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = list()->view()->isVisible();
        state.hasPopup = true;
        return state;
    }
    // The open list is its one child, as the platform's own list has it.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == list()->view() ? 0 : -1;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            list()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    // The text: the choice, read only, with the cursor at its start.
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        const QString all = choice();
        startOffset = std::clamp(startOffset, 0, int(all.size()));
        endOffset =
            endOffset < 0 ? int(all.size()) : std::clamp(endOffset, startOffset, int(all.size()));
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(choice().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    QComboBox* list() const { return static_cast<QComboBox*>(widget()); }
    QString choice() const { return list()->currentText(); }
};

// The widget's interface becomes `iface`: the one its class would have is dropped (made
// now, if a title or a name had not made it already), and `iface` takes its place for
// every later request, until the widget is gone.
void Replace(QWidget* widget, QAccessibleInterface* iface) {
    QAccessible::deleteAccessibleInterface(
        QAccessible::uniqueId(QAccessible::queryAccessibleInterface(widget)));
    QAccessible::registerAccessibleInterface(iface);
}

} // namespace

void ExposeAs(QWidget* widget, QAccessible::Role role) {
    Replace(widget, new QAccessibleWidget(widget, role));
}

void ExposeChoiceList(QComboBox* list) {
    Replace(list, new ChoiceListAccessible(list));
    // The new choice reaches a reader as the list's text replaced.
    auto shown = std::make_shared<QString>(list->currentText());
    QObject::connect(list, &QComboBox::currentTextChanged, list,
                     [list, shown](const QString& text) {
                         const QString old = std::exchange(*shown, text);
                         if (QAccessible::isActive()) {
                             QAccessibleTextUpdateEvent replaced(list, 0, old, text);
                             QAccessible::updateAccessibility(&replaced);
                         }
                     });
}
