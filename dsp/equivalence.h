// The equivalence check of the wide builds: each kernel of slots 34 to 136 runs
// one shared table of cases (counts, starts past a 64-byte boundary, special values)
// in two builds, and every output element is compared.
//
// Against the baseline an element must be bit-exact where the build gives the same
// results, bit-exact against the fused reference where the build fuses, and within
// the vector function's bound where a vector function computed it; elements the C
// library computed stay bit-exact. Between AVX-512 and AVX2 every element must be
// bit-exact except the sine-cosine elements (float and double) only one of them
// computed with the C library, the sign of a zero extreme (slots 51 and 52), and a NaN
// position in a vector lane of a power curve, which stays NaN in the AVX-512 build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/kernel_table.h"

namespace kvdsp {

struct DiffReport {
  int32_t slot = 0;
  int64_t elements = 0;
  int64_t bitEqual = 0;
  double maxUlp = 0;       // largest difference in units in the last place (inf: a special value)
  int64_t failures = 0;    // elements outside what the rules allow
  std::string firstFailure;
};

// The slots the check covers, in slot order.
std::vector<int32_t> EquivalenceSlots();

// Runs every case of slot in both builds; `reference` is the baseline or AVX2.
DiffReport CompareBuilds(int32_t slot, Build reference, Build build);

// Runs every case of slot through the kernel table, as callers do, and through build
// directly: every element must have equal bits. The table resolves the slot at the
// dispatch level of the first call (KV_DSP_LEVEL or SetForcedLevel force it).
DiffReport CompareTableWithBuild(int32_t slot, Build build);

}  // namespace kvdsp
