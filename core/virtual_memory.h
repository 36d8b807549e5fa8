// Address space reserved once and committed or decommitted page by page, for buffers
// that grow and shrink (sample buffers).
//
//   void* base = VirtualMemoryReserve(1 << 30);
//   VirtualMemoryRealloc(base, 0, bytes);      // commit the first pages
//   VirtualMemoryFree(base);
//
// Pitfall: touching a reserved page that is not committed kills the process.
#pragma once

#include <cstdint>

// None for a size of 0 or less.
void* VirtualMemoryReserve(int64_t size);
// Commits or decommits the pages between the two sizes (both rounded up to whole
// pages). Throws "Error reallocating virtual memory: " with the system's text;
// sizes beyond the reservation or an address that is not one are refused that way.
void VirtualMemoryRealloc(void* address, int64_t oldSize, int64_t newSize);
// Releases a whole reservation; none does nothing.
void VirtualMemoryFree(void* address);
int64_t VirtualMemoryPageSize();
