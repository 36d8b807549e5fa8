// Round shapes and wide lines of the OpenGL drawer. Small corners and discs come
// from coverage masks rasterized once per radius; larger ones and the outlines from
// arc vertices; wide lines are strips with a one-unit fringe fading to alpha 0.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/exception.h"
#include "graphics/opengl/opengl_drawer.h"
#include "graphics/opengl/opengl_geometry_p.h"

using namespace kv::graphics_internal;

namespace {


}  // namespace

// Draws vertices_ (x, y floats) with colours_ (r, g, b, a bytes) as one primitive.
void ZDrawerOpenGL::DrawColouredStrip(uint32_t primitive) {
  // The arrays are read straight from the vectors during the draw, so they must hold one colour
  // per vertex and stay unchanged until it returns. GL_VERTEX_ARRAY is not enabled here and has to
  // be on already. After a draw with a colour array the current GL colour is undefined, so callers
  // that go on with a plain fill set Colour again.
  glVertexPointer(2, GL_FLOAT, 0, vertices_.data());
  glEnableClientState(GL_COLOR_ARRAY);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours_.data());
  glDrawArrays(primitive, 0, GLsizei(vertices_.size() / 2));
  glDisableClientState(GL_COLOR_ARRAY);
}

namespace {

// Writes into the drawer's own buffers by reference. Add keeps them in step, two floats and four
// bytes per vertex; without Clear, the vertices of the previous strip would be drawn again.
struct StripBuilder {
  std::vector<float>& v;
  std::vector<uint8_t>& c;
  void Clear() {
    v.clear();
    c.clear();
  }
  void Add(double x, double y, const ZColor& colour, uint8_t alpha) {
    v.push_back(float(x));
    v.push_back(float(y));
    c.insert(c.end(), {colour.R(), colour.G(), colour.B(), alpha});
  }
};

}  // namespace

// Puts the caller's rect in order, then draws one clockwise loop of sides and corners. The arc
// tables serve all four corners: mirroring the signs and swapping arcA_ with arcB_ turns the same
// r offsets into the next quarter.
void ZDrawerOpenGL::RoundRectangle(ZRect& rect, int32_t radius, const ZColor& colour, ZDrawingMode mode) {
  rect.OrderCorners();
  if (radius < 1) return Rectangle(rect, colour, mode);
  if (!IsPaintingMode(mode)) return;
  ZGuardedCall("ZDrawerOpenGL::RoundRectangle", [&] {
    const int32_t r = radius;
    const double L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
    BeginSolid(colour, mode);
    glLineWidth(1);
    BuildArcVertices(r, r, true, arcA_, arcB_);
    glBegin(GL_LINE_LOOP);
    glVertex2d(L + r, T);
    glVertex2d(R - r, T);
    // The path leaves the top side and must reach the right side, so arcB_ has to fall from about
    // r while arcA_ rises from about 0. Each later corner relies on the same direction.
    for (int32_t i = 0; i < r; ++i) glVertex2d(R - arcB_[i], T + arcA_[i]);
    glVertex2d(R, T + r);
    glVertex2d(R, B - r);
    for (int32_t i = 0; i < r; ++i) glVertex2d(R - arcA_[i], B - arcB_[i]);
    glVertex2d(R - r, B);
    glVertex2d(L + r, B);
    for (int32_t i = 0; i < r; ++i) glVertex2d(L + arcB_[i], B - arcA_[i]);
    glVertex2d(L, B - r);
    glVertex2d(L, T + r);
    for (int32_t i = 0; i < r; ++i) glVertex2d(L + arcA_[i], T + arcB_[i]);
    glEnd();
  });
}

void ZDrawerOpenGL::FillRoundRectangle(ZRect& rect, int32_t radius, const ZColor& colour, ZDrawingMode mode) {
  rect.OrderCorners();
  if (!IsPaintingMode(mode)) return;
  const ZRect n = rect;
  // Edges are inclusive, so right - left is the width minus one, and at least one row and one
  // column stay free between the corners. A rect from 0, 0 to 20, 10 allows a radius of at most 5.
  const int32_t r = std::min(radius, std::min(n.right - n.left, n.bottom - n.top) / 2);
  if (r < 1) return FillRectangle(n, colour, mode);
  if (r <= 64) {
    // Radii 1 to 64 use slots 0 to 63. An empty mask means the radius has not been drawn before;
    // the mask holds coverage without colour, so it serves every later colour and mode.
    ZAlphaMask& mask = roundRectMasks_[r - 1];
    if (mask.Width() == 0 || mask.Height() == 0) {
      mask.SetSize(2 * r, 2 * r);
      mask.Fill(0);
      RasterizeRoundRectMask(mask, {0, 0, 2 * r - 1, 2 * r - 1}, r, 255);
    }
    // Each corner takes its r by r quadrant of the mask. The fills below cover the rest without
    // overlap, since a translucent colour would blend twice where pieces met. With rows 0 to 10
    // and r = 5, the corners take rows 0 to 4 and 6 to 10, and the last fill takes row 5.
    AlphaMask({n.left, n.top, n.left + r - 1, n.top + r - 1}, &mask, {0, 0}, colour, mode);
    AlphaMask({n.left, n.bottom - r + 1, n.left + r - 1, n.bottom}, &mask, {0, r}, colour, mode);
    AlphaMask({n.right - r + 1, n.top, n.right, n.top + r - 1}, &mask, {r, 0}, colour, mode);
    AlphaMask({n.right - r + 1, n.bottom - r + 1, n.right, n.bottom}, &mask, {r, r}, colour, mode);
    FillRectangle({n.left + r, n.top, n.right - r, n.top + r - 1}, colour, mode);
    FillRectangle({n.left + r, n.bottom - r + 1, n.right - r, n.bottom}, colour, mode);
    FillRectangle({n.left, n.top + r, n.right, n.bottom - r}, colour, mode);
    return;
  }
  ZGuardedCall("ZDrawerOpenGL::FillRoundRectangle", [&] {
    BeginSolid(colour, mode);
    BuildArcVertices(r, r, true, arcA_, arcB_);
    // Half a unit is added on every side so the area matches the inclusive pixel count: left 10
    // and right 209 give 9.5 to 209.5, which is 200 wide.
    const double L = n.left - 0.5, T = n.top - 0.5, R = n.right + 0.5, B = n.bottom + 0.5;
    vertices_.clear();
    auto add = [&](double x, double y) {
      vertices_.push_back(float(x));
      vertices_.push_back(float(y));
    };
    // The strip runs from left to right in pairs of one top and one bottom point at the same x.
    // The step from the last left pair to the first right pair fills the straight middle.
    add(L, T + r);
    add(L, B - r);
    for (int32_t i = 0; i < r; ++i) {
      add(L + arcA_[i], T + arcB_[i]);
      add(L + arcA_[i], B - arcB_[i]);
    }
    for (int32_t i = 0; i < r; ++i) {
      add(R - arcB_[i], T + arcA_[i]);
      add(R - arcB_[i], B - arcA_[i]);
    }
    add(R, T + r);
    add(R, B - r);
    glVertexPointer(2, GL_FLOAT, 0, vertices_.data());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, GLsizei(vertices_.size() / 2));
  });
}

void ZDrawerOpenGL::Circle(ZPoint centre, int32_t radius, const ZColor& colour, ZDrawingMode mode) {
  if (radius < 1) return SetPixel(centre, colour);
  if (!IsPaintingMode(mode)) return;
  ZGuardedCall("ZDrawerOpenGL::Circle", [&] {
    const int32_t r = radius;
    const double cx = centre.x, cy = centre.y;
    BeginSolid(colour, mode);
    glLineWidth(1);
    BuildArcVertices(r, r, false, arcA_, arcB_);
    // Offsets are taken from the centre here, not from the corners of a rect. The loop goes
    // clockwise from the top, with the four axis points added between the quarters.
    glBegin(GL_LINE_LOOP);
    glVertex2d(cx, cy - r);
    for (int32_t i = 0; i < r; ++i) glVertex2d(cx + arcA_[i], cy - arcB_[i]);
    glVertex2d(cx + r, cy);
    for (int32_t i = 0; i < r; ++i) glVertex2d(cx + arcB_[i], cy + arcA_[i]);
    glVertex2d(cx, cy + r);
    for (int32_t i = 0; i < r; ++i) glVertex2d(cx - arcA_[i], cy + arcB_[i]);
    glVertex2d(cx - r, cy);
    for (int32_t i = 0; i < r; ++i) glVertex2d(cx - arcB_[i], cy - arcA_[i]);
    glEnd();
  });
}

void ZDrawerOpenGL::FillCircle(ZPoint centre, int32_t radius, const ZColor& colour, ZDrawingMode mode) {
  if (radius < 1) return SetPixel(centre, colour);
  if (!IsPaintingMode(mode)) return;
  const int32_t r = radius;
  if (r <= 64) {
    ZAlphaMask& mask = circleMasks_[r - 1];
    if (mask.Width() == 0 || mask.Height() == 0) {
      // The side is odd so that the centre has a pixel of its own: r = 3 gives a 7 by 7 mask
      // centred on 3, which lands on centre - 3 to centre + 3.
      mask.SetSize(2 * r + 1, 2 * r + 1);
      mask.Fill(0);
      RasterizeCircleMask(mask, r, r, r, 255);
    }
    AlphaMask({centre.x - r, centre.y - r, centre.x + r, centre.y + r}, &mask, {0, 0}, colour, mode);
    return;
  }
  ZGuardedCall("ZDrawerOpenGL::FillCircle", [&] {
    BeginSolid(colour, mode);
    // The solid disc stops half a unit inside the radius and the fringe ends half a unit outside
    // it. For r = 100 that is 99.5 and 100.5, so alpha is at half on the radius itself.
    const double e = r - 0.5, grow = (r + 0.5) / e;
    BuildArcVertices(e, r, false, arcA_, arcB_);
    // The clockwise ring of Circle at radius e, closed by its first point again.
    std::vector<ZPointF>& ring = spans_;
    // Points are kept relative to the centre so that multiplying by grow moves them straight
    // outwards. spans_ is scratch space that PaintHorizontalPolyLine also overwrites.
    ring.clear();
    const double cx = centre.x, cy = centre.y;
    ring.push_back({0, -e});
    for (int32_t i = 0; i < r; ++i) ring.push_back({arcA_[i], -arcB_[i]});
    ring.push_back({e, 0});
    for (int32_t i = 0; i < r; ++i) ring.push_back({arcB_[i], arcA_[i]});
    ring.push_back({0, e});
    for (int32_t i = 0; i < r; ++i) ring.push_back({-arcA_[i], arcB_[i]});
    ring.push_back({-e, 0});
    for (int32_t i = 0; i < r; ++i) ring.push_back({-arcB_[i], -arcA_[i]});
    ring.push_back(ring.front());
    StripBuilder strip{vertices_, colours_};
    strip.Clear();
    glBegin(GL_POLYGON);
    // The repeated last point is left out because a polygon closes itself; the fringe strip below
    // needs it to close its ring. The polygon comes first, while the colour from BeginSolid is
    // still current.
    for (size_t i = 0; i + 1 < ring.size(); ++i) glVertex2d(cx + ring[i].x, cy + ring[i].y);
    glEnd();
    for (const ZPointF& q : ring) {
      strip.Add(cx + q.x, cy + q.y, colour, colour.A());
      strip.Add(cx + q.x * grow, cy + q.y * grow, colour, 0);
    }
    DrawColouredStrip(GL_TRIANGLE_STRIP);
  });
}

void ZDrawerOpenGL::PolyLineF(std::span<const ZPointF> points, const ZPen& pen, const ZPoint& offset) {
  if (points.size() < 3 || !IsPaintingMode(pen.mode)) return;
  ZGuardedCall("ZDrawerOpenGL::PolyLineF", [&] {
    SetScissor();
    if (pen.width <= 1) {
      Colour(pen.colour);
      SetBlendMode(pen.mode);
      glLineWidth(1);
      vertices_.clear();
      for (const ZPointF& q : points) {
        vertices_.push_back(float(q.x + offset.x));
        vertices_.push_back(float(q.y + offset.y));
      }
      glVertexPointer(2, GL_FLOAT, 0, vertices_.data());
      glDrawArrays(GL_LINE_STRIP, 0, GLsizei(points.size()));
      return;
    }
    SetBlendMode(pen.mode);
    // Widths of 1 or less have returned above, which keeps h over 0 for the division. Width 5
    // gives h = 2 and m = 1.5: solid to 2 units from the line, faded out at 3.
    const double h = pen.width * 0.5 - 0.5, m = (1 + h) / h;
    BuildThickLineVertices(points.data(), points.size(), h, offsets_);
    StripBuilder strip{vertices_, colours_};
    // One fringe per side, from the transparent outer edge to the solid inner one. The inner edge
    // uses the same offsets as the core strip below, so the two meet without a gap.
    for (int32_t side : {1, -1}) {
      strip.Clear();
      for (size_t i = 0; i < points.size(); ++i) {
        const double px = points[i].x + offset.x, py = points[i].y + offset.y;
        const double ox = offsets_[i].x * side, oy = offsets_[i].y * side;
        strip.Add(px + m * ox, py + m * oy, pen.colour, 0);
        strip.Add(px + ox, py + oy, pen.colour, pen.colour.A());
      }
      DrawColouredStrip(GL_TRIANGLE_STRIP);
    }
    Colour(pen.colour);
    vertices_.clear();
    for (size_t i = 0; i < points.size(); ++i) {
      const double px = points[i].x + offset.x, py = points[i].y + offset.y;
      vertices_.insert(vertices_.end(), {float(px + offsets_[i].x), float(py + offsets_[i].y),
                                         float(px - offsets_[i].x), float(py - offsets_[i].y)});
    }
    glVertexPointer(2, GL_FLOAT, 0, vertices_.data());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, GLsizei(vertices_.size() / 2));
  });
}

void ZDrawerOpenGL::PaintHorizontalPolyLine(std::span<const ZPointF> points, const ZPen& pen,
                                            const ZPoint& offset) {
  if (points.size() < 3 || !IsPaintingMode(pen.mode)) return;
  if (pen.width <= 1) return PolyLineF(points, pen, offset);
  ZGuardedCall("ZDrawerOpenGL::PaintHorizontalPolyLine", [&] {
    BeginSolid(pen.colour, pen.mode);
    // Thickness is measured straight up and down here, not across the line: width 5 gives d = 2, a
    // span from y - 2 to y + 2 at each point.
    const float d = float(pen.width) * 0.5f - 0.5f;
    const size_t n = points.size();
    // spans_ holds (top, bottom) per point.
    std::vector<ZPointF>& tb = spans_;
    tb.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const double y = points[i].y + offset.y;
      tb[i] = {y - d, y + d};
    }
    // With points one unit apart, judged by the first gap, each span is widened to cover its
    // neighbours, so steep parts keep their thickness sideways too. Passes alternate between left
    // and right neighbour: width 5 makes four passes, and point i ends up covering the spans of i
    // - 2 to i + 2.
    if (points[1].x - points[0].x == 1.0) {
      std::vector<ZPointF> before;
      for (int32_t pass = 0; pass < pen.width - 1; ++pass) {
        // Reading from a copy lets an extent travel just one point per pass, whatever the loop
        // direction.
        before = tb;
        auto take = [&](size_t i, size_t other) {
          const ZPointF o = before[other];
          tb[i].x = std::min({tb[i].x, o.x, o.y});
          tb[i].y = std::max({tb[i].y, o.x, o.y});
        };
        if (pass % 2 == 0)
          for (size_t i = n - 1; i >= 1; --i) take(i, i - 1);
        else
          for (size_t i = 0; i + 1 < n; ++i) take(i, i + 1);
      }
    }
    // Offsets of length 1 give the fringe its direction. The top edge goes against them and the
    // bottom edge along them.
    BuildThickLineVertices(points.data(), n, 1, offsets_);
    StripBuilder strip{vertices_, colours_};
    strip.Clear();
    for (size_t i = 0; i < n; ++i) {
      const double x = points[i].x + offset.x;
      strip.Add(x, tb[i].x, pen.colour, pen.colour.A());
      strip.Add(x - offsets_[i].x, tb[i].x - offsets_[i].y, pen.colour, 0);
    }
    DrawColouredStrip(GL_TRIANGLE_STRIP);
    strip.Clear();
    for (size_t i = 0; i < n; ++i) {
      const double x = points[i].x + offset.x;
      strip.Add(x, tb[i].y, pen.colour, pen.colour.A());
      strip.Add(x + offsets_[i].x, tb[i].y + offsets_[i].y, pen.colour, 0);
    }
    DrawColouredStrip(GL_TRIANGLE_STRIP);
    Colour(pen.colour);
    vertices_.clear();
    for (size_t i = 0; i < n; ++i) {
      const float x = float(points[i].x + offset.x);
      vertices_.insert(vertices_.end(), {x, float(tb[i].x), x, float(tb[i].y)});
    }
    glVertexPointer(2, GL_FLOAT, 0, vertices_.data());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, GLsizei(vertices_.size() / 2));
  });
}
