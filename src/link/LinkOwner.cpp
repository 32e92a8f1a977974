#include "LinkOwner.h"

#include <QtGlobal>
#include <atomic>

namespace {

// Set and cleared on the thread that makes and ends the owners (main()'s); read on every
// thread that uses the link while an owner lives.
std::atomic<LinkOwner*> current{nullptr};

} // namespace

LinkOwner::LinkOwner() : outer_(current.exchange(this)) {
}

LinkOwner::~LinkOwner() {
    End();
    LinkOwner* self = this;
    if (!current.compare_exchange_strong(self, outer_)) {
        qFatal("LinkOwner: owners must end in the reverse order of their making");
    }
}

LinkOwner& LinkOwner::Current() {
    LinkOwner* owner = current.load();
    if (owner == nullptr) {
        qFatal("LinkOwner: the link is used with no owner; main() makes an AcquisitionRuntime "
               "first");
    }
    return *owner;
}

void LinkOwner::End() {
    link_.cutShort(true);
    settingsThread_.stop();
    link_.shutdown();
    link_.cutShort(false);
}
