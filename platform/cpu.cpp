/*
 * Turns raw CPUID and XCR0 bits into one instruction-set level and caches it.
 * DetectInstructionSetLevel fills a CpuFeatures through ReadCpuFeatures, passes it to
 * InstructionSetLevelOf and stores the result in g_level. The ladder reads nothing but its
 * argument, so it can be run on made-up feature sets. Off x86 the registers stay zero, which gives
 * level 0.
 */
#include "platform/cpu.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define KV_CPU_X86 1
#endif

namespace kvplatform {

namespace {

bool Bit(uint32_t value, int bit) {
  return ((value >> bit) & 1u) != 0;
}

// XCR0 state components.
constexpr uint64_t kXcr0Sse = 1u << 1;
constexpr uint64_t kXcr0Avx = 1u << 2;
constexpr uint64_t kXcr0Opmask = 1u << 5;
constexpr uint64_t kXcr0ZmmHi256 = 1u << 6;
constexpr uint64_t kXcr0Hi16Zmm = 1u << 7;

// -1 marks a level not yet computed; 0 is a real result, so the cache test is level >= 0.
std::atomic<int32_t> g_level{-1};

}  // namespace

CpuidRegisters Cpuid(uint32_t leaf, uint32_t subleaf) {
  CpuidRegisters r;
#ifdef KV_CPU_X86
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#else
  (void)leaf;
  (void)subleaf;
#endif
  return r;
}

uint64_t ReadXcr0() {
#ifdef KV_CPU_X86
  // The order matters: leaf 1 is read only once leaf 0 reports it, and XGETBV runs only with bit
  // 27 (OSXSAVE) set.
  if (Cpuid(0).eax < 1 || !Bit(Cpuid(1).ecx, 27)) return 0;
  uint32_t lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return (static_cast<uint64_t>(hi) << 32) | lo;
#else
  return 0;
#endif
}

CpuFeatures ReadCpuFeatures() {
  CpuFeatures f;
  f.maxLeaf = Cpuid(0).eax;
  if (f.maxLeaf >= 1) {
    CpuidRegisters r = Cpuid(1);
    f.fpu = Bit(r.edx, 0);
    f.cmov = Bit(r.edx, 15);
    f.mmx = Bit(r.edx, 23);
    f.fxsr = Bit(r.edx, 24);
    f.sse = Bit(r.edx, 25);
    f.sse2 = Bit(r.edx, 26);
    f.sse3 = Bit(r.ecx, 0);
    f.ssse3 = Bit(r.ecx, 9);
    f.fma = Bit(r.ecx, 12);
    f.sse41 = Bit(r.ecx, 19);
    f.sse42 = Bit(r.ecx, 20);
    f.popcnt = Bit(r.ecx, 23);
    f.osxsave = Bit(r.ecx, 27);
    f.avx = Bit(r.ecx, 28);
  }
  if (f.maxLeaf >= 7) {
    CpuidRegisters r = Cpuid(7, 0);
    f.avx2 = Bit(r.ebx, 5);
    f.avx512f = Bit(r.ebx, 16);
    f.avx512dq = Bit(r.ebx, 17);
    f.avx512bw = Bit(r.ebx, 30);
    f.avx512vl = Bit(r.ebx, 31);
  }
  if (f.maxLeaf >= 13) f.xsaveSupported = Cpuid(13, 0).eax;
  // Without OSXSAVE xcr0 keeps its 0, and the ladder ends at 6 at the latest.
  if (f.osxsave) f.xcr0 = ReadXcr0();
  return f;
}

int32_t InstructionSetLevelOf(const CpuFeatures& f) {
  if (f.maxLeaf < 1) return 0;
  if (!(f.fpu && f.cmov && f.mmx && f.fxsr && f.sse)) return 0;
  if (!f.sse2) return 1;
  if (!f.sse3) return 2;
  if (!f.ssse3) return 3;
  if (!f.sse41) return 4;
  if (!(f.sse42 && f.popcnt)) return 5;
  // Compared with the whole mask, 0x6: xcr0 = 0x3 leaves 0x2, which is nonzero but lacks the AVX
  // state.
  if (!(f.osxsave && f.avx && (f.xcr0 & (kXcr0Sse | kXcr0Avx)) == (kXcr0Sse | kXcr0Avx))) return 6;
  // The AVX2 and AVX-512 builds are compiled with FMA as well.
  if (!(f.maxLeaf >= 7 && f.avx2 && f.fma)) return 7;
  constexpr uint64_t kZmmState = kXcr0Opmask | kXcr0ZmmHi256 | kXcr0Hi16Zmm;
  // All three AVX-512 state components: the opmask registers and both halves of the ZMM file.
  bool zmmSupported = f.maxLeaf >= 13 && (f.xsaveSupported & kZmmState) == kZmmState;
  // The mask is 0xE0, so xcr0 = 0x67 leaves 0x60 and the level stays 8.
  bool zmmEnabled = (f.xcr0 & kZmmState) == kZmmState;
  if (!(zmmSupported && zmmEnabled && f.avx512f && f.avx512dq && f.avx512bw && f.avx512vl)) return 8;
  return 9;
}

int32_t DetectInstructionSetLevel() {
  int32_t level = g_level.load(std::memory_order_acquire);
  if (level >= 0) return level;
  level = InstructionSetLevelOf(ReadCpuFeatures());
  // No lock is held: threads that all saw -1 each run the queries and store their own result.
  g_level.store(level, std::memory_order_release);
  return level;
}

const char* InstructionSetLevelName(int32_t level) {
  static const char* const kNames[] = {"none",   "SSE",    "SSE2", "SSE3", "SSSE3",
                                       "SSE4.1", "SSE4.2", "AVX",  "AVX2", "AVX-512"};
  if (level < 0 || level > 9) return "unknown";
  return kNames[level];
}

}  // namespace kvplatform
