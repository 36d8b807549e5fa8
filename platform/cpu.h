// Processor identification: the raw CPUID and XGETBV queries, the feature bits the
// program cares about, and the instruction-set level (0 to 9) that chooses the build
// of the vector kernels and of the plug-ins.
//
//   int32_t level = kvplatform::DetectInstructionSetLevel();  // cached after the first call
//
// The level is only raised to AVX, AVX2 or AVX-512 when the operating system saves the
// matching register state (XCR0) and every feature the builds of that level are
// compiled for is present, so a chosen build never meets an illegal instruction.
#pragma once

#include <cstdint>

namespace kvplatform {

struct CpuidRegisters {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

// One CPUID query. Asking for a leaf above the processor's maximum gives undefined
// data on some processors: compare with Cpuid(0).eax first. All zero off x86.
CpuidRegisters Cpuid(uint32_t leaf, uint32_t subleaf = 0);

// The extended control register 0 (the register states the operating system saves).
// 0 when the operating system has not enabled XSAVE (OSXSAVE clear), where XGETBV
// would fault.
uint64_t ReadXcr0();

struct CpuFeatures {
  uint32_t maxLeaf = 0;  // highest standard CPUID leaf
  // Leaf 1.
  bool fpu = false, cmov = false, mmx = false, fxsr = false, sse = false, sse2 = false;
  bool sse3 = false, ssse3 = false, sse41 = false, sse42 = false, popcnt = false;
  bool osxsave = false, avx = false, fma = false;
  // Leaf 7, sub-leaf 0.
  bool avx2 = false, avx512f = false, avx512dq = false, avx512bw = false, avx512vl = false;
  // Leaf 13, sub-leaf 0, EAX: the state components the processor supports.
  uint32_t xsaveSupported = 0;
  // What the operating system has enabled of them.
  uint64_t xcr0 = 0;
};

// Queries this processor.
CpuFeatures ReadCpuFeatures();

// The level ladder over given features; stops at the first step that fails:
// 0 none, 1 x87/CMOV/MMX/FXSR/SSE, 2 SSE2, 3 SSE3, 4 SSSE3, 5 SSE4.1, 6 SSE4.2+POPCNT,
// 7 AVX with the OS saving SSE and AVX state, 8 AVX2 with FMA, 9 AVX-512 F/DQ/BW/VL with
// the OS saving the opmask and ZMM state.
int32_t InstructionSetLevelOf(const CpuFeatures& features);

// This processor's level, computed on the first call and kept for the process; any
// thread may call it, also while another thread's first call is still running.
int32_t DetectInstructionSetLevel();

// Short name of a level for reports: "none", "SSE", "SSE2", ..., "AVX2", "AVX-512".
const char* InstructionSetLevelName(int32_t level);

}  // namespace kvplatform
