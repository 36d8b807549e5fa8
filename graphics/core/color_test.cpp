/*
 * Pins the exact results of the colour conversions: hex text, HSV on byte scales, tinting, the web
 * palette and adjustments made on a bitmap. Colours are mostly compared as whole words 0xAARRGGBB,
 * while the text form puts alpha last, so the text cases also check the byte order. The expected
 * numbers include the rounding, and one tinted hue alone gets a tolerance. A changed rounding step
 * in a conversion therefore fails here even when the colour looks the same.
 */
#include "graphics/core/color.h"

#include <gtest/gtest.h>

#include "graphics/core/bitmap.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
};
ZColor Make(Rgb c, uint8_t a = 255) { return ZColor::FromBytes(c.r, c.g, c.b, a); }

TEST(ZColorHexText, BothWays) {
  EXPECT_EQ(ZColor::ToHexText(ZColor(0x80FF8000u)).ToUtf8(), "FF800080");
  EXPECT_EQ(ZColor::ToHexText(ZColor::FromBytes(255, 128, 0, 255)).ToUtf8(), "FF8000FF");
  EXPECT_EQ(ZColor::FromHexText("FF800080").value, 0x80FF8000u);
  struct Case {
    const char* text;
    uint32_t word;
  } cases[] = {
      {"00ff00", 0xFF00FF00u},   // six digits: opaque
      {"FF00", 0xFF00FF00u},     // four characters: read as RRGGBB of 0x00FF00
      {"#FF0000", 0xFF000000u},  // the "#" stops the digits at once
      {"", 0xFF000000u},
      {"FF0000XY", 0x0000FF00u},  // eight characters: RRGGBBAA of 0x00FF0000
      {"ffffffff", 0xFFFFFFFFu},
  };
  for (const Case& c : cases) EXPECT_EQ(ZColor::FromHexText(c.text).value, c.word) << c.text;
  // The UTF-16 storage form reads the same.
  EXPECT_EQ(ZColor::FromHexText(ZString::FromUtf8("12345678")).value, 0x78123456u);
}

// The hue circle is spread over a byte, a third of it being 85, so green is 85 and blue 170. Greys
// give 0 for hue and saturation. For 128,64,32 the saturation is (128 - 32) * 255 / 128 = 191.
TEST(ZColorHsv, ToHsvCases) {
  struct Case {
    Rgb rgb;
    uint8_t h, s, v;
  } cases[] = {
      {{255, 0, 0}, 0, 255, 255},   {{0, 255, 0}, 85, 255, 255},  {{0, 0, 255}, 170, 255, 255},
      {{255, 0, 10}, 255, 255, 255}, {{128, 64, 32}, 14, 191, 128}, {{77, 77, 77}, 0, 0, 77},
      {{0, 0, 0}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    uint8_t h, s, v;
    ZColor::ToHsv(Make(c.rgb, 17), h, s, v);
    EXPECT_EQ(h, c.h) << int(c.rgb.r) << "," << int(c.rgb.g) << "," << int(c.rgb.b);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(v, c.v);
  }
}

TEST(ZColorHsv, FromHsvIsNotAnExactInverse) {
  struct Case {
    uint8_t h, s, v;
    Rgb rgb;
  } cases[] = {
      {85, 255, 255, {1, 255, 0}},
      {170, 255, 255, {0, 3, 255}},
      {14, 191, 128, {128, 63, 32}},
      {0, 255, 255, {255, 0, 0}},
      {123, 0, 99, {99, 99, 99}},  // no saturation: grey whatever the hue
  };
  for (const Case& c : cases) {
    // Starts with alpha 0x40 and black, as FromHsv must set the three channels and leave the alpha
    // it finds.
    ZColor col(0x40000000u);
    ZColor::FromHsv(col, c.h, c.s, c.v);
    EXPECT_EQ(col.value, Make(c.rgb, 0x40).value) << int(c.h) << "," << int(c.s) << "," << int(c.v);
  }
}

TEST(ZColorColorize, TintStrengthAndHue) {
  ZColor c = ZColor::FromBytes(200, 100, 50, 77);
  ZColor before = c;
  ZColor::Colorize(c, ZColor::FromBytes(0, 0, 255, 0), false, false, 0);
  EXPECT_EQ(c, before);  // alpha 0: nothing
  ZColor::Colorize(c, ZColor::FromBytes(0, 0, 255, 255), false, false, 0);
  uint8_t h, s, v;
  ZColor::ToHsv(c, h, s, v);
  EXPECT_EQ(v, 200);  // the largest channel stays
  EXPECT_EQ(c.A(), 77);
  EXPECT_NEAR(h, 170, 2);  // the tint's hue
  // The three value modes on a mid grey tint of value 200.
  struct Case {
    int32_t mode;
    uint8_t value;
  } cases[] = {{0, 255 - (((511 - 400) * (256 - 200)) >> 8)}, {1, 255}, {2, 200}, {7, 200}};
  // Mode 0 at value 200: 111 * 56 = 6216, shifted right by 8 is 24, so 255 - 24 = 231. Mode 7 must
  // give the same as mode 2.
  for (const Case& k : cases) {
    ZColor grey = ZColor::FromBytes(200, 200, 200, 255);
    ZColor::Colorize(grey, ZColor::FromBytes(200, 200, 200, 255), false, true, k.mode);
    EXPECT_EQ(grey.R(), k.value) << "mode " << k.mode;
  }
}

TEST(ZColorWebPalette, Entries) {
  ZColor p[256];
  // Entry 36 * r + 6 * g + b holds the channels in steps of 0x33, each index running from 0 to 5;
  // the entries after 215 are white.
  ZColor::InitWebPalette(p);
  EXPECT_EQ(p[0].value, 0xFF000000u);
  EXPECT_EQ(p[1].value, 0xFF000033u);
  EXPECT_EQ(p[6].value, 0xFF003300u);
  EXPECT_EQ(p[36].value, 0xFF330000u);
  EXPECT_EQ(p[215].value, 0xFFFFFFFFu);
  for (int i = 216; i < 256; ++i) EXPECT_EQ(p[i].value, 0xFFFFFFFFu);
}

TEST(ZColorAdjustmentTest, StepsOnABitmap) {
  ZBitmap b(2, 1);
  b.PixelWord(0, 0) = 0xFF806040u;
  b.PixelWord(1, 0) = 0x10FFFFFFu;
  // Clears the mark so that what IsChanged tells below comes from AdjustHsv alone.
  b.ClearChanged();
  ZColorAdjustment none;
  none.enabled = true;
  b.AdjustHsv(none);  // neutral: nothing at all, not even the changed mark
  EXPECT_FALSE(b.IsChanged());
  EXPECT_EQ(b.PixelWord(0, 0), 0xFF806040u);

  ZColorAdjustment bc = none;
  bc.contrast = 2;  // K = 510
  bc.brightness = 0.1;  // B = lrint(25.5) = 26 (ties to even)
  b.AdjustHsv(bc);
  EXPECT_TRUE(b.IsChanged());
  // The expected channel, by integer division and then a clamp: 0x80 gives 2 + 153 = 155, 0x60
  // gives -62 + 153 = 91, 0x40 gives -126 + 153 = 27. White gives 409 and is held at 255.
  auto f = [](int c) { int v = 510 * (c - 127) / 255 + 26 + 127; return v < 0 ? 0 : (v > 255 ? 255 : v); };
  EXPECT_EQ(b.PixelWord(0, 0), ZColor::FromBytes(uint8_t(f(0x80)), uint8_t(f(0x60)), uint8_t(f(0x40)), 255).value);
  EXPECT_EQ(b.PixelWord(1, 0), 0x10FFFFFFu);  // alpha kept

  ZBitmap g(1, 1);
  g.PixelWord(0, 0) = 0xFF800000u;  // red of value 128
  g.ShiftHsv(1.0 / 3.0, 0, 0);      // H = lrint(85) = 85: towards green
  uint8_t h, s, v;
  ZColor::ToHsv(ZColor(g.PixelWord(0, 0)), h, s, v);
  EXPECT_EQ(h, 85);
  g.ShiftHsv(0, -1, 0);  // Sd = -255: saturation to 0
  // The value of 128 survives the loss of saturation, so each channel is 0x80; the mask leaves
  // alpha out of the comparison.
  EXPECT_EQ(g.PixelWord(0, 0) & 0xFFFFFFu, 0x808080u);
}

}  // namespace
