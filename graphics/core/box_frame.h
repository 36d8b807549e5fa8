// Box frames: a rectangle with an optional fill (plain or one of eight gradients)
// and an optional border in one of eleven shapes, painted on any ZDrawer through
// its primitives alone.
//
//   ZBoxFrame box;
//   box.rect = {0, 0, 99, 29};
//   box.borderWidth = 2;
//   box.borderColour = ZColor(0xFF202020);
//   box.fillColour = ZColor(0xFFE0E0E0);
//   box.fillColour2 = ZColor(0xFFA0A0A0);
//   box.gradientKind = 2;
//   PaintBoxFrame(drawer, box);
//
// Pitfalls:
//  - Visibility looks only at the alpha bytes of borderColour and fillColour.
//  - A gradient is asked for by fillColour2 differing from fillColour.
#pragma once

#include <cstdint>

#include "graphics/core/color.h"
#include "graphics/core/drawer.h"
#include "graphics/core/geometry.h"

struct ZBoxFrame {
  ZRect rect;
  int32_t borderMode = zmode::kAlphaBlend;
  int32_t fillMode = zmode::kAlphaBlend;
  int32_t borderWidth = 0;
  int32_t cornerSize = 0;
  ZColor borderColour;
  ZColor fillColour;
  ZColor fillColour2;
  int32_t gradientKind = 0;  // 0..7
  int32_t shape = 0;         // 0..10
};

// Re-clips a drawer for a part of a shape and gives the clip back.
class ZDrawerStateGuard {
 public:
  // The new clip is rect, or rect within the drawer's clip when intersect; an
  // empty one leaves the drawer alone and sets the empty flag.
  ZDrawerStateGuard(ZDrawer& drawer, const ZRect& rect, bool intersect);
  ~ZDrawerStateGuard() { Restore(); }
  ZDrawerStateGuard(const ZDrawerStateGuard&) = delete;
  ZDrawerStateGuard& operator=(const ZDrawerStateGuard&) = delete;

  // The same against the clip saved at construction.
  void SetClip(const ZRect& rect, bool intersect);
  // Gives the saved clip back when armed.
  void Restore();
  bool IsEmpty() const { return empty_; }

 private:
  ZDrawer& drawer_;
  ZRect saved_;
  bool empty_ = false;
  bool armed_ = false;
};

void PaintBoxFrame(ZDrawer& drawer, const ZBoxFrame& box);
// A panel's shape over rect in the given fill and frame colours: the layout's shape,
// border width and corners, or without one a rectangle with a one-pixel frame.
void PaintBitmapLayout(ZDrawer& drawer, const ZRect& rect, const ZColor& fill, const ZColor& frame,
                       const ZBoxFrame* layout);
// Kinds 0..3 vertical, 4..7 horizontal (2, 3, 6, 7 mirrored at the middle); any
// other kind fills nothing.
void FillGradientKind(ZDrawer& drawer, const ZRect& rect, const ZColor& colour1, const ZColor& colour2,
                      int32_t kind, ZDrawingMode mode);
// Direction 2: kind 2; any other: kind 6, passing the direction on.
void FillMirroredGradient(ZDrawer& drawer, const ZRect& rect, const ZColor& colour1, const ZColor& colour2,
                          int32_t direction, ZDrawingMode mode);
void PaintBoxSideStrips(ZDrawer& drawer, const ZBoxFrame& box, int32_t inset, bool left, bool right);
void PaintBoxTopBottomStrips(ZDrawer& drawer, const ZBoxFrame& box, int32_t inset, bool top, bool bottom);
