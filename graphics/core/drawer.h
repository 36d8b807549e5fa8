// ZDrawer: the one drawing interface of the GUI. Controls, styles, rich text and the
// graph editors paint through it; the bitmap drawer, the OpenGL drawer and the
// offset drawer implement it.
//
// 48 virtual operations in this order: the destructor, the surface size, ten style
// queries, the clip rectangle and the primitives. Every primitive but SetPixel
// takes a ZDrawingMode (as an argument or in its ZPen); a mode outside 1..26 draws
// nothing. No drawing operation throws.
//
// Pitfalls:
//  - ZRect and ZPoint arguments not passed by reference are copies: a primitive
//    that cuts its rectangle never changes the caller's.
//  - LineTo and LineToF continue a poly-line: end each strip with LineToF() before
//    any other primitive.
//  - AlphaMaskByRef and BitBltByRef are the interface's second AlphaMask and BitBlt:
//    they pass on to the first and no drawer replaces them.
#pragma once

#include <cstdint>
#include <span>

#include "core/string.h"
#include "graphics/core/color.h"
#include "graphics/core/drawing_mode.h"
#include "graphics/core/geometry.h"

// Flags of ZDrawer::DrawAlphaMaskFitted.
namespace zfit {
constexpr uint8_t kLeft = 1;
constexpr uint8_t kRight = 2;
constexpr uint8_t kStretchX = 4;
constexpr uint8_t kTop = 8;
constexpr uint8_t kBottom = 16;
constexpr uint8_t kStretchY = 32;
}  // namespace zfit

class ZAlphaMask;
class ZBitmap;
class ZFont;
class ZTextLayout;
class ZTwoColorSource;

// The pen of the line operations: colour, width in pixels, drawing mode.
struct ZPen {
  ZColor colour;
  int32_t width = 1;
  ZDrawingMode mode = zmode::kAlphaBlend;
};

// The control a style answers for, as the drawers see it (the control base
// implements it).
class ZPaintedControl {
 public:
  // The control's own font index (what a font query for index -1 means).
  virtual int32_t GetStyleFontIndex() const = 0;

 protected:
  ~ZPaintedControl() = default;
};

// What a drawer's style queries reach: the style's window painter implements it.
// The mask, bitmap, font and colour queries get the painted control (may be null)
// and the style state byte (bit 0: enabled in the whole ancestry; bits 1 to 3:
// further states).
class ZDrawerStyle {
 public:
  virtual ~ZDrawerStyle() = default;
  virtual ZAlphaMask* GetMask(int32_t index, ZPaintedControl* control, uint8_t state) = 0;
  virtual ZBitmap* GetBitmap(int32_t index, ZPaintedControl* control, uint8_t state) = 0;
  virtual ZFont* GetFont(int32_t index, ZPaintedControl* control, uint8_t state) = 0;
  virtual ZColor& GetColor(ZColor& out, int32_t index, ZPaintedControl* control, uint8_t state) = 0;
  virtual ZColor& AdjustColor(ZColor& out, const ZColor& colour, ZPaintedControl* control, uint8_t state) = 0;
  virtual int32_t GetMetric(int32_t index) = 0;
  // The factor both Scale operations use.
  virtual double GetScaleFactor() = 0;
  virtual int32_t ScaleX(int32_t length) { return ScaleLength(length, GetScaleFactor()); }
  virtual int32_t ScaleY(int32_t length) { return ScaleLength(length, GetScaleFactor()); }

  // The length itself when |factor - 1| < 0.01, else length * factor rounded to the
  // nearest integer, ties to even.
  static int32_t ScaleLength(int32_t length, double factor);
};

// A drawer's own style context: the style, the painted control and the state byte.
// Answers the ten style queries as the interface defines them.
struct ZStyleContext {
  ZDrawerStyle* style = nullptr;
  ZPaintedControl* control = nullptr;
  uint8_t state = 0;
  // The text shadow strength the drawers made with the context take (0: none).
  uint8_t textShadowStrength = 0;

  ZAlphaMask* GetMask(int32_t index) const { return style ? style->GetMask(index, control, state) : nullptr; }
  ZBitmap* GetBitmap(int32_t index) const { return style ? style->GetBitmap(index, control, state) : nullptr; }
  // Index -1: the control's font index, 0 without a control.
  ZFont* GetFont(int32_t index) const;
  ZColor& GetColor(ZColor& out, int32_t index) const;
  ZColor& AdjustColor(ZColor& out, const ZColor& colour) const;
  int32_t GetMetric(int32_t index) const { return style ? style->GetMetric(index) : 0; }
  int32_t ScaleX(int32_t length) const { return style ? style->ScaleX(length) : length; }
  int32_t ScaleY(int32_t length) const { return style ? style->ScaleY(length) : length; }
};

class ZDrawer {
 public:
  ZDrawer() = default;
  ZDrawer(const ZDrawer&) = delete;
  ZDrawer& operator=(const ZDrawer&) = delete;
  virtual ~ZDrawer();

  // --- surface and style ---
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual ZAlphaMask* GetStyleMask(int32_t index) = 0;
  virtual ZBitmap* GetStyleBitmap(int32_t index) = 0;
  // Index -1: the painted control's own font index (0 without a control).
  virtual ZFont* GetStyleFont(int32_t index) = 0;
  virtual ZColor& GetStyleColor(ZColor& out, int32_t index) = 0;
  virtual ZColor& AdjustStyleColor(ZColor& out, const ZColor& colour) = 0;
  virtual int32_t GetStyleMetric(int32_t index) = 0;
  virtual int32_t ScaleX(int32_t length) = 0;
  virtual int32_t ScaleY(int32_t length) = 0;
  virtual uint8_t GetStyleState() = 0;
  virtual void SetStyleState(uint8_t state) = 0;

  // --- clip (the target's) ---
  virtual ZRect GetClipRect() = 0;
  virtual void SetClipRect(const ZRect& rect) = 0;

  // --- blits; opacity scales the source alpha (255 keeps it) ---
  // Repeats the pattern part 1:1 from the destination's top-left corner.
  virtual void PatBlt(ZRect dest, ZBitmap* pattern, const ZRect& part, uint8_t opacity, ZDrawingMode mode) = 0;
  // Source pixels 1:1 from the source position; cut to what the source holds.
  virtual void BitBlt(ZRect dest, ZBitmap* source, ZPoint sourcePos, uint8_t opacity, ZDrawingMode mode) = 0;
  // The mask byte at maskPos + (x - left, y - top) is the coverage of (x, y).
  virtual void AlphaMask(ZRect dest, ZAlphaMask* mask, ZPoint maskPos, const ZColor& colour,
                         ZDrawingMode mode) = 0;
  virtual void StretchBlt(ZRect dest, ZBitmap* source, const ZRect& part, uint8_t opacity, ZDrawingMode mode) = 0;
  // Rounds the four coordinates (ties to even) and calls the integer form.
  virtual void StretchBlt(const ZRectF& dest, ZBitmap* source, const ZRect& part, uint8_t opacity,
                          ZDrawingMode mode);
  virtual void AlphaMaskByRef(const ZRect& dest, ZAlphaMask* mask, ZPoint maskPos, const ZColor& colour,
                              ZDrawingMode mode) final;
  virtual void BitBltByRef(const ZRect& dest, ZBitmap* source, ZPoint sourcePos, uint8_t opacity,
                           ZDrawingMode mode) final;
  // Stretched across the width, repeated downwards at its own height.
  virtual void StretchBltH(ZRect dest, ZBitmap* source, const ZRect& part, uint8_t opacity, ZDrawingMode mode) = 0;
  // Stretched over the height, repeated to the right at its own width.
  virtual void StretchBltV(ZRect dest, ZBitmap* source, const ZRect& part, uint8_t opacity, ZDrawingMode mode) = 0;
  // Scaled to the destination and turned about its centre; positive turns
  // counter-clockwise on the screen.
  virtual void RotatedBlt(ZRect dest, ZBitmap* source, const ZRect& part, float angle, uint8_t opacity,
                          ZDrawingMode mode) = 0;
  // The stretched source within the sector between two angles (0 at the bottom
  // middle, growing clockwise).
  virtual void StretchBltArc(ZRect dest, ZBitmap* source, const ZRect& part, double angle1, double angle2,
                             uint8_t opacity, ZDrawingMode mode) = 0;
  // The rectangle as given: the offset is added by the text layer above.
  virtual void AlignedTextOut(ZFont* font, const ZRect& rect, const ZString& text, uint8_t flags,
                              const ZColor& colour, ZDrawingMode mode) = 0;

  // --- lines ---
  virtual void LineTo(const ZPoint& point, const ZPen& pen) = 0;
  virtual void Line(const ZPoint& from, const ZPoint& to, const ZPen& pen) = 0;
  virtual void LineToF(const ZPointF& point, const ZPen& pen) = 0;
  virtual void LineToF(const ZPointF& from, const ZPointF& to, const ZPen& pen) = 0;
  // Ends the current poly-line.
  virtual void LineToF() = 0;

  // --- shapes ---
  virtual void Rectangle(ZRect rect, const ZColor& colour, ZDrawingMode mode) = 0;
  virtual void FillRectangle(ZRect rect, const ZColor& colour, ZDrawingMode mode) = 0;
  // Direction 1: left to right; any other value: top to bottom.
  virtual void FillRectangleGradient(ZRect rect, const ZColor& start, const ZColor& end, int32_t direction,
                                     ZDrawingMode mode) = 0;
  // The round shapes put the corners in order and write them back to rect.
  virtual void RoundRectangle(ZRect& rect, int32_t radius, const ZColor& colour, ZDrawingMode mode) = 0;
  virtual void FillRoundRectangle(ZRect& rect, int32_t radius, const ZColor& colour, ZDrawingMode mode) = 0;
  virtual void Circle(ZPoint centre, int32_t radius, const ZColor& colour, ZDrawingMode mode) = 0;
  virtual void FillCircle(ZPoint centre, int32_t radius, const ZColor& colour, ZDrawingMode mode) = 0;
  virtual void FillTriangle(ZPoint a, ZPoint b, ZPoint c, const ZColor& colour, ZDrawingMode mode) = 0;

  // --- point lists; every point is moved by the offset ---
  virtual void PolyLine(std::span<const ZPoint> points, const ZPen& pen, const ZPoint& offset) = 0;
  virtual void PolyLineF(std::span<const ZPointF> points, const ZPen& pen, const ZPoint& offset) = 0;
  virtual void FillPolygon(std::span<const ZPoint> points, const ZColor& colour, ZDrawingMode mode,
                           const ZPoint& offset) = 0;
  virtual void FillPolygon(std::span<const ZPointF> points, const ZColor& colour, ZDrawingMode mode,
                           const ZPoint& offset) = 0;
  // A poly-line whose x grows from point to point.
  virtual void PaintHorizontalPolyLine(std::span<const ZPointF> points, const ZPen& pen, const ZPoint& offset) = 0;
  // The area between the curve and the line y = baseline.
  virtual void PaintHorizontalGraph(std::span<const ZPointF> curve, int32_t baseline, ZTwoColorSource& colours,
                                    ZDrawingMode mode, const ZPoint& offset) = 0;
  // The band between two curves of equal count.
  virtual void PaintHorizontalIntervalGraph(std::span<const ZPointF> upper, std::span<const ZPointF> lower,
                                            const ZColor& colour, ZDrawingMode mode, const ZPoint& offset) = 0;
  // One pixel, no drawing mode.
  virtual void SetPixel(const ZPoint& point, const ZColor& colour) = 0;

  // --- drawn through the primitives above ---
  // The mask's source rectangle fitted into dest (shrunk to fit keeping its aspect,
  // never enlarged unless a stretch flag asks), placed by the zfit flags (centred by
  // default). size.x < 0: the spans of source; otherwise size gives them. Returns the
  // rectangle painted, or (0, 0, -1, -1) when nothing was.
  ZRect DrawAlphaMaskFitted(const ZRect& dest, ZAlphaMask& mask, const ZRect& source, uint8_t flags,
                            const ZColor& colour, ZDrawingMode mode, ZPoint size);
  // The bitmap's source rectangle fitted into target the same way (size.x < 0: the
  // spans of source), blitted 1:1 when it keeps its size, else stretched. Returns
  // the rectangle drawn into, or (0, 0, -1, -1) when nothing was.
  ZRect BlitFitted(const ZRect& target, ZBitmap* bitmap, const ZRect& source, uint8_t flags, uint8_t opacity,
                   ZDrawingMode mode, ZPoint size);
  // The guarded text output every caller above graphics/ uses: moves the rectangle
  // by the origin, writes the shadow (the colour inverted, one pixel right and
  // down) when the font's line height is 11 or more and the shadow strength is set,
  // then the text. Nothing for a transparent colour or a font without a face.
  // Swallows every failure.
  void DrawAlignedText(ZFont* font, const ZRect& rect, const ZString& text, uint8_t flags, const ZColor& colour,
                       ZDrawingMode mode);

  // --- fields every drawer carries ---
  // The drawer a forwarding drawer passes its calls to (not owned).
  ZDrawer* partner = nullptr;
  // Zero except in the offset drawer.
  ZPoint origin;
  // Zero, or the surface size the offset drawer reports.
  int32_t widthOverride = 0;
  int32_t heightOverride = 0;
  // 0: no text shadow.
  uint8_t textShadowStrength = 0;
};
