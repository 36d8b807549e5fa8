// g_vectorKernelTable: one typed slot per kernel. Every slot starts at its kernel's
// dispatcher (constant data, no start-up code); the first call picks the build for the
// processor level, stores it into the slot and runs it. Callers never name a build:
//
//   kvdsp::ScaleFloat(dst, src, n, 0.5f);            // through the slot
//   g_vectorKernelTable.ScaleFloat.load(std::memory_order_acquire)(dst, src, n, 0.5f);
//
// Helpers that add logic over a kernel (splitting large counts...) are in dsp/kernel_names.h.
//
// Kernels take raw pointers and a 32-bit signed count (zero or less writes nothing),
// need no alignment, keep no state, throw nothing, and run in the caller's
// floating-point environment.
//
// The level can be forced for tests and diagnosis with KV_DSP_LEVEL=0..9 (or a build's
// name: baseline, avx2, avx512) in the environment (read once) or SetForcedLevel(); a forced level above the processor's is
// lowered to the processor's, so a forced run never meets an illegal instruction.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "dsp/kernel_slots.h"
#include "dsp/wavetable.h"

namespace kvdsp {

enum class Build : uint8_t { kBaseline, kAvx2, kAvx512 };
enum class Sharing : uint8_t { kThree, kAvx2AtTop, kBaselineOnly, kBaselineAtTop };

// The processor level a build needs: 0, 8 or 9.
int32_t RequiredLevel(Build build);
// "baseline", "avx2", "avx512".
const char* BuildName(Build build);
// The build a slot of that sharing stores at a level.
Build BuildForLevel(Sharing sharing, int32_t level);

// The processor's level (kvplatform::DetectInstructionSetLevel).
int32_t DetectedLevel();
// The forced level, or -1 when none is forced.
int32_t ForcedLevel();
// Forces the level for slots resolved from now on; -1 returns to the processor's level
// (and ignores KV_DSP_LEVEL from then on).
void SetForcedLevel(int32_t level);
// The level the dispatchers use: the forced one, at most the processor's.
int32_t DispatchLevel();

struct SlotInfo {
  int32_t slot;
  const char* name;
  Sharing sharing;
};
// The slots that have kernels, in slot order.
std::span<const SlotInfo> Slots();

enum class SlotState : uint8_t { kUnresolved, kBaseline, kAvx2, kAvx512, kUnknown };
// What a slot holds now; kUnknown for a slot number that has no kernel.
SlotState CurrentState(int32_t slot);
const char* SlotStateName(SlotState state);

}  // namespace kvdsp

namespace kv::dsp_internal {
// Puts every slot back at its dispatcher. Only for tests of the dispatch itself: the
// program never returns a slot to its dispatcher.
void ResetSlotsForTesting();
}  // namespace kv::dsp_internal

struct VectorKernelTableSlots {
#define KV_DSP_SLOT(slot, name, ret, params, args, share) std::atomic<kvdsp::name##Fn*> name;
  KV_DSP_KERNEL_LIST(KV_DSP_SLOT)
#undef KV_DSP_SLOT
};

extern VectorKernelTableSlots g_vectorKernelTable;

namespace kvdsp {

#define KV_DSP_CALLER(slot, name, ret, params, args, share)             \
  inline ret name params {                                              \
    return g_vectorKernelTable.name.load(std::memory_order_acquire) args; \
  }
KV_DSP_KERNEL_LIST(KV_DSP_CALLER)
#undef KV_DSP_CALLER

}  // namespace kvdsp
