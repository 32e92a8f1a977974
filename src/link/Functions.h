#pragma once
// Device operations on the shared port settings: open, one register write, one block
// read. They return a success flag and never throw.

#include "PortOpenFailure.h"

#include <QString>
#include <cstdint>
#include <functional>

// Opens NamePort at BaudRate with the given read time-out per attempt and sets hPort.
// A failure is shown to the operator (see SetPortMessageHandler) and returns false.
bool PortOpen(int32_t readTimeout);

// Writes one register; true when the board echoed the request's checksum.
bool WriteRegister(uint8_t address, uint8_t reg, uint8_t value);

// What the line showed in one block read, for whoever keeps count of the line's health.
struct BlockReadSeen {
    int received = 0;        // reply bytes collected
    int discardedBefore = 0; // bytes dropped before the request: left over from earlier
};

// Reads count (1..256) registers from reg into buffer (at least count + 3 bytes; data
// at positions 2 .. count + 1); true for a complete reply with a good checksum.
bool ReadBlock(uint8_t address, uint8_t reg, int32_t count, uint8_t* buffer,
               BlockReadSeen* seen = nullptr);

// Closes the port if hPort is non-zero; hPort keeps its value. ClosePortLater queues
// the close behind any transaction already asked for and returns at once.
void ClosePort();
void ClosePortLater();

// Text of the settings failure message, with the port name in place (the open failure's
// text is PortOpenFailedText).
QString PortSettingsFailedText(const QString& portName);

// How PortOpen shows its messages. The handler must block the calling thread until the
// operator has closed the message. Without one, messages go to the standard error.
void SetPortMessageHandler(std::function<void(const QString&)> handler);
