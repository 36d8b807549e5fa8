/*
 * Drives the corner and border layouts on a window from the ZLayoutTree fixture, both through
 * ReadChildAttributes and ReadAttributes, as a definition would, and through AddToTarget. Cells
 * and the remaining rectangle are mostly compared as text in the order left, top, right, bottom,
 * with inclusive edges. The two using lines give the one fixture a suite name for each layout.
 */
#include "gui/factory/corner_layout.h"

#include <gtest/gtest.h>

#include "core/exception.h"
#include "data/data_item.h"
#include "gui/factory/layout_testing.h"

namespace {

using CornerLayout = ZLayoutTree;

// The node a definition gives a child of a corner layout.
struct TargetNode {
  ZDataItem node{"control"};
  // Returns an lvalue, so that a temporary TargetNode can be passed where a ZDataItem& is wanted;
  // it lives until that call ends.
  ZDataItem& Get() { return node; }
  explicit TargetNode(const char* target, int32_t space = -1) {
    // A null target leaves the attribute out, whereas "" sets an empty one; the two fail with
    // different messages.
    if (target) node.SetAttribute(ZHashedKey("target"), ZVariant(ZString(target)));
    if (space >= 0) node.SetAttribute(ZHashedKey("space"), ZVariant(space));
  }
};

TEST_F(CornerLayout, ASecondControlForACornerFreesTheFirst) {
  auto* corner = new ZCornerLayout(win);
  ZControl* first = Child(nullptr, {10, 10});
  ZControl* second = Child(nullptr, {10, 10});
  corner->ReadChildAttributes(first, TargetNode("corner0").Get());
  // Name lookup ignores case, so this is the same cell again.
  corner->ReadChildAttributes(second, TargetNode("CORNER0").Get());
  EXPECT_EQ(corner->Corner(ZCornerLayout::kTopLeft), second);
  EXPECT_EQ(corner->Controls().Count(), 1);
  EXPECT_EQ(first->ownerLayout, nullptr);
  EXPECT_FALSE(first->flags.managedByParent);
  delete second;  // its cell forgets it
  EXPECT_EQ(corner->Corner(ZCornerLayout::kTopLeft), nullptr);
}

TEST_F(CornerLayout, CornersAreCentredAndOnlyBandsKeepTheirSpace) {
  auto* corner = new ZCornerLayout(win);
  ZControl* c = Child(nullptr, {10, 10}, {0, 0});
  c->layoutPlacement = 5;  // left, top: overridden by the target
  corner->ReadChildAttributes(c, TargetNode("corner1", 7).Get());
  EXPECT_EQ(c->layoutPlacement, 0);
  EXPECT_EQ(c->layoutParameter, 0);
  ZControl* band = Child(nullptr, {10, 10});
  // Set beforehand so that the final 4 must come from the node.
  band->layoutParameter = 9;
  corner->ReadChildAttributes(band, TargetNode("left", 4).Get());
  EXPECT_EQ(band->layoutParameter, 4);
  EXPECT_EQ(band->ownerLayout, &corner->Band(ZCornerLayout::kLeft));
  // A corner control is centred in the cell its band sizes give it.
  corner->Band(ZCornerLayout::kTop).AddControl(Child(nullptr, {10, 30}, {100, 0}));
  ZRect rest;
  // The right side is 10 wide and the top band makes the cell 30 high, so the 10 high control has
  // 20 to share and starts at y 10.
  corner->ArrangeInRect({0, 0, 99, 99}, win, rest);
  EXPECT_EQ(Text(CellOf(c)), "90,10,99,19");
}

TEST_F(CornerLayout, AVisibleCornerAloneTakesItsSizeAndTheSpacing) {
  SetSpacing(5);
  auto* corner = new ZCornerLayout(win);
  ZControl* logo = Child(nullptr, {20, 10});
  corner->AddToTarget(logo, ZCornerLayout::kTopLeft);
  ZRect rest;
  // The logo spans 3 to 22 and 4 to 13; the rest begins at 3 + 20 + 5 = 28 and 4 + 10 + 5 = 19.
  corner->ArrangeInRect({3, 4, 199, 99}, win, rest);
  EXPECT_EQ(Text(CellOf(logo)), "3,4,22,13");
  EXPECT_EQ(Text(rest), "28,19,199,99");
  ZSizeAccumulators sizes;
  corner->MeasureMinimal(win, sizes);
  EXPECT_EQ(sizes.consumedWidth, 25);
  EXPECT_EQ(sizes.consumedHeight, 15);
}

TEST_F(CornerLayout, TargetsThatAreMissingOrUnknownThrow) {
  auto* corner = new ZCornerLayout(win);
  ZControl* c = Child(nullptr, {10, 10});
  struct Case {
    const char* target;
    const char* message;
  } cases[] = {
      {nullptr, "Could not find required attribute (target)."},
      {"middle", "Invalid target for corner layout."},
      {"", "Invalid target for corner layout."},
  };
  for (const Case& k : cases) {
    try {
      corner->ReadChildAttributes(c, TargetNode(k.target).Get());
      // Unlike FAIL, this does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "no exception";
    } catch (const ZException& e) {
      EXPECT_EQ(e.message.ToUtf8(), k.message);
    }
    EXPECT_EQ(c->ownerLayout, nullptr);  // created, but in no layout
  }
}

TEST_F(CornerLayout, BandsPlaceTheirChildrenBetweenTheCorners) {
  auto* corner = new ZCornerLayout(win);
  ZControl* tl = Child(nullptr, {20, 10});
  ZControl* br = Child(nullptr, {30, 15});
  corner->AddToTarget(tl, ZCornerLayout::kTopLeft);
  corner->AddToTarget(br, ZCornerLayout::kBottomRight);
  ZControl* left = Child(nullptr, {12, 10});
  corner->AddToTarget(left, ZCornerLayout::kLeft);
  ZControl* bottom = Child(nullptr, {10, 8});
  corner->AddToTarget(bottom, ZCornerLayout::kBottom);
  ZRect rest;
  // The thicknesses are left 20 (corner over the band's 12), top 10, right 30 and bottom 15
  // (corner over the band's 8).
  corner->ArrangeInRect({0, 0, 199, 99}, win, rest);
  EXPECT_EQ(Text(CellOf(left)), "0,10,19,99");      // below the top-left corner, its width
  EXPECT_EQ(Text(CellOf(bottom)), "0,85,169,99");   // up to the bottom-right corner
  EXPECT_EQ(Text(rest), "20,10,169,84");
}

using RectLayout = ZLayoutTree;

TEST_F(RectLayout, MarginsShrinkTheRectangleWithoutCrossingIt) {
  auto* border = new ZRectLayout(win, 0, 0, 0, 0);
  ZDataItem node("occupyborder");
  node.SetAttribute(ZHashedKey("x1"), ZVariant(int32_t(10)));
  node.SetAttribute(ZHashedKey("x2"), ZVariant(int32_t(10)));
  node.SetAttribute(ZHashedKey("y1"), ZVariant(int32_t(5)));
  node.SetAttribute(ZHashedKey("y2"), ZVariant(int32_t(5)));
  border->ReadAttributes(node);
  ZRect rest;
  border->ArrangeInRect({0, 0, 99, 49}, win, rest);
  EXPECT_EQ(rest.Width(), 80);
  EXPECT_EQ(rest.Height(), 40);
  // The right edge would land at 14 - 10 = 4, to the left of the new left edge at 10.
  border->ArrangeInRect({0, 0, 14, 49}, win, rest);
  EXPECT_EQ(rest.left, 10);
  EXPECT_EQ(rest.right, 10);  // stops at the new left edge
  style.scaleFactor = 2.0;
  border->ArrangeInRect({0, 0, 99, 49}, win, rest);
  EXPECT_EQ(Text(rest), "20,10,79,39");
  ZSizeAccumulators sizes;
  // At scale 2 the vertical margins take (5 + 5) * 2 = 20 of this 100.
  sizes.innerHeight = 100;
  border->MeasureMinimal(win, sizes);
  EXPECT_EQ(sizes.consumedWidth, 40);
  EXPECT_EQ(sizes.consumedHeight, 20);
  EXPECT_EQ(sizes.innerHeight, 80);  // no floor is added
  // Children written inside it stay free.
  ZControl* inside = Child(nullptr, {5, 5});
  border->AddControlAndResetPlacement(inside);
  border->ReadChildAttributes(inside, node);
  EXPECT_EQ(inside->ownerLayout, nullptr);
}

}  // namespace
