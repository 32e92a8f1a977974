#pragma once
// Which event loop Qt runs the program's threads on. Called in main() before the
// application object is made, since Qt picks the loop when it makes that object.

// Qt's own loop for UNIX instead of the GLib one, unless the user has said otherwise
// through QT_NO_GLIB. Acquisition wakes the GUI thread at every poll tick, up to fifty
// times a second; the GLib loop's own work at each wake (its sources, its locks,
// a second pass to dispatch) costs about as much as the tick's. Nothing of the program
// needs GLib's loop: its dialogs are Qt's own, and the accessibility bridge talks D-Bus
// through Qt.
void UseQtOwnEventLoop();
