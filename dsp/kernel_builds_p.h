// The builds of every kernel, one namespace per build. Only the table and tests name
// builds directly; everything else calls through VectorKernelTable.
#pragma once

#include "dsp/kernel_table.h"

#define KV_DSP_DECLARE(slot, name, ret, params, args, share) ret name params;
namespace kvdsp::sse2 {
KV_DSP_KERNEL_LIST(KV_DSP_DECLARE)
}
namespace kvdsp::avx2 {
KV_DSP_KERNEL_LIST(KV_DSP_DECLARE)
}
namespace kvdsp::avx512 {
KV_DSP_KERNEL_LIST(KV_DSP_DECLARE)
}
#undef KV_DSP_DECLARE

namespace kvdsp {

// One build's entry points, for tests that run every case over every build.
struct BuildFunctions {
  Build build;
#define KV_DSP_MEMBER(slot, name, ret, params, args, share) name##Fn* name;
  KV_DSP_KERNEL_LIST(KV_DSP_MEMBER)
#undef KV_DSP_MEMBER
};

const BuildFunctions& FunctionsOf(Build build);

}  // namespace kvdsp
