// The OpenGL drawer's drawing operations: textured quads from the texture cache,
// immediate-mode lines and shapes. Every operation runs inside a frame, catches
// every exception, and lets the scissor test do the clipping.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/exception.h"
#include "graphics/core/font.h"
#include "graphics/core/text_layout.h"
#include "graphics/opengl/opengl_drawer.h"
#include "graphics/opengl/opengl_geometry_p.h"
#include "graphics/opengl/opengl_texture.h"
#include "text/two_color_source.h"

namespace {

// White leaves the texture's colours as they are under GL's default modulating texture
// environment, so only the alpha is scaled. The colour is GL state and has to be set before the
// quad is drawn.
void Opacity(uint8_t opacity) { glColor4ub(255, 255, 255, opacity); }
// glLineWidth rejects widths of zero or less, so those draw as one pixel.
GLfloat LineWidth(int32_t width) { return GLfloat(std::max(width, 1)); }

// Swaps reversed edges so that widening a rectangle by half a pixel goes outward on all sides.
ZRect Normalised(ZRect r) {
  if (r.right < r.left) std::swap(r.left, r.right);
  if (r.bottom < r.top) std::swap(r.top, r.bottom);
  return r;
}

// Both rectangles include their right and bottom edges, so sharing a single row or column already
// counts as meeting.
bool Meets(const ZRect& a, const ZRect& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Cuts a 1:1 blit's destination to what the source holds from sourcePos on; false
// when nothing is left.
bool CutBlit(ZRect& dest, ZPoint& pos, int32_t sourceWidth, int32_t sourceHeight) {
  // A negative source position means the destination starts before the image: with pos.x = -3 the
  // left edge moves three pixels right and reading starts at column 0. This comes before the far
  // edges are cut, because they are computed from the moved values.
  if (pos.x < 0) {
    dest.left -= pos.x;
    pos.x = 0;
  }
  if (pos.y < 0) {
    dest.top -= pos.y;
    pos.y = 0;
  }
  // The far edge can only shrink. With a source 10 wide, pos.x = 4 and left = 20, the last column
  // is 20 + 10 - 4 - 1 = 25, six pixels for source columns 4 to 9. A position past the source puts
  // right before left, and the result is false.
  dest.right = std::min(dest.right, dest.left + sourceWidth - pos.x - 1);
  dest.bottom = std::min(dest.bottom, dest.top + sourceHeight - pos.y - 1);
  return dest.right >= dest.left && dest.bottom >= dest.top;
}

// The corners of a part, first in texels of the image and, once Coordinates has scaled them, in GL
// texture coordinates.
struct TexturePart {
  double uLeft, vTop, uRight, vBottom;
};

// One axis of a quad from destLo - 0.5 to destHi + 0.5: the first and last pixel
// centres sample the centres of the part's first and last texels, as the bitmap
// drawer does. Linear filtering at a fragment centre then never reaches past the
// part's edge texels into the pixels around it (nor into power-of-two padding);
// a 1:1 copy keeps exact texel edges.
void AxisCoordinates(int32_t lo, int32_t hi, double destLo, double destHi, double& u0, double& u1) {
  const double destSpan = destHi - destLo;
  // The spans run from centre to centre, so texels 0 to 9 over pixels 0 to 19 advance 9 / 19,
  // about 0.474, per pixel. The quad then starts at 0.5 - 0.237 = 0.263, and half a pixel further
  // in, the first pixel centre samples exactly 0.5. A destination one pixel wide has span 0; the
  // step of 0 avoids the division and makes it sample the middle of the part.
  const double perPixel = destSpan > 0 ? (hi - lo) / destSpan : 0.0;
  u0 = lo + 0.5 - 0.5 * perPixel;
  u1 = hi + 0.5 + 0.5 * perPixel;
}

TexturePart Coordinates(const ZRect& part, const ZOpenGLTexture& t, double destLeft, double destTop,
                        double destRight, double destBottom) {
  // Turns image texels into texture coordinates, allowing for an image that fills only a share of
  // its texture: with a scale of 0.78125 and a width of 100, one texel is 1/128. The maximum of 1
  // keeps an empty image from dividing by zero.
  const double sx = t.textureScaleX / std::max(t.imageWidth, 1);
  const double sy = t.textureScaleY / std::max(t.imageHeight, 1);
  TexturePart tp;
  AxisCoordinates(part.left, part.right, destLeft, destRight, tp.uLeft, tp.uRight);
  AxisCoordinates(part.top, part.bottom, destTop, destBottom, tp.vTop, tp.vBottom);
  return {tp.uLeft * sx, tp.vTop * sy, tp.uRight * sx, tp.vBottom * sy};
}

// The filter belongs to the texture bound at the moment, so this must follow glBindTexture. It is
// set for each draw because the same texture may be drawn magnified once and reduced the next
// time.
void Filter(bool nearest) {
  const GLint f = nearest ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
}

// Nearest filtering needs enlargement in both directions. A draw that keeps the scale of either
// axis, such as a 1:1 copy or a repeated pattern, therefore stays linear.
bool NearestFor(const ZOpenGLTexture& t, const ZRect& part, const ZRect& dest) {
  return t.nearestWhenMagnified && (part.right - part.left) < (dest.right - dest.left) &&
         (part.bottom - part.top) < (dest.bottom - dest.top);
}

// Clamps one axis of a repeating texture for one draw and restores its wrapping.
class ClampAxis {
 public:
  // A null record gives name 0, which turns both the clamping and the restoring into nothing, so
  // callers need not check first.
  ClampAxis(const ZOpenGLTexture* record, GLenum axis) : name_(record ? record->name : 0), axis_(axis) {
    if (name_) Set(GL_CLAMP_TO_EDGE);
  }
  ~ClampAxis() {
    if (name_) Set(GL_REPEAT);
  }

 private:
  void Set(GLint wrap) {
    // Leaves no texture bound, which is fine before PaintQuad because that binds the record again.
    // Neither the constructor nor the destructor may run between glBegin and glEnd.
    glBindTexture(GL_TEXTURE_2D, name_);
    glTexParameteri(GL_TEXTURE_2D, axis_, wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  GLuint name_;
  GLenum axis_;
};

}  // namespace

// --- textured quads ---

void ZDrawerOpenGL::PaintQuad(double l, double t, double r, double b, const ZRect& part, ZOpenGLTexture* record,
                              ZDrawingMode mode, bool nearest) {
  // Expects the caller to have set the current colour, since it only modulates the texture with
  // it. Scissor, blending, binding and filter all come before glBegin, because GL accepts little
  // more than vertex data until glEnd.
  SetScissor();
  SetBlendMode(mode);
  glBindTexture(GL_TEXTURE_2D, record->name);
  Filter(nearest);
  // The quad's corners lie on pixel borders while Coordinates wants the centres of the outer
  // pixels: borders 9.5 and 19.5 become centres 10 and 19.
  const TexturePart tp = Coordinates(part, *record, l + 0.5, t + 0.5, r - 0.5, b - 0.5);
  glBegin(GL_QUADS);
  glTexCoord2d(tp.uLeft, tp.vTop);
  glVertex2d(l, t);
  glTexCoord2d(tp.uRight, tp.vTop);
  glVertex2d(r, t);
  glTexCoord2d(tp.uRight, tp.vBottom);
  glVertex2d(r, b);
  glTexCoord2d(tp.uLeft, tp.vBottom);
  glVertex2d(l, b);
  glEnd();
  glBindTexture(GL_TEXTURE_2D, 0);
}

void ZDrawerOpenGL::PaintGLTexture(const ZRect& dest, const ZRect& part, ZOpenGLTexture* record,
                                   ZDrawingMode mode) {
  if (!record) return;
  // Whole coordinates name pixel centres and the rectangle includes its last pixel, so half a
  // pixel is added on each side: columns 10 to 19 become 9.5 to 19.5, ten pixels.
  PaintQuad(dest.left - 0.5, dest.top - 0.5, dest.right + 0.5, dest.bottom + 0.5, part, record, mode,
            NearestFor(*record, part, dest));
}

void ZDrawerOpenGL::PaintGLTexture(const ZRectF& dest, const ZRect& part, ZOpenGLTexture* record,
                                   ZDrawingMode mode) {
  if (!record) return;
  // The span is compared with the part's pixel count, not with its span as in the whole-number
  // overload. For a part of columns 0 to 9 it must exceed 10 here, while the other overload
  // already switches at 10.
  const bool nearest = record->nearestWhenMagnified && (dest.right - dest.left) > (part.right - part.left + 1) &&
                       (dest.bottom - dest.top) > (part.bottom - part.top + 1);
  PaintQuad(dest.left - 0.5, dest.top - 0.5, dest.right + 0.5, dest.bottom + 0.5, part, record, mode, nearest);
}

void ZDrawerOpenGL::PatBlt(ZRect dest, ZBitmap* pattern, const ZRect& part, uint8_t opacity, ZDrawingMode mode) {
  if (!pattern || !IsPaintingMode(mode)) return;
  ZGuardedCall("ZDrawerOpenGL::PatBlt", [&] {
    ZRect p = part;
    ZOpenGLTexture* record = ZOpenGLTexture::Get(*pattern, p, *this, true);
    Opacity(opacity);
    // The part has the destination's size, so the pattern keeps its scale and coordinates past the
    // image wrap around. With a pattern 100 wide that fills its texture, a destination of 300
    // pixels runs from 0 to 3. The origin is the destination's top-left corner, so the pattern
    // starts afresh with each call.
    PaintGLTexture(dest, ZRect{0, 0, dest.right - dest.left, dest.bottom - dest.top}, record, mode);
  });
}

void ZDrawerOpenGL::BitBlt(ZRect dest, ZBitmap* source, ZPoint pos, uint8_t opacity, ZDrawingMode mode) {
  if (!source || !IsPaintingMode(mode)) return;
  ZGuardedCall("ZDrawerOpenGL::BitBlt", [&] {
    // Cutting first means that a blit with nothing left never asks for a texture, and that the
    // part below lies within the source.
    if (!CutBlit(dest, pos, source->Width(), source->Height())) return;
    // Built from the cut destination and of the same size, which gives one texel per pixel and
    // exact texel edges.
    ZRect part{pos.x, pos.y, pos.x + dest.right - dest.left, pos.y + dest.bottom - dest.top};
    ZOpenGLTexture* record = ZOpenGLTexture::Get(*source, part, *this, false);
    Opacity(opacity);
    PaintGLTexture(dest, part, record, mode);
  });
}

void ZDrawerOpenGL::AlphaMask(ZRect dest, ZAlphaMask* mask, ZPoint pos, const ZColor& colour, ZDrawingMode mode) {
  if (!mask || !IsPaintingMode(mode)) return;
  ZGuardedCall("ZDrawerOpenGL::AlphaMask", [&] {
    // Tested before the texture is fetched, so masks outside the clip, such as glyphs scrolled out
    // of view, cost no texture work.
    if (!Meets(dest, clipRect_)) return;
    if (!CutBlit(dest, pos, mask->Width(), mask->Height())) return;
    ZRect part{pos.x, pos.y, pos.x + dest.right - dest.left, pos.y + dest.bottom - dest.top};
    ZOpenGLTexture* record = ZOpenGLTexture::GetAlphaMask(*mask, *this);
    // Takes the place of Opacity: the mask is tinted with this colour, whose own alpha plays the
    // part of the opacity.
    Colour(colour);
    PaintGLTexture(dest, part, record, mode);
  });
}

void ZDrawerOpenGL::StretchBlt(ZRect dest, ZBitmap* source, const ZRect& part, uint8_t opacity, ZDrawingMode mode) {
  if (!source || !IsPaintingMode(mode)) return;
  ZGuardedCall("ZDrawerOpenGL::StretchBlt", [&] {
    // Get receives a copy, and the coordinates are then taken from p, not from part, so any
    // adjustment made to it carries through to the drawing.
    ZRect p = part;
    ZOpenGLTexture* record = ZOpenGLTexture::Get(*source, p, *this, false);
    Opacity(opacity);
    PaintGLTexture(dest, p, record, mode);
  });
}

void ZDrawerOpenGL::StretchBlt(const ZRectF& dest, ZBitmap* source, const ZRect& part, uint8_t opacity,
                               ZDrawingMode mode) {
  if (!source || !IsPaintingMode(mode)) return;
  ZGuardedCall("ZDrawerOpenGL::StretchBlt", [&] {
    ZRect p = part;
    ZOpenGLTexture* record = ZOpenGLTexture::Get(*source, p, *this, false);
    Opacity(opacity);
    PaintGLTexture(dest, p, record, mode);
  });
}

void ZDrawerOpenGL::StretchBltH(ZRect dest, ZBitmap* source, const ZRect& part, uint8_t opacity,
                                ZDrawingMode mode) {
  if (!source || !IsPaintingMode(mode)) return;
  ZGuardedCall("ZDrawerOpenGL::StretchBltH", [&] {
    ZRect p = part;
    ZOpenGLTexture* record = ZOpenGLTexture::Get(*source, p, *this, true);
    Opacity(opacity);
    // Stretched, not repeated, across: repeating there would blend the left edge
    // with the right one under linear filtering.
    ClampAxis clamp(record, GL_TEXTURE_WRAP_S);
    // Across, the part's width is stretched over the destination; down, the part is as tall as the
    // destination, so the image repeats at its own scale. The coordinates start at 0 because they
    // count within the record's image, not within the source bitmap.
    PaintGLTexture(dest, ZRect{0, 0, part.right - part.left, dest.bottom - dest.top}, record, mode);
  });
}

void ZDrawerOpenGL::StretchBltV(ZRect dest, ZBitmap* source, const ZRect& part, uint8_t opacity,
                                ZDrawingMode mode) {
  if (!source || !IsPaintingMode(mode)) return;
  ZGuardedCall("ZDrawerOpenGL::StretchBltV", [&] {
    ZRect p = part;
    ZOpenGLTexture* record = ZOpenGLTexture::Get(*source, p, *this, true);
    Opacity(opacity);
    // Here the stretched axis runs down, so T is clamped while S goes on repeating across. The
    // object must outlive the draw, as its destructor restores the wrapping.
    ClampAxis clamp(record, GL_TEXTURE_WRAP_T);
    PaintGLTexture(dest, ZRect{0, 0, dest.right - dest.left, part.bottom - part.top}, record, mode);
  });
}

void ZDrawerOpenGL::RotatedBlt(ZRect dest, ZBitmap* source, const ZRect& part, float angle, uint8_t opacity,
                               ZDrawingMode mode) {
  if (!source || !IsPaintingMode(mode)) return;
  ZGuardedCall("ZDrawerOpenGL::RotatedBlt", [&] {
    ZRect p = part;
    ZOpenGLTexture* record = ZOpenGLTexture::Get(*source, p, *this, false);
    // This method reads the record itself instead of going through PaintGLTexture, so it needs its
    // own null check.
    if (!record) return;
    Opacity(opacity);
    SetScissor();
    SetBlendMode(mode);
    glBindTexture(GL_TEXTURE_2D, record->name);
    Filter(NearestFor(*record, p, dest));
    const TexturePart tp = Coordinates(p, *record, dest.left, dest.top, dest.right, dest.bottom);
    // Centre and half sizes include the outer half pixels: columns 10 to 19 give a centre of 14.5
    // and a half width of 5, so an angle of 0 covers 9.5 to 19.5, the same area as an unrotated
    // quad.
    const double cx = (dest.left + dest.right) / 2.0, cy = (dest.top + dest.bottom) / 2.0;
    const double hw = (dest.right - dest.left + 1) / 2.0, hh = (dest.bottom - dest.top + 1) / 2.0;
    const double s = std::sin(double(angle)), c = std::cos(double(angle));
    auto corner = [&](double dx, double dy, double u, double v) {
      glTexCoord2d(u, v);
      // Rotates about the centre by an angle in radians. Since y grows downward, positive angles
      // turn counterclockwise on the screen: at 90 degrees the offset (1, 0) becomes (0, -1),
      // straight up.
      glVertex2d(cx + dx * c + dy * s, cy - dx * s + dy * c);
    };
    glBegin(GL_QUADS);
    corner(-hw, -hh, tp.uLeft, tp.vTop);
    corner(hw, -hh, tp.uRight, tp.vTop);
    corner(hw, hh, tp.uRight, tp.vBottom);
    corner(-hw, hh, tp.uLeft, tp.vBottom);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
  });
}

// Paints the sector of the image between two angles as a triangle fan from the centre to the
// rectangle's rim. Angle 0 points down and angles grow clockwise, through left, top and right. The
// order of a and b does not matter, and equal angles paint nothing.
void ZDrawerOpenGL::StretchBltArc(ZRect dest, ZBitmap* source, const ZRect& part, double a, double b,
                                  uint8_t opacity, ZDrawingMode mode) {
  if (!source || !IsPaintingMode(mode)) return;
  ZGuardedCall("ZDrawerOpenGL::StretchBltArc", [&] {
    const double lo = std::min(a, b), hi = std::max(a, b);
    if (std::fabs(lo - hi) < 1e-10) return;
    ZRect p = part;
    ZOpenGLTexture* record = ZOpenGLTexture::Get(*source, p, *this, false);
    if (!record) return;
    Opacity(opacity);
    SetScissor();
    SetBlendMode(mode);
    glBindTexture(GL_TEXTURE_2D, record->name);
    Filter(NearestFor(*record, p, dest));
    const TexturePart tp = Coordinates(p, *record, dest.left, dest.top, dest.right, dest.bottom);
    const double du = tp.uRight - tp.uLeft, dv = tp.vBottom - tp.vTop;
    const double w = dest.right - dest.left, h = dest.bottom - dest.top;
    // Numbers the 45 degree sectors from the bottom: π/2 gives 2. Negative angles are held at 0,
    // and a full turn gives 8, which edgePoint treats as the bottom edge.
    auto octant = [](double t) { return std::max(0, int32_t(std::floor(t * 4 / M_PI))); };
    auto edgePoint = [&](double t) {
      double s = std::sin(t), c = std::cos(t);
      // Projects the circle onto the square by dividing by the larger component, which becomes 1
      // or -1. At 22.5 degrees, (0.383, 0.924) becomes (0.414, 1), a point on the bottom edge. On
      // a diagonal both components are snapped to 1 or -1, so rounding cannot leave the point
      // beside the corner.
      if (std::fabs(std::fabs(s) - std::fabs(c)) < 1e-8) {
        s = double((s > 0) - (s < 0));
        c = double((c > 0) - (c < 0));
      } else if (std::fabs(s) < std::fabs(c)) {
        s /= std::max(std::fabs(c), 1e-10);
        c = c > 0 ? 1 : -1;
      } else {
        c /= std::max(std::fabs(s), 1e-10);
        s = s > 0 ? 1 : -1;
      }
      const double fx = 0.5 - 0.5 * s, fy = 0.5 + 0.5 * c;
      const int32_t o = octant(t);
      // Sectors 1 and 2 meet the left edge, 3 and 4 the top, 5 and 6 the right, and the rest the
      // bottom. The coordinate across the edge is fixed, so only the one along it depends on the
      // angle.
      if (o == 1 || o == 2) {
        glTexCoord2d(tp.uLeft, tp.vTop + dv * fy);
        glVertex2d(dest.left - 0.5, dest.top + h * fy + 0.5);
      } else if (o == 3 || o == 4) {
        glTexCoord2d(tp.uLeft + du * fx, tp.vTop);
        glVertex2d(dest.left + w * fx - 0.5, dest.top - 0.5);
      } else if (o == 5 || o == 6) {
        glTexCoord2d(tp.uLeft + du, tp.vTop + dv * fy);
        glVertex2d(dest.right + 0.5, dest.top + h * fy - 0.5);
      } else {
        glTexCoord2d(tp.uLeft + du * fx, tp.vTop + dv);
        glVertex2d(dest.left + w * fx + 0.5, dest.bottom + 0.5);
      }
    };
    // Entry i is the rim point at the end of sector i: 0 is the bottom-left corner at 45 degrees,
    // 1 the middle of the left edge, 2 the top-left corner, and so on clockwise. kOx and kOy push
    // each point half a pixel outward to the pixel borders.
    static constexpr double kFx[8] = {0, 0, 0, 0.5, 1, 1, 1, 0.5};
    static constexpr double kFy[8] = {1, 0.5, 0, 0, 0, 0.5, 1, 1};
    static constexpr double kOx[8] = {-0.5, -0.5, -0.5, 0, 0.5, 0.5, 0.5, 0};
    static constexpr double kOy[8] = {0.5, 0, -0.5, -0.5, -0.5, 0, 0.5, 0.5};
    glBegin(GL_TRIANGLE_FAN);
    glTexCoord2d(tp.uLeft + 0.5 * du, tp.vTop + 0.5 * dv);
    glVertex2d(dest.left + w / 2, dest.top + h / 2);
    edgePoint(lo);
    const int32_t last = std::min(octant(hi), 7);
    // Adds the rim points between the two ends; without them the fan would cut straight across the
    // corners. From 30 to 120 degrees the sectors are 0 and 2, so the points at 45 and 90 degrees
    // are added. For a full turn, 8 is held at 7 and the final edgePoint closes the fan at the
    // bottom.
    for (int32_t i = std::min(octant(lo), 7); i < last; ++i) {
      glTexCoord2d(tp.uLeft + du * kFx[i], tp.vTop + dv * kFy[i]);
      glVertex2d(dest.left + w * kFx[i] + kOx[i], dest.top + h * kFy[i] + kOy[i]);
    }
    edgePoint(hi);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
  });
}

void ZDrawerOpenGL::AlignedTextOut(ZFont* font, const ZRect& rect, const ZString& text, uint8_t flags,
                                   const ZColor& colour, ZDrawingMode mode) {
  if (!font || !font->face || !IsPaintingMode(mode)) return;
  ZGuardedCall("ZDrawerOpenGL::AlignedTextOut", [&] {
    ZPlainTextSource source(text, font);
    ZTextLayout layout;
    ZTextLayout::Begin(layout, rect, source, flags);
    ZTextItem item;
    while (ZTextLayout::NextGlyphRun(layout, item)) {
      // A run without a mask has nothing to paint. The others are drawn at their mask's own size,
      // so each one is a 1:1 copy, and AlphaMask skips those outside the clip.
      if (!item.mask) continue;
      // The glyph cache lends its masks read-only; only their texture record and
      // changed mark are touched here, as for any mask drawn.
      AlphaMask({item.maskX, item.maskY, item.maskX + item.mask->Width() - 1, item.maskY + item.mask->Height() - 1},
                const_cast<ZAlphaMask*>(item.mask), {0, 0}, colour, mode);
    }
  });
}

// --- lines ---

void ZDrawerOpenGL::LineStripVertex(double x, double y, bool fractional, const ZPen& pen) {
  // A count of 0 means that no strip is open, so the first point sets the state and calls glBegin,
  // which stays open across calls. Blend mode and line width cannot change inside it, so the first
  // pen decides both; later pens change only the colour, which GL blends along the segment.
  // Nothing else may be drawn until LineToF() without arguments ends the strip.
  if (lineStripPoints_ == 0) {
    BeginSolid(pen.colour, pen.mode);
    glLineWidth(LineWidth(pen.width));
    glBegin(GL_LINE_STRIP);
  } else {
    Colour(pen.colour);
  }
  if (fractional)
    glVertex2d(x, y);
  else
    glVertex2i(int32_t(x), int32_t(y));
  ++lineStripPoints_;
}

void ZDrawerOpenGL::LineTo(const ZPoint& point, const ZPen& pen) {
  if (!IsPaintingMode(pen.mode)) return;
  ZGuardedCall("ZDrawerOpenGL::LineTo", [&] { LineStripVertex(point.x, point.y, false, pen); });
}

void ZDrawerOpenGL::LineToF(const ZPointF& point, const ZPen& pen) {
  if (!IsPaintingMode(pen.mode)) return;
  ZGuardedCall("ZDrawerOpenGL::LineToF", [&] { LineStripVertex(point.x, point.y, true, pen); });
}

void ZDrawerOpenGL::LineToF() {
  if (lineStripPoints_ == 0) return;  // glEnd outside glBegin is an error
  // Reset along with glEnd so that the next point opens a new strip, and a second call does
  // nothing.
  lineStripPoints_ = 0;
  glEnd();
}

void ZDrawerOpenGL::Line(const ZPoint& from, const ZPoint& to, const ZPen& pen) {
  // The mode check and the exception guard are left to the fractional overload.
  LineToF(ZPointF{double(from.x), double(from.y)}, ZPointF{double(to.x), double(to.y)}, pen);
}

void ZDrawerOpenGL::LineToF(const ZPointF& from, const ZPointF& to, const ZPen& pen) {
  if (!IsPaintingMode(pen.mode)) return;
  ZGuardedCall("ZDrawerOpenGL::Line", [&] {
    BeginSolid(pen.colour, pen.mode);
    glLineWidth(LineWidth(pen.width));
    glBegin(GL_LINES);
    glVertex2d(from.x, from.y);
    glVertex2d(to.x, to.y);
    glEnd();
  });
}

// --- shapes ---

void ZDrawerOpenGL::Rectangle(ZRect rect, const ZColor& colour, ZDrawingMode mode) {
  if (!IsPaintingMode(mode)) return;
  ZGuardedCall("ZDrawerOpenGL::Rectangle", [&] {
    const ZRect r = Normalised(rect);
    BeginSolid(colour, mode);
    // The line width is GL state that an earlier pen may have left wider.
    glLineWidth(1);
    // The loop runs through the centres of the border pixels and joins the last corner to the
    // first by itself.
    glBegin(GL_LINE_LOOP);
    glVertex2i(r.left, r.top);
    glVertex2i(r.right, r.top);
    glVertex2i(r.right, r.bottom);
    glVertex2i(r.left, r.bottom);
    glEnd();
  });
}

void ZDrawerOpenGL::FillRectangle(ZRect rect, const ZColor& colour, ZDrawingMode mode) {
  if (!IsPaintingMode(mode)) return;
  ZGuardedCall("ZDrawerOpenGL::FillRectangle", [&] {
    const ZRect r = Normalised(rect);
    BeginSolid(colour, mode);
    glBegin(GL_QUADS);
    // Filled areas end at pixel borders, unlike the outline above: a rectangle from 3 to 3 covers
    // 2.5 to 3.5, exactly one pixel.
    glVertex2d(r.left - 0.5, r.top - 0.5);
    glVertex2d(r.right + 0.5, r.top - 0.5);
    glVertex2d(r.right + 0.5, r.bottom + 0.5);
    glVertex2d(r.left - 0.5, r.bottom + 0.5);
    glEnd();
  });
}

void ZDrawerOpenGL::FillRectangleGradient(ZRect r, const ZColor& start, const ZColor& end, int32_t direction,
                                          ZDrawingMode mode) {
  // Reversed rectangles are dropped here, not swapped as in FillRectangle.
  if (!IsPaintingMode(mode) || r.right < r.left || r.bottom < r.top) return;
  ZGuardedCall("ZDrawerOpenGL::FillRectangleGradient", [&] {
    SetScissor();
    SetBlendMode(mode);
    // Direction 1 runs from left to right, any other value from top to bottom. GL blends between
    // the corner colours, so the two corners on the starting side take start and the other two
    // take end.
    const bool across = direction == 1;
    glBegin(GL_QUADS);
    Colour(start);
    glVertex2d(r.left - 0.5, r.top - 0.5);
    Colour(across ? end : start);
    glVertex2d(r.right + 0.5, r.top - 0.5);
    Colour(end);
    glVertex2d(r.right + 0.5, r.bottom + 0.5);
    Colour(across ? start : end);
    glVertex2d(r.left - 0.5, r.bottom + 0.5);
    glEnd();
  });
}

void ZDrawerOpenGL::FillTriangle(ZPoint a, ZPoint b, ZPoint c, const ZColor& colour, ZDrawingMode mode) {
  if (!IsPaintingMode(mode)) return;
  ZGuardedCall("ZDrawerOpenGL::FillTriangle", [&] {
    const ZPointF p[3] = {{double(a.x), double(a.y)}, {double(b.x), double(b.y)}, {double(c.x), double(c.y)}};
    auto unit = [](ZPointF from, ZPointF to) {
      const double dx = to.x - from.x, dy = to.y - from.y, len = std::sqrt(dx * dx + dy * dy);
      // Coincident corners have no direction; the zero vector keeps the division away and leaves
      // that side out of the shift.
      return len > 0 ? ZPointF{dx / len, dy / len} : ZPointF{0, 0};
    };
    BeginSolid(colour, mode);
    glBegin(GL_TRIANGLES);
    for (int32_t i = 0; i < 3; ++i) {
      const ZPointF prev = p[(i + 2) % 3], next = p[(i + 1) % 3];
      const ZPointF in = unit(prev, p[i]), out = unit(p[i], next);
      // Moves each corner outward by half a unit along both of its sides, so that the border
      // pixels are filled too. For (0, 0), (10, 0), (0, 10) the first corner has in = (0, -1) and
      // out = (1, 0) and moves to (-0.5, -0.5). The order of the corners does not matter.
      glVertex2d(p[i].x + 0.5 * (in.x - out.x), p[i].y + 0.5 * (in.y - out.y));
    }
    glEnd();
  });
}

// --- point lists ---

void ZDrawerOpenGL::PolyLine(std::span<const ZPoint> points, const ZPen& pen, const ZPoint& offset) {
  // Needs at least three points; a single segment is the business of Line. The strip is not
  // closed, so a closed outline has to repeat its first point.
  if (points.size() < 3 || !IsPaintingMode(pen.mode)) return;
  ZGuardedCall("ZDrawerOpenGL::PolyLine", [&] {
    BeginSolid(pen.colour, pen.mode);
    glLineWidth(LineWidth(pen.width));
    glBegin(GL_LINE_STRIP);
    for (const ZPoint& q : points) glVertex2i(q.x + offset.x, q.y + offset.y);
    glEnd();
  });
}

namespace {

// Whole and fractional points alike: GL keeps either as floats.
template <class Point>
void FillPolygonOf(ZDrawerOpenGL& gl, std::span<const Point> points, const ZColor& colour, ZDrawingMode mode,
                   const ZPoint& offset) {
  // Both overloads share this check, as fewer than three points enclose no area. GL_POLYGON joins
  // the last point to the first itself, so the outline need not be closed by the caller.
  if (points.size() < 3 || !IsPaintingMode(mode)) return;
  ZGuardedCall("ZDrawerOpenGL::FillPolygon", [&] {
    gl.BeginSolid(colour, mode);
    glBegin(GL_POLYGON);
    for (const Point& q : points) glVertex2d(q.x + offset.x, q.y + offset.y);
    glEnd();
  });
}

}  // namespace

void ZDrawerOpenGL::FillPolygon(std::span<const ZPoint> points, const ZColor& colour, ZDrawingMode mode,
                                const ZPoint& offset) {
  FillPolygonOf(*this, points, colour, mode, offset);
}

void ZDrawerOpenGL::FillPolygon(std::span<const ZPointF> points, const ZColor& colour, ZDrawingMode mode,
                                const ZPoint& offset) {
  FillPolygonOf(*this, points, colour, mode, offset);
}

void ZDrawerOpenGL::PaintHorizontalGraph(std::span<const ZPointF> curve, int32_t baseline, ZTwoColorSource& colours,
                                         ZDrawingMode mode, const ZPoint& offset) {
  if (curve.size() < 3 || !IsPaintingMode(mode)) return;
  ZGuardedCall("ZDrawerOpenGL::PaintHorizontalGraph", [&] {
    SetScissor();
    // The area takes the source's first colour, as the bitmap drawer fills it.
    Colour(ZColor(colours.GetFirst()));
    SetBlendMode(mode);
    glBegin(GL_TRIANGLE_STRIP);
    // Each curve point is paired with the point on the baseline below or above it, and the strip
    // fills between neighbouring pairs: three points give six vertices and four triangles. The
    // offset moves the baseline along with the curve.
    for (const ZPointF& q : curve) {
      glVertex2d(q.x + offset.x, q.y + offset.y);
      glVertex2d(q.x + offset.x, double(baseline) + offset.y);
    }
    glEnd();
  });
}

void ZDrawerOpenGL::PaintHorizontalIntervalGraph(std::span<const ZPointF> upper, std::span<const ZPointF> lower,
                                                 const ZColor& colour, ZDrawingMode mode, const ZPoint& offset) {
  if (upper.size() < 3 || !IsPaintingMode(mode)) return;
  ZGuardedCall("ZDrawerOpenGL::PaintHorizontalIntervalGraph", [&] {
    // A shorter lower curve bounds the band: nothing is read past its end.
    const size_t n = std::min(upper.size(), lower.size());
    BeginSolid(colour, mode);
    glBegin(GL_TRIANGLE_STRIP);
    // Upper and lower points alternate, so points with the same index form one edge of the band.
    // An empty lower curve leaves the strip without vertices, and nothing is painted.
    for (size_t i = 0; i < n; ++i) {
      glVertex2d(upper[i].x + offset.x, upper[i].y + offset.y);
      glVertex2d(lower[i].x + offset.x, lower[i].y + offset.y);
    }
    glEnd();
  });
}

void ZDrawerOpenGL::SetPixel(const ZPoint& point, const ZColor& colour) {
  ZGuardedCall("ZDrawerOpenGL::SetPixel", [&] {
    SetScissor();
    Colour(colour);
    // There is no mode parameter, so the pixel is set with plain alpha blending, whatever mode the
    // previous draw used.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_POINTS);
    glVertex2i(point.x, point.y);
    glEnd();
  });
}
