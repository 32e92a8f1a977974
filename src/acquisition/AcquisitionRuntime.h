#pragma once
// What a program that talks to the board owns for as long as it runs: the link layer's
// threads (LinkOwner.h) and the run journal. The program's main() (the window's and the
// tool's alike) makes one on its stack right after the application object, makes its window
// or its acquisition engine after it, and so ends them in the reverse order: the engine and
// its threads, then the journal, then the link, all before the application object goes.
// Nothing of theirs is left to a static destructor.
//
// The test programs make one around their test object the same way (QuillonTestMain.h).
//
// Code that needs the journal and has no short way to be handed it (the windows) reaches it
// through Current(): the runtime made last and not yet ended. Runtimes nest and end in the
// reverse order of their making, as LinkOwner does.

#include "LinkOwner.h"
#include "RunJournal.h"

class AcquisitionRuntime {
public:
    AcquisitionRuntime();
    ~AcquisitionRuntime(); // ends the journal, then the link
    AcquisitionRuntime(const AcquisitionRuntime&) = delete;
    AcquisitionRuntime& operator=(const AcquisitionRuntime&) = delete;

    // The runtime made last and not yet ended; the program stops with a message when there
    // is none.
    static AcquisitionRuntime& Current();

    LinkOwner& Link() { return link_; }
    RunJournal& Journal() { return journal_; }

private:
    // In the order of their making; they end the other way round: a journal still open is
    // finished while the link is still there.
    LinkOwner link_;
    RunJournal journal_;
    AcquisitionRuntime* outer_ = nullptr; // current before this one
};
