// The main window for the keyboard and for a screen reader: a window of two named panels,
// every control named by its caption, the popup menu opened by the context-menu keys, its
// commands on shortcut keys, F6 between the panel and the charts, and what changes by
// itself told aloud. Nothing here changes what the window draws or its Tab order.

#include "UQuillon.h"

#include "AccessibleRoles.h"
#include "AccessibleTexts.h"
#include "Announcer.h"
#include "ChartNavigator.h"
#include "LinkIndicator.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QShortcut>
#include <algorithm>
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

void TFormQuillon::ExposeWindow() {
    // A plain widget reads as a filler and a frame as a window of its own: a screen reader
    // would take the nearer panel for the window and not follow the focus within it.
    ExposeAs(this, QAccessible::Window);
    ExposeAs(PanelQuillon, QAccessible::Pane);
    PanelQuillon->setAccessibleName(QStringLiteral("Графики каналов"));
    ExposeAs(PanelQuillonBottom, QAccessible::Pane);
    PanelQuillonBottom->setAccessibleName(QStringLiteral("Панель управления"));
    ExposeAs(Panel1, QAccessible::Separator);
    announcer_ = new TAnnouncer(this);
}

void TFormQuillon::AnnounceState(AcquisitionState state) {
    // Starting and Stopping are steps of a press; what is told is where they end.
    if (state == AcquisitionState::Running && spokenState_ != AcquisitionState::Running) {
        announcer_->Tell(TAnnouncer::Subject::Acquisition, QStringLiteral("Опрос прибора начат"));
        spokenState_ = state;
    } else if (state == AcquisitionState::Stopped && spokenState_ == AcquisitionState::Running) {
        announcer_->Tell(TAnnouncer::Subject::Acquisition,
                         storeFilled_ ? QStringLiteral("Память заполнена, опрос прибора остановлен")
                                      : QStringLiteral("Опрос прибора остановлен"));
        spokenState_ = state;
    }
    if (state == AcquisitionState::Stopped) {
        storeFilled_ = false;
    }
}

void TFormQuillon::SwitchPane() {
    QWidget* focus = QApplication::focusWidget();
    auto* onChart = qobject_cast<TChart*>(focus);
    if (onChart != nullptr && std::find(charts_.begin(), charts_.end(), onChart) != charts_.end()) {
        chartFocus_ = onChart;
        QWidget* back = panelFocus_;
        if (back == nullptr || !back->isEnabled() || !back->isVisible()) {
            back = ButtonPusto;
        }
        back->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    if (focus != nullptr && PanelQuillonBottom->isAncestorOf(focus)) {
        panelFocus_ = focus;
    }
    TChart* to = chartFocus_;
    auto hasRoom = [](const TChart* chart) { return chart->isVisible() && chart->height() > 0; };
    if (to == nullptr || !hasRoom(to)) {
        const auto found = std::find_if(charts_.begin(), charts_.end(), hasRoom);
        if (found == charts_.end()) {
            return;
        }
        to = *found;
    }
    to->setFocus(Qt::ShortcutFocusReason);
}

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
        // A reader that takes one label for the control's caption finds all of it in the
        // first.
        (*heading.labels.begin())->setAccessibleName(caption);
        if (auto* list = qobject_cast<QComboBox*>(heading.control)) {
            list->view()->setAccessibleName(caption); // the open list reads as its field
            ExposeChoiceList(list);
            // A reader tells the choice when the list gets the focus, not when an arrow
            // changes it in the closed list.
            connect(list, &QComboBox::currentTextChanged, this, [this, list](const QString& text) {
                if (list->hasFocus()) {
                    announcer_->Tell(TAnnouncer::Subject::Choice, text);
                }
            });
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

    // F6 goes between the control panel and the charts, as between the panes of a window.
    auto* f6 = new QShortcut(QKeySequence(Qt::Key_F6), this);
    connect(f6, &QShortcut::activated, this, [this] { SwitchPane(); });

    // The board falling silent and answering again, told at most once in two seconds.
    connect(laSvyaz, &TLinkIndicator::StateChanged, this, [this](LinkState state) {
        if (state == LinkState::NoAnswer || state == LinkState::Restored) {
            announcer_->Tell(TAnnouncer::Subject::Link, laSvyaz->StateText());
        } else if (state == LinkState::Waiting) {
            announcer_->Forget(TAnnouncer::Subject::Link); // a new run
        }
    });

    // The readout a key has moved on a chart.
    connect(navigator_, &ChartNavigator::KeyReadout, this,
            [this](const QString& text) { announcer_->Tell(TAnnouncer::Subject::Readout, text); });

    // The menu's commands on keys that work anywhere in the window; the menu shows them.
    NSaveDataGraph->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    NLoadDataGraph->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    addActions({NSaveDataGraph, NLoadDataGraph});
}
