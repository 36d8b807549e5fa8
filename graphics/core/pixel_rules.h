// The per-pixel rules of the 26 drawing modes, one rule per mode, shared by every
// drawer and primitive. All arithmetic is integer: weights are bytes, >> drops the
// low bits, divisions truncate toward zero.
//
//   w = zpixel::Weight(colour.A(), coverage);              // effective alpha
//   pixel = zpixel::ApplyRule<zmode::kScreen>(pixel, colour.value, w);
//
//   zpixel::WithMode(mode, [&](auto m) {                    // resolve the mode once
//     for (...) p[i] = zpixel::ApplyRule<decltype(m)::value>(p[i], c, w);  // then loop
//   });
//
// The three routine families of the bitmap drawer sit on the same rules:
//   BlendPixel<Mode>(colour, target, x, y, coverage)       colour routines
//   BlendSourcePixel<Mode>(constant, target, x, y, source) source-pixel routines
//   MixColorCopyS / MixColorCopyV                          the HSV copy mixers
// They neither clip nor check bounds: the caller keeps (x, y) inside the clip.
//
// Pitfalls:
//  - Modes 0 and outside 1..26 are not rules: ApplyModeRule returns the pixel
//    unchanged and WithMode returns false without calling.
//  - Only Copy, Overlay and Average write the destination alpha.
//  - IncContrast needs 32-bit products ((4335 - 16 s) (d - 127) reaches 554880).
#pragma once

#include <cstdint>
#include <type_traits>

#include "graphics/core/bitmap.h"
#include "graphics/core/color.h"
#include "graphics/core/drawing_mode.h"

namespace zpixel {

// ((alpha + 1) * other) >> 8: a coverage or constant alpha applied to an alpha.
constexpr uint32_t Weight(uint32_t alpha, uint32_t other) { return ((alpha + 1) * other) >> 8; }

constexpr uint32_t Channel(uint32_t word, int shift) { return (word >> shift) & 255u; }
constexpr uint32_t MaxRgb(uint32_t w) {
  uint32_t b = w & 255, g = (w >> 8) & 255, r = (w >> 16) & 255;
  uint32_t m = b > g ? b : g;
  return m > r ? m : r;
}

// The standard weighting of a per-channel result t = f(s, d): 0 keeps the pixel,
// 255 stores t, otherwise (t w + d (255 - w)) >> 8. Alpha is kept.
template <class F>
inline uint32_t Standard(uint32_t d, uint32_t s, uint32_t w, F f) {
  if (w == 0) return d;
  uint32_t out = d & 0xFF000000u;
  for (int sh = 0; sh < 24; sh += 8) {
    uint32_t dc = Channel(d, sh), t = f(Channel(s, sh), dc);
    out |= (w == 255 ? t : (t * w + dc * (255 - w)) >> 8) << sh;
  }
  return out;
}

// A rule of its own per channel, no weighting step. Alpha is kept.
template <class F>
inline uint32_t PerChannel(uint32_t d, uint32_t s, F f) {
  uint32_t out = d & 0xFF000000u;
  for (int sh = 0; sh < 24; sh += 8) out |= (f(Channel(s, sh), Channel(d, sh)) & 255u) << sh;
  return out;
}

inline uint32_t ModulateOf(uint32_t s, uint32_t d) { return ((d + 1) * s) >> 8; }
inline uint32_t ScreenOf(uint32_t s, uint32_t d) { return 255 - (((255 - s) * (256 - d)) >> 8); }

// HSV copy mixers: the colour's B, G, R are rebuilt from the named parts of the
// pixel and the colour, then weighted into the pixel by the colour's alpha.
template <bool kSaturationOfColour>
inline void MixColorCopy(ZColor& pixel, ZColor& colour) {
  uint8_t hd, sd, vd, hc, sc, vc;
  ZColor::ToHsv(pixel, hd, sd, vd);
  ZColor::ToHsv(colour, hc, sc, vc);
  if constexpr (kSaturationOfColour)
    ZColor::FromHsv(colour, hd, sc, vd);
  else
    ZColor::FromHsv(colour, hd, sd, vc);
  pixel.value = Standard(pixel.value, colour.value, colour.A(), [](uint32_t t, uint32_t) { return t; });
}
// CopyS: the pixel's hue and value, the colour's saturation.
inline void MixColorCopyS(ZColor& pixel, ZColor& colour) { MixColorCopy<true>(pixel, colour); }
// CopyV: the pixel's hue and saturation, the colour's value.
inline void MixColorCopyV(ZColor& pixel, ZColor& colour) { MixColorCopy<false>(pixel, colour); }

// Modes 7 to 9: the colour rebuilt from its hue and parts of the pixel.
template <ZDrawingMode M>
inline uint32_t HueRule(uint32_t d, uint32_t s, uint32_t w) {
  ZColor pixel(d), c(s);
  uint8_t hd, sd, vd, hc, sc, vc;
  ZColor::ToHsv(pixel, hd, sd, vd);
  ZColor::ToHsv(c, hc, sc, vc);
  if constexpr (M == zmode::kColor)
    ZColor::FromHsv(c, hc, sd, vd);
  else if constexpr (M == zmode::kColorWithSaturation)
    ZColor::FromHsv(c, hc, sc, vd);
  else
    ZColor::FromHsv(c, hc, uint8_t(((uint32_t(sc) + 1) * sd) >> 8), vd);
  return Standard(d, c.value, w, [](uint32_t t, uint32_t) { return t; });
}

// The rule of mode M: d the pixel word, s the colour word (its alpha unused), w the
// effective weight. Returns the new pixel word.
template <ZDrawingMode M>
inline uint32_t ApplyRule(uint32_t d, uint32_t s, uint32_t w) {
  using namespace zmode;
  static_assert(M >= 1 && M <= 26, "painting modes only");
  if constexpr (M == kAlphaBlend) {
    return Standard(d, s, w, [](uint32_t sc, uint32_t) { return sc; });
  } else if constexpr (M == kCombine) {
    return Standard(d, s, w, [](uint32_t sc, uint32_t dc) {
      return dc < 128 ? (((dc + 1) * sc) >> 7) & 0xFEu : 255 - (((255 - sc) * (512 - 2 * dc)) >> 8);
    });
  } else if constexpr (M == kModulate) {
    return Standard(d, s, w, ModulateOf);
  } else if constexpr (M == kScreen) {
    return Standard(d, s, w, ScreenOf);
  } else if constexpr (M == kModulateScreen) {
    return Standard(d, s, w, [](uint32_t sc, uint32_t dc) {
      uint32_t k = ScreenOf(sc, dc), m = ModulateOf(sc, dc);
      return dc == 255 ? k : (dc == 0 ? m : (k * dc + m * (255 - dc)) >> 8);
    });
  } else if constexpr (M == kScreenModulate) {
    return Standard(d, s, w, [](uint32_t sc, uint32_t dc) {
      uint32_t k = ScreenOf(sc, dc), m = ModulateOf(sc, dc);
      return dc == 0 ? k : (dc == 255 ? m : (k * (255 - dc) + m * dc) >> 8);
    });
  } else if constexpr (M == kColor || M == kColorWithSaturation || M == kColorMulSaturation) {
    return HueRule<M>(d, s, w);
  } else if constexpr (M == kCopyS || M == kCopyV) {
    ZColor pixel(d), c((s & 0x00FFFFFFu) | w << 24);
    if constexpr (M == kCopyS)
      MixColorCopyS(pixel, c);
    else
      MixColorCopyV(pixel, c);
    return pixel.value;
  } else if constexpr (M == kCopy) {
    return (s & 0x00FFFFFFu) | w << 24;
  } else if constexpr (M == kOverlay) {
    uint32_t da = d >> 24;
    if (da == 0) return (s & 0x00FFFFFFu) | w << 24;
    uint32_t a = da + w > 255 ? 255 : da + w;
    return (Standard(d, s, w, [](uint32_t sc, uint32_t) { return sc; }) & 0x00FFFFFFu) | a << 24;
  } else if constexpr (M == kInvert) {
    return Standard(d, s, w, [](uint32_t, uint32_t dc) { return 255 - dc; });
  } else if constexpr (M == kAdd) {
    return PerChannel(d, s, [w](uint32_t sc, uint32_t dc) {
      uint32_t v = dc + (((sc + 1) * w) >> 8);
      return v > 255 ? 255u : v;
    });
  } else if constexpr (M == kSubtract) {
    return PerChannel(d, s, [w](uint32_t sc, uint32_t dc) {
      uint32_t k = ((sc + 1) * w) >> 8;
      return dc > k ? dc - k : 0u;
    });
  } else if constexpr (M == kAverage) {
    if ((d >> 24) == 0) return (s & 0x00FFFFFFu) | w << 24;
    return Standard(d, s, w, [](uint32_t sc, uint32_t dc) { return (sc + dc) >> 1; });
  } else if constexpr (M == kMin) {
    return Standard(d, s, w, [](uint32_t sc, uint32_t dc) { return sc < dc ? sc : dc; });
  } else if constexpr (M == kMax) {
    return Standard(d, s, w, [](uint32_t sc, uint32_t dc) { return sc > dc ? sc : dc; });
  } else if constexpr (M == kLighten || M == kDarken) {
    uint32_t vc = MaxRgb(s), vd = MaxRgb(d), v;
    if constexpr (M == kLighten) {
      uint32_t k = ((vc + 1) * w) >> 8;
      v = vd + k > 255 ? 255 : vd + k;
    } else {
      uint32_t k = ((256 - vc) * w) >> 8;
      v = vd > k ? vd - k : 0;
    }
    if (vd == 0) return (d & 0xFF000000u) | v << 16 | v << 8 | v;
    return PerChannel(d, s, [v, vd](uint32_t, uint32_t dc) { return dc * v / vd; });
  } else if constexpr (M == kDifference) {
    return Standard(d, s, w, [](uint32_t sc, uint32_t dc) { return sc > dc ? sc - dc : 0u; });
  } else if constexpr (M == kIncContrast) {
    return Standard(d, s, w, [](uint32_t sc, uint32_t dc) {
      int32_t g = (4335 - 16 * int32_t(sc)) * (int32_t(dc) - 127) / 255;
      g = g < -127 ? -127 : (g > 128 ? 128 : g);
      return uint32_t(g + 127);
    });
  } else if constexpr (M == kDecContrast) {
    return Standard(d, s, w, [](uint32_t sc, uint32_t dc) {
      return uint32_t((int32_t(dc) - 127) * int32_t(sc) / 255 + 127);
    });
  } else if constexpr (M == kLightenByContrast) {
    return PerChannel(d, s, [w](uint32_t sc, uint32_t dc) {
      uint32_t k = ((sc + 1) * w) >> 8;
      if (k == 255) return 255u;
      uint32_t v = dc * 255 / (255 - k);
      return v > 255 ? 255u : v;
    });
  } else {  // kDarkenByContrast
    return PerChannel(d, s, [w](uint32_t sc, uint32_t dc) {
      int32_t k = int32_t(((256 - sc) * w) >> 8);
      if (k == 255) return 0u;
      int32_t v = (int32_t(dc) - k) * 255 / (255 - k);
      return uint32_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    });
  }
}

// Calls f(std::integral_constant<ZDrawingMode, M>) for a painting mode; false (and
// no call) for any other value.
template <class F>
inline bool WithMode(ZDrawingMode mode, F&& f) {
  switch (mode) {
#define KV_PIXEL_MODE_CASE(m) \
  case m: f(std::integral_constant<ZDrawingMode, m>{}); return true;
    KV_PIXEL_MODE_CASE(1) KV_PIXEL_MODE_CASE(2) KV_PIXEL_MODE_CASE(3) KV_PIXEL_MODE_CASE(4)
    KV_PIXEL_MODE_CASE(5) KV_PIXEL_MODE_CASE(6) KV_PIXEL_MODE_CASE(7) KV_PIXEL_MODE_CASE(8)
    KV_PIXEL_MODE_CASE(9) KV_PIXEL_MODE_CASE(10) KV_PIXEL_MODE_CASE(11) KV_PIXEL_MODE_CASE(12)
    KV_PIXEL_MODE_CASE(13) KV_PIXEL_MODE_CASE(14) KV_PIXEL_MODE_CASE(15) KV_PIXEL_MODE_CASE(16)
    KV_PIXEL_MODE_CASE(17) KV_PIXEL_MODE_CASE(18) KV_PIXEL_MODE_CASE(19) KV_PIXEL_MODE_CASE(20)
    KV_PIXEL_MODE_CASE(21) KV_PIXEL_MODE_CASE(22) KV_PIXEL_MODE_CASE(23) KV_PIXEL_MODE_CASE(24)
    KV_PIXEL_MODE_CASE(25) KV_PIXEL_MODE_CASE(26)
#undef KV_PIXEL_MODE_CASE
    default: return false;
  }
}

// The rule of a mode chosen at run time (one pixel; loops use WithMode). A mode
// outside 1..26 returns the pixel unchanged.
inline uint32_t ApplyModeRule(ZDrawingMode mode, uint32_t d, uint32_t s, uint32_t w) {
  uint32_t out = d;
  WithMode(mode, [&](auto m) { out = ApplyRule<decltype(m)::value>(d, s, w); });
  return out;
}

// --- the routine families of the bitmap drawer -------------------------------------

// Colour routine: the colour scaled by a coverage into the pixel at (x, y).
template <ZDrawingMode M>
inline void BlendPixel(const ZColor& colour, ZBitmap& target, int32_t x, int32_t y, uint8_t coverage) {
  uint32_t& d = target.PixelWord(x, y);
  d = ApplyRule<M>(d, colour.value, Weight(colour.A(), coverage));
}

// Source-pixel routine: the source's alpha scaled by the constant's alpha is the
// weight, and is stored back into the caller's copy of the source pixel.
template <ZDrawingMode M>
inline void BlendSourcePixel(const ZColor& constant, ZBitmap& target, int32_t x, int32_t y, ZColor& source) {
  uint32_t a = Weight(source.A(), constant.A());
  source.SetA(uint8_t(a));
  uint32_t& d = target.PixelWord(x, y);
  d = ApplyRule<M>(d, source.value, a);
}

}  // namespace zpixel

// The per-pixel operation of each mode under its own name, for the drawers' walks.
#define KV_PIXEL_COLOUR_ROUTINE(Name, M)                                                       \
  inline void BlendPixel##Name(const ZColor& c, ZBitmap& t, int32_t x, int32_t y, uint8_t cov) { \
    zpixel::BlendPixel<M>(c, t, x, y, cov);                                                    \
  }
KV_PIXEL_COLOUR_ROUTINE(AlphaBlend, 1)
KV_PIXEL_COLOUR_ROUTINE(Combine, 2)
KV_PIXEL_COLOUR_ROUTINE(Modulate, 3)
KV_PIXEL_COLOUR_ROUTINE(Screen, 4)
KV_PIXEL_COLOUR_ROUTINE(ModulateScreen, 5)
KV_PIXEL_COLOUR_ROUTINE(ScreenModulate, 6)
KV_PIXEL_COLOUR_ROUTINE(Color, 7)
KV_PIXEL_COLOUR_ROUTINE(ColorWithSaturation, 8)
KV_PIXEL_COLOUR_ROUTINE(ColorMulSaturation, 9)
KV_PIXEL_COLOUR_ROUTINE(CopyS, 10)
KV_PIXEL_COLOUR_ROUTINE(CopyV, 11)
KV_PIXEL_COLOUR_ROUTINE(Overlay, 13)
KV_PIXEL_COLOUR_ROUTINE(Invert, 14)
KV_PIXEL_COLOUR_ROUTINE(Add, 15)
KV_PIXEL_COLOUR_ROUTINE(Subtract, 16)
KV_PIXEL_COLOUR_ROUTINE(Average, 17)
KV_PIXEL_COLOUR_ROUTINE(Min, 18)
KV_PIXEL_COLOUR_ROUTINE(Max, 19)
KV_PIXEL_COLOUR_ROUTINE(Lighten, 20)
KV_PIXEL_COLOUR_ROUTINE(Darken, 21)
KV_PIXEL_COLOUR_ROUTINE(Difference, 22)
KV_PIXEL_COLOUR_ROUTINE(IncContrast, 23)
KV_PIXEL_COLOUR_ROUTINE(DecContrast, 24)
KV_PIXEL_COLOUR_ROUTINE(LightenByContrast, 25)
KV_PIXEL_COLOUR_ROUTINE(DarkenByContrast, 26)
#undef KV_PIXEL_COLOUR_ROUTINE

#define KV_PIXEL_SOURCE_ROUTINE(Name, M)                                                                 \
  inline void BlendSourcePixel##Name(const ZColor& k, ZBitmap& t, int32_t x, int32_t y, ZColor& source) { \
    zpixel::BlendSourcePixel<M>(k, t, x, y, source);                                                     \
  }
KV_PIXEL_SOURCE_ROUTINE(Combine, 2)
KV_PIXEL_SOURCE_ROUTINE(Screen, 4)
KV_PIXEL_SOURCE_ROUTINE(ModulateScreen, 5)
KV_PIXEL_SOURCE_ROUTINE(ScreenModulate, 6)
KV_PIXEL_SOURCE_ROUTINE(Color, 7)
KV_PIXEL_SOURCE_ROUTINE(ColorWithSaturation, 8)
KV_PIXEL_SOURCE_ROUTINE(ColorMulSaturation, 9)
#undef KV_PIXEL_SOURCE_ROUTINE

using zpixel::MixColorCopyS;
using zpixel::MixColorCopyV;
