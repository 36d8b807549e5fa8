#include "envelope/graph_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const ZString kZoom("Zoom");

ZGraphEditorView ReadView(ZDataItem& parent) {
  ZGraphEditorView view;
  view.minX = view.minY = 0.3;  // reading replaces every field
  view.lx = 1;
  SerializeView(ZSerializer{0, parent}, view, kZoom);
  return view;
}

TEST(GraphEditorView, TheDefaultViewLeavesNoSubItem) {
  ZDataItem parent("p");
  ZGraphEditorView view;
  SerializeView(ZSerializer{kSerializeWrite, parent}, view, kZoom);
  EXPECT_EQ(parent.SubItemCount(), 0);
  ZGraphEditorView back = ReadView(parent);
  EXPECT_EQ(parent.SubItemCount(), 0);
  EXPECT_EQ(back.minX, 0);
  EXPECT_EQ(back.maxX, 1);
  EXPECT_EQ(back.lx, 0);
}

TEST(GraphEditorView, RoundTripsAndWritesOnlyWhatDiffers) {
  ZDataItem parent("p");
  ZGraphEditorView view;
  view.minX = 0.25;
  view.maxY = 0.5;
  view.ly = 1;
  SerializeView(ZSerializer{kSerializeWrite, parent}, view, kZoom);
  ZDataItem* sub = parent.FindSubItem(kZoom);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->Attributes().Count(), 3);
  EXPECT_EQ(sub->FindAttribute(ZHashedKey("LX")), nullptr);
  ZGraphEditorView back = ReadView(parent);
  EXPECT_EQ(back.minX, 0.25);
  EXPECT_EQ(back.maxX, 1);
  EXPECT_EQ(back.minY, 0);
  EXPECT_EQ(back.maxY, 0.5);
  EXPECT_EQ(back.lx, 0);
  EXPECT_EQ(back.ly, 1);
}

TEST(GraphEditorView, ReadingKeepsEachAxisOpen) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double storedMin, storedMax;
    double min, max;
  } cases[] = {
      {1.5, 0.2, 0.9999999999, 0.9999999999 + 1e-10},
      {0.5, 0.25, 0.5, 0.5 + 1e-10},
      {-2, 7, -2, 1},
      {nan, HUGE_VAL, 0, 1},
      {0.4, nan, 0.4, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storedMin);
    ZDataItem parent("p");
    ZDataItem* sub = parent.AddSubItem(kZoom);
    sub->SetAttribute(ZHashedKey("MinY"), ZVariant(c.storedMin));
    sub->SetAttribute(ZHashedKey("MaxY"), ZVariant(c.storedMax));
    ZGraphEditorView back = ReadView(parent);
    EXPECT_EQ(back.minY, c.min);
    EXPECT_EQ(back.maxY, c.max);
    EXPECT_GT(back.maxY, back.minY);
  }
}

}  // namespace
