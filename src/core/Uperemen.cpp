/*
 * Defines the single copy of the program's shared state; static storage means the counters and the
 * whole sample store start at zero.
 */
#include "Uperemen.h"

SharedText NamePort;
std::atomic<intptr_t> hPort{0};
LineSettings DCBPort;
std::atomic<int32_t> BaudRate{0};
std::atomic<int32_t> AdrPribor{0};
std::atomic<bool> FlagOpros{false};
std::atomic<int32_t> SleepTime{0};
std::atomic<int32_t> PosViewGraph{0};
std::atomic<int32_t> KolDataGraph{0};
std::atomic<int32_t> KolTochGraphOneMoment{0};
std::atomic<int32_t> ZazorOnGraphic{0};
std::atomic<int32_t> PorazryadniySdvig{0};

int32_t DataGraph[KanalCount][DataGraphCapacity];
