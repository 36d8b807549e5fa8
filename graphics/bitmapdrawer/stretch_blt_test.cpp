/*
 * Checks the two-way, horizontal-only and vertical-only stretches by drawing small synthetic
 * bitmaps and reading the target's words back. Blit sends one call to the chosen entry point, so a
 * case can loop over the kinds with the same rectangles. The early cases compare against
 * hand-worked pixels: rounding of positions, repeated bands, cuts at the source's edges and stored
 * alpha. The last two recompute the expected word for each target pixel from SampleBilinear and
 * demand exact equality, so their float expressions have to round as the drawing code's do.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/pixel_rules.h"
#include "graphics/core/raster_testing.h"

namespace {

// R = x, G = y, B = 0x40, opaque.
ZBitmap Coordinates(int32_t w, int32_t h) {
  // Source pixels name their own position, so a target pixel shows which column and row it came
  // from. Each coordinate has eight bits, so sizes have to stay at 256 or less for R and G to read
  // them back.
  ZBitmap b(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.PixelWord(x, y) = 0xFF000040u | uint32_t(x) << 16 | uint32_t(y) << 8;
  return b;
}
int32_t R(uint32_t w) { return int32_t((w >> 16) & 255); }
int32_t G(uint32_t w) { return int32_t((w >> 8) & 255); }

enum class Kind { kBoth, kH, kV };
// Rectangles include their right and bottom edges: {0, 0, 10, 0} is 11 columns by one row. The
// drawer lives only for this call, so a clip has to be set on the bitmap beforehand.
void Blit(ZBitmap& t, Kind k, ZRect d, ZBitmap& s, ZRect part, uint8_t alpha = 255, ZDrawingMode m = zmode::kCopy) {
  ZDrawerToZBitmap drawer(t);
  if (k == Kind::kBoth) drawer.StretchBlt(d, &s, part, alpha, m);
  if (k == Kind::kH) drawer.StretchBltH(d, &s, part, alpha, m);
  if (k == Kind::kV) drawer.StretchBltV(d, &s, part, alpha, m);
}

TEST(StretchBlt, NearestSequenceOfOnePixelSources) {
  // The step is 5 / 10 = 0.5, so positions run 0, 0.5, 1, 1.5, 2, 2.5 and so on. Halves go to the
  // even neighbour: 0.5 gives 0, 1.5 and 2.5 both give 2, 3.5 and 4.5 both give 4. Truncation or
  // rounding half up would give another sequence.
  const std::vector<int32_t> expect = {0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5};
  ZBitmap row = Coordinates(6, 1), column = Coordinates(1, 6);
  ZBitmap h(11, 1), v(1, 11), both(11, 1);
  Blit(h, Kind::kH, {0, 0, 10, 0}, row, {0, 0, 5, 0});
  Blit(v, Kind::kV, {0, 0, 0, 10}, column, {0, 0, 0, 5});
  Blit(both, Kind::kBoth, {0, 0, 10, 0}, row, {0, 0, 5, 0});
  for (int32_t i = 0; i < 11; ++i) {
    EXPECT_EQ(R(h.PixelWord(i, 0)), expect[size_t(i)]) << i;
    EXPECT_EQ(G(v.PixelWord(0, i)), expect[size_t(i)]) << i;
    EXPECT_EQ(R(both.PixelWord(i, 0)), expect[size_t(i)]) << i;
  }
}

TEST(StretchBlt, BilinearHalfwayWeights) {
  // Column 0 -> 1: B 0 -> 255, G 255 -> 0, R 255 -> 255.
  ZBitmap s(3, 2);
  for (int32_t y = 0; y < 2; ++y) {
    s.PixelWord(0, y) = 0xFFFFFF00u;
    s.PixelWord(1, y) = 0xFFFF00FFu;
    s.PixelWord(2, y) = 0xFF808080u;
  }
  for (Kind k : {Kind::kBoth, Kind::kH}) {
    ZBitmap t(5, 2);
    // Five columns over source columns 0..2 make a step of 2 / 4 = 0.5: target column 1 samples at
    // 0.5, column 2 at exactly 1 and column 4 at exactly 2.
    Blit(t, k, {0, 0, 4, 1}, s, {0, 0, 2, 1});
    // R is 255 on both sides yet comes out as 254, so these are the results of the integer weights
    // and not the ideal mean of 127.5 or 255.
    EXPECT_EQ(t.PixelWord(1, 0) & 0xFFFFFFu, 0xFE7E7Fu);  // R 254, G 126, B 127
    EXPECT_EQ(t.PixelWord(2, 0) & 0xFFFFFFu, 0xFF00FFu);  // column 1 exactly
    EXPECT_EQ(t.PixelWord(4, 1) & 0xFFFFFFu, 0x808080u);  // the last column exactly
  }
  // At its own size a source is reproduced.
  ZBitmap c = Coordinates(7, 5), t(7, 5);
  // Equal rectangles give a step of 1, so each sample falls on a pixel and no neighbour may leak
  // in.
  Blit(t, Kind::kBoth, {0, 0, 6, 4}, c, {0, 0, 6, 4});
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) ASSERT_EQ(t.PixelWord(x, y), c.PixelWord(x, y));
}

// The horizontal stretch scales columns but repeats source rows unscaled, and the vertical one
// does the reverse. Rows 10..39 form a band of 30 that starts again every 30 target rows.
TEST(StretchBlt, BandRowsRepeatAndIgnoreTheClip) {
  ZBitmap tall = Coordinates(2, 40), wide = Coordinates(40, 2);
  // With the clip starting at 45 the band still counts from the destination's own edge: 45 % 30 =
  // 15, so row 45 shows source row 10 + 15 = 25. Counting from the clip would show row 10 there.
  for (int32_t shift : {0, 45}) {
    ZBitmap h(4, 100), v(100, 4);
    h.SetClipRect({0, shift, 3, 99});
    v.SetClipRect({shift, 0, 99, 3});
    Blit(h, Kind::kH, {0, 0, 3, 99}, tall, {0, 10, 1, 39});
    Blit(v, Kind::kV, {0, 0, 99, 3}, wide, {10, 0, 39, 1});
    for (int32_t i = shift; i < 100; ++i) {
      EXPECT_EQ(G(h.PixelWord(0, i)), 10 + i % 30) << i;
      EXPECT_EQ(R(v.PixelWord(i, 0)), 10 + i % 30) << i;
    }
    if (shift) {
      EXPECT_EQ(G(h.PixelWord(0, 45)), 25);
      // Row 44 lies just outside the clip and keeps the all-ones word of a new bitmap.
      EXPECT_EQ(h.PixelWord(0, 44), 0xFFFFFFFFu);
    }
  }
}

TEST(StretchBlt, SourceEdgesCutTheDestination) {
  ZBitmap s = Coordinates(10, 4);
  {  // srcRect past the right edge with step 1: columns 0..9 drawn
    // The step is 19 / 19 = 1 and the source has ten columns, so target column 10 would need
    // source column 10 and stays unpainted.
    ZBitmap t(20, 1);
    Blit(t, Kind::kBoth, {0, 0, 19, 0}, s, {0, 0, 19, 0});
    EXPECT_EQ(R(t.PixelWord(9, 0)), 9);
    EXPECT_EQ(t.PixelWord(10, 0), 0xFFFFFFFFu);
  }
  {  // srcRect.left -3 with step 0.5: L moves 6 and samples column 0
    // The step is (6 + 3) / 18 = 0.5, so the three missing source columns cost 3 / 0.5 = 6 target
    // pixels. Column 18 then samples (18 - 6) * 0.5 = 6.
    ZBitmap t(19, 1);
    Blit(t, Kind::kBoth, {0, 0, 18, 0}, s, {-3, 0, 6, 0});
    EXPECT_EQ(t.PixelWord(5, 0), 0xFFFFFFFFu);
    EXPECT_EQ(R(t.PixelWord(6, 0)), 0);
    EXPECT_EQ(R(t.PixelWord(18, 0)), 6);
  }
  for (Kind k : {Kind::kBoth, Kind::kH}) {  // starting past the last column: held at it
    ZBitmap t(2, 1);
    // The part begins at column 10 while the last one is 9: the first target pixel takes column 9
    // and the second is left alone.
    Blit(t, k, {0, 0, 1, 0}, s, {10, 0, 12, 0});
    EXPECT_EQ(R(t.PixelWord(0, 0)), 9);
    EXPECT_EQ(t.PixelWord(1, 0), 0xFFFFFFFFu);
  }
  {  // the same for rows
    ZBitmap t(1, 2);
    Blit(t, Kind::kV, {0, 0, 0, 1}, s, {0, 4, 0, 6});
    EXPECT_EQ(G(t.PixelWord(0, 0)), 3);
  }
  // A band of no rows or columns paints nothing.
  ZBitmap t(8, 8);
  // The flag is cleared first, so at the end it speaks for the five calls below and nothing
  // earlier.
  t.ClearChanged();
  // The source has rows 0..3 and columns 0..9. Rows 5..9 and -9..-1, then columns 11..15 and
  // -5..-1, miss it entirely, and the last part is empty because its left edge 5 is past its right
  // edge 4.
  Blit(t, Kind::kH, {0, 0, 7, 7}, s, {0, 5, 9, 9});
  Blit(t, Kind::kH, {0, 0, 7, 7}, s, {0, -9, 9, -1});
  Blit(t, Kind::kV, {0, 0, 7, 7}, s, {11, 0, 15, 3});
  Blit(t, Kind::kV, {0, 0, 7, 7}, s, {-5, 0, -1, 3});
  Blit(t, Kind::kBoth, {0, 0, 7, 7}, s, {5, 0, 4, 3});
  EXPECT_FALSE(t.IsChanged());
}

TEST(StretchBlt, CopyStoresTheWeightAsAlpha) {
  ZBitmap s = Coordinates(4, 4);
  for (Kind k : {Kind::kBoth, Kind::kH, Kind::kV})
    for (uint8_t alpha : {uint8_t(128), uint8_t(0)}) {
      ZBitmap t(8, 8);
      Blit(t, k, {0, 0, 7, 7}, s, {0, 0, 3, 3}, alpha);
      // The source is opaque, so the weight equals the opacity passed in, and Copy stores it in
      // the top byte. The colour is stored too, even at opacity 0, which the B check on the next
      // line shows.
      EXPECT_EQ(t.PixelWord(7, 7) >> 24, alpha);
      EXPECT_EQ(t.PixelWord(7, 7) & 0xFFu, 0x40u);
      // Every other mode but Overlay and Average leaves the target at alpha 0.
      ZBitmap u(8, 8);
      if (alpha == 0) {
        Blit(u, k, {0, 0, 7, 7}, s, {0, 0, 3, 3}, 0, zmode::kAlphaBlend);
        EXPECT_EQ(u.PixelWord(3, 3), 0xFFFFFFFFu);
      }
    }
}

TEST(StretchBlt, CallerRectanglesAndBicubicIdentity) {
  ZBitmap s = Coordinates(6, 6), t(6, 6);
  const ZRect dest{-3, -3, 5, 5}, part{-2, -2, 5, 5};
  ZDrawerToZBitmap d(t);
  // The drawer is called directly because Blit takes its rectangles by value and would hide a
  // change to them. Both rectangles start at negative coordinates, so clipping has work to do that
  // must not show in a and b.
  ZRect a = dest, b = part;
  d.StretchBltH(a, &s, b, 255, 1);
  d.StretchBltV(a, &s, b, 255, 1);
  EXPECT_EQ(a, dest);
  EXPECT_EQ(b, part);
  ZRect span{0, 0, 5, 5};
  // A step of 5 / 5 = 1 puts each sample on a pixel, so the whole 6 by 6 target becomes the source
  // and covers what the two calls above drew.
  EXPECT_TRUE(ZDrawerToZBitmap::StretchSpan(t, span, s, 0, 0, 5, 5, 255, zmode::kCopy, 2));
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x) ASSERT_EQ(t.PixelWord(x, y), s.PixelWord(x, y));
  ZRect other{0, 0, 5, 5};
  // The last argument was 2 in the accepted call; 3 is refused with false.
  EXPECT_FALSE(ZDrawerToZBitmap::StretchSpan(t, other, s, 0, 0, 5, 5, 255, zmode::kCopy, 3));
}

// Wide stretches go in runs of sampled columns: across the run boundaries, under a
// clip and with the source's right edge held, every pixel is the sampler's value.
TEST(StretchBlt, WideBilinearRowsEqualTheSampler) {
  ZBitmap s(9, 6);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 9; ++x) s.PixelWord(x, y) = uint32_t(x * 0x1F3D5B79u ^ y * 0x9E3779B9u) | 0xFF000000u;
  for (Kind k : {Kind::kBoth, Kind::kH}) {
    ZBitmap t(2200, 7);
    // Zero marks an unpainted pixel here. The source words all have alpha 255, so a painted pixel
    // is not mistaken for one.
    t.Fill(ZColor(0));
    t.SetClipRect({5, 0, 2190, 6});
    Blit(t, k, {0, 0, 2099, 6}, s, {0, 0, 8, 5});
    const float sx = 8.0f / 2099.0f, sy = 5.0f / 6.0f;
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 2200; ++x) {
        uint32_t want = 0;
        // The clip ends at 2190, beyond the destination, so the right limit is the destination's
        // 2099 while the left one is the clip's 5.
        if (x >= 5 && x <= 2099) {
          ZColor c;
          // Clipping moved the first column: positions count from it.
          float u = std::min(float(x - 5) * sx + float(5) * sx, 8.0f);
          // The two-way stretch spreads rows 0..5 over seven target rows; the horizontal one
          // repeats them, so target row 6 shows source row 0 again.
          float v = k == Kind::kBoth ? float(y) * sy : float(y % 6);
          want = s.SampleBilinear(&c, u, v)->value;
        }
        ASSERT_EQ(t.PixelWord(x, y), want) << "kind " << int(k) << " at " << x << "," << y;
      }
  }
}

// AlphaBlend mixes the two source rows inside the blend: over widths on both sides
// of the eight-word step, source alphas 0 to 255 and three constants, every pixel
// is the sampler's value blended on its own.
TEST(StretchBlt, AlphaBlendRowsEqualTheSamplerBlendedPixelByPixel) {
  ZBitmap s(13, 11);
  uint32_t seed = 3;
  for (int32_t y = 0; y < 11; ++y)
    for (int32_t x = 0; x < 13; ++x) {
      seed = seed * 1664525u + 1013904223u;
      uint32_t v = seed;
      // Bits 8 and 9 choose the alpha: both clear forces 255, only bit 8 set forces 0, and
      // otherwise the generated alpha stays.
      if ((v & 0x300u) == 0) v |= 0xFF000000u;
      if ((v & 0x300u) == 0x100u) v &= 0x00FFFFFFu;
      s.PixelWord(x, y) = v;
    }
  struct Case {
    ZRect dest, part;
  };
  // Target widths run from 4 to 100 pixels, with 8 itself and odd leftovers such as 17, 27 and 69.
  // The case {7, 4, 33, 4} is a single row, which makes the vertical step zero.
  const Case cases[] = {
      {{0, 0, 3, 30}, {0, 0, 12, 10}}, {{1, 2, 8, 19}, {2, 1, 9, 7}},    {{3, 0, 10, 40}, {0, 0, 1, 1}},
      {{0, 1, 16, 9}, {1, 0, 12, 10}}, {{5, 3, 44, 60}, {3, 2, 5, 9}},   {{2, 0, 70, 13}, {0, 0, 12, 10}},
      {{7, 4, 33, 4}, {0, 3, 12, 8}},  {{0, 0, 99, 99}, {0, 0, 12, 10}},
  };
  for (bool baseline : {false, true})
    for (const Case& c : cases)
      for (uint8_t alpha : {uint8_t(255), uint8_t(200), uint8_t(1)}) {
        // A named object lives until the end of the iteration; an unnamed temporary would be gone
        // before the blit ran.
        const ZBaselineOnly paths(baseline);
        ZBitmap t(104, 104);
        for (int32_t i = 0; i < 104 * 104; ++i) t.PixelWord(i % 104, i / 104) = uint32_t(i) * 0x9E3779B9u;
        // The blend depends on the old target word, so the expected value needs a copy taken
        // before drawing.
        ZBitmap before(t);
        Blit(t, Kind::kBoth, c.dest, s, c.part, alpha, zmode::kAlphaBlend);
        // A destination of one column or row has no distance to divide by; a step of 0 then holds
        // it at the part's first column or row.
        const float sx = c.dest.right == c.dest.left
                             ? 0.0f
                             : float(c.part.right - c.part.left) / float(c.dest.right - c.dest.left);
        const float sy = c.dest.bottom == c.dest.top
                             ? 0.0f
                             : float(c.part.bottom - c.part.top) / float(c.dest.bottom - c.dest.top);
        for (int32_t y = 0; y < 104; ++y)
          for (int32_t x = 0; x < 104; ++x) {
            uint32_t want = before.PixelWord(x, y);
            if (x >= c.dest.left && x <= c.dest.right && y >= c.dest.top && y <= c.dest.bottom) {
              ZColor sample;
              const float u = std::min(float(x - c.dest.left) * sx + float(c.part.left), float(c.part.right));
              const float v = std::min(float(y - c.dest.top) * sy + float(c.part.top), float(c.part.bottom));
              const uint32_t w = s.SampleBilinear(&sample, u, v)->value;
              // The weight comes from the alpha of the mixed sample, not from the alphas of the
              // four source pixels, and is then combined with the opacity.
              want = zpixel::ApplyRule<zmode::kAlphaBlend>(want, w, zpixel::Weight(w >> 24, alpha));
            }
            ASSERT_EQ(t.PixelWord(x, y), want) << c.dest.right << " alpha " << int(alpha) << " at " << x
                                               << "," << y << (baseline ? " baseline" : "");
          }
      }
}

}  // namespace
