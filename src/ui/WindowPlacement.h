#pragma once
// What both windows do alike when they are placed and when they go.

#include <QPoint>
#include <QRect>
#include <QSize>

class QObject;

// Where a window of outer size `own` goes over the area `over`: centred across it, a third
// of the way down, never beyond the top-left corner of the screen.
QPoint PlaceOver(const QRect& over, const QSize& own);

// Cuts every connection from the window's children to the window. Called first thing in
// a window's destructor: the base destructor hides the window, which moves the focus and
// makes the children signal, and by then no handler of the window may run.
void DisconnectChildren(QObject* window);
