// The layouts that frame the rest of the owner's area. ZCornerLayout surrounds it with
// four bands (a column left and right, a row at the top and the bottom, each an
// object layout of its own) and four corner cells where the bands meet; every child
// names its place with "target". ZRectLayout places nothing: it keeps a margin on each
// side of the rectangle free of the owner's later layouts and its client control.
//
//   auto* frame = new ZCornerLayout(panel);
//   frame->AddToTarget(logo, ZCornerLayout::kTopLeft);
//   new ZRectLayout(panel, 10, 5, 10, 5);   // then a margin inside the bands
#pragma once

#include <cstdint>

#include "gui/window/definition_names.h"
#include "gui/factory/object_layout.h"
#include "gui/window/layout.h"

class ZRectLayout : public ZLayout {
 public:
  // The margins in unscaled units: left, top, right, bottom.
  ZRectLayout(ZControl* owner, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // The common attributes, then "x1", "y1", "x2", "y2".
  void ReadAttributes(ZDataItem& node) override;
  // Children written inside it join no layout.
  void ReadChildAttributes(ZControl* control, ZDataItem& node) override;
  void AddControlAndResetPlacement(ZControl* control) override;
  // The rectangle less the scaled margins; an edge never crosses the opposite one.
  void ArrangeInRect(const ZRect& rect, ZControl* owner, ZRect& rest) override;
  void Measure(ZControl* owner, ZSizeAccumulators& sizes, const ZLayoutExtents& query) override;

  int32_t x1, y1, x2, y2;
};

class ZCornerLayout : public ZLayout {
 public:
  // The "target" names, in the order of CornerTargetNames.
  enum Target { kTopLeft, kTopRight, kBottomLeft, kBottomRight, kLeft, kTop, kRight, kBottom };
  explicit ZCornerLayout(ZControl* owner);
  // "target" (required): a corner cell, or a band whose own child attributes follow
  // ("space"). Throws "Invalid target for corner layout." for another name.
  void ReadChildAttributes(ZControl* control, ZDataItem& node) override;
  // A child enters only through its target.
  void AddControlAndResetPlacement(ZControl* control) override;
  void RemoveControl(ZControl* control) override;
  void ArrangeInRect(const ZRect& rect, ZControl* owner, ZRect& rest) override;
  void Measure(ZControl* owner, ZSizeAccumulators& sizes, const ZLayoutExtents& query) override;
  // The bands' growth; corner controls do not count.
  uint8_t GetResizability() override;

  // What a target does in code: a corner replaces the cell's control and centres the
  // new one; a band appends it with space 0.
  void AddToTarget(ZControl* control, Target target);
  ZControl* Corner(Target corner) const { return corners_[corner]; }
  ZObjectLayout& Band(Target band);

 private:
  struct BandSizes {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    int32_t innerWidth = 0, innerHeight = 0;
  };
  BandSizes MeasureBands(ZControl* owner);
  bool CornerShown(Target corner) const;

  ZObjectLayout left_{nullptr, ZObjectLayout::kVertical};
  ZObjectLayout right_{nullptr, ZObjectLayout::kVertical};
  ZObjectLayout top_{nullptr, ZObjectLayout::kHorizontal};
  ZObjectLayout bottom_{nullptr, ZObjectLayout::kHorizontal};
  ZControl* corners_[4] = {};
};
