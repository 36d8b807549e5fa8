// A test double of the drawers' style, for the content's tests and the flat test
// style of the control base (gui/window/control_testing.h).
#pragma once

#include <map>
#include <memory>

#include "core/exception.h"
#include "graphics/core/alpha_mask.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/drawer.h"
#include "graphics/core/font.h"

// What the flat test style's drawers answer: the DejaVu fonts of ZTestFonts
// (graphics/core/font_testing.h) at fixed sizes, square standard icons (12 x 12
// masks) and bitmaps (16 x 16), the five standard colours, no colour adaption.
// Pitfall: start ZTestFonts before the style, so that the fonts go first.
struct ZFlatTestDrawerStyle : ZDrawerStyle {
  // "text", "shape", "red", "green", "blue".
  ZColor colours[5] = {ZColor(0xFF202020u), ZColor(0xFF5070A0u), ZColor(0xFFC02828u), ZColor(0xFF289040u),
                       ZColor(0xFF2848C0u)};
  std::map<int32_t, int32_t>* metrics = nullptr;
  double scaleFactor = 1.0;

  ZAlphaMask* GetMask(int32_t index, ZPaintedControl*, uint8_t) override {
    if (index < 0 || index >= 138) return nullptr;
    ZAlphaMask& m = icons_[index];
    if (m.Width() == 0) {
      // A frame with a bar whose place tells the icons apart.
      m.SetSize(12, 12);
      m.Fill(0);
      uint8_t* p = m.Data();
      for (int32_t i = 0; i < 12; ++i) {
        p[i] = p[11 * 12 + i] = p[i * 12] = p[i * 12 + 11] = 255;
        if (i > 1 && i < 10) p[(2 + index % 8) * 12 + i] = 255;
      }
    }
    return &m;
  }
  ZBitmap* GetBitmap(int32_t index, ZPaintedControl*, uint8_t) override {
    if (index < 0 || index >= 5) return nullptr;
    ZBitmap& b = bitmaps_[index];
    if (b.Width() == 0) {
      b.SetSize(16, 16);
      b.Fill(colours[index]);
    }
    return &b;
  }
  // 0 "normal" 12 px, 1 bold, 2 italic, 3 "small" 10 px, 4 to 7 "large1" to
  // "large4" 16, 20, 24, 28 px; null without the font library.
  ZFont* GetFont(int32_t index, ZPaintedControl*, uint8_t) override {
    if (index < 0 || index >= 8 || kv::graphics_internal::FontLibraryHandle() == nullptr) return nullptr;
    if (!fonts_[index]) {
      static const double kHeights[8] = {12, 12, 12, 10, 16, 20, 24, 28};
      auto font = std::make_unique<ZFont>();
      try {
        font->SelectSystemFont({ZString("DejaVu Sans"), index == 1, index == 2, false, kHeights[index], 0});
      } catch (const ZException&) {
        return nullptr;
      }
      fonts_[index] = std::move(font);
    }
    return fonts_[index].get();
  }
  ZColor& GetColor(ZColor& out, int32_t index, ZPaintedControl*, uint8_t) override {
    out = index >= 0 && index < 5 ? colours[index] : colours[0];
    return out;
  }
  ZColor& AdjustColor(ZColor& out, const ZColor& colour, ZPaintedControl*, uint8_t) override {
    out = colour;
    return out;
  }
  int32_t GetMetric(int32_t index) override {
    if (!metrics) return 0;
    auto it = metrics->find(index);
    return it == metrics->end() ? 0 : it->second;
  }
  double GetScaleFactor() override { return scaleFactor; }

 private:
  ZAlphaMask icons_[138];
  ZBitmap bitmaps_[5];
  std::unique_ptr<ZFont> fonts_[8];
};
