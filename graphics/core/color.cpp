/*
 * Converts colours to and from hex text and does the integer arithmetic for tinting, brightness,
 * contrast and HSV shifts. Tinting goes through HSV to build a target colour and then through
 * MixRgb, which weights it by the tint's alpha. The adjustment steps change one pixel in place and
 * leave its alpha alone.
 */
#include "graphics/core/color.h"

#include <cmath>

#include "core/number_text.h"
#include "text/formatter.h"

namespace {

uint8_t Clamp255(int32_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

uint8_t MaxRgb(const ZColor& c) {
  uint8_t m = c.R() > c.G() ? c.R() : c.G();
  return m > c.B() ? m : c.B();
}

}  // namespace

ZString ZColor::ToHexText(const ZColor& colour) {
  ZFormatter f("{0x;02}{1x;02}{2x;02}{3x;02}");
  f.ArgUnsigned(colour.R()).ArgUnsigned(colour.G()).ArgUnsigned(colour.B()).ArgUnsigned(colour.A());
  return f.Result();
}

ZColor ZColor::FromHexText(const ZString& text) {
  uint64_t acc = 0;
  for (int32_t i = 0; i < text.Length(); ++i) {
    int32_t d = HexDigitOrMinusOne(text[i]);
    if (d < 0) break;
    acc = acc << 4 | uint64_t(d);
  }
  // The text length decides the layout, not the number of digits read: "12G" stops at G and gives
  // blue 0x12 with alpha 255. Empty text gives opaque black.
  if (text.Length() == 8)
    return FromBytes(uint8_t(acc >> 24), uint8_t(acc >> 16), uint8_t(acc >> 8), uint8_t(acc));
  return FromBytes(uint8_t(acc >> 16), uint8_t(acc >> 8), uint8_t(acc), 255);
}

void ZColor::MixRgb(ZColor& c, const ZColor& t, uint32_t a) {
  // The general formula would not be exact at either end: its weights add up to 255 but the shift
  // divides by 256, so 200 mixed with 200 gives 199.
  if (a == 0) return;
  if (a >= 255) {
    c.value = (c.value & 0xFF000000u) | (t.value & 0x00FFFFFFu);
    return;
  }
  c.SetR(uint8_t((c.R() * (255 - a) + t.R() * a) >> 8));
  c.SetG(uint8_t((c.G() * (255 - a) + t.G() * a) >> 8));
  c.SetB(uint8_t((c.B() * (255 - a) + t.B() * a) >> 8));
}

void ZColor::Colorize(ZColor& c, ZColor tint, bool useTintSaturation, bool changeValue, int32_t valueMode) {
  int32_t cmax = MaxRgb(c);
  int32_t cmin = c.R() < c.G() ? c.R() : c.G();
  if (c.B() < cmin) cmin = c.B();
  int32_t csat = cmax == cmin ? 0 : (cmax - cmin) * 255 / cmax;
  uint8_t th, ts, tmax;
  ToHsv(tint, th, ts, tmax);
  int32_t v = cmax;
  if (changeValue) {
    switch (valueMode) {
      case 0:
        v = tmax < 128 ? (((2 * tmax) | 1) * (cmax + 1)) >> 8 : 255 - (((511 - 2 * tmax) * (256 - cmax)) >> 8);
        break;
      case 1: v = Clamp255(cmax + tmax - 128); break;
      // Scaling by the squared saturation leaves greys as they are; at csat 255 a tmax of 192 adds
      // 127.
      case 2: v = Clamp255(cmax + (int32_t(tmax) - 128) * csat * csat / 32768); break;
      default: break;
    }
  }
  int32_t s = useTintSaturation ? ts : ((csat + 1) * ts) >> 8;
  // Overwrites the local tint but keeps its alpha, which the mix below needs as the strength.
  FromHsv(tint, th, uint8_t(s), uint8_t(v));
  MixRgb(c, tint, tint.A());
}

void ZColor::InitWebPalette(ZColor* out) {
  for (int32_t i = 0; i < 216; ++i)
    out[i] = FromBytes(uint8_t(i / 36 * 51), uint8_t(i / 6 % 6 * 51), uint8_t(i % 6 * 51), 255);
  for (int32_t i = 216; i < 256; ++i) out[i] = ZColor(0xFFFFFFFFu);
}

bool ZColorAdjustment::DoesSomething() const {
  if (!enabled) return false;
  return tint.A() != 0 || std::fabs(brightness) >= 1e-10 || std::fabs(contrast - 1) >= 1e-10 ||
         std::fabs(saturation) >= 1e-10 || std::fabs(hue) >= 1e-10;
}

void ZColorAdjustment::ApplyTint(ZColor& c) const {
  if (tint.A() == 0) return;
  if (changeValue) {
    ZColor::Colorize(c, tint, useTintSaturation, true, valueMode);
    return;
  }
  ZColor t = tint;
  if (useTintSaturation) {
    uint8_t th, ts, tv;
    ZColor::ToHsv(tint, th, ts, tv);
    ZColor::FromHsv(t, th, ts, MaxRgb(c));
  } else {
    uint8_t h, s, v, th, ts, tv;
    ZColor::ToHsv(c, h, s, v);
    ZColor::ToHsv(tint, th, ts, tv);
    ZColor::FromHsv(t, th, s, v);
  }
  ZColor::MixRgb(c, t, tint.A());
}

void ZColorAdjustment::ApplyBrightnessContrast(ZColor& c, int32_t k, int32_t b) {
  // Contrast pivots on 127, and k = 255 with b = 0 changes nothing. With k = 510 and b = 0 an
  // input of 100 becomes 73.
  auto f = [&](uint8_t x) { return Clamp255(k * (int32_t(x) - 127) / 255 + b + 127); };
  c.value = (c.value & 0xFF000000u) | uint32_t(f(c.R())) << 16 | uint32_t(f(c.G())) << 8 | f(c.B());
}

void ZColorAdjustment::ApplyHsvShift(ZColor& c, int32_t h, int32_t sd, int32_t vd) {
  uint8_t hh, s, v;
  ZColor::ToHsv(c, hh, s, v);
  // Hue wraps in the cast, so 250 + 10 gives 4, while saturation and value are clamped. An sd of
  // -256 removes all saturation.
  ZColor::FromHsv(c, uint8_t(hh + h), Clamp255(int32_t(s) * (sd + 256) / 256), Clamp255(v + vd));
}
