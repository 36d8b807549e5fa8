// ZOffsetDrawer: the drawer a control paints into. It holds no pixels: it adds its
// origin offset to every position and passes each call to its partner drawer (never
// owned). Made with a style context, it answers the ten style queries for its
// control itself; without one, it passes them on too.
//
//   ZOffsetDrawer d(&windowDrawer, {10, 20});       // forwarding form
//   ZOffsetDrawer c(&windowDrawer, {x, y}, {style, control, state});  // a control's
//
// Pitfalls:
//  - The clip rectangle is the partner's; GetClipRect answers it moved back.
//  - Point arrays are passed as they are: only their offset argument is moved.
//  - Without a partner only the style queries answer; primitives draw nothing.
#pragma once

#include "graphics/core/drawer.h"

class ZOffsetDrawer : public ZDrawer {
 public:
  ZOffsetDrawer(ZDrawer* partnerDrawer, ZPoint offset);
  ZOffsetDrawer(ZDrawer* partnerDrawer, ZPoint offset, const ZStyleContext& context);

  bool HasStyleContext() const { return styled_; }
  ZStyleContext& Context() { return context_; }

  int32_t GetWidth() override;
  int32_t GetHeight() override;
  ZAlphaMask* GetStyleMask(int32_t index) override;
  ZBitmap* GetStyleBitmap(int32_t index) override;
  ZFont* GetStyleFont(int32_t index) override;
  ZColor& GetStyleColor(ZColor& out, int32_t index) override;
  ZColor& AdjustStyleColor(ZColor& out, const ZColor& colour) override;
  int32_t GetStyleMetric(int32_t index) override;
  int32_t ScaleX(int32_t length) override;
  int32_t ScaleY(int32_t length) override;
  uint8_t GetStyleState() override;
  void SetStyleState(uint8_t state) override;
  ZRect GetClipRect() override;
  void SetClipRect(const ZRect& rect) override;

  using ZDrawer::StretchBlt;
  void PatBlt(ZRect dest, ZBitmap* pattern, const ZRect& part, uint8_t opacity, ZDrawingMode mode) override;
  void BitBlt(ZRect dest, ZBitmap* source, ZPoint sourcePos, uint8_t opacity, ZDrawingMode mode) override;
  void AlphaMask(ZRect dest, ZAlphaMask* mask, ZPoint maskPos, const ZColor& colour, ZDrawingMode mode) override;
  void StretchBlt(ZRect dest, ZBitmap* source, const ZRect& part, uint8_t opacity, ZDrawingMode mode) override;
  void StretchBlt(const ZRectF& dest, ZBitmap* source, const ZRect& part, uint8_t opacity,
                  ZDrawingMode mode) override;
  void StretchBltH(ZRect dest, ZBitmap* source, const ZRect& part, uint8_t opacity, ZDrawingMode mode) override;
  void StretchBltV(ZRect dest, ZBitmap* source, const ZRect& part, uint8_t opacity, ZDrawingMode mode) override;
  void RotatedBlt(ZRect dest, ZBitmap* source, const ZRect& part, float angle, uint8_t opacity,
                  ZDrawingMode mode) override;
  void StretchBltArc(ZRect dest, ZBitmap* source, const ZRect& part, double angle1, double angle2, uint8_t opacity,
                     ZDrawingMode mode) override;
  void AlignedTextOut(ZFont* font, const ZRect& rect, const ZString& text, uint8_t flags, const ZColor& colour,
                      ZDrawingMode mode) override;
  void LineTo(const ZPoint& point, const ZPen& pen) override;
  void Line(const ZPoint& from, const ZPoint& to, const ZPen& pen) override;
  void LineToF(const ZPointF& point, const ZPen& pen) override;
  void LineToF(const ZPointF& from, const ZPointF& to, const ZPen& pen) override;
  void LineToF() override;
  void Rectangle(ZRect rect, const ZColor& colour, ZDrawingMode mode) override;
  void FillRectangle(ZRect rect, const ZColor& colour, ZDrawingMode mode) override;
  void FillRectangleGradient(ZRect rect, const ZColor& start, const ZColor& end, int32_t direction,
                             ZDrawingMode mode) override;
  void RoundRectangle(ZRect& rect, int32_t radius, const ZColor& colour, ZDrawingMode mode) override;
  void FillRoundRectangle(ZRect& rect, int32_t radius, const ZColor& colour, ZDrawingMode mode) override;
  void Circle(ZPoint centre, int32_t radius, const ZColor& colour, ZDrawingMode mode) override;
  void FillCircle(ZPoint centre, int32_t radius, const ZColor& colour, ZDrawingMode mode) override;
  void FillTriangle(ZPoint a, ZPoint b, ZPoint c, const ZColor& colour, ZDrawingMode mode) override;
  void PolyLine(std::span<const ZPoint> points, const ZPen& pen, const ZPoint& offset) override;
  void PolyLineF(std::span<const ZPointF> points, const ZPen& pen, const ZPoint& offset) override;
  void FillPolygon(std::span<const ZPoint> points, const ZColor& colour, ZDrawingMode mode,
                   const ZPoint& offset) override;
  void FillPolygon(std::span<const ZPointF> points, const ZColor& colour, ZDrawingMode mode,
                   const ZPoint& offset) override;
  void PaintHorizontalPolyLine(std::span<const ZPointF> points, const ZPen& pen, const ZPoint& offset) override;
  void PaintHorizontalGraph(std::span<const ZPointF> curve, int32_t baseline, ZTwoColorSource& colours,
                            ZDrawingMode mode, const ZPoint& offset) override;
  void PaintHorizontalIntervalGraph(std::span<const ZPointF> upper, std::span<const ZPointF> lower,
                                    const ZColor& colour, ZDrawingMode mode, const ZPoint& offset) override;
  void SetPixel(const ZPoint& point, const ZColor& colour) override;

 private:
  ZPoint Moved(const ZPoint& p) const { return {p.x + origin.x, p.y + origin.y}; }
  ZPointF Moved(const ZPointF& p) const { return {p.x + double(origin.x), p.y + double(origin.y)}; }
  ZRect Moved(const ZRect& r) const { return r.Moved(origin.x, origin.y); }

  bool styled_;
  ZStyleContext context_;
};
