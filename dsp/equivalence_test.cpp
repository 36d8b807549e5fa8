// The wide builds of slots 34 to 136 against the baseline and against each other over
// the shared case table.
#include "dsp/equivalence.h"

#include <gtest/gtest.h>

#include "dsp/build_testing.h"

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

// What callers get: at each forced level every slot of the check resolves to the
// build its sharing names for that level and gives that build's bits.
class EquivalenceAtLevel : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    if (DetectedLevel() < GetParam()) GTEST_SKIP() << "the processor's level is " << DetectedLevel();
    kv::dsp_internal::ResetSlotsForTesting();
    SetForcedLevel(GetParam());
  }
  void TearDown() override {
    SetForcedLevel(-1);
    kv::dsp_internal::ResetSlotsForTesting();
  }
};

TEST_P(EquivalenceAtLevel, TheTableGivesTheLevelsBuild) {
  for (int32_t slot : EquivalenceSlots()) {
    Sharing sharing = Sharing::kThree;
    for (const SlotInfo& s : Slots())
      if (s.slot == slot) sharing = s.sharing;
    Build build = BuildForLevel(sharing, GetParam());
    DiffReport r = CompareTableWithBuild(slot, build);
    EXPECT_EQ(r.failures, 0) << "slot " << slot << " at level " << GetParam() << ": " << r.firstFailure;
    EXPECT_EQ(r.bitEqual, r.elements) << slot;
    EXPECT_STREQ(SlotStateName(CurrentState(slot)), BuildName(build)) << slot;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, EquivalenceAtLevel, ::testing::Values(0, 8, 9),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "level" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace kvdsp
