#pragma once
// The owner of the link layer's threads: the device link (the port's one owner and its
// thread) and the settings window's line thread. The program's main() makes one (inside its
// AcquisitionRuntime) after the application object and ends it before, so no thread of the
// link is joined by a static destructor once the application has gone.
//
// Code deep in the link layer (the port functions, the board finder, the poll cycle) reaches
// the link through Current(): the owner made last and not yet ended. Owners nest: a test may
// make one of its own over the one its main() made, and the outer one is current again once
// the inner one has ended. They end in the reverse order of their making.

#include "DeviceLink.h"
#include "WorkerThread.h"

class LinkOwner {
public:
    LinkOwner();
    ~LinkOwner(); // End()
    LinkOwner(const LinkOwner&) = delete;
    LinkOwner& operator=(const LinkOwner&) = delete;

    // The owner made last and not yet ended; the program stops with a message when there is
    // none (a program that reaches the link without making its owner first).
    static LinkOwner& Current();

    DeviceLink& Link() { return link_; }
    // The settings window's line jobs run here, one at a time (SettingsLink.h).
    WorkerThread& SettingsThread() { return settingsThread_; }

    // Reads in flight are cut short, the settings window's line jobs end, then the link's
    // own thread closes the port and ends. A silent board holds this up by one read wait at
    // most. Afterwards the link may be used again (its thread starts anew); the destructor
    // ends it once more.
    void End();

private:
    // Declared first, so it ends last: the settings jobs use the link.
    DeviceLink link_;
    WorkerThread settingsThread_;
    LinkOwner* outer_ = nullptr; // current before this one
};
