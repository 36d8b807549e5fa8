#include "dsp/kernel_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dsp/build_test_support.h"
#include "dsp/scrambler.h"

namespace kvdsp {
namespace {

TEST(BuildChoice, FollowsTheLevelAndTheSlotsSharing) {
  struct Case {
    Sharing sharing;
    int32_t level;
    Build build;
  };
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
    EXPECT_LE(s.slot, 135);
    previous = s.slot;
  }
  EXPECT_EQ(CurrentState(38), SlotState::kUnknown);
  EXPECT_EQ(CurrentState(-1), SlotState::kUnknown);
  EXPECT_EQ(CurrentState(136), SlotState::kUnknown);
}

TEST(ForcedLevel, IsNeverAboveTheProcessors) {
  for (int32_t forced = 0; forced <= 9; ++forced) {
    SetForcedLevel(forced);
    EXPECT_EQ(DispatchLevel(), forced < DetectedLevel() ? forced : DetectedLevel());
  }
  SetForcedLevel(-1);
  EXPECT_EQ(ForcedLevel(), -1);
  EXPECT_EQ(DispatchLevel(), DetectedLevel());
}

// Each case resolves slots afresh at one forced level.
class DispatchAtLevel : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    if (DetectedLevel() < GetParam()) GTEST_SKIP() << "the processor's level is " << DetectedLevel();
    internal::ResetSlotsForTesting();
    SetForcedLevel(GetParam());
  }
  void TearDown() override {
    SetForcedLevel(-1);
    internal::ResetSlotsForTesting();
  }
  static SlotState StateFor(Build b) {
    return b == Build::kAvx512 ? SlotState::kAvx512
           : b == Build::kAvx2 ? SlotState::kAvx2
                               : SlotState::kBaseline;
  }
};

TEST_P(DispatchAtLevel, ScramblerSlotTakesItsSharedBuild) {
  EXPECT_EQ(CurrentState(135), SlotState::kUnresolved);
  std::vector<uint8_t> bytes = {1, 2, 3}, direct = bytes;
  uint8_t state = kScrambleStartState, directState = kScrambleStartState;
  int32_t result = ScrambleBytes(bytes.data(), 3, &state);
  SlotState expected = GetParam() == 8 ? SlotState::kAvx2 : SlotState::kBaseline;
  EXPECT_EQ(CurrentState(135), expected);
  const BuildFunctions& chosen = FunctionsOf(GetParam() == 8 ? Build::kAvx2 : Build::kBaseline);
  EXPECT_EQ(result, chosen.ScrambleBytes(direct.data(), 3, &directState));
  EXPECT_EQ(bytes, direct);
  EXPECT_EQ(state, directState);
}

INSTANTIATE_TEST_SUITE_P(Levels, DispatchAtLevel, ::testing::Values(0, 6, 7, 8, 9));

}  // namespace
}  // namespace kvdsp
