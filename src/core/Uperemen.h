#pragma once
// Shared state of the program: serial-link settings taken from the control panel,
// the handle of the open port, the acquisition counters and the sample store.
// Every variable that more than one thread touches is atomic; the text is guarded.

#include "BoardProtocol.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>

inline constexpr int KanalCount = BoardChannelCount;
inline constexpr int32_t DataGraphCapacity = 1200001;

// A text shared between threads: copied in and out under a lock.
class SharedText {
public:
    QString load() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void store(const QString& text) {
        std::lock_guard lock(mutex_);
        text_ = text;
    }

private:
    mutable std::mutex mutex_;
    QString text_;
};

// Handle values of hPort: 0 until the first open, InvalidPortHandle after a failed
// open, a positive number while (and after) a port is open.
inline constexpr intptr_t InvalidPortHandle = -1;

// Line settings of the port as the program asks for them.
struct LineSettings {
    int32_t BaudRate = 0;
    uint8_t ByteSize = 8;
    uint8_t Parity = 0;      // none
    uint8_t StopBits = 0;    // one stop bit
    uint8_t fDtrControl = 0; // held off
    uint8_t fRtsControl = 0; // held off
};

extern SharedText NamePort;
extern std::atomic<intptr_t> hPort;
extern LineSettings DCBPort; // written only by PortOpen, under its lock
extern std::atomic<int32_t> BaudRate;
extern std::atomic<int32_t> AdrPribor;
extern std::atomic<bool> FlagOpros;
extern std::atomic<int32_t> SleepTime;
extern std::atomic<int32_t> PosViewGraph;
extern std::atomic<int32_t> KolDataGraph;
extern std::atomic<int32_t> KolTochGraphOneMoment;
extern std::atomic<int32_t> ZazorOnGraphic;
extern std::atomic<int32_t> PorazryadniySdvig;

// The sample store: row c is channel c + 1. Never cleared; rows below KolDataGraph are
// valid. A writer fills all eight rows of an index before it raises KolDataGraph
// (release); a reader loads KolDataGraph (acquire) and reads only indices below it.
extern int32_t DataGraph[KanalCount][DataGraphCapacity];

static_assert(sizeof(DataGraph) == 38400032, "the store is one block of 8 x 1,200,001 samples");
