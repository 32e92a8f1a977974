#include "EventLoopChoice.h"

#include <QByteArray>
#include <QtGlobal>

void UseQtOwnEventLoop() {
    // An empty value counts as unset for Qt, so a user's QT_NO_GLIB= brings GLib back.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", QByteArrayLiteral("1"));
    }
}
