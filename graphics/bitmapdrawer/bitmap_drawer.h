// ZDrawerToZBitmap: the software drawer. Every primitive paints into one target
// ZBitmap (not owned) through the pixel rules of the drawing modes.
//
//   ZBitmap target(200, 100);
//   ZDrawerToZBitmap d(target);
//   d.SetClipRect({10, 10, 189, 89});
//   d.BitBlt({0, 0, 63, 63}, &icon, {0, 0}, 255, zmode::kAlphaBlend);
//   d.StretchBlt({0, 0, 199, 99}, &photo, {0, 0, 639, 479}, 128, zmode::kAlphaBlend);
//
// The blits share one frame: the source is prepared (a compact source is expanded;
// an empty one paints nothing), a mode outside 1..26 paints nothing, the mode's
// routine is picked once per call from a table indexed by mode - 1, and a failure
// ends the primitive silently, keeping what was painted. The caller's rectangles
// and points are never changed. Every primitive that may have changed pixels sets
// the target's changed mark.
//
// A primitive's shape (see BitBlt in bitmap_drawer.cpp): return unless TargetReady();
// inside ZGuardedCall("ZDrawerToZBitmap::<Name>", ...) prepare the source, take
// ModeIndex(mode, index), call kModeTable<NameSpan>[index] (blit_rows_p.h) with
// copies of the rectangles, and SetChanged() on the target when it painted.
//
// Pitfalls:
//  - Null sources and masks, and a target in the compact form, paint nothing.
//  - Source rectangles are cut to the source: no blit reads outside it.
//  - The line, shape, rotated and arc primitives are not painted yet.
#pragma once

#include "graphics/core/alpha_mask.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/drawer.h"

class ZDrawerToZBitmap : public ZDrawer {
 public:
  explicit ZDrawerToZBitmap(ZBitmap& target, const ZStyleContext& context = {});

  ZBitmap& Target() { return target_; }
  ZStyleContext& Context() { return context_; }

  // Readies a source for reading: false (paint nothing) for an empty bitmap or one
  // that cannot be expanded to the full form. Leaves the changed mark alone unless
  // it expands the bitmap.
  static bool PrepareBitmap(ZBitmap& bitmap);

  int32_t GetWidth() override { return target_.Width(); }
  int32_t GetHeight() override { return target_.Height(); }
  ZAlphaMask* GetStyleMask(int32_t index) override { return context_.GetMask(index); }
  ZBitmap* GetStyleBitmap(int32_t index) override { return context_.GetBitmap(index); }
  ZFont* GetStyleFont(int32_t index) override { return context_.GetFont(index); }
  ZColor& GetStyleColor(ZColor& out, int32_t index) override { return context_.GetColor(out, index); }
  ZColor& AdjustStyleColor(ZColor& out, const ZColor& colour) override { return context_.AdjustColor(out, colour); }
  int32_t GetStyleMetric(int32_t index) override { return context_.GetMetric(index); }
  int32_t ScaleX(int32_t length) override { return context_.ScaleX(length); }
  int32_t ScaleY(int32_t length) override { return context_.ScaleY(length); }
  uint8_t GetStyleState() override { return context_.state; }
  void SetStyleState(uint8_t state) override { context_.state = state; }

  // The target's clip rectangle; setting it limits it to the bitmap.
  ZRect GetClipRect() override { return target_.Clip(); }
  void SetClipRect(const ZRect& rect) override { target_.SetClipRect(rect); }

  using ZDrawer::StretchBlt;
  // The pattern rectangle (cut to the pattern) repeats from dest's top-left corner;
  // clipping never shifts it.
  void PatBlt(ZRect dest, ZBitmap* pattern, const ZRect& part, uint8_t opacity, ZDrawingMode mode) override;
  // Copy (12) copies whole words, alpha included, and ignores the opacity.
  void BitBlt(ZRect dest, ZBitmap* source, ZPoint sourcePos, uint8_t opacity, ZDrawingMode mode) override;
  void AlphaMask(ZRect dest, ZAlphaMask* mask, ZPoint maskPos, const ZColor& colour, ZDrawingMode mode) override;
  // Bilinear; corner pixels map onto corner pixels.
  void StretchBlt(ZRect dest, ZBitmap* source, const ZRect& part, uint8_t opacity, ZDrawingMode mode) override;
  void StretchBltH(ZRect dest, ZBitmap* source, const ZRect& part, uint8_t opacity, ZDrawingMode mode) override;
  void StretchBltV(ZRect dest, ZBitmap* source, const ZRect& part, uint8_t opacity, ZDrawingMode mode) override;
  void RotatedBlt(ZRect, ZBitmap*, const ZRect&, float, uint8_t, ZDrawingMode) override {}
  void StretchBltArc(ZRect, ZBitmap*, const ZRect&, double, double, uint8_t, ZDrawingMode) override {}
  // The text laid out in rect (which does not clip); each glyph as AlphaMask paints it.
  void AlignedTextOut(ZFont* font, const ZRect& rect, const ZString& text, uint8_t flags, const ZColor& colour,
                      ZDrawingMode mode) override;

  // The stretched-span routine of a mode with a filter (0 nearest, 1 bilinear,
  // 2 bicubic; any other paints nothing): dest is clipped in place. What StretchBlt
  // runs with filter 1; the bitmap's own resampling is its Copy member.
  static bool StretchSpan(ZBitmap& target, ZRect& dest, const ZBitmap& source, float srcLeft, float srcTop,
                          float srcRight, float srcBottom, uint8_t opacity, ZDrawingMode mode, int32_t filter);

  void LineTo(const ZPoint&, const ZPen&) override {}
  void Line(const ZPoint&, const ZPoint&, const ZPen&) override {}
  void LineToF(const ZPointF&, const ZPen&) override {}
  void LineToF(const ZPointF&, const ZPointF&, const ZPen&) override {}
  void LineToF() override {}
  void Rectangle(ZRect, const ZColor&, ZDrawingMode) override {}
  void FillRectangle(ZRect, const ZColor&, ZDrawingMode) override {}
  void FillRectangleGradient(ZRect, const ZColor&, const ZColor&, int32_t, ZDrawingMode) override {}
  void RoundRectangle(ZRect, int32_t, const ZColor&, ZDrawingMode) override {}
  void FillRoundRectangle(ZRect, int32_t, const ZColor&, ZDrawingMode) override {}
  void Circle(ZPoint, int32_t, const ZColor&, ZDrawingMode) override {}
  void FillCircle(ZPoint, int32_t, const ZColor&, ZDrawingMode) override {}
  void FillTriangle(ZPoint, ZPoint, ZPoint, const ZColor&, ZDrawingMode) override {}
  void PolyLine(std::span<const ZPoint>, const ZPen&, const ZPoint&) override {}
  void PolyLineF(std::span<const ZPointF>, const ZPen&, const ZPoint&) override {}
  void FillPolygon(std::span<const ZPoint>, const ZColor&, ZDrawingMode, const ZPoint&) override {}
  void FillPolygon(std::span<const ZPointF>, const ZColor&, ZDrawingMode, const ZPoint&) override {}
  void PaintHorizontalPolyLine(std::span<const ZPointF>, const ZPen&, const ZPoint&) override {}
  void PaintHorizontalGraph(std::span<const ZPointF>, int32_t, ZTwoColorSource&, ZDrawingMode,
                            const ZPoint&) override {}
  void PaintHorizontalIntervalGraph(std::span<const ZPointF>, std::span<const ZPointF>, const ZColor&,
                                    ZDrawingMode, const ZPoint&) override {}
  void SetPixel(const ZPoint&, const ZColor&) override {}

 private:
  // The target can take pixels (full form, not empty).
  bool TargetReady() const { return target_.Pixels() != nullptr && !target_.IsEmpty(); }

  ZBitmap& target_;
  ZStyleContext context_;
};
