#pragma once
// What a widget is for a screen reader where its class alone would say it wrong: the main
// window is a window (not a filler), its two panels are named panes (not frames, which a
// screen reader takes for windows of their own), a line between rows a separator.

#include <QAccessible>

class QWidget;

// From now on `widget` is exposed with `role`; call it before the widget is shown. Its
// name and description stay the widget's own.
void ExposeAs(QWidget* widget, QAccessible::Role role);

class QComboBox;

// A pick-only list as a screen reader reads it: named by its caption (its accessible name),
// its current choice as its value and as its text, which changes as the choice does.
void ExposeChoiceList(QComboBox* list);
