// The builds of every kernel, one namespace per build. Only the table and tests name
// builds directly; everything else calls through g_vectorKernelTable.
#pragma once

#include "dsp/kernel_builds.h"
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
