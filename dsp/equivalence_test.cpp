// The wide builds of slots 34 to 71 against the baseline and against each other over
// the shared case table.
#include "dsp/equivalence.h"

#include <gtest/gtest.h>

#include "dsp/build_test_support.h"

namespace kvdsp {
namespace {

class Equivalence : public BuildTest {};

TEST_P(Equivalence, EverySlotKeepsItsRulesAgainstTheBaseline) {
  if (GetParam() == Build::kBaseline) GTEST_SKIP() << "the baseline is the reference";
  for (int32_t slot : EquivalenceSlots()) {
    DiffReport r = CompareBuilds(slot, Build::kBaseline, GetParam());
    EXPECT_EQ(r.failures, 0) << "slot " << slot << ": " << r.firstFailure;
    EXPECT_GT(r.elements, 0) << slot;
  }
}

TEST_P(Equivalence, Avx512MatchesAvx2BitForBit) {
  if (GetParam() != Build::kAvx512) GTEST_SKIP() << "compares the AVX-512 build with the AVX2 build";
  for (int32_t slot : EquivalenceSlots()) {
    DiffReport r = CompareBuilds(slot, Build::kAvx2, Build::kAvx512);
    EXPECT_EQ(r.failures, 0) << "slot " << slot << ": " << r.firstFailure;
  }
}

// The check itself: a build compared with itself is bit-equal everywhere, and the
// fused slots really differ from the baseline somewhere in the table.
TEST_P(Equivalence, TheCheckSeesDifferences) {
  for (int32_t slot : {39, 61, 65}) {
    DiffReport self = CompareBuilds(slot, GetParam(), GetParam());
    EXPECT_EQ(self.bitEqual, self.elements) << slot;
  }
  if (GetParam() == Build::kBaseline) return;
  EXPECT_LT(CompareBuilds(61, Build::kBaseline, GetParam()).bitEqual,
            CompareBuilds(61, Build::kBaseline, GetParam()).elements);
  EXPECT_GT(CompareBuilds(65, Build::kBaseline, GetParam()).maxUlp, 0.0);
}

KV_DSP_INSTANTIATE_BUILDS(Equivalence);

}  // namespace
}  // namespace kvdsp
