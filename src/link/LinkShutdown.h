#pragma once
// The end of the link layer at program exit, called by main() (the window's and the tool's)
// once the acquisition engine has ended: reads in flight are cut short, the settings
// window's line jobs end, then the link's own thread closes the port and ends. No thread of
// the link layer is left, and a silent board holds the exit up by one read wait at most.
void ShutDownLink();
