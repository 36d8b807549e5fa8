/*
 * Tests how level and sharing choose a build, how the forced level is capped, and what a first
 * call does to its slot. The parameterised cases clear the slots, force one level and compare
 * calls through the slots with known values or direct calls to the expected build. Slots and
 * forced level are global, so each case puts them back afterwards. The literal slot numbers, 39
 * for ScaleFloat and 135 for ScrambleBytes, must match the kernel list.
 */
#include "dsp/kernel_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dsp/build_testing.h"
#include "dsp/scrambler.h"

namespace kvdsp {
namespace {

TEST(BuildChoice, FollowsTheLevelAndTheSlotsSharing) {
  struct Case {
    Sharing sharing;
    int32_t level;
    Build build;
  };
  // Levels -1 and 10 lie outside 0..9 and must act like the nearest end; the rows at 8 and 9 tell
  // the sharings apart.
  const Case cases[] = {
      {Sharing::kThree, -1, Build::kBaseline},       {Sharing::kThree, 0, Build::kBaseline},
      {Sharing::kThree, 7, Build::kBaseline},        {Sharing::kThree, 8, Build::kAvx2},
      {Sharing::kThree, 9, Build::kAvx512},          {Sharing::kThree, 10, Build::kAvx512},
      {Sharing::kAvx2AtTop, 7, Build::kBaseline},    {Sharing::kAvx2AtTop, 8, Build::kAvx2},
      {Sharing::kAvx2AtTop, 9, Build::kAvx2},        {Sharing::kBaselineOnly, 8, Build::kBaseline},
      {Sharing::kBaselineOnly, 9, Build::kBaseline}, {Sharing::kBaselineAtTop, 7, Build::kBaseline},
      {Sharing::kBaselineAtTop, 8, Build::kAvx2},    {Sharing::kBaselineAtTop, 9, Build::kBaseline},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BuildForLevel(c.sharing, c.level), c.build)
        << "sharing " << int(c.sharing) << " level " << c.level;
}

TEST(BuildChoice, SlotListIsInSlotOrderWithinRange) {
  int32_t previous = -1;
  for (const SlotInfo& s : Slots()) {
    EXPECT_GT(s.slot, previous) << s.name;
    EXPECT_LE(s.slot, 136);
    previous = s.slot;
  }
  // Together with the strictly rising numbers within 0..136, a count of 137 leaves no room for a
  // gap or a duplicate.
  EXPECT_EQ(Slots().size(), 137u);  // every slot has its kernel
  EXPECT_EQ(CurrentState(-1), SlotState::kUnknown);
  EXPECT_EQ(CurrentState(137), SlotState::kUnknown);
}

TEST(ForcedLevel, IsNeverAboveTheProcessors) {
  for (int32_t forced = 0; forced <= 9; ++forced) {
    SetForcedLevel(forced);
    EXPECT_EQ(DispatchLevel(), forced < DetectedLevel() ? forced : DetectedLevel());
  }
  // This stores "not forced" instead of asking for the environment again, so the checks below hold
  // even when KV_DSP_LEVEL is set.
  SetForcedLevel(-1);
  EXPECT_EQ(ForcedLevel(), -1);
  EXPECT_EQ(DispatchLevel(), DetectedLevel());
}

// Each case resolves slots afresh at one forced level.
class DispatchAtLevel : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    // Without the skip, a level above the processor's would be lowered and the case would expect a
    // build that was not chosen.
    if (DetectedLevel() < GetParam()) GTEST_SKIP() << "the processor's level is " << DetectedLevel();
    kv::dsp_internal::ResetSlotsForTesting();
    SetForcedLevel(GetParam());
  }
  void TearDown() override {
    SetForcedLevel(-1);
    kv::dsp_internal::ResetSlotsForTesting();
  }
  // A cast would not do: SlotState begins with kUnresolved, so Build::kBaseline would turn into
  // that.
  static SlotState StateFor(Build b) {
    return b == Build::kAvx512 ? SlotState::kAvx512
           : b == Build::kAvx2 ? SlotState::kAvx2
                               : SlotState::kBaseline;
  }
};

TEST_P(DispatchAtLevel, ScramblerSlotTakesItsSharedBuild) {
  EXPECT_EQ(CurrentState(135), SlotState::kUnresolved);
  // The kernel works in place, so the direct call needs its own copy of the bytes and of the
  // state.
  std::vector<uint8_t> bytes = {1, 2, 3}, direct = bytes;
  uint8_t state = kScrambleStartState, directState = kScrambleStartState;
  int32_t result = ScrambleBytes(bytes.data(), 3, &state);
  // AVX2 is expected at 8 alone; at 9 this slot goes back to the baseline.
  SlotState expected = GetParam() == 8 ? SlotState::kAvx2 : SlotState::kBaseline;
  EXPECT_EQ(CurrentState(135), expected);
  const BuildFunctions& chosen = FunctionsOf(GetParam() == 8 ? Build::kAvx2 : Build::kBaseline);
  EXPECT_EQ(result, chosen.ScrambleBytes(direct.data(), 3, &directState));
  EXPECT_EQ(bytes, direct);
  EXPECT_EQ(state, directState);
}

TEST_P(DispatchAtLevel, FirstCallStoresTheLevelsBuildAndResolvesNoOtherSlot) {
  for (const SlotInfo& s : Slots()) EXPECT_EQ(CurrentState(s.slot), SlotState::kUnresolved) << s.name;
  std::vector<float> src = {1, 2, 3}, dst(3);
  ScaleFloat(dst.data(), src.data(), 3, 2.0f);
  EXPECT_EQ(dst, (std::vector<float>{2, 4, 6}));
  EXPECT_EQ(CurrentState(39), StateFor(BuildForLevel(Sharing::kThree, GetParam())));
  for (const SlotInfo& s : Slots()) {
    if (s.slot != 39) {
      EXPECT_EQ(CurrentState(s.slot), SlotState::kUnresolved) << s.name;
    }
  }
  // Later calls go straight to the build; the choice holds even when the level changes.
  SetForcedLevel(0);
  ScaleFloat(dst.data(), src.data(), 3, 3.0f);
  // After a first call at level 8, a second run of the dispatcher would now pick the baseline, so
  // finding AVX2 here shows that it did not run.
  EXPECT_EQ(CurrentState(39), StateFor(BuildForLevel(Sharing::kThree, GetParam())));
  EXPECT_EQ(dst[2], 9.0f);
}

// Results come back unchanged through the dispatcher, and arguments past the fourth
// arrive as they were passed.
TEST_P(DispatchAtLevel, FirstCallPassesEveryArgumentAndTheResult) {
  // Builds may round differently, as MulAdd does, so exact comparison needs the same build on both
  // sides. Choosing it by kThree requires that sharing of the kernels compared.
  const BuildFunctions& chosen = FunctionsOf(BuildForLevel(Sharing::kThree, GetParam()));
  std::vector<float> a = {0.1f, 0.2f, 0.3f}, b = {1e-3f, 7.0f, -2.0f}, viaSlot(3), direct(3);
  WeightedSumFloat(viaSlot.data(), a.data(), b.data(), 3, 0.37f, -1.9f);
  chosen.WeightedSumFloat(direct.data(), a.data(), b.data(), 3, 0.37f, -1.9f);
  EXPECT_EQ(viaSlot, direct);
  EXPECT_EQ(Bits(SumFloat(a.data(), 3)), Bits(chosen.SumFloat(a.data(), 3)));
  EXPECT_EQ(Bits(MaxFloat(b.data(), 3)), Bits(7.0f));
  EXPECT_EQ(ArgMaxAbsFloat(b.data(), 3), 1);
  float lo = 0, hi = 0;
  MinMaxFloat(b.data(), 3, &lo, &hi);
  EXPECT_EQ(lo, -2.0f);
  EXPECT_EQ(hi, 7.0f);
  std::vector<double> ramp(2);
  // The result is the value after the last one written: 0.25 + 2 * 0.5 = 1.25.
  EXPECT_EQ(FillRampDouble(ramp.data(), 2, 0.25, 0.5), 1.25);
  std::vector<double> d = {1, 2}, scaled(2);
  ScaleOffsetDouble(scaled.data(), d.data(), 2, 3.0, -0.5);
  // 1 * 3 - 0.5 = 2.5 and 2 * 3 - 0.5 = 5.5 are exact in double, so fused and separate rounding
  // agree.
  EXPECT_EQ(scaled, (std::vector<double>{2.5, 5.5}));
}

// 0, 6 and 7 all take the baseline, 7 being the last level before AVX2; 8 and 9 each bring in a
// wide build.
INSTANTIATE_TEST_SUITE_P(Levels, DispatchAtLevel, ::testing::Values(0, 6, 7, 8, 9));

}  // namespace
}  // namespace kvdsp
