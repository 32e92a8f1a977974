/*
 * Keeps cutShort raised until the settings jobs, then the link, have shut down.
 */
#include "LinkShutdown.h"

#include "DeviceLink.h"
#include "SettingsLink.h"

void ShutDownLink() {
    DeviceLink& link = DeviceLink::instance();
    link.cutShort(true);
    SettingsLink::Shutdown();
    link.shutdown();
    link.cutShort(false);
}
