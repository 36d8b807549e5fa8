/*
 * Holds the parts of drawing that are the same for every drawer: style lookups that work without a
 * style, forwarding forms of the blits, and fitted and shadowed output. The fitted calls first
 * work out a target rectangle in 64-bit arithmetic, then choose a 1:1 primitive when the spans are
 * unchanged and StretchBlt otherwise. Text output moves the rectangle by the drawer's origin and
 * may paint twice, shadow before text. Rectangles include their right and bottom edges, so a span
 * is one less than the pixel count.
 */
#include "graphics/core/drawer.h"

#include <algorithm>
#include <cmath>

#include "core/exception.h"
#include "graphics/core/alpha_mask.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/font.h"

namespace {

// A fitted side beyond the int32 range is held at it.
int32_t Side(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

int32_t ZDrawerStyle::ScaleLength(int32_t length, double factor) {
  // Factors near 1 leave lengths untouched, even long ones that would otherwise move by a few
  // pixels. Beyond that, 3 at factor 1.5 is 4.5 and gives 4, while 5 gives 7.5 and so 8.
  if (std::fabs(factor - 1.0) < 0.01) return length;
  return int32_t(std::lrint(double(length) * factor));
}

ZFont* ZStyleContext::GetFont(int32_t index) const {
  if (!style) return nullptr;
  if (index == -1) index = control ? control->GetStyleFontIndex() : 0;
  return style->GetFont(index, control, state);
}

ZColor& ZStyleContext::GetColor(ZColor& out, int32_t index) const {
  // Without a style the colour passed in comes back unchanged, so callers can put a default in
  // out.
  return style ? style->GetColor(out, index, control, state) : out;
}

ZColor& ZStyleContext::AdjustColor(ZColor& out, const ZColor& colour) const {
  if (!style) {
    out = colour;
    return out;
  }
  ZColor copy = colour;  // out may alias the colour
  return style->AdjustColor(out, copy, control, state);
}

ZDrawer::~ZDrawer() = default;

void ZDrawer::StretchBlt(const ZRectF& d, ZBitmap* source, const ZRect& part, uint8_t opacity, ZDrawingMode mode) {
  // Rounds the edges, not the size, so neighbouring rectangles that share an edge still share it.
  // The integer rectangle then selects the other overload.
  ZRect r{int32_t(std::lrint(d.left)), int32_t(std::lrint(d.top)), int32_t(std::lrint(d.right)),
          int32_t(std::lrint(d.bottom))};
  StretchBlt(r, source, part, opacity, mode);
}

void ZDrawer::AlphaMaskByRef(const ZRect& dest, ZAlphaMask* mask, ZPoint maskPos, const ZColor& colour,
                             ZDrawingMode mode) {
  ZRect r = dest;
  ZColor c = colour;
  AlphaMask(r, mask, maskPos, c, mode);
}

void ZDrawer::BitBltByRef(const ZRect& dest, ZBitmap* source, ZPoint sourcePos, uint8_t opacity,
                          ZDrawingMode mode) {
  ZRect r = dest;
  BitBlt(r, source, sourcePos, opacity, mode);
}

namespace {

// The fitted place of a source in d (see DrawAlphaMaskFitted); false when nothing
// is to be drawn. c and b come back as the fitted spans.
bool FitInto(const ZRect& d, const ZRect& s, uint8_t flags, ZPoint size, ZRect& r, int64_t& c, int64_t& b) {
  const int64_t sw = int64_t(s.right) - s.left, sh = int64_t(s.bottom) - s.top;
  // A size counts pixels and a span does not, hence the -1: a size of 1 gives span 0 and nothing
  // is drawn. The sign of size.x alone decides for both sides.
  c = size.x < 0 ? sw : int64_t(size.x) - 1;
  b = size.x < 0 ? sh : int64_t(size.y) - 1;
  const int64_t dw = int64_t(d.right) - d.left, dh = int64_t(d.bottom) - d.top;
  if (c <= 0 || b <= 0 || dw <= 0 || dh <= 0) return false;
  // Shrink only; every span is below 2^32, so the unsigned products fit.
  if (c > dw || b > dh) {
    // Cross-multiplied form of dh / b < dw / c, which finds the tighter side without a division.
    // For 100 x 50 into 50 x 50, 5000 < 2500 fails, so the width is the limit: b = 50 * 50 / 100 =
    // 25 and c = 50.
    if (uint64_t(dh) * uint64_t(c) < uint64_t(dw) * uint64_t(b)) {
      c = int64_t(uint64_t(c) * uint64_t(dh) / uint64_t(b));
      b = dh;
    } else {
      b = int64_t(uint64_t(b) * uint64_t(dw) / uint64_t(c));
      c = dw;
    }
  }
  int64_t left, top;
  // Stretching wins over the side flags, and left wins over right. It replaces the fitted span
  // without changing the other side, so the aspect is given up.
  if (flags & zfit::kStretchX) {
    c = dw;
    left = d.left;
  } else if (flags & zfit::kLeft) {
    left = d.left;
  } else if (flags & zfit::kRight) {
    left = d.right - c;
  } else {
    // An odd remainder is rounded up: height 25 in 50 leaves (25 + 1) / 2 = 13 above.
    left = d.left + (dw - c + 1) / 2;
  }
  if (flags & zfit::kStretchY) {
    b = dh;
    top = d.top;
  } else if (flags & zfit::kTop) {
    top = d.top;
  } else if (flags & zfit::kBottom) {
    top = d.bottom - b;
  } else {
    top = d.top + (dh - b + 1) / 2;
  }
  r = ZRect{Side(left), Side(top), Side(left + c), Side(top + b)};
  return true;
}

}  // namespace

ZRect ZDrawer::DrawAlphaMaskFitted(const ZRect& d, ZAlphaMask& mask, const ZRect& s, uint8_t flags,
                                   const ZColor& colour, ZDrawingMode mode, ZPoint size) {
  const int64_t sw = int64_t(s.right) - s.left, sh = int64_t(s.bottom) - s.top;
  ZRect r;
  int64_t c = 0, b = 0;
  if (!FitInto(d, s, flags, size, r, c, b)) return ZRect{};
  ZGuardedCall("ZDrawer::DrawAlphaMaskFitted", [&] {
    // Compared with the source rectangle and not with size, since a 1:1 blit is right only when
    // the target spans equal those of the source.
    if (c == sw && b == sh) {
      AlphaMask(r, &mask, {s.left, s.top}, colour, mode);
    } else {
      // The colour went into the bitmap, so the opacity stays at 255.
      StretchBlt(r, ZBitmap::CreateFromAlphaMask(mask, colour), s, 255, mode);
    }
  });
  return r;
}

ZRect ZDrawer::BlitFitted(const ZRect& d, ZBitmap* bitmap, const ZRect& s, uint8_t flags, uint8_t opacity,
                          ZDrawingMode mode, ZPoint size) {
  const int64_t sw = int64_t(s.right) - s.left, sh = int64_t(s.bottom) - s.top;
  ZRect r;
  int64_t c = 0, b = 0;
  if (!FitInto(d, s, flags, size, r, c, b)) return ZRect{};
  ZGuardedCall("ZDrawer::BlitFitted", [&] {
    if (c == sw && b == sh)
      BitBlt(r, bitmap, {s.left, s.top}, opacity, mode);
    else
      StretchBlt(r, bitmap, s, opacity, mode);
  });
  return r;
}

void ZDrawer::DrawAlignedText(ZFont* font, const ZRect& rect, const ZString& text, uint8_t flags,
                              const ZColor& colour, ZDrawingMode mode) {
  if (colour.A() == 0 || font == nullptr || font->face == nullptr) return;
  ZGuardedCall("ZDrawer::AlignedTextOut", [&] {
    const ZRect r{rect.left + origin.x, rect.top + origin.y, rect.right + origin.x, rect.bottom + origin.y};
    if (font->face->lineHeight >= 11 && textShadowStrength != 0) {
      // The +1 lets full alpha keep the strength as it is: 256 * 128 >> 8 = 128. Faint text can
      // come out at 0, as with 2 * 100 >> 8, and then has no shadow.
      const uint8_t alpha = uint8_t(((colour.A() + 1) * textShadowStrength) >> 8);
      if (alpha != 0) {
        const ZColor shadow((uint32_t(alpha) << 24) | (~colour.value & 0xFFFFFFu));
        // Painted before the text, which must lie on top where the two overlap.
        AlignedTextOut(font, {r.left + 1, r.top + 1, r.right + 1, r.bottom + 1}, text, flags, shadow, mode);
      }
    }
    AlignedTextOut(font, r, text, flags, colour, mode);
  });
}
