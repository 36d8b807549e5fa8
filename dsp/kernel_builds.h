// One build's entry points, for tests and benchmarks that run every case over every
// build; everything else calls through g_vectorKernelTable.
#pragma once

#include "dsp/kernel_table.h"

namespace kvdsp {

struct BuildFunctions {
  Build build;
#define KV_DSP_MEMBER(slot, name, ret, params, args, share) name##Fn* name;
  KV_DSP_KERNEL_LIST(KV_DSP_MEMBER)
#undef KV_DSP_MEMBER
};

const BuildFunctions& FunctionsOf(Build build);

}  // namespace kvdsp
