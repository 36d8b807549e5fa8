/*
 * Checks the pixel blending rules from several sides: fixed rows of known results, mode numbers
 * that must paint nothing, random inputs, and the lookup between mode numbers and names. The table
 * pins the exact words for each mode from 1 to 26. The random tests then take ApplyModeRule as the
 * yardstick and require the separately named blend routines to give the same word bit for bit. In
 * this way a changed rule shows up in the table, while a routine that drifts from its rule shows
 * up in the family test.
 */
#include "graphics/core/pixel_rules.h"

#include <gtest/gtest.h>


namespace {

// A linear congruential generator whose 64-bit state wraps on overflow, which unsigned arithmetic
// defines. With a fixed seed it gives the same sequence on every run, so a failing iteration can
// be repeated.
struct ZRandom {
  explicit ZRandom(uint64_t seed) : state(seed) {}
  uint32_t Next32() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The upper half is returned because the low bits of a generator with a power-of-two modulus
    // repeat after short periods.
    return uint32_t(state >> 32);
  }
  uint64_t state;
};

// One blend of a single pixel: `source` is painted over `dest` in the given mode, and `expected`
// is the whole resulting word, alpha included.
struct ModeCase {
  ZDrawingMode mode;
  uint32_t source;
  uint32_t dest;
  // Combined with the source's alpha into the weight: alpha 255 with coverage 128 gives (256 *
  // 128) >> 8 = 128, and alpha 0 with coverage 255 gives 255 >> 8 = 0.
  uint8_t coverage;
  uint32_t expected;
  const char* note;
};

// Every rule's edge cases, one row each: the colour routine form, weight
// ((source alpha + 1) * coverage) >> 8.
const ModeCase kModeCases[] = {
    {1, 0xFF102030, 0x00FFFFFF, 255, 0x00102030, "AlphaBlend opaque: colour copied, dest alpha kept"},
    {1, 0x00102030, 0x80AABBCC, 255, 0x80AABBCC, "AlphaBlend transparent colour: w = 0"},
    {1, 0xFF102030, 0x80AABBCC, 0, 0x80AABBCC, "AlphaBlend coverage 0"},
    {1, 0xFF000000, 0xFFFFFFFF, 128, 0xFF7E7E7E, "AlphaBlend w = 128 divides by 256"},
    {2, 0xFFFFFFFF, 0xFF000000, 255, 0xFF000000, "Combine on black stays black"},
    {2, 0xFF000000, 0xFFFFFFFF, 255, 0xFFFEFEFE, "Combine black on white gives 254"},
    {2, 0xFF808080, 0xFF404040, 255, 0xFF404040, "Combine below 128 clears the low bit"},
    {3, 0xFFFFFFFF, 0x7F123456, 255, 0x7F123456, "Modulate white keeps"},
    {3, 0xFF000000, 0xFF123456, 255, 0xFF000000, "Modulate black gives black"},
    {4, 0xFF000000, 0xFF123456, 255, 0xFF123456, "Screen black keeps"},
    {4, 0xFFFFFFFF, 0xFF123456, 255, 0xFFFFFFFF, "Screen white gives white"},
    {5, 0xFF808080, 0xFF00FF80, 255, 0xFF00FF7F, "ModulateScreen: exact ends at 0 and 255"},
    {6, 0xFF808080, 0xFF00FF80, 255, 0xFF80807F, "ScreenModulate: exact ends at 0 and 255"},
    {7, 0xFFFF0000, 0xFF00FF00, 255, 0xFFFF0000, "Color: hue of the colour"},
    {7, 0xFFFF0000, 0xFF808080, 255, 0xFF808080, "Color on grey keeps grey"},
    {8, 0xFFFF0000, 0xFF808080, 255, 0xFF800000, "ColorWithSaturation: value of the pixel"},
    {9, 0xFF0000FF, 0xFFFF0000, 255, 0xFF0003FF, "ColorMulSaturation"},
    {9, 0xFFFF0000, 0xFF808080, 255, 0xFF808080, "ColorMulSaturation on grey"},
    {10, 0xFF808080, 0xFFFF0000, 255, 0xFFFFFFFF, "CopyS: saturation of the colour"},
    {10, 0xFF808080, 0xFFFF0000, 0, 0xFFFF0000, "CopyS coverage 0"},
    {11, 0xFF404040, 0xFFFF0000, 255, 0xFF400000, "CopyV: value of the colour"},
    {12, 0x80102030, 0xFFFFFFFF, 255, 0x80102030, "Copy stores the colour, alpha w"},
    {12, 0xFF102030, 0xFFFFFFFF, 0, 0x00102030, "Copy at coverage 0 erases to transparent"},
    {13, 0xFF102030, 0x00FFFFFF, 0, 0x00102030, "Overlay on transparent: colour with alpha w, also w = 0"},
    {13, 0x64FFFFFF, 0xC8000000, 255, 0xFF636363, "Overlay alpha 200 + 100 saturates"},
    {13, 0x64FFFFFF, 0x64000000, 255, 0xC8636363, "Overlay alpha 100 + 100"},
    {13, 0xFF102030, 0xFFFFFFFF, 255, 0xFF102030, "Overlay opaque stays opaque"},
    {14, 0xFF000000, 0x80102030, 255, 0x80EFDFCF, "Invert: only the colour's alpha counts"},
    {15, 0xFF808080, 0xFF901000, 255, 0xFFFF9080, "Add saturates"},
    {15, 0xFF808080, 0xFF901000, 0, 0xFF901000, "Add coverage 0"},
    {16, 0xFF808080, 0xFF901000, 255, 0xFF100000, "Subtract stops at 0"},
    {17, 0xFF102030, 0x00FFFFFF, 0, 0x00102030, "Average on transparent: colour with alpha w"},
    {17, 0xFF646464, 0xFF000000, 255, 0xFF323232, "Average"},
    {18, 0xFF808080, 0xFF40C080, 255, 0xFF408080, "Min"},
    {19, 0xFF808080, 0xFF40C080, 255, 0xFF80C080, "Max"},
    {20, 0xFFFFFFFF, 0xFF000000, 255, 0xFFFFFFFF, "Lighten black by white"},
    {20, 0xFF370000, 0xFFC86400, 255, 0xFFFF7F00, "Lighten keeps hue: k = 55"},
    {20, 0xFF404040, 0xFF000000, 255, 0xFF404040, "Lighten black gives the grey added"},
    {21, 0xFF000000, 0xFF000000, 255, 0xFF000000, "Darken black stays black"},
    {21, 0xFF000000, 0xFFC86400, 255, 0xFF000000, "Darken by black"},
    {21, 0xFFFFFFFF, 0xFFC86400, 255, 0xFFC86400, "Darken by white: k = 0"},
    {22, 0xFF0A0A0A, 0xFFC8C8C8, 255, 0xFF000000, "Difference is colour minus pixel, cut at 0"},
    {22, 0xFFC8C8C8, 0xFF0A0A0A, 255, 0xFFBEBEBE, "Difference 200 - 10"},
    {23, 0xFFFFFFFF, 0xFF897F82, 255, 0xFF897F82, "IncContrast white keeps"},
    {23, 0xFF000000, 0xFF897F82, 255, 0xFFFF7FB2, "IncContrast black: distance times 17, cut"},
    {23, 0xFF000000, 0xFF000000, 255, 0xFF000000, "IncContrast needs 32-bit products"},
    {24, 0xFFFFFFFF, 0xFF102030, 255, 0xFF102030, "DecContrast white keeps"},
    {24, 0xFF000000, 0x40102030, 255, 0x407F7F7F, "DecContrast black gives 127"},
    {25, 0xFFFFFFFF, 0xFF102030, 255, 0xFFFFFFFF, "LightenByContrast white: 255"},
    {25, 0xFFFFFFFF, 0xFF102030, 0, 0xFF102030, "LightenByContrast weight 0"},
    {25, 0xFF808080, 0xFF404040, 255, 0xFF808080, "LightenByContrast k = 128"},
    {26, 0xFF000000, 0xFF102030, 255, 0xFF000000, "DarkenByContrast black: 0"},
    {26, 0xFF000000, 0xFF102030, 0, 0xFF102030, "DarkenByContrast weight 0"},
    {26, 0xFF808080, 0xFF404040, 255, 0xFF000000, "DarkenByContrast below k cuts at 0"},
    {26, 0xFF808080, 0xFFC0C0C0, 255, 0xFF818181, "DarkenByContrast k = 127"},
};

TEST(ZPixelRules, ModeTable) {
  // Indexed directly by mode number, so slot 0 stays unused. A table row with a mode above 26
  // would write past the end; enlarge this together with the loop bound below.
  bool seen[27] = {};
  for (const ModeCase& c : kModeCases) {
    seen[c.mode] = true;
    ZBitmap b(1, 1);
    b.PixelWord(0, 0) = c.dest;
    // BlendPixel takes its mode as a template argument. WithMode turns the run-time number into a
    // constant whose type carries the value, and decltype(m)::value reads it back.
    zpixel::WithMode(c.mode, [&](auto m) {
      zpixel::BlendPixel<decltype(m)::value>(ZColor(c.source), b, 0, 0, c.coverage);
    });
    // The word is printed again in hex, since the macro's own report shows plain integers in
    // decimal, where the channels can't be read.
    EXPECT_EQ(b.PixelWord(0, 0), c.expected) << std::hex << c.note << ": got " << b.PixelWord(0, 0);
  }
  // Fails when a mode has lost its last row, so the table can't silently stop covering one.
  for (int m = 1; m <= 26; ++m) EXPECT_TRUE(seen[m]) << "no case for mode " << m;
}

TEST(ZPixelRules, NonPaintingModesChangeNothing) {
  // The two numbers just outside the range 1 to 26, a negative one and one far above.
  for (ZDrawingMode m : {0, 27, -1, 1000}) {
    EXPECT_FALSE(IsPaintingMode(m));
    // Full weight and a white source: if the pixel stays as it was, that is due to the mode and
    // not to a weight of 0.
    EXPECT_EQ(zpixel::ApplyModeRule(m, 0x80123456u, 0xFFFFFFFFu, 255), 0x80123456u) << m;
    bool called = false;
    EXPECT_FALSE(zpixel::WithMode(m, [&](auto) { called = true; }));
    EXPECT_FALSE(called);
  }
}

TEST(ZPixelRules, CoverageZeroLeavesPixelsOutsideTheTransparentRules) {
  ZRandom rnd(7);
  for (int i = 0; i < 200; ++i) {
    // Setting the lowest alpha bit rules out a fully transparent pixel. Overlay and Average store
    // the source colour there even at weight 0, as their table rows show, and would fail the
    // comparison.
    uint32_t s = rnd.Next32(), d = rnd.Next32() | 0x01000000u;  // pixel alpha above 0
    for (ZDrawingMode m = 1; m <= 26; ++m) {
      // Copy replaces the pixel whatever the weight: at 0 it stores the colour with alpha 0, so
      // the pixel does change.
      if (m == zmode::kCopy) continue;
      EXPECT_EQ(zpixel::ApplyModeRule(m, d, s, 0), d) << "mode " << m;
    }
  }
}

TEST(ZPixelRules, RoutineFamiliesShareTheRules) {
  ZRandom rnd(11);
  using Colour = void (*)(const ZColor&, ZBitmap&, int32_t, int32_t, uint8_t);
  // The position is the mode number, so the order must follow the numbering; a swapped pair would
  // be held against the wrong rule. Slot 12, Copy, is null and gets skipped, which leaves that
  // mode to the table test.
  const Colour colour[27] = {nullptr,
                             BlendPixelAlphaBlend, BlendPixelCombine, BlendPixelModulate, BlendPixelScreen,
                             BlendPixelModulateScreen, BlendPixelScreenModulate, BlendPixelColor,
                             BlendPixelColorWithSaturation, BlendPixelColorMulSaturation, BlendPixelCopyS,
                             BlendPixelCopyV, nullptr, BlendPixelOverlay, BlendPixelInvert, BlendPixelAdd,
                             BlendPixelSubtract, BlendPixelAverage, BlendPixelMin, BlendPixelMax,
                             BlendPixelLighten, BlendPixelDarken, BlendPixelDifference, BlendPixelIncContrast,
                             BlendPixelDecContrast, BlendPixelLightenByContrast, BlendPixelDarkenByContrast};
  using Source = void (*)(const ZColor&, ZBitmap&, int32_t, int32_t, ZColor&);
  // These routines receive the coverage as the alpha of their first colour and the source colour
  // as a last argument they modify. Only some modes have one, hence explicit pairs in place of an
  // indexed array.
  const std::pair<ZDrawingMode, Source> source[] = {
      {2, BlendSourcePixelCombine}, {4, BlendSourcePixelScreen}, {5, BlendSourcePixelModulateScreen},
      {6, BlendSourcePixelScreenModulate}, {7, BlendSourcePixelColor}, {8, BlendSourcePixelColorWithSaturation},
      {9, BlendSourcePixelColorMulSaturation}};
  ZBitmap b(1, 1);
  for (int i = 0; i < 300; ++i) {
    uint32_t s = rnd.Next32(), d = rnd.Next32();
    uint8_t cov = uint8_t(rnd.Next32());
    for (ZDrawingMode m = 1; m <= 26; ++m) {
      if (!colour[m]) continue;
      b.PixelWord(0, 0) = d;
      colour[m](ZColor(s), b, 0, 0, cov);
      // ASSERT stops the test at the first mismatch, so one broken rule doesn't produce hundreds
      // of failures.
      ASSERT_EQ(b.PixelWord(0, 0), zpixel::ApplyModeRule(m, d, s, zpixel::Weight(s >> 24, cov))) << m;
    }
    for (auto [m, fn] : source) {
      b.PixelWord(0, 0) = d;
      // A fresh copy for each routine, because the call overwrites its alpha with the weight.
      // Reusing it would feed that weight to the next routine as the source's alpha.
      ZColor copy(s);
      fn(ZColor(uint32_t(cov) << 24 | 0x00FFFFFFu), b, 0, 0, copy);
      uint32_t w = zpixel::Weight(s >> 24, cov);
      ASSERT_EQ(copy.A(), w);  // the copy comes back with the weight as its alpha
      ASSERT_EQ(b.PixelWord(0, 0), zpixel::ApplyModeRule(m, d, s, w)) << m;
    }
    // The HSV mixers: the rebuilt colour in, the weighted result in the pixel.
    ZColor px(d), c(s);
    // No coverage is passed here, so the source's alpha is itself the weight. That agrees with
    // coverage 255: ((a + 1) * 255) >> 8 equals a for each alpha from 0 to 255, for example (129 *
    // 255) >> 8 = 128.
    MixColorCopyS(px, c);
    EXPECT_EQ(px.value, zpixel::ApplyModeRule(zmode::kCopyS, d, s, s >> 24));
    EXPECT_EQ(c.A(), s >> 24);
  }
}

TEST(ZPixelRules, SourceWeights) {
  ZBitmap b(1, 1);
  ZColor src(0xFF808080u);
  // Only the alpha written back to `src` is checked. Opaque source at coverage 255: (256 * 255) >>
  // 8 = 255.
  BlendSourcePixelScreen(ZColor(0xFFFFFFFFu), b, 0, 0, src);
  EXPECT_EQ(src.A(), 255);
  // Reset first, as the call before stored its weight in `src`. Coverage 0x80 then gives (256 *
  // 128) >> 8 = 128.
  src = ZColor(0xFF808080u);
  BlendSourcePixelScreen(ZColor(0x80FFFFFFu), b, 0, 0, src);
  EXPECT_EQ(src.A(), 128);
}

TEST(ZDrawingModeNamesTest, RoundTripAndLookup) {
  // Since an empty name is looked up as -1, this loop also proves that each mode from 0 up to the
  // count has a name of its own.
  for (ZDrawingMode m = 0; m < zmode::kCount; ++m)
    EXPECT_EQ(DrawingModeNames().Find(ZString(DrawingModeName(m))), m) << DrawingModeName(m);
  EXPECT_STREQ(DrawingModeName(26), "DarkenByContrast");
  // Numbers outside the range yield an empty string and not null; EXPECT_STREQ tells the two
  // apart.
  EXPECT_STREQ(DrawingModeName(27), "");
  EXPECT_STREQ(DrawingModeName(-1), "");
  EXPECT_STREQ(kDrawingModeNames[27], "");
  EXPECT_EQ(DrawingModeNames().Find(ZString("copy")), zmode::kCopy);
  // A near miss is not matched to a similar name. Callers get -1, which is also a mode that paints
  // nothing.
  EXPECT_EQ(DrawingModeNames().Find(ZString("Copies")), -1);
  EXPECT_EQ(DrawingModeNames().Find(ZString("")), -1);
}

}  // namespace
