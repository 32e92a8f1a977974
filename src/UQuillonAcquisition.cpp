// Acquisition handlers of the main window: start/stop, poll tick, live view,
// full-history re-plot and the margin change.
#include "UQuillon.h"

void TFormQuillon::BitBtnPuskStopClick() {}
void TFormQuillon::TimerGraphicTimer() {}
void TFormQuillon::TimerViewDataGraphicTimer() {}
void TFormQuillon::TimerFullGraphicsTimer() {}
void TFormQuillon::CSpinEditZazorOnGraphicChange() {}
