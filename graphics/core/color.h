// ZColor: the colour word 0xAARRGGBB of the whole framework, in memory the bytes
// blue, green, red, alpha; alpha straight (not premultiplied), 255 opaque.
//
//   ZColor c = ZColor::FromHexText("FF800080");   // RRGGBBAA or RRGGBB (opaque)
//   uint8_t h, s, v;
//   ZColor::ToHsv(c, h, s, v);                    // integer HSV on 0..255
//
// Pitfalls:
//  - FromHsv is not the exact inverse of ToHsv: (85, 255, 255) gives (1, 255, 0).
//  - Hue runs 0..255 for the whole circle (red 0, green 85, blue 170) and wraps.
#pragma once

#include <cstdint>

#include "core/string.h"

struct ZColor {
  uint32_t value = 0;

  constexpr ZColor() = default;
  constexpr explicit ZColor(uint32_t argb) : value(argb) {}

  constexpr uint8_t B() const { return uint8_t(value); }
  constexpr uint8_t G() const { return uint8_t(value >> 8); }
  constexpr uint8_t R() const { return uint8_t(value >> 16); }
  constexpr uint8_t A() const { return uint8_t(value >> 24); }
  void SetB(uint8_t b) { value = (value & 0xFFFFFF00u) | b; }
  void SetG(uint8_t g) { value = (value & 0xFFFF00FFu) | uint32_t(g) << 8; }
  void SetR(uint8_t r) { value = (value & 0xFF00FFFFu) | uint32_t(r) << 16; }
  void SetA(uint8_t a) { value = (value & 0x00FFFFFFu) | uint32_t(a) << 24; }
  static constexpr ZColor FromBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return ZColor(uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b);
  }
  bool operator==(const ZColor&) const = default;

  // Eight upper-case digits RRGGBBAA.
  static ZString ToHexText(const ZColor& colour);
  // Hex digits from the start up to the first other character; 8 characters of text
  // give RRGGBBAA, any other length RRGGBB with alpha 255. Never fails.
  static ZColor FromHexText(const ZString& text);
  // Alpha is ignored.
  static inline void ToHsv(const ZColor& colour, uint8_t& hue, uint8_t& saturation, uint8_t& value);
  // Replaces red, green and blue; alpha stays.
  static inline void FromHsv(ZColor& colour, uint8_t hue, uint8_t saturation, uint8_t value);
  // Tints the colour with the tint's hue; the tint's alpha is the strength. Alpha of
  // the colour never changes. valueMode: 0 blend, 1 add, 2 contrast.
  static void Colorize(ZColor& colour, ZColor tint, bool useTintSaturation, bool changeValue, int32_t valueMode);
  // Mixes red, green, blue of `with` into the colour by weight a (0 keeps, 255 copies).
  static void MixRgb(ZColor& colour, const ZColor& with, uint32_t a);
  // The 216 web-safe colours (blue fastest), then 40 opaque whites.
  static void InitWebPalette(ZColor* out256);
};

// What the bitmap colour adjustment applies (tint, brightness and contrast, HSV shift).
struct ZColorAdjustment {
  bool enabled = false;
  ZColor tint;                 // alpha: strength of the tint step
  double brightness = 0;       // fractions of 255
  double contrast = 1;
  double saturation = 0;       // relative change
  double hue = 0;              // fraction of the colour circle
  bool useTintSaturation = false;
  bool changeValue = false;
  int32_t valueMode = 0;

  // False when applying it would change nothing.
  bool DoesSomething() const;
  // Step-wise pieces, each a pass of its own over a whole image. The amounts are
  // the rounded integers (K = contrast * 255, B = brightness * 255; H, Sd, Vd).
  void ApplyTint(ZColor& c) const;
  static void ApplyBrightnessContrast(ZColor& c, int32_t k, int32_t b);
  static void ApplyHsvShift(ZColor& c, int32_t h, int32_t sd, int32_t vd);
};

// --- inline HSV ------------------------------------------------------------------

inline void ZColor::ToHsv(const ZColor& c, uint8_t& hue, uint8_t& saturation, uint8_t& value) {
  int32_t r = c.R(), g = c.G(), b = c.B();
  int32_t mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
  int32_t mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
  value = uint8_t(mx);
  if (mx == mn) {
    hue = 0;
    saturation = 0;
    return;
  }
  int32_t d = mx - mn;
  saturation = uint8_t(uint32_t(d * 255) / uint32_t(mx));
  int32_t h;
  if (r == mx)
    h = (g - b) * 255 / (6 * d);
  else if (g == mx)
    h = (b - r) * 255 / (6 * d) + 85;
  else
    h = (r - g) * 255 / (6 * d) + 170;
  hue = uint8_t(h);
}

inline void ZColor::FromHsv(ZColor& c, uint8_t hue, uint8_t saturation, uint8_t value) {
  uint32_t v = value, s = saturation;
  uint32_t r, g, b;
  if (s == 0) {
    r = g = b = v;
  } else {
    uint32_t t = uint32_t(hue) * 6;
    uint32_t sector = t >> 8, f = t & 255;
    uint32_t p = ((255 - s) * (v + 1)) >> 8;
    uint32_t x = (sector & 1) == 0 ? ((v + 1) * (255 - (((s + 1) * (255 - f)) >> 8))) >> 8
                                   : ((v + 1) * (255 - (((s + 1) * f) >> 8))) >> 8;
    switch (sector) {
      case 0: r = v, g = x, b = p; break;
      case 1: r = x, g = v, b = p; break;
      case 2: r = p, g = v, b = x; break;
      case 3: r = p, g = x, b = v; break;
      case 4: r = x, g = p, b = v; break;
      default: r = v, g = p, b = x; break;
    }
  }
  c.value = (c.value & 0xFF000000u) | (r & 255) << 16 | (g & 255) << 8 | (b & 255);
}
