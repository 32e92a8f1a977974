#pragma once
// A hint to the system for large buffers that are about to be filled front to back.

#include <cstddef>

// Asks the system to back the 2 MiB-aligned middle of [data, data + size) with huge pages
// where it hands them out on request. Every 4 KiB page touched for the first time costs a
// fault, and on virtual machines the faults of a buffer of 100 MB take longer than filling
// it. Does nothing where the system has no such hint.
void AdviseHugePages(const void* data, size_t size);
