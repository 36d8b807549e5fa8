#include "graphics/core/drawer.h"

#include <cmath>

int32_t ZDrawerStyle::ScaleLength(int32_t length, double factor) {
  if (std::fabs(factor - 1.0) < 0.01) return length;
  return int32_t(std::lrint(double(length) * factor));
}

ZFont* ZStyleContext::GetFont(int32_t index) const {
  if (!style) return nullptr;
  if (index == -1) index = control ? control->GetStyleFontIndex() : 0;
  return style->GetFont(index, control, state);
}

ZColor& ZStyleContext::GetColor(ZColor& out, int32_t index) const {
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
