// For kernel tests: run every case over each build, skipping the builds this processor
// cannot run.
//
//   class ScaleTest : public kvdsp::BuildTest {};
//   TEST_P(ScaleTest, Works) { k().ScaleFloat(...); }
//   KV_DSP_INSTANTIATE_BUILDS(ScaleTest);
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "dsp/kernel_builds.h"

namespace kvdsp {

class BuildTest : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    if (DetectedLevel() < RequiredLevel(GetParam()))
      GTEST_SKIP() << "the processor cannot run the " << BuildName(GetParam()) << " build";
  }
  const BuildFunctions& k() const { return FunctionsOf(GetParam()); }
};

inline std::string BuildParamName(const ::testing::TestParamInfo<Build>& info) {
  return BuildName(info.param);
}

// The counts every case table runs: nothing, negative, the single elements, both sides
// of a block of four or eight, and both sides of a chunk of 256.
inline constexpr int32_t kCaseCounts[] = {0, -5, 1, 2, 3, 4, 7, 8, 9, 255, 256, 257, 513};

// The C library's function behind a pointer the compiler cannot see through, so
// expected values come from the same variant the kernels call, not from folding.
template <typename F>
F* Libm(F* f) {
  F* volatile p = f;
  return p;
}

// Bit-exact comparison: tells -0 from +0 and compares NaN payloads.
inline uint32_t Bits(float v) {
  return std::bit_cast<uint32_t>(v);
}
inline uint64_t Bits(double v) {
  return std::bit_cast<uint64_t>(v);
}
// Equal bits, or both NaN.
inline bool SameFloat(float a, float b) {
  return (a != a && b != b) || Bits(a) == Bits(b);
}

// count floats with an inaccessible page right before them (atStart) or right after.
class GuardedFloats {
 public:
  GuardedFloats(size_t count, bool atStart) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t data = (count * sizeof(float) + page_ - 1) / page_ * page_;
    size_ = data + 2 * page_;
    base_ =
        static_cast<char*>(mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    EXPECT_NE(base_, MAP_FAILED);
    mprotect(base_, page_, PROT_NONE);
    mprotect(base_ + page_ + data, page_, PROT_NONE);
    char* first = atStart ? base_ + page_ : base_ + page_ + data - count * sizeof(float);
    floats_ = reinterpret_cast<float*>(first);
  }
  ~GuardedFloats() { munmap(base_, size_); }
  float* data() { return floats_; }

 private:
  size_t page_ = 0, size_ = 0;
  char* base_ = nullptr;
  float* floats_ = nullptr;
};

}  // namespace kvdsp

#define KV_DSP_INSTANTIATE_BUILDS(fixture)                                                          \
  INSTANTIATE_TEST_SUITE_P(                                                                         \
      Builds, fixture,                                                                              \
      ::testing::Values(::kvdsp::Build::kBaseline, ::kvdsp::Build::kAvx2, ::kvdsp::Build::kAvx512), \
      ::kvdsp::BuildParamName)
