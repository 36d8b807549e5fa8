/*
 * Resolves each kernel slot on its first call and answers questions about levels, builds and slot
 * contents. A slot starts at its dispatcher, which asks Choose for a build, stores that pointer
 * and runs it, so later calls through the slot bypass this code until a reset. The level is the
 * processor's, lowered by g_forced when that holds a smaller one. The per-kernel definitions are
 * expanded from KV_DSP_KERNEL_LIST, which keeps dispatchers, slot info, state cases and initial
 * values in step.
 */
#include "dsp/kernel_table.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "dsp/kernel_builds_p.h"
#include "platform/cpu.h"

namespace kvdsp {

namespace {

// Must differ from kNotForced: -2 makes ForcedLevel read the environment, while -1 is a settled
// answer that keeps it from being read again.
constexpr int32_t kEnvUnread = -2;
constexpr int32_t kNotForced = -1;

std::atomic<int32_t> g_forced{kEnvUnread};

int32_t ForcedFromEnvironment() {
  const char* text = std::getenv("KV_DSP_LEVEL");
  if (text == nullptr) return kNotForced;
  // The builds' names stand for their levels.
  for (Build build : {Build::kBaseline, Build::kAvx2, Build::kAvx512})
    if (std::strcmp(text, BuildName(build)) == 0) return RequiredLevel(build);
  int32_t level = kNotForced;
  const char* end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, level);
  // The number must fill the whole text and lie in 0..9: "8" gives 8, while "8x" and "12" count as
  // not forced instead of being cut or clamped.
  if (ec != std::errc() || ptr != end || level < 0 || level > 9) return kNotForced;
  return level;
}

template <typename Fn>
Fn* Pick(Build build, Fn* baseline, Fn* avx2, Fn* avx512) {
  switch (build) {
    case Build::kAvx2:
      return avx2;
    case Build::kAvx512:
      return avx512;
    default:
      return baseline;
  }
}

// The order of the level tests is fixed: above 8 first, then, asking again, below 8.
template <typename Fn>
Fn* Choose(Sharing sharing, Fn* baseline, Fn* avx2, Fn* avx512) {
  // Exactly 8 fails both tests and reaches the last line. If another thread changes the level
  // between the tests, that line still needs only level 8, which the second test has just seen.
  if (DispatchLevel() > 8) return Pick(BuildForLevel(sharing, 9), baseline, avx2, avx512);
  if (DispatchLevel() < 8) return baseline;
  return Pick(BuildForLevel(sharing, 8), baseline, avx2, avx512);
}

// Each dispatcher has its kernel's signature, stores the chosen build with one
// pointer-sized store and hands over by a tail call. Racing first calls store the same
// pointer.
#define KV_DSP_DISPATCHER(slot, name, ret, params, args, share)                                  \
  ret Dispatch##name params {                                                                    \
    name##Fn* fn = Choose<name##Fn>(Sharing::k##share, &sse2::name, &avx2::name, &avx512::name); \
    g_vectorKernelTable.name.store(fn, std::memory_order_release);                                 \
    return fn args;                                                                              \
  }
KV_DSP_KERNEL_LIST(KV_DSP_DISPATCHER)
#undef KV_DSP_DISPATCHER

#define KV_DSP_INFO(slot, name, ret, params, args, share) {slot, #name, Sharing::k##share},
constexpr SlotInfo kSlots[] = {KV_DSP_KERNEL_LIST(KV_DSP_INFO)};
#undef KV_DSP_INFO

// The slot's pointer is the only record of its state, so the state is found by comparing
// addresses.
template <typename Fn>
SlotState StateOf(Fn* current, Fn* dispatcher, Fn* baseline, Fn* avx2, Fn* avx512) {
  if (current == dispatcher) return SlotState::kUnresolved;
  if (current == avx512) return SlotState::kAvx512;
  if (current == avx2) return SlotState::kAvx2;
  if (current == baseline) return SlotState::kBaseline;
  return SlotState::kUnknown;
}

// Fills the table by position, the build first and then one address per list entry, so
// BuildFunctions must keep its members in list order.
#define KV_DSP_BUILD_FUNCTIONS(ns, build) \
  constexpr BuildFunctions k_##ns = {build, KV_DSP_KERNEL_LIST(KV_DSP_BUILD_MEMBER_##ns)};
#define KV_DSP_BUILD_MEMBER_sse2(slot, name, ret, params, args, share) &sse2::name,
#define KV_DSP_BUILD_MEMBER_avx2(slot, name, ret, params, args, share) &avx2::name,
#define KV_DSP_BUILD_MEMBER_avx512(slot, name, ret, params, args, share) &avx512::name,
KV_DSP_BUILD_FUNCTIONS(sse2, Build::kBaseline)
KV_DSP_BUILD_FUNCTIONS(avx2, Build::kAvx2)
KV_DSP_BUILD_FUNCTIONS(avx512, Build::kAvx512)

}  // namespace

int32_t RequiredLevel(Build build) {
  switch (build) {
    case Build::kAvx2:
      return 8;
    case Build::kAvx512:
      return 9;
    default:
      return 0;
  }
}

const char* BuildName(Build build) {
  switch (build) {
    case Build::kAvx2:
      return "avx2";
    case Build::kAvx512:
      return "avx512";
    default:
      return "baseline";
  }
}

// Sharing matters only from level 8 up, where kBaselineOnly still gives the baseline. The others
// split above 8: at 9 kThree moves on to AVX-512, kAvx2AtTop stays at AVX2 and kBaselineAtTop
// drops back to the baseline.
Build BuildForLevel(Sharing sharing, int32_t level) {
  if (level < 8 || sharing == Sharing::kBaselineOnly) return Build::kBaseline;
  if (level == 8) return Build::kAvx2;
  switch (sharing) {
    case Sharing::kAvx2AtTop:
      return Build::kAvx2;
    case Sharing::kBaselineAtTop:
      return Build::kBaseline;
    default:
      return Build::kAvx512;
  }
}

int32_t DetectedLevel() {
  return kvplatform::DetectInstructionSetLevel();
}

int32_t ForcedLevel() {
  int32_t forced = g_forced.load(std::memory_order_acquire);
  if (forced != kEnvUnread) return forced;
  int32_t fromEnv = ForcedFromEnvironment();
  // A concurrent SetForcedLevel wins over the environment.
  if (g_forced.compare_exchange_strong(forced, fromEnv, std::memory_order_acq_rel)) return fromEnv;
  // The failed exchange has written the other thread's value into forced, so this returns the
  // level that won.
  return forced;
}

void SetForcedLevel(int32_t level) {
  // Every negative level is stored as -1, so a caller passing -2 cannot bring back the unread
  // state; 12 is stored as 9.
  g_forced.store(level < 0 ? kNotForced : (level > 9 ? 9 : level), std::memory_order_release);
}

// Forcing can only lower the level: on a level 8 processor, forced 9 gives 8 and forced 3 gives 3.
int32_t DispatchLevel() {
  int32_t detected = DetectedLevel();
  int32_t forced = ForcedLevel();
  if (forced < 0 || forced > detected) return detected;
  return forced;
}

std::span<const SlotInfo> Slots() {
  return kSlots;
}

// A slot number used twice in the list would not compile, because its case labels would clash.
SlotState CurrentState(int32_t slot) {
  switch (slot) {
#define KV_DSP_STATE(number, name, ret, params, args, share)                                          \
  case number:                                                                                        \
    return StateOf<name##Fn>(g_vectorKernelTable.name.load(std::memory_order_acquire), &Dispatch##name, \
                             &sse2::name, &avx2::name, &avx512::name);
    KV_DSP_KERNEL_LIST(KV_DSP_STATE)
#undef KV_DSP_STATE
    default:
      return SlotState::kUnknown;
  }
}

const char* SlotStateName(SlotState state) {
  switch (state) {
    case SlotState::kUnresolved:
      return "unresolved";
    case SlotState::kBaseline:
      return "baseline";
    case SlotState::kAvx2:
      return "avx2";
    case SlotState::kAvx512:
      return "avx512";
    default:
      return "unknown";
  }
}

// Gives a build's functions without going through the slots and without a level check; the caller
// must know that the processor can run them.
const BuildFunctions& FunctionsOf(Build build) {
  switch (build) {
    case Build::kAvx2:
      return k_avx2;
    case Build::kAvx512:
      return k_avx512;
    default:
      return k_sse2;
  }
}

}  // namespace kvdsp

// The forced level stays as it is, so the next call of each slot resolves it for the level in
// force then.
void kv::dsp_internal::ResetSlotsForTesting() {
#define KV_DSP_RESET(slot, name, ret, params, args, share) \
  g_vectorKernelTable.name.store(&kvdsp::Dispatch##name, std::memory_order_release);
  KV_DSP_KERNEL_LIST(KV_DSP_RESET)
#undef KV_DSP_RESET
}

// Kernels that call another kernel load its slot through these addresses with a
// builtin; that reads the pointer std::atomic holds.
#define KV_DSP_SLOT_ADDRESS(slot, name, ret, params, args, share)                    \
  static_assert(sizeof(std::atomic<kvdsp::name##Fn*>) == sizeof(kvdsp::name##Fn*) && \
                std::atomic<kvdsp::name##Fn*>::is_always_lock_free);                 \
  constinit void* const kv::dsp_internal::name##Slot = &g_vectorKernelTable.name;
// constinit sets these addresses and the table before any dynamic initialiser runs, so code in one
// already finds its slots filled.
KV_DSP_KERNEL_LIST(KV_DSP_SLOT_ADDRESS)
#undef KV_DSP_SLOT_ADDRESS

#define KV_DSP_INITIAL(slot, name, ret, params, args, share) &kvdsp::Dispatch##name,
constinit VectorKernelTableSlots g_vectorKernelTable = {KV_DSP_KERNEL_LIST(KV_DSP_INITIAL)};
#undef KV_DSP_INITIAL
