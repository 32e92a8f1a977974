/*
 * Converts between baud codes and rates through one table whose index is the code, and computes a
 * byte's time on the line.
 */
#include "BoardProtocol.h"

namespace {

constexpr int BaudTable[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr int BaudCodes = int(sizeof(BaudTable) / sizeof(BaudTable[0]));

} // namespace

int BaudForCode(int code) {
    return code >= 0 && code < BaudCodes ? BaudTable[code] : 0;
}

int CodeForBaud(int baud) {
    for (int code = 0; code < BaudCodes; ++code) {
        if (BaudTable[code] == baud) {
            return code;
        }
    }
    return -1;
}

int64_t ByteTimeUs(int baud) {
    // Rounded up: 115200 baud gives 87, not 86.
    return baud > 0 ? (10'000'000 + baud - 1) / baud : 0;
}
