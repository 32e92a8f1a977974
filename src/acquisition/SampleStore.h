#pragma once
// The face of the sample store: the one way past the acquisition layer to the rows a run
// has stored. The poll cycle publishes one row at a time; the charts, the statistics, the
// run journal and the command-line tool read the published rows through it, by column.
//
// A row is published whole: all eight channels are in place before the count of published
// rows grows (release), and a reader that has read the count (acquire) reads only rows
// below it.

#include "Uperemen.h"

#include <cstdint>

namespace SampleStore {

inline constexpr int32_t Capacity = DataGraphCapacity;

// The rows published so far.
inline int32_t PublishedRows() {
    return KolDataGraph.load(std::memory_order_acquire);
}

// Channel `channel` (0..7) of every row; rows below PublishedRows() are valid.
inline const int32_t* Column(int channel) {
    return DataGraph[channel];
}

// Stores `row` (eight channels) as the next row, stamps its arrival (RowTimes) and publishes
// it; false when the store is full. Only the poll cycle publishes, one row at a time.
bool Publish(const int32_t (&row)[KanalCount]);

// Empties the store for a new run and starts the run's clock of arrivals (no reader may be
// reading: the run has not started).
void Reset();

// The rows the live view has shown so far (the window's position in the store).
inline int32_t ShownRows() {
    return PosViewGraph.load();
}
void SetShownRows(int32_t rows);

} // namespace SampleStore
