// The kernels under the names the rest of the program calls them by. Each name is a
// thin call through the kernel's slot of VectorKernelTable, with the argument order
// its callers use (some pass the source before the destination).
#pragma once

#include <cstdint>

#include "dsp/kernel_table.h"
#include "dsp/scrambler.h"

// ---- Compressed streams --------------------------------------------------------------

// Scrambles (or unscrambles: the step is its own inverse) bytes in place and carries the
// state on to the next piece. Streams start from kvdsp::kScrambleStartState.
inline void ScrambleStreamBytes(uint8_t* bytes, uint32_t count, uint8_t* state) {
  // The kernel counts in int32; larger pieces go in parts, which gives the same bytes.
  constexpr uint32_t kPart = 1u << 30;
  while (count > 0) {
    uint32_t n = count < kPart ? count : kPart;
    kvdsp::ScrambleBytes(bytes, static_cast<int32_t>(n), state);
    bytes += n;
    count -= n;
  }
}
