/*
 * Keeps the live runtimes as a stack linked through outer_: making one puts it on top, ending it
 * restores the one before.
 */
#include "AcquisitionRuntime.h"

#include <QtGlobal>
#include <atomic>

namespace {

// Set and cleared on the thread that makes and ends the runtimes (main()'s).
std::atomic<AcquisitionRuntime*> current{nullptr};

} // namespace

AcquisitionRuntime::AcquisitionRuntime() : outer_(current.exchange(this)) {
}

AcquisitionRuntime::~AcquisitionRuntime() {
    journal_.Finish();
    AcquisitionRuntime* self = this;
    // Succeeds only while this runtime is on top: with A made, then B, ending A first finds B
    // here.
    if (!current.compare_exchange_strong(self, outer_)) {
        qFatal("AcquisitionRuntime: runtimes must end in the reverse order of their making");
    }
}

AcquisitionRuntime& AcquisitionRuntime::Current() {
    AcquisitionRuntime* runtime = current.load();
    if (runtime == nullptr) {
        qFatal("AcquisitionRuntime: used with none made; main() makes one first");
    }
    return *runtime;
}
