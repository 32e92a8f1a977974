// The main window for the keyboard and for a screen reader: every control named by its
// caption, the popup menu opened by the context-menu keys, its commands on shortcut keys.
// Nothing here changes what the window draws or its Tab order.

#include "UQuillon.h"

#include "AccessibleTexts.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QShortcut>
#include <initializer_list>

namespace {

// Opens the popup menu on a context-menu request from the keyboard where nothing else would
// answer it: a chart has no menu of its own and passes the request up to the chart panel,
// a pick-only list takes it and does nothing. The panel's menu offers what there is to do
// with the charts' points. A right click on them stays without a menu.
class MenuKeyFilter final : public QObject {
public:
    MenuKeyFilter(QMenu* menu, QObject* parent) : QObject(parent), menu_(menu) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ContextMenu) {
            const auto* request = static_cast<QContextMenuEvent*>(event);
            if (request->reason() == QContextMenuEvent::Keyboard) {
                menu_->popup(request->globalPos());
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QMenu* menu_;
};

// What the context-menu key does, for keys that the platform does not treat as one: a
// context-menu request from the keyboard to the widget that has the focus, at its text
// cursor or its middle. A widget without a menu of its own passes it to its parent, so on
// the control panel it opens the panel's menu; a spin edit shows its own edit menu.
void RequestContextMenuFromKeyboard(QWidget* window) {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || focus->window() != window || !focus->isEnabled()) {
        focus = window;
    }
    const QPoint at = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at),
                              QApplication::keyboardModifiers());
    QApplication::sendEvent(focus, &request);
}

} // namespace

void TFormQuillon::InstallAccessibility() {
    // Headings in two labels: each label is a buddy of its control (a reader finds the
    // control labelled by them), and the control is named by the two lines as one caption.
    struct Heading {
        QWidget* control;
        std::initializer_list<QLabel*> labels;
    };
    const Heading headings[] = {
        {CSpinEditTimer, {Label5, Label1}},
        {cbNamePort, {Label6, Label2}},
        {cbBaudRate, {Label7, Label4}},
        {cbAdrPribor, {Label8, Label3}},
        {CSpinEditKolTochGraphOneMoment, {Label9, Label10}},
        {CSpinEditZazorOnGraphic, {Label11, Label12}},
        {CSpinEditPorazryadniySdvig, {Label13, Label16}},
        {CSpinEditSleep, {Label17, Label18}},
        {CheckBoxTitleGraph, {Label14, Label15}},
    };
    for (const Heading& heading : headings) {
        QStringList lines;
        for (QLabel* label : heading.labels) {
            label->setBuddy(heading.control);
            lines << label->text();
        }
        const QString caption = JoinedCaption(lines);
        heading.control->setAccessibleName(caption);
        if (auto* list = qobject_cast<QComboBox*>(heading.control)) {
            list->view()->setAccessibleName(caption); // the open list reads as its field
        }
    }
    // The shift field tells its unit word; the change handler connected before this one
    // has set the word when this runs.
    CSpinEditPorazryadniySdvig->setAccessibleDescription(laPorazryadniySdvig->text());
    connect(CSpinEditPorazryadniySdvig, &TCSpinEdit::Change, this, [this] {
        CSpinEditPorazryadniySdvig->setAccessibleDescription(laPorazryadniySdvig->text());
    });
    // The focus holder shows nothing; where the focus rests, the reader names the panel.
    ButtonPusto->setAccessibleName(QStringLiteral("Панель управления"));

    // The popup menu from the keyboard: the context-menu key reaches the focused widget
    // through the platform; Shift+F10 does the same here. On the control panel the request
    // finds the panel's menu; on a chart and on a list it is opened for them.
    auto* shiftF10 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
    connect(shiftF10, &QShortcut::activated, this,
            [this] { RequestContextMenuFromKeyboard(this); });
    auto* menuKeys = new MenuKeyFilter(GraphPopupMenu, this);
    const QList<QWidget*> withoutMenu{PanelQuillon, cbNamePort, cbBaudRate, cbAdrPribor};
    for (QWidget* widget : withoutMenu) {
        widget->installEventFilter(menuKeys);
    }

    // The menu's commands on keys that work anywhere in the window; the menu shows them.
    NSaveDataGraph->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    NLoadDataGraph->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    addActions({NSaveDataGraph, NLoadDataGraph});
}
