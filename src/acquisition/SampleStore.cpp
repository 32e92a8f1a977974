/*
 * Appends rows to the global channel arrays and advances the counter that makes them visible to
 * readers.
 */
#include "SampleStore.h"

#include "RowTimes.h"

namespace SampleStore {

bool Publish(const int32_t (&row)[KanalCount]) {
    // Relaxed is enough here: the publishing thread reads back the count it stored itself.
    const int32_t index = KolDataGraph.load(std::memory_order_relaxed);
    if (index >= DataGraphCapacity) {
        // Returns before anything is written, so a full store keeps its rows.
        return false;
    }
    for (int channel = 0; channel < KanalCount; ++channel) {
        DataGraph[channel][index] = row[channel];
    }
    RowTimes::instance().Stamp(index); // published with the row
    KolDataGraph.store(index + 1, std::memory_order_release);
    return true;
}

void Reset() {
    PosViewGraph.store(0);
    KolDataGraph.store(0, std::memory_order_release);
    RowTimes::instance().Start(); // the run's clock starts with its empty store
}

void SetShownRows(int32_t rows) {
    PosViewGraph.store(rows);
}

} // namespace SampleStore
