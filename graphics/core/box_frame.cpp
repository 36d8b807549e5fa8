/*
 * Paints a box as a fill followed by a border, broken down into the rectangles, polygons, circles
 * and gradients a ZDrawer offers. PaintBoxFrame picks the route: rounded and chamfered boxes
 * finish in branches of their own, the others share one fill step and then a switch that builds
 * the border from strips and corner pieces. Rectangles include their right and bottom edges, hence
 * the + 1 and - 1 terms. Round corners also narrow the drawer's clip, through a guard that gives
 * it back before the strips are painted.
 */
#include "graphics/core/box_frame.h"

#include <algorithm>
#include <array>

namespace {

bool Visible(const ZColor& c) {
  return c.A() != 0;
}

// Disjoint rectangles come out inverted, which SetClip catches with IsEmpty: {0, 0, 5, 5} and {10,
// 10, 50, 50} give {10, 10, 5, 5}.
ZRect Intersect(const ZRect& a, const ZRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

ZDrawingMode Mode(int32_t m) {
  return ZDrawingMode(m);
}

// Shape 9 with 0 < b < d.
void PaintChamferedBox(ZDrawer& drawer, const ZBoxFrame& box) {
  const int32_t b = box.borderWidth, d = box.cornerSize;
  const int32_t l = box.rect.left, t = box.rect.top, r = box.rect.right, bm = box.rect.bottom;
  const bool border = Visible(box.borderColour), fill = Visible(box.fillColour);
  const ZPoint none{0, 0};
  if (b >= 2) {
    if (fill) {
      const std::array<ZPoint, 8> inner{{{l + b, t + d},
                                         {l + b, bm - d},
                                         {l + d, bm - b},
                                         {r - d, bm - b},
                                         {r - b + 1, bm - d},
                                         {r - b + 1, t + d},
                                         {r - d, t + b - 1},
                                         {l + d, t + b - 1}}};
      drawer.FillPolygon(std::span<const ZPoint>(inner), box.fillColour, Mode(box.fillMode), none);
    }
    if (border) {
      // Each corner is a four-sided band joining a side strip to a top or bottom strip. For rect
      // {0, 0, 20, 10}, b = 2 and d = 4 the top left band is (0, 4), (2, 4), (5, 2), (5, 0), and
      // the top strip then starts at column 5, which is d + 1.
      const std::array<std::array<ZPoint, 4>, 4> corners{{
          {{{l, t + d}, {l + b, t + d}, {l + d + 1, t + b}, {l + d + 1, t}}},
          {{{l, bm - d - 1}, {l + b, bm - d - 1}, {l + d + 1, bm - b}, {l + d + 1, bm}}},
          {{{r, bm - d - 1}, {r - b, bm - d - 1}, {r - d, bm - b}, {r - d, bm}}},
          {{{r, t + d}, {r - b, t + d}, {r - d, t + b}, {r - d, t}}},
      }};
      for (const auto& corner : corners)
        drawer.FillPolygon(std::span<const ZPoint>(corner), box.borderColour, Mode(box.borderMode), none);
      PaintBoxSideStrips(drawer, box, d + 1, true, true);
      PaintBoxTopBottomStrips(drawer, box, d + 1, true, true);
    }
    return;
  }
  // The first corner is repeated at the end so that PolyLine closes the shape; the fill takes just
  // the first eight points.
  std::array<ZPoint, 9> outline{{{l, t + d},
                                 {l, bm - d},
                                 {l + d, bm},
                                 {r - d, bm},
                                 {r, bm - d},
                                 {r, t + d},
                                 {r - d, t},
                                 {l + d, t},
                                 {l, t + d}}};
  if (fill)
    drawer.FillPolygon(std::span<const ZPoint>(outline.data(), 8), box.fillColour, Mode(box.fillMode), none);
  if (border) {
    const ZPen pen{box.borderColour, 1, Mode(box.borderMode)};
    drawer.PolyLine(std::span<const ZPoint>(outline), pen, none);
  }
}

// Shape 2: quarter discs of radius b, each clipped to its corner square.
void PaintRoundCorners(ZDrawer& drawer, const ZBoxFrame& box) {
  const int32_t b = box.borderWidth;
  const ZRect& r = box.rect;
  const std::array<ZRect, 4> squares{{{r.left, r.top, r.left + b - 1, r.top + b - 1},
                                      {r.left, r.bottom - b + 1, r.left + b - 1, r.bottom},
                                      {r.right - b + 1, r.bottom - b + 1, r.right, r.bottom},
                                      {r.right - b + 1, r.top, r.right, r.top + b - 1}}};
  // Each centre lies one pixel beyond its square's inner corner, so the square cuts a quarter out
  // of the full circle. For a box at 0 with b = 4 the top left square is 0 to 3 and its centre (4,
  // 4).
  const std::array<ZPoint, 4> centres{{{r.left + b, r.top + b},
                                       {r.left + b, r.bottom - b},
                                       {r.right - b, r.bottom - b},
                                       {r.right - b, r.top + b}}};
  ZDrawerStateGuard guard(drawer, squares[0], true);
  for (size_t i = 0; i < 4; ++i) {
    if (i > 0) guard.SetClip(squares[i], true);
    if (guard.IsEmpty()) continue;
    drawer.FillCircle(centres[i], b, box.borderColour, Mode(box.borderMode));
  }
}

}  // namespace

ZDrawerStateGuard::ZDrawerStateGuard(ZDrawer& drawer, const ZRect& rect, bool intersect)
    : drawer_(drawer), saved_(drawer.GetClipRect()) {
  SetClip(rect, intersect);
}

void ZDrawerStateGuard::SetClip(const ZRect& rect, bool intersect) {
  // Intersecting with saved_ and not with the current clip lets one guard visit several separate
  // parts; measured against the previous corner square, the next would be empty.
  const ZRect clip = intersect ? Intersect(rect, saved_) : rect;
  if (clip.IsEmpty()) {
    // The drawer keeps the clip it had, possibly that of an earlier part, so callers must test
    // IsEmpty before painting. armed_ stays as it was, because a clip set earlier still has to be
    // given back.
    empty_ = true;
    return;
  }
  empty_ = false;
  armed_ = true;
  drawer_.SetClipRect(clip);
}

void ZDrawerStateGuard::Restore() {
  if (!armed_) return;
  drawer_.SetClipRect(saved_);
  // Makes a second call do nothing, such as the destructor's after an explicit Restore.
  armed_ = false;
}

void FillGradientKind(ZDrawer& drawer, const ZRect& rect, const ZColor& c1, const ZColor& c2, int32_t kind,
                      ZDrawingMode mode) {
  // The first half includes the middle and the second starts one after it, so no row or column is
  // painted twice. Rows 0 to 9 split into 0 to 4 and 5 to 9, rows 0 to 10 into 0 to 5 and 6 to 10.
  const int32_t midY = (rect.top + rect.bottom) / 2, midX = (rect.left + rect.right) / 2;
  switch (kind) {
    case 0:
      drawer.FillRectangleGradient(rect, c1, c2, 2, mode);
      break;
    case 1:
      drawer.FillRectangleGradient(rect, c2, c1, 2, mode);
      break;
    case 2:
    case 3: {
      const ZColor& a = kind == 2 ? c1 : c2;
      const ZColor& b = kind == 2 ? c2 : c1;
      drawer.FillRectangleGradient({rect.left, rect.top, rect.right, midY}, a, b, 2, mode);
      drawer.FillRectangleGradient({rect.left, midY + 1, rect.right, rect.bottom}, b, a, 2, mode);
      break;
    }
    case 4:
      drawer.FillRectangleGradient(rect, c1, c2, 1, mode);
      break;
    case 5:
      drawer.FillRectangleGradient(rect, c2, c1, 1, mode);
      break;
    case 6:
    case 7: {
      const ZColor& a = kind == 6 ? c1 : c2;
      const ZColor& b = kind == 6 ? c2 : c1;
      drawer.FillRectangleGradient({rect.left, rect.top, midX, rect.bottom}, a, b, 1, mode);
      drawer.FillRectangleGradient({midX + 1, rect.top, rect.right, rect.bottom}, b, a, 1, mode);
      break;
    }
    default:
      break;
  }
}

void FillMirroredGradient(ZDrawer& drawer, const ZRect& rect, const ZColor& c1, const ZColor& c2,
                          int32_t direction, ZDrawingMode mode) {
  if (direction == 2) {
    FillGradientKind(drawer, rect, c1, c2, 2, mode);
    return;
  }
  const int32_t midX = (rect.left + rect.right) / 2;
  drawer.FillRectangleGradient({rect.left, rect.top, midX, rect.bottom}, c1, c2, direction, mode);
  drawer.FillRectangleGradient({midX + 1, rect.top, rect.right, rect.bottom}, c2, c1, direction, mode);
}

void PaintBoxSideStrips(ZDrawer& drawer, const ZBoxFrame& box, int32_t inset, bool left, bool right) {
  const ZRect& r = box.rect;
  const int32_t b = box.borderWidth;
  if (left)
    drawer.FillRectangle({r.left, r.top + inset, r.left + b - 1, r.bottom - inset}, box.borderColour,
                         Mode(box.borderMode));
  if (right)
    drawer.FillRectangle({r.right - b + 1, r.top + inset, r.right, r.bottom - inset}, box.borderColour,
                         Mode(box.borderMode));
}

// When side strips are painted too, one of the two calls needs an inset of at least b. Otherwise
// the corner squares are painted twice, which shows with a translucent colour in a blending mode.
void PaintBoxTopBottomStrips(ZDrawer& drawer, const ZBoxFrame& box, int32_t inset, bool top, bool bottom) {
  const ZRect& r = box.rect;
  const int32_t b = box.borderWidth;
  if (top)
    drawer.FillRectangle({r.left + inset, r.top, r.right - inset, r.top + b - 1}, box.borderColour,
                         Mode(box.borderMode));
  if (bottom)
    drawer.FillRectangle({r.left + inset, r.bottom - b + 1, r.right - inset, r.bottom}, box.borderColour,
                         Mode(box.borderMode));
}

void PaintBoxFrame(ZDrawer& drawer, const ZBoxFrame& box) {
  const bool border = Visible(box.borderColour), fill = Visible(box.fillColour);
  if (!border && !fill) return;
  const int32_t b = box.borderWidth, d = box.cornerSize;
  ZRect r = box.rect;
  // The round primitives take only a radius, so borderWidth, fillColour2 and gradientKind have no
  // effect on this route.
  if (box.shape == 1 && d > 0) {
    if (fill) drawer.FillRoundRectangle(r, d, box.fillColour, Mode(box.fillMode));
    if (border) drawer.RoundRectangle(r, d, box.borderColour, Mode(box.borderMode));
    return;
  }
  if (box.shape == 9 && d > 0 && b > 0 && b < d) {
    PaintChamferedBox(drawer, box);
    return;
  }
  if (fill) {
    ZRect inner = r;
    // Room is left for the border on all four sides, even for shapes that paint only some. Shape 5
    // with b = 3 on {0, 0, 20, 10} fills {3, 3, 17, 7}, and rows 0 to 2 and 8 to 10 stay
    // unpainted.
    if (border) inner = {r.left + b, r.top + b, r.right - b, r.bottom - b};
    if (box.fillColour2.value == box.fillColour.value)
      drawer.FillRectangle(inner, box.fillColour, Mode(box.fillMode));
    else
      FillGradientKind(drawer, inner, box.fillColour, box.fillColour2, box.gradientKind, Mode(box.fillMode));
  }
  if (!border) return;
  const bool thick = b >= 2;
  int32_t shape = box.shape;
  // Shapes without the corner size or thickness they depend on fall back to the plain rectangle.
  if ((shape == 1 || shape == 9) && d <= 0) shape = 0;
  if ((shape == 2 || shape == 10) && !thick) shape = 0;
  switch (shape) {
    case 3:
      PaintBoxSideStrips(drawer, box, b, true, false);
      break;
    case 4:
      PaintBoxSideStrips(drawer, box, b, false, true);
      break;
    case 5:
      PaintBoxSideStrips(drawer, box, b, true, true);
      break;
    case 6:
      PaintBoxTopBottomStrips(drawer, box, b, true, false);
      break;
    case 7:
      PaintBoxTopBottomStrips(drawer, box, b, false, true);
      break;
    case 8:
      PaintBoxTopBottomStrips(drawer, box, b, true, true);
      break;
    case 2:
      PaintRoundCorners(drawer, box);
      PaintBoxSideStrips(drawer, box, b, true, true);
      PaintBoxTopBottomStrips(drawer, box, b, true, true);
      break;
    case 10:
      // Rows widen by one pixel at each end going inwards, which slants the corners. With b = 2
      // and columns 0 to 20 they span 1 to 18, then 0 to 19. The min and max keep a span ordered
      // when the box is narrower than two borders.
      for (int32_t i = 0; i < b; ++i) {
        const int32_t p = r.left + b - 1 - i, q = r.right - b + i;
        drawer.FillRectangle({std::min(p, q), r.top + i, std::max(p, q), r.top + i}, box.borderColour,
                             Mode(box.borderMode));
        drawer.FillRectangle({std::min(p, q), r.bottom - i, std::max(p, q), r.bottom - i}, box.borderColour,
                             Mode(box.borderMode));
      }
      PaintBoxSideStrips(drawer, box, b, true, true);
      break;
    case 9:
      break;  // b >= d: no border
    case 0:
    case 1:
      if (thick) {
        PaintBoxSideStrips(drawer, box, 0, true, true);
        PaintBoxTopBottomStrips(drawer, box, b, true, true);
      } else {
        drawer.Rectangle(r, box.borderColour, Mode(box.borderMode));
      }
      break;
    default:
      if (!thick) drawer.Rectangle(r, box.borderColour, Mode(box.borderMode));
      break;
  }
}

void PaintBitmapLayout(ZDrawer& drawer, const ZRect& rect, const ZColor& fill, const ZColor& frame,
                       const ZBoxFrame* layout) {
  ZBoxFrame box;
  if (layout) {
    box = *layout;
  } else {
    box.borderWidth = 1;
  }
  box.rect = rect;
  // Equal colours rule out a gradient, even when the copied layout has a gradientKind.
  box.fillColour = box.fillColour2 = fill;
  box.borderColour = frame;
  PaintBoxFrame(drawer, box);
}
