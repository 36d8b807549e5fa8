// System bitmaps: a ZBitmap whose pixel words live in memory lent by an owner, such
// as the window system's shared back buffers. The owner registers its lender in
// g_systemBitmapMemorySlot at start-up; without one the pixels come from the heap.
//
//   back.CreateSystemBitmap(width, height);   // pixels not initialised
//   ZDrawerToZBitmap(back).BitBlt(...);       // paints straight into the lent memory
//
// Pitfalls:
//  - A lender must outlive every bitmap it lent to: the pixels go back to the lender
//    that gave them when the bitmap releases its storage.
#pragma once

#include <cstdint>

#include "core/slot.h"

class ZSystemBitmapMemory {
 public:
  // width * height 32-bit words (both at least 1), or null when none are free.
  virtual void* LendPixels(int32_t width, int32_t height) = 0;
  // Takes back what LendPixels gave for the same size.
  virtual void ReturnPixels(void* pixels, int32_t width, int32_t height) = 0;

 protected:
  ~ZSystemBitmapMemory() = default;
};

extern ZSlot<ZSystemBitmapMemory> g_systemBitmapMemorySlot;

// The lender used while the slot is empty: plain heap blocks.
ZSystemBitmapMemory& HeapSystemBitmapMemory();
