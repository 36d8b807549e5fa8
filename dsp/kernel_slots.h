// The kernels' function types, and the slot addresses through which a kernel calls
// another kernel. Kernel sources include this instead of dsp/kernel_table.h, which
// holds standard-library inline code (std::atomic); they load a slot with a compiler
// builtin, which reads the same pointer-sized word std::atomic keeps:
//
//   KV_DSP_CALL_SLOT(MultiplyInPlaceFloat)(dst, src, n);
#pragma once

#include <cstdint>

#include "dsp/kernel_list.h"

namespace kvdsp {

#define KV_DSP_FN_TYPE(slot, name, ret, params, args, share) using name##Fn = ret params;
KV_DSP_KERNEL_LIST(KV_DSP_FN_TYPE)
#undef KV_DSP_FN_TYPE

}  // namespace kvdsp

namespace kv::dsp_internal {
// The address of slot name of g_vectorKernelTable, as name##Slot.
#define KV_DSP_SLOT_ADDRESS(slot, name, ret, params, args, share) extern void* const name##Slot;
KV_DSP_KERNEL_LIST(KV_DSP_SLOT_ADDRESS)
#undef KV_DSP_SLOT_ADDRESS
}  // namespace kv::dsp_internal

#define KV_DSP_CALL_SLOT(name) \
  (__atomic_load_n(static_cast<::kvdsp::name##Fn* const*>(::kv::dsp_internal::name##Slot), __ATOMIC_ACQUIRE))
