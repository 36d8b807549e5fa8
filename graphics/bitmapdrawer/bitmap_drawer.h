// ZDrawerToZBitmap: the software drawer. Every primitive paints into one target
// ZBitmap (not owned) through the pixel rules of the drawing modes.
//
//   ZBitmap target(200, 100);
//   ZDrawerToZBitmap d(target);
//   d.SetClipRect({10, 10, 189, 89});
//   d.BitBlt({0, 0, 63, 63}, &icon, {0, 0}, 255, zmode::kAlphaBlend);
//   d.StretchBlt({0, 0, 199, 99}, &photo, {0, 0, 639, 479}, 128, zmode::kAlphaBlend);
//   d.FillRectangleGradient({0, 0, 199, 19}, top, bottom, 2, zmode::kAlphaBlend);
//   d.LineToF(); d.LineToF({1.5, 2}, pen); d.LineToF({80.25, 40}, pen); d.LineToF();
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
// The lines and shapes (lines.cpp, shapes.cpp) keep that shape; their walks are
// apart from the pixel rules (line_aa.h, shape_walk_p.h), so a coverage sink can
// stand in for the bitmap in tests.
//
// Pitfalls:
//  - Null sources and masks, and a target in the compact form, paint nothing.
//  - Source rectangles are cut to the source: no blit reads outside it.
//  - A LineTo strip paints its joints twice (the end of one segment, the start of
//    the next): visible in Add or with translucent colours.
#pragma once

#include <memory>
#include <vector>

#include "graphics/core/alpha_mask.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/drawer.h"

namespace kv::graphics_internal {
struct ZPolygonScratch;
}

class ZDrawerToZBitmap : public ZDrawer {
 public:
  explicit ZDrawerToZBitmap(ZBitmap& target, const ZStyleContext& context = {});
  ~ZDrawerToZBitmap() override;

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
  // Stretched over dest and turned by angle (counter-clockwise on the screen) about
  // the part's centre, bilinear; dest pixels mapping outside the part are left. The
  // part is held to the source.
  void RotatedBlt(ZRect dest, ZBitmap* source, const ZRect& part, float angle, uint8_t opacity,
                  ZDrawingMode mode) override;
  // A truncating stretch painting only the pixels whose angle round dest's centre
  // (from straight down, clockwise, in (0, 2pi]) lies between the two angles.
  void StretchBltArc(ZRect dest, ZBitmap* source, const ZRect& part, double angle1, double angle2,
                     uint8_t opacity, ZDrawingMode mode) override;
  // The text laid out in rect (which does not clip); each glyph as AlphaMask paints it.
  void AlignedTextOut(ZFont* font, const ZRect& rect, const ZString& text, uint8_t flags, const ZColor& colour,
                      ZDrawingMode mode) override;

  // The stretched-span routine of a mode with a filter (0 nearest, 1 bilinear,
  // 2 bicubic; any other paints nothing): dest is clipped in place. What StretchBlt
  // runs with filter 1; the bitmap's own resampling is its Copy member.
  static bool StretchSpan(ZBitmap& target, ZRect& dest, const ZBitmap& source, float srcLeft, float srcTop,
                          float srcRight, float srcBottom, uint8_t opacity, ZDrawingMode mode, int32_t filter);

  // Strips: the first LineTo or LineToF after LineToF() only places its current
  // point; each later one paints from it. Line and PolyLine leave the strip alone.
  void LineTo(const ZPoint& point, const ZPen& pen) override;
  void Line(const ZPoint& from, const ZPoint& to, const ZPen& pen) override;
  void LineToF(const ZPointF& point, const ZPen& pen) override;
  void LineToF(const ZPointF& from, const ZPointF& to, const ZPen& pen) override;
  void LineToF() override { lineStrip_ = 0; }
  // The rectangle operations order the corners of their own copy. An outline paints
  // each of its pixels once, also one row high or one column wide.
  void Rectangle(ZRect rect, const ZColor& colour, ZDrawingMode mode) override;
  // Copy, and AlphaBlend with alpha 255, store the colour word (alpha included).
  void FillRectangle(ZRect rect, const ZColor& colour, ZDrawingMode mode) override;
  // Direction 1 runs left to right, any other top to bottom; a clipped gradient
  // keeps the colours of the whole one.
  void FillRectangleGradient(ZRect rect, const ZColor& first, const ZColor& second, int32_t direction,
                             ZDrawingMode mode) override;
  // The line loop of FillRectangleGradient: one FillRectangle per visible line.
  void FillGradientRows(const ZRect& rect, const ZColor& first, const ZColor& second, int32_t direction,
                        ZDrawingMode mode);
  // Anti-aliased round shapes (corner arcs and circles), each pixel once. The
  // corner radius is held to half the shorter side and to 32767; at radius 0 or
  // below the rectangle's outline or whole area is painted at full coverage.
  void RoundRectangle(ZRect& rect, int32_t radius, const ZColor& colour, ZDrawingMode mode) override;
  void FillRoundRectangle(ZRect& rect, int32_t radius, const ZColor& colour, ZDrawingMode mode) override;
  // An outline of radius below 1 paints the centre pixel; a fill of radius below 1
  // paints nothing. A clipped fill paints the unclipped fill's pixels inside the clip.
  void Circle(ZPoint centre, int32_t radius, const ZColor& colour, ZDrawingMode mode) override;
  void FillCircle(ZPoint centre, int32_t radius, const ZColor& colour, ZDrawingMode mode) override;
  // Aliased, non-zero winding; the boundary pixels are painted, each pixel once.
  // Coordinates are held to +-32767 after the offset (float ones truncated first).
  void FillTriangle(ZPoint a, ZPoint b, ZPoint c, const ZColor& colour, ZDrawingMode mode) override;
  void PolyLine(std::span<const ZPoint> points, const ZPen& pen, const ZPoint& offset) override;
  // Anti-aliased segments one after the other (shared ends take a sample from each);
  // points closer than 1e-10 to the previous one are skipped. Leaves the current
  // float point at the last point drawn to; the strip is left alone.
  void PolyLineF(std::span<const ZPointF> points, const ZPen& pen, const ZPoint& offset) override;
  void FillPolygon(std::span<const ZPoint> points, const ZColor& colour, ZDrawingMode mode,
                   const ZPoint& offset) override;
  void FillPolygon(std::span<const ZPointF> points, const ZColor& colour, ZDrawingMode mode,
                   const ZPoint& offset) override;
  void PaintHorizontalPolyLine(std::span<const ZPointF> points, const ZPen& pen, const ZPoint& offset) override;
  // The curve closed along the base line (offset too), filled by FillPolygon in the
  // source's first colour.
  void PaintHorizontalGraph(std::span<const ZPointF> curve, int32_t baseline, ZTwoColorSource& colours,
                            ZDrawingMode mode, const ZPoint& offset) override;
  // Along the upper curve and back along the lower one, filled by FillPolygon.
  void PaintHorizontalIntervalGraph(std::span<const ZPointF> upper, std::span<const ZPointF> lower,
                                    const ZColor& colour, ZDrawingMode mode, const ZPoint& offset) override;
  // Stores the colour word (alpha included) inside the clip; no mode, no offset.
  void SetPixel(const ZPoint& point, const ZColor& colour) override;

  // Would let the round shapes draw through a system drawing twin; there is none
  // on this platform, so nothing sets it and every call takes the software walk.
  uint8_t gdiRoundShapes = 0;

 private:
  // The target can take pixels (full form, not empty).
  bool TargetReady() const { return target_.Pixels() != nullptr && !target_.IsEmpty(); }

  // Edges of the polygon in hand: one edge list per call.
  template <class PointAt>
  void FillPath(int32_t count, PointAt&& pointAt, const ZColor& colour, ZDrawingMode mode);

  ZBitmap& target_;
  ZStyleContext context_;
  int32_t lineStrip_ = 0;
  // The polygon walk's lists, kept so that big polygons do not allocate per call.
  std::unique_ptr<kv::graphics_internal::ZPolygonScratch> polygon_;
  // The graphs' closed polygon, kept so that graphs do not allocate per call.
  std::vector<ZPointF> graph_;
};
