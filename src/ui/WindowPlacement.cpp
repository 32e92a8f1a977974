/*
 * Computes window positions and cuts child-to-window signals, keeping no state.
 */
#include "WindowPlacement.h"

#include <QObject>
#include <algorithm>

QPoint PlaceOver(const QRect& over, const QSize& own) {
    const int left = over.left() + (over.width() - own.width()) / 2;
    const int top = over.top() + (over.height() - own.height()) / 3;
    // An 800-wide window over a 600-wide area at 0 gets left -100, raised to 0.
    return {std::max(left, 0), std::max(top, 0)};
}

void DisconnectChildren(QObject* window) {
    for (QObject* child : window->findChildren<QObject*>()) {
        QObject::disconnect(child, nullptr, window, nullptr);
    }
}
