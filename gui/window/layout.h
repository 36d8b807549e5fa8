// ZLayout: a layout manager of a control's children. A control owns an ordered list
// of layouts; it measures its children by letting each layout add its needs to eight
// size accumulators, and places them by handing its client rectangle to the first
// layout, the rectangle that layout leaves to the next, and the last remainder to its
// client control.
//
//   auto* rows = new ZSideLayout(window, ZSideLayout::kTop);   // appended to window's layouts
//   rows->AddControlAndResetPlacement(new ZControl(window, "a"));
//
// Pitfalls:
//  - The constructor registers the layout with its owner, which deletes it; a layout
//    embedded in another object is built without an owner (null) and not registered.
//  - A layout does not own its controls; a control that goes leaves its layout.
//  - Rectangles are inclusive on all four sides; the empty one is 0, 0, -1, -1.
#pragma once

#include <cstdint>

#include "core/array.h"
#include "graphics/core/geometry.h"

class ZControl;
class ZDataItem;

// What a layout needs, added up over a control's layouts in list order. Consumed
// extents add up what strips and borders take; the inner extents are what the area
// left after all layouts must have; a gap is the part of a spacing next to the inner
// area that the owner takes back when nothing occupies that area.
struct ZSizeAccumulators {
  int32_t consumedWidth = 0, consumedHeight = 0;
  int32_t innerWidth = 0, innerHeight = 0;
  int32_t gapLeft = 0, gapTop = 0, gapRight = 0, gapBottom = 0;
};

// The size query of a measuring pass: a child's extents, each with twice its
// effective layout border on that axis.
class ZLayoutExtents {
 public:
  virtual ~ZLayoutExtents() = default;
  virtual int32_t GetWidth(const ZControl* control) const = 0;
  virtual int32_t GetHeight(const ZControl* control) const = 0;
};

// Minimal sizes: a ratio or plastic axis counts its minimal extent only.
class ZMinimalExtents : public ZLayoutExtents {
 public:
  int32_t GetWidth(const ZControl* control) const override;
  int32_t GetHeight(const ZControl* control) const override;
};

// Current sizes: the larger of the minimal and the present extent.
class ZCurrentExtents : public ZLayoutExtents {
 public:
  int32_t GetWidth(const ZControl* control) const override;
  int32_t GetHeight(const ZControl* control) const override;
};

class ZLayout {
 public:
  // A null owner leaves the layout unregistered (an embedded one).
  explicit ZLayout(ZControl* owner);
  ZLayout(const ZLayout&) = delete;
  ZLayout& operator=(const ZLayout&) = delete;
  // Removes every control, then frees the list.
  virtual ~ZLayout();
  // "layoutspace", "deflayoutborderx", "deflayoutbordery"; absent ones stay.
  virtual void ReadAttributes(ZDataItem& node);
  // The per-child attributes of a control, from the control's own node.
  virtual void ReadChildAttributes(ZControl* control, ZDataItem& node);
  virtual void AddControl(ZControl* control);
  // Whether or not it was held, the control is left free (not in a layout).
  virtual void RemoveControl(ZControl* control);
  // The ordinary way to add a child: AddControl, then the per-child parameter reset.
  virtual void AddControlAndResetPlacement(ZControl* control);
  virtual void DetachControl(ZControl* control);
  // Grids only: the column span, advancing the insertion point when asked.
  virtual void SetSpan(ZControl* control, int32_t columnSpan, bool advance);
  // Places the children inside rect and writes what is left for the next layout
  // into rest. The owner is used only to reach the style.
  virtual void ArrangeInRect(const ZRect& rect, ZControl* owner, ZRect& rest);
  // Adds the layout's needs, asking the query for every child's extents.
  virtual void Measure(ZControl* owner, ZSizeAccumulators& sizes, const ZLayoutExtents& query);
  // Measure with the minimal extents: what the owner calls for its minimal size.
  virtual void MeasureMinimal(ZControl* owner, ZSizeAccumulators& sizes);
  virtual void MeasureCurrent(ZControl* owner, ZSizeAccumulators& sizes);
  // Growth bits passed on to the owner: 1 horizontal, 2 vertical.
  virtual uint8_t GetResizability();

  // Adds the control and moves it from the end of the list to index (0 below 1).
  void InsertControlAt(int32_t index, ZControl* control);
  // The base state of an embedded layout: empty list, space 0, default borders -1.
  void Init();
  const ZPtrArray<ZControl>& Controls() const { return controls_; }
  // max(0, the style's "DefLayoutSpace" + layoutSpace), the style reached through the
  // first child; 0 without children.
  int32_t Spacing() const;

  int32_t layoutSpace = 0;
  // 0 or more: every control added later takes it as its layout border.
  int32_t defLayoutBorderX = -1, defLayoutBorderY = -1;

 protected:
  ZPtrArray<ZControl> controls_;
};
