// Helpers over the kernels that add logic of their own. Callers call the kernels
// themselves by the table's names (kvdsp::ScaleFloat, ... in dsp/kernel_table.h);
// a helper belongs here only when it does more than forward a call.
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
