/*
 * Passes drawing calls on to a partner drawer whose coordinate system is shifted by `origin`, so
 * code can draw as if its own area began at (0, 0). Blits, lines and shapes have the origin added
 * to their positions, while lengths, angles and positions inside source bitmaps go through as
 * given. Style queries are answered by the drawer's own context if it was built with one,
 * otherwise by the partner. No clipping is done here; the clip rectangle is the partner's,
 * translated both ways. Without a partner, drawing does nothing and queries return neutral values.
 */
#include "graphics/core/offset_drawer.h"

// This form has no style of its own, so style queries and state changes go to the partner.
ZOffsetDrawer::ZOffsetDrawer(ZDrawer* partnerDrawer, ZPoint offset) : styled_(false) {
  partner = partnerDrawer;
  origin = offset;
}

// The context is held in this drawer, so a later SetStyleState does not alter the caller's. The
// shadow strength is taken over once, here.
ZOffsetDrawer::ZOffsetDrawer(ZDrawer* partnerDrawer, ZPoint offset, const ZStyleContext& context)
    : styled_(true), context_(context) {
  partner = partnerDrawer;
  origin = offset;
  textShadowStrength = context.textShadowStrength;
}

// An override other than 0 wins. Otherwise the width is what remains of the partner to the right
// of the origin: 200 wide with origin.x 30 gives 170. An origin past the partner's right edge
// gives a negative width.
int32_t ZOffsetDrawer::GetWidth() {
  if (widthOverride != 0) return widthOverride;
  return partner ? partner->GetWidth() - origin.x : 0;
}

int32_t ZOffsetDrawer::GetHeight() {
  if (heightOverride != 0) return heightOverride;
  return partner ? partner->GetHeight() - origin.y : 0;
}

// --- style queries ----------------------------------------------------------------------

ZAlphaMask* ZOffsetDrawer::GetStyleMask(int32_t index) {
  // Null comes back when there is neither a context nor a partner, so callers have to allow for
  // it; the bitmap and font queries behave alike.
  if (styled_) return context_.GetMask(index);
  return partner ? partner->GetStyleMask(index) : nullptr;
}

ZBitmap* ZOffsetDrawer::GetStyleBitmap(int32_t index) {
  if (styled_) return context_.GetBitmap(index);
  return partner ? partner->GetStyleBitmap(index) : nullptr;
}

ZFont* ZOffsetDrawer::GetStyleFont(int32_t index) {
  if (styled_) return context_.GetFont(index);
  return partner ? partner->GetStyleFont(index) : nullptr;
}

// With neither context nor partner `out` keeps the value the caller put in, which therefore serves
// as the default.
ZColor& ZOffsetDrawer::GetStyleColor(ZColor& out, int32_t index) {
  if (styled_) return context_.GetColor(out, index);
  return partner ? partner->GetStyleColor(out, index) : out;
}

// Unlike GetStyleColor, the last fallback writes `out`: the colour is handed back unadjusted.
ZColor& ZOffsetDrawer::AdjustStyleColor(ZColor& out, const ZColor& colour) {
  if (styled_) return context_.AdjustColor(out, colour);
  if (partner) return partner->AdjustStyleColor(out, colour);
  out = colour;
  return out;
}

int32_t ZOffsetDrawer::GetStyleMetric(int32_t index) {
  if (styled_) return context_.GetMetric(index);
  return partner ? partner->GetStyleMetric(index) : 0;
}

// The fallback is a scale of 1, so layout code still gets usable lengths when there is no style.
int32_t ZOffsetDrawer::ScaleX(int32_t length) {
  if (styled_) return context_.ScaleX(length);
  return partner ? partner->ScaleX(length) : length;
}

int32_t ZOffsetDrawer::ScaleY(int32_t length) {
  if (styled_) return context_.ScaleY(length);
  return partner ? partner->ScaleY(length) : length;
}

uint8_t ZOffsetDrawer::GetStyleState() {
  if (styled_) return context_.state;
  return partner ? partner->GetStyleState() : 0;
}

// With an own context the partner's state stays as it was. Without one the change lands in the
// partner and is seen by whatever else draws through it.
void ZOffsetDrawer::SetStyleState(uint8_t state) {
  if (styled_)
    context_.state = state;
  else if (partner)
    partner->SetStyleState(state);
}

// --- clip -----------------------------------------------------------------------------------

ZRect ZOffsetDrawer::GetClipRect() {
  // Translated back into this drawer's coordinates: with origin.x 30, a partner clip starting at
  // 50 reads as 20. SetClipRect adds the origin again, so a rectangle saved from here can be
  // restored unchanged.
  if (!partner) return ZRect{};
  return partner->GetClipRect().Moved(-origin.x, -origin.y);
}

// Replaces the partner's clip and does not put the old one back; a caller that narrows it has to
// save and restore it.
void ZOffsetDrawer::SetClipRect(const ZRect& rect) {
  if (partner) partner->SetClipRect(Moved(rect));
}

// --- primitives: positions moved, everything else as given -------------------------------------

void ZOffsetDrawer::PatBlt(ZRect d, ZBitmap* pattern, const ZRect& part, uint8_t opacity, ZDrawingMode mode) {
  if (partner) partner->PatBlt(Moved(d), pattern, part, opacity, mode);
}

void ZOffsetDrawer::BitBlt(ZRect d, ZBitmap* source, ZPoint sourcePos, uint8_t opacity, ZDrawingMode mode) {
  if (partner) partner->BitBlt(Moved(d), source, sourcePos, opacity, mode);
}

void ZOffsetDrawer::AlphaMask(ZRect d, ZAlphaMask* mask, ZPoint maskPos, const ZColor& colour, ZDrawingMode mode) {
  if (partner) partner->AlphaMask(Moved(d), mask, maskPos, colour, mode);
}

void ZOffsetDrawer::StretchBlt(ZRect d, ZBitmap* source, const ZRect& part, uint8_t opacity, ZDrawingMode mode) {
  if (partner) partner->StretchBlt(Moved(d), source, part, opacity, mode);
}

void ZOffsetDrawer::StretchBlt(const ZRectF& d, ZBitmap* source, const ZRect& part, uint8_t opacity,
                               ZDrawingMode mode) {
  if (!partner) return;
  // The origin is added in double, so fractions of the target survive: a left edge of 10.5 with
  // origin.x 30 becomes 40.5.
  double dx = double(origin.x), dy = double(origin.y);
  partner->StretchBlt(ZRectF{d.left + dx, d.top + dy, d.right + dx, d.bottom + dy}, source, part, opacity, mode);
}

void ZOffsetDrawer::StretchBltH(ZRect d, ZBitmap* source, const ZRect& part, uint8_t opacity, ZDrawingMode mode) {
  if (partner) partner->StretchBltH(Moved(d), source, part, opacity, mode);
}

void ZOffsetDrawer::StretchBltV(ZRect d, ZBitmap* source, const ZRect& part, uint8_t opacity, ZDrawingMode mode) {
  if (partner) partner->StretchBltV(Moved(d), source, part, opacity, mode);
}

// Moving the target does not turn it, so the angle needs no change.
void ZOffsetDrawer::RotatedBlt(ZRect d, ZBitmap* source, const ZRect& part, float angle, uint8_t opacity,
                               ZDrawingMode mode) {
  if (partner) partner->RotatedBlt(Moved(d), source, part, angle, opacity, mode);
}

void ZOffsetDrawer::StretchBltArc(ZRect d, ZBitmap* source, const ZRect& part, double angle1, double angle2,
                                  uint8_t opacity, ZDrawingMode mode) {
  if (partner) partner->StretchBltArc(Moved(d), source, part, angle1, angle2, opacity, mode);
}

void ZOffsetDrawer::AlignedTextOut(ZFont* font, const ZRect& rect, const ZString& text, uint8_t flags,
                                   const ZColor& colour, ZDrawingMode mode) {
  if (partner) partner->AlignedTextOut(font, rect, text, flags, colour, mode);
}

void ZOffsetDrawer::LineTo(const ZPoint& point, const ZPen& pen) {
  if (partner) partner->LineTo(Moved(point), pen);
}

// Both ends get the same shift, which keeps the line's length and slope.
void ZOffsetDrawer::Line(const ZPoint& from, const ZPoint& to, const ZPen& pen) {
  if (partner) partner->Line(Moved(from), Moved(to), pen);
}

void ZOffsetDrawer::LineToF(const ZPointF& point, const ZPen& pen) {
  if (partner) partner->LineToF(Moved(point), pen);
}

void ZOffsetDrawer::LineToF(const ZPointF& from, const ZPointF& to, const ZPen& pen) {
  if (partner) partner->LineToF(Moved(from), Moved(to), pen);
}

// This form carries no position, so there is nothing to move.
void ZOffsetDrawer::LineToF() {
  if (partner) partner->LineToF();
}

void ZOffsetDrawer::Rectangle(ZRect r, const ZColor& colour, ZDrawingMode mode) {
  if (partner) partner->Rectangle(Moved(r), colour, mode);
}

void ZOffsetDrawer::FillRectangle(ZRect r, const ZColor& colour, ZDrawingMode mode) {
  if (partner) partner->FillRectangle(Moved(r), colour, mode);
}

void ZOffsetDrawer::FillRectangleGradient(ZRect r, const ZColor& start, const ZColor& end, int32_t direction,
                                          ZDrawingMode mode) {
  if (partner) partner->FillRectangleGradient(Moved(r), start, end, direction, mode);
}

// `r` belongs to the caller and comes back with its corners ordered, even without a partner. The
// shift is made on a copy, since otherwise the caller's rectangle would drift by the origin on
// each call.
void ZOffsetDrawer::RoundRectangle(ZRect& r, int32_t radius, const ZColor& colour, ZDrawingMode mode) {
  r.OrderCorners();
  ZRect moved = Moved(r);
  if (partner) partner->RoundRectangle(moved, radius, colour, mode);
}

// Keeps the same rule as RoundRectangle: corners ordered in the caller's rectangle, origin added
// only to the copy.
void ZOffsetDrawer::FillRoundRectangle(ZRect& r, int32_t radius, const ZColor& colour, ZDrawingMode mode) {
  r.OrderCorners();
  ZRect moved = Moved(r);
  if (partner) partner->FillRoundRectangle(moved, radius, colour, mode);
}

// The radius is a length and stays as it is; the centre alone fixes the place.
void ZOffsetDrawer::Circle(ZPoint centre, int32_t radius, const ZColor& colour, ZDrawingMode mode) {
  if (partner) partner->Circle(Moved(centre), radius, colour, mode);
}

void ZOffsetDrawer::FillCircle(ZPoint centre, int32_t radius, const ZColor& colour, ZDrawingMode mode) {
  if (partner) partner->FillCircle(Moved(centre), radius, colour, mode);
}

void ZOffsetDrawer::FillTriangle(ZPoint a, ZPoint b, ZPoint c, const ZColor& colour, ZDrawingMode mode) {
  if (partner) partner->FillTriangle(Moved(a), Moved(b), Moved(c), colour, mode);
}

// The points are not touched or copied; the origin goes into the offset instead. With origin (30,
// 10) and offset (2, 0) the partner gets (32, 10), so point (5, 5) lands at (37, 15). The other
// point-list methods below use the same way.
void ZOffsetDrawer::PolyLine(std::span<const ZPoint> points, const ZPen& pen, const ZPoint& offset) {
  if (partner) partner->PolyLine(points, pen, Moved(offset));
}

// The points may have fractions while the shift stays in whole pixels, so the curve keeps its
// subpixel shape.
void ZOffsetDrawer::PolyLineF(std::span<const ZPointF> points, const ZPen& pen, const ZPoint& offset) {
  if (partner) partner->PolyLineF(points, pen, Moved(offset));
}

void ZOffsetDrawer::FillPolygon(std::span<const ZPoint> points, const ZColor& colour, ZDrawingMode mode,
                                const ZPoint& offset) {
  if (partner) partner->FillPolygon(points, colour, mode, Moved(offset));
}

void ZOffsetDrawer::FillPolygon(std::span<const ZPointF> points, const ZColor& colour, ZDrawingMode mode,
                                const ZPoint& offset) {
  if (partner) partner->FillPolygon(points, colour, mode, Moved(offset));
}

void ZOffsetDrawer::PaintHorizontalPolyLine(std::span<const ZPointF> points, const ZPen& pen, const ZPoint& offset) {
  if (partner) partner->PaintHorizontalPolyLine(points, pen, Moved(offset));
}

void ZOffsetDrawer::PaintHorizontalGraph(std::span<const ZPointF> curve, int32_t baseline, ZTwoColorSource& colours,
                                         ZDrawingMode mode, const ZPoint& offset) {
  if (partner) partner->PaintHorizontalGraph(curve, baseline, colours, mode, Moved(offset));
}

// Both curves share the one moved offset, so the band between them keeps its height.
void ZOffsetDrawer::PaintHorizontalIntervalGraph(std::span<const ZPointF> upper, std::span<const ZPointF> lower,
                                                 const ZColor& colour, ZDrawingMode mode, const ZPoint& offset) {
  if (partner) partner->PaintHorizontalIntervalGraph(upper, lower, colour, mode, Moved(offset));
}

// A point outside the clip is not filtered here; it is passed on like any other.
void ZOffsetDrawer::SetPixel(const ZPoint& point, const ZColor& colour) {
  if (partner) partner->SetPixel(Moved(point), colour);
}
