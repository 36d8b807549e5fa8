/*
 * Checks the level ladder on invented processors and then on the real one. The table test starts
 * from a feature set that reaches level 9 and spoils it one step at a time, so it needs no
 * particular hardware. The other tests compare the detected level with the flags in /proc/cpuinfo,
 * call detection from several threads, and probe the name table at and beyond its ends.
 */
#include "platform/cpu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kvplatform {
namespace {

// The baseline for the table: 13 is the lowest maxLeaf that still reaches level 9, and 0xE7 sets
// bits 0 to 2 and 5 to 7, covering both the 0x6 and the 0xE0 masks of the ladder.
CpuFeatures FullAvx512() {
  CpuFeatures f;
  f.maxLeaf = 13;
  f.fpu = f.cmov = f.mmx = f.fxsr = f.sse = f.sse2 = true;
  f.sse3 = f.ssse3 = f.sse41 = f.sse42 = f.popcnt = true;
  f.osxsave = f.avx = f.fma = true;
  f.avx2 = f.avx512f = f.avx512dq = f.avx512bw = f.avx512vl = true;
  f.xsaveSupported = 0xE7;
  f.xcr0 = 0xE7;
  return f;
}

TEST(InstructionSetLevel, LadderStopsAtFirstMissingStep) {
  struct Case {
    const char* what;
    // A plain function pointer suffices because the lambdas capture nothing.
    void (*change)(CpuFeatures&);
    int32_t level;
  };
  const Case cases[] = {
      {"everything", [](CpuFeatures&) {}, 9},
      {"no leaves", [](CpuFeatures& f) { f.maxLeaf = 0; }, 0},
      {"no MMX", [](CpuFeatures& f) { f.mmx = false; }, 0},
      {"no SSE2", [](CpuFeatures& f) { f.sse2 = false; }, 1},
      {"no SSE3", [](CpuFeatures& f) { f.sse3 = false; }, 2},
      {"no SSSE3", [](CpuFeatures& f) { f.ssse3 = false; }, 3},
      {"no SSE4.1", [](CpuFeatures& f) { f.sse41 = false; }, 4},
      {"no POPCNT", [](CpuFeatures& f) { f.popcnt = false; }, 5},
      // The processor has AVX but the operating system does not save its state.
      {"OS without AVX state", [](CpuFeatures& f) { f.xcr0 = 0x3; }, 6},
      {"OSXSAVE clear", [](CpuFeatures& f) { f.osxsave = false; }, 6},
      {"no AVX", [](CpuFeatures& f) { f.avx = false; }, 6},
      {"AVX2 without FMA", [](CpuFeatures& f) { f.fma = false; }, 7},
      {"leaf 7 not reported", [](CpuFeatures& f) { f.maxLeaf = 6; }, 7},
      {"no AVX2", [](CpuFeatures& f) { f.avx2 = false; }, 7},
      {"leaf 13 not reported", [](CpuFeatures& f) { f.maxLeaf = 12; }, 8},
      {"ZMM state supported, OS does not save it", [](CpuFeatures& f) { f.xcr0 = 0x7; }, 8},
      {"OS without the upper 16 ZMM", [](CpuFeatures& f) { f.xcr0 = 0x67; }, 8},
      {"processor without ZMM state", [](CpuFeatures& f) { f.xsaveSupported = 0x7; }, 8},
      {"processor without the upper 16 ZMM state", [](CpuFeatures& f) { f.xsaveSupported = 0x67; }, 8},
      {"no AVX-512 BW", [](CpuFeatures& f) { f.avx512bw = false; }, 8},
      {"no AVX-512 VL", [](CpuFeatures& f) { f.avx512vl = false; }, 8},
      {"no AVX-512 F", [](CpuFeatures& f) { f.avx512f = false; }, 8},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one case's change from lowering the level of the next.
    CpuFeatures f = FullAvx512();
    c.change(f);
    EXPECT_EQ(InstructionSetLevelOf(f), c.level) << c.what;
  }
}

std::set<std::string> CpuinfoFlags() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // rfind from position 0 can match only at the start of the line, so this is a prefix test. The
    // first matching line is returned, which describes a single processor.
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    for (std::string w; words >> w;) flags.insert(w);
    return flags;
  }
  return {};
}

// The kernel lists a flag only when the processor has it and the kernel enabled its
// state, which is what the level must agree with.
TEST(InstructionSetLevel, AgreesWithTheOperatingSystem) {
  std::set<std::string> flags = CpuinfoFlags();
  if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo flags";
  auto has = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (!flags.count(n)) return false;
    return true;
  };
  int32_t level = DetectInstructionSetLevel();
  EXPECT_EQ(level >= 2, has({"fpu", "cmov", "mmx", "fxsr", "sse", "sse2"}));
  // pni is the kernel's name for SSE3.
  EXPECT_EQ(level >= 6, has({"sse2", "pni", "ssse3", "sse4_1", "sse4_2", "popcnt"}));
  // Each rung also requires the one below, as the ladder does: a processor listing avx but not
  // popcnt stops at 5, and the flags alone would expect 7.
  EXPECT_EQ(level >= 7, level >= 6 && has({"avx", "xsave"}));
  EXPECT_EQ(level >= 8, level >= 7 && has({"avx2", "fma"}));
  EXPECT_EQ(level >= 9, level >= 8 && has({"avx512f", "avx512dq", "avx512bw", "avx512vl"}));

  CpuFeatures f = ReadCpuFeatures();
  EXPECT_EQ(f.maxLeaf, Cpuid(0).eax);
  // Bit 0 of XCR0 (x87 state) is always set, so a readable register is never zero.
  EXPECT_EQ(f.osxsave, ReadXcr0() != 0);
}

TEST(InstructionSetLevel, ConcurrentFirstCallsAgree) {
  // -2 is neither a level nor the cache's -1, so a slot no thread wrote fails the comparison. The
  // vector has its full size before the threads start, so their references stay valid, and each
  // writes its own element.
  std::vector<int32_t> seen(8, -2);
  std::vector<std::thread> threads;
  for (int32_t& s : seen) threads.emplace_back([&s] { s = DetectInstructionSetLevel(); });
  // Joining first makes the threads' writes visible to the reads below.
  for (auto& t : threads) t.join();
  for (int32_t s : seen) EXPECT_EQ(s, InstructionSetLevelOf(ReadCpuFeatures()));
}

TEST(InstructionSetLevel, Names) {
  EXPECT_STREQ(InstructionSetLevelName(0), "none");
  EXPECT_STREQ(InstructionSetLevelName(8), "AVX2");
  EXPECT_STREQ(InstructionSetLevelName(9), "AVX-512");
  // -1 and 10 lie just outside the table on either side.
  EXPECT_STREQ(InstructionSetLevelName(-1), "unknown");
  EXPECT_STREQ(InstructionSetLevelName(10), "unknown");
}

}  // namespace
}  // namespace kvplatform
