// The stacking layouts: ZObjectLayout stacks its children in one column or one row
// and takes the whole rectangle it is given; ZSideLayout docks a strip of them to one
// side and leaves the rest to the owner's next layout; ZOverlayLayout gives the whole
// rectangle to its first visible child, sized for the largest (children take turns).
//
//   auto* buttons = new ZSideLayout(dialog, ZSideLayout::kBottom);
//   buttons->AddControlAndResetPlacement(ok);
//   ok->layoutParameter = 4;   // "space": 4 pixels after it
//
// Ratio children share what the fixed ones and the spacing leave by their ratios
// ("layoutratiox"/"layoutratioy"; 0 is fixed, a negative one counts as 0); the last
// ratio child takes what the divisions left over.
#pragma once

#include <cstdint>

#include "gui/window/layout.h"

class ZObjectLayout : public ZLayout {
 public:
  static constexpr int32_t kHorizontal = 0;
  static constexpr int32_t kVertical = 1;
  // A null owner: embedded in another layout, not registered.
  ZObjectLayout(ZControl* owner, int32_t orientation);
  // "space": the child's extra room after it.
  void ReadChildAttributes(ZControl* control, ZDataItem& node) override;
  // Fills the rectangle; nothing is left.
  void ArrangeInRect(const ZRect& rect, ZControl* owner, ZRect& rest) override;
  void Measure(ZControl* owner, ZSizeAccumulators& sizes, const ZLayoutExtents& query) override;
  uint8_t GetResizability() override;

  // The children taken from the far end (the last one at the right or bottom edge).
  bool reverse = false;
  // Rows only. On: the row needs no more than its children's minimal widths, and
  // given less than its ratio shares need, each child placed by ratio gets its minimal
  // width and the room to spare is shared by ratio; given as much or more, the row is
  // placed as without it.
  bool shrinksToMinimal = false;
  int32_t orientation;

 protected:
  // What a column or row of the visible children adds up to along it.
  struct Sums {
    int64_t ratio = 0;          // R
    int64_t fixed = 0;          // F, spacings and spaces included
    int64_t plasticRatio = 0;   // Pr: plastic children with a ratio
    int64_t plasticFixed = 0;   // P0: plastic children without one
    int32_t visible = 0;
  };
  // `cross`: the extent across the column (its width) or row (its height).
  Sums SumColumn(int32_t cross, const ZLayoutExtents& query, int32_t spacing);
  Sums SumRow(int32_t cross, const ZLayoutExtents& query, int32_t spacing);
  void PlaceColumn(const ZRect& rect, int64_t fixed, int64_t ratio, int32_t spacing);
  void PlaceRow(const ZRect& rect, int64_t fixed, int64_t ratio, int32_t spacing);
  // The length a column needs so that every ratio child gets at least its height.
  int64_t ColumnLength(int64_t fixed, int64_t ratio, const ZLayoutExtents& query, int32_t spacing);
  // The same for a row, less the spacing's subtraction: the largest width × R / ratio.
  int64_t RowRatioNeed(int64_t ratio, const ZLayoutExtents& query);
  // The largest query width (height) of the visible children; -1 when none is visible.
  int32_t LargestWidth(const ZLayoutExtents& query);
  int32_t LargestHeight(const ZLayoutExtents& query);
};

class ZSideLayout : public ZObjectLayout {
 public:
  static constexpr int32_t kLeft = 0, kRight = 1, kTop = 2, kBottom = 3;
  ZSideLayout(ZControl* owner, int32_t direction);
  // Takes a strip on its side and leaves the rest; throws "Invalid side-layout
  // direction." for a direction other than 0 to 3.
  void ArrangeInRect(const ZRect& rect, ZControl* owner, ZRect& rest) override;
  void Measure(ZControl* owner, ZSizeAccumulators& sizes, const ZLayoutExtents& query) override;
  // A single plastic child first takes its extent for the owner's minimal client size.
  void MeasureMinimal(ZControl* owner, ZSizeAccumulators& sizes) override;
  // Growth along the strip only.
  uint8_t GetResizability() override;

  int32_t direction;

 private:
  bool Vertical() const { return direction == kLeft || direction == kRight; }
  void CheckDirection() const;
  ZControl* SinglePlasticChild() const;
};

class ZOverlayLayout : public ZLayout {
 public:
  explicit ZOverlayLayout(ZControl* owner) : ZLayout(owner) {}
  void ArrangeInRect(const ZRect& rect, ZControl* owner, ZRect& rest) override;
  // The largest child, visible or not.
  void Measure(ZControl* owner, ZSizeAccumulators& sizes, const ZLayoutExtents& query) override;
  uint8_t GetResizability() override;
};
