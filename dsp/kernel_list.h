// The kernels that exist, in slot order, as one X-macro list: the table, the
// dispatchers, the declarations of every build and the slot report are all made from
// it, so a kernel is added in one line here plus its body in a family source.
//
//   X(slot, Name, result, (parameters), (arguments), Sharing)
//
// Sharing names which build a slot stores at the AVX-512 and AVX2 levels:
//   Three        baseline / AVX2 / AVX-512 builds, one per level
//   Avx2AtTop    the AVX2 build also serves the AVX-512 level
//   BaselineOnly the baseline build serves every level
//   BaselineAtTop baseline below 8 and at the AVX-512 level, AVX2 build at level 8
#pragma once

#include <cstdint>

#define KV_DSP_KERNEL_LIST(X)                                                         \
  X(135, ScrambleBytes, int32_t, (uint8_t * buffer, int32_t length, uint8_t * state), \
    (buffer, length, state), BaselineAtTop)
