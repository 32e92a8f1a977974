#pragma once
// What the window's panel tells the live view and the charts: how many rows the live
// window shows and the margin the vertical ranges keep around the points (in the units of
// the samples). The panel sets them; the charts read them here, never the globals behind.

#include "Uperemen.h"

#include <cstdint>

namespace LiveView {

inline int32_t WindowRows() {
    return KolTochGraphOneMoment.load();
}
inline void SetWindowRows(int32_t rows) {
    KolTochGraphOneMoment.store(rows);
}

inline int32_t VerticalMargin() {
    return ZazorOnGraphic.load();
}
inline void SetVerticalMargin(int32_t margin) {
    ZazorOnGraphic.store(margin);
}

} // namespace LiveView
