// The drawer operations drawn through the primitives, seen through the recording
// drawer.
#include "graphics/core/drawer.h"

#include <gtest/gtest.h>

#include "graphics/core/alpha_mask.h"
#include "graphics/core/recording_drawer_testing.h"

namespace {

struct Fitted : ::testing::Test {
  ZRecordingDrawer rec;
  ZAlphaMask mask;
  void SetUp() override {
    // Spans are one less than sizes, so a mask of 101 x 51 pixels holds the source rectangle
    // 0,0,100,50 exactly.
    mask.SetSize(101, 51);
    mask.Fill(255);
    rec.Label(&mask, "mask");
  }
};

// The rows check the fitted rectangle alone. In the first, 100 x 50 shrinks to 50 x 25, and the 25
// left over puts the top at 13; the top and bottom flags move the same box to 0 and 25.
TEST_F(Fitted, ShrinksKeepingTheAspectAndPlacesByFlags) {
  struct Case {
    ZRect dest, source;
    uint8_t flags;
    ZPoint size;
    ZRect expect;
  } cases[] = {
      {{0, 0, 50, 50}, {0, 0, 100, 50}, 0, {-1, 0}, {0, 13, 50, 38}},             // 100 x 50 into 50 x 50
      {{0, 0, 50, 50}, {0, 0, 100, 50}, zfit::kTop, {-1, 0}, {0, 0, 50, 25}},
      {{0, 0, 50, 50}, {0, 0, 100, 50}, zfit::kBottom, {-1, 0}, {0, 25, 50, 50}},
      {{10, 10, 110, 110}, {0, 0, 20, 10}, 0, {-1, 0}, {50, 55, 70, 65}},        // never enlarged
      {{10, 10, 110, 110}, {0, 0, 20, 10}, zfit::kLeft | zfit::kStretchY, {-1, 0}, {10, 10, 30, 110}},
      {{10, 10, 110, 110}, {0, 0, 20, 10}, zfit::kRight, {-1, 0}, {90, 55, 110, 65}},
      {{0, 0, 50, 50}, {0, 0, 100, 50}, 0, {1, 10}, {0, 0, -1, -1}},             // a size of 1: nothing
  };
  for (const Case& c : cases) {
    rec.calls.clear();
    EXPECT_EQ(rec.DrawAlphaMaskFitted(c.dest, mask, c.source, c.flags, ZColor(0xFF112233u), 1, c.size), c.expect);
  }
}

TEST_F(Fitted, UnscaledMasksAreMaskedAndScaledOnesStretched) {
  // Fits without shrinking, so the mask itself is passed on: left (200 - 100 + 1) / 2 = 50, top
  // (200 - 50 + 1) / 2 = 75. The stretched case below records "?" because the bitmap made from the
  // mask carries no label.
  rec.DrawAlphaMaskFitted({0, 0, 200, 200}, mask, {0, 0, 100, 50}, 0, ZColor(0xFF112233u), 1, {-1, 0});
  EXPECT_EQ(rec.Last(), "AlphaMask {50,75,150,125} mask (0,0) FF112233 1");
  rec.calls.clear();
  ZRect r = rec.DrawAlphaMaskFitted({0, 0, 50, 50}, mask, {0, 0, 100, 50}, 0, ZColor(0xFF112233u), 1, {-1, 0});
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.Last(), "StretchBlt {0,13,50,38} ? {0,0,100,50} 255 1");
  EXPECT_EQ(r, (ZRect{0, 13, 50, 38}));
  // Spans near the int32 limits: the fit products are formed in 64 bits.
  rec.calls.clear();
  // The width span is 4000000000 and the height span a quarter of it, so the fitted height is 25
  // and the top (75 + 1) / 2 = 38.
  ZRect huge = rec.DrawAlphaMaskFitted({0, 0, 100, 100}, mask, {-2000000000, 0, 2000000000, 1000000000}, 0,
                                   ZColor(0xFF112233u), 1, {-1, 0});
  EXPECT_EQ(huge, (ZRect{0, 38, 100, 63}));
}

}  // namespace
