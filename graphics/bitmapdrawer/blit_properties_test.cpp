// Properties of the blits over random rectangles, origins, alphas and modes, on a
// sentinel bitmap: nothing outside the clip changes, the caller's arguments stay,
// and every pixel is the mode's rule applied to the expected source sample. The
// source encodes its coordinates (R = x, G = y), so samples say where they came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/pixel_rules.h"
#include "graphics/core/raster_testing.h"

namespace {

// Source words carry blue 0x40, and the filter's mix can lower that to 0x3F, so a pixel still at
// 0x41 after a Copy was not painted.
constexpr uint32_t kMarkerBlue = 0x41;  // never a source word's blue

// The fixed seed makes a reported iteration repeatable with the same standard library. Each test
// builds its own Fixture, so tests do not disturb one another, but an added or moved draw changes
// all the cases after it.
struct Fixture {
  std::mt19937 rng{12345};
  int32_t Int(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
  // Half the draws come from the ends and the middle of the range, where the weight arithmetic is
  // most likely to be off by one.
  uint8_t Alpha() {
    static const uint8_t picks[] = {0, 1, 127, 128, 254, 255};
    return Int(0, 1) ? picks[Int(0, 5)] : uint8_t(Int(0, 255));
  }
  // A coordinate has one byte in the word, so sizes must not exceed 256; the callers stay at 12 or
  // less.
  ZBitmap Source(int32_t w, int32_t h) {
    ZBitmap b(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // A quarter of the pixels are fully opaque or fully transparent, so the exact ends of the
        // blend occur often.
        uint32_t a = Int(0, 3) == 0 ? (Int(0, 1) ? 255u : 0u) : uint32_t(Int(0, 255));
        b.PixelWord(x, y) = a << 24 | uint32_t(x) << 16 | uint32_t(y) << 8 | 0x40;
      }
    return b;
  }
  // Random pixels (some transparent) inside the sentinel's clip.
  void Scribble(ZSentinelBitmap& s) {
    // Only the clip is filled, because the sentinel pixels around it must keep their value for
    // WritesOutsideClip to detect a stray write.
    const ZRect& c = s.ClipArea();
    for (int32_t y = c.top; y <= c.bottom; ++y)
      for (int32_t x = c.left; x <= c.right; ++x)
        s.bitmap.PixelWord(x, y) = (Int(0, 4) ? uint32_t(Int(1, 255)) << 24 : 0u) | uint32_t(Int(0, 0xFFFFFF));
  }
  // The right edge may lie up to two left of the left edge, which gives widths of 0 and -1, so
  // empty rectangles are drawn as well as ones reaching far past the target.
  ZRect Rect(int32_t lo, int32_t hi) {
    int32_t l = Int(lo, hi), t = Int(lo, hi);
    return {l, t, l + Int(-2, hi - lo), t + Int(-2, hi - lo)};
  }
};

void ExpectInsideClipOnly(const ZSentinelBitmap& s, const char* what, int iteration) {
  EXPECT_TRUE(s.WritesOutsideClip().empty()) << what << " iteration " << iteration;
}

TEST(BlitProperties, BitBltAndAlphaMaskApplyTheRuleToTheSourceUnder) {
  Fixture f;
  for (int it = 0; it < 400; ++it) {
    ZSentinelBitmap s(24, 20, ZColor(0));
    f.Scribble(s);
    // The rules mix with the pixel that was there before, so the old picture is needed after the
    // blit has overwritten it.
    ZBitmap before(s.bitmap);
    ZBitmap src = f.Source(f.Int(1, 12), f.Int(1, 12));
    ZAlphaMask mask;
    mask.SetSize(src.Width(), src.Height());
    for (int32_t i = 0; i < src.Width() * src.Height(); ++i) mask.Data()[i] = uint8_t(f.Int(0, 255));
    const ZRect dest = f.Rect(-8, 36);
    const ZPoint origin{f.Int(-8, 14), f.Int(-8, 14)};
    const uint8_t alpha = f.Alpha();
    const ZColor colour(uint32_t(f.Alpha()) << 24 | uint32_t(f.Int(0, 0xFFFFFF)));
    // ModeIndex accepts 1 to 26; -1, 0 and 27 are drawn too, to cover modes without a table entry.
    const ZDrawingMode mode = f.Int(-1, 27);
    const bool masked = f.Int(0, 1) == 1;
    // The calls get copies, so the comparison with dest and origin afterwards shows whether
    // clipping leaked into the caller's arguments.
    ZRect d = dest;
    ZPoint o = origin;
    ZDrawerToZBitmap drawer(s.bitmap);
    if (masked)
      drawer.AlphaMaskByRef(d, &mask, o, colour, mode);
    else
      drawer.BitBltByRef(d, &src, o, alpha, mode);
    ASSERT_EQ(d, dest);
    ASSERT_EQ(o, origin);
    ExpectInsideClipOnly(s, masked ? "AlphaMask" : "BitBlt", it);
    const ZRect& clip = s.ClipArea();
    for (int32_t y = clip.top; y <= clip.bottom; ++y)
      for (int32_t x = clip.left; x <= clip.right; ++x) {
        uint32_t old = before.PixelWord(x, y), want = old;
        // The origin belongs to the unclipped corner of dest. With dest.left -3 and origin.x 2,
        // target column 0 reads source column 5.
        int32_t sx = origin.x + (x - dest.left), sy = origin.y + (y - dest.top);
        // A position outside the source is neither clamped nor repeated: that target pixel must
        // keep its old value.
        bool covered = x >= dest.left && x <= dest.right && y >= dest.top && y <= dest.bottom && sx >= 0 &&
                       sy >= 0 && sx < src.Width() && sy < src.Height();
        if (covered && masked) {
          want = zpixel::ApplyModeRule(mode, old, colour.value, zpixel::Weight(colour.A(), mask.At(sx, sy)));
        } else if (covered) {
          uint32_t w = src.PixelWord(sx, sy);
          // BitBlt in Copy mode takes the whole word, alpha included, and ignores the constant
          // alpha. The masked Copy above has no such exception and goes through the rule.
          want = mode == zmode::kCopy ? w : zpixel::ApplyModeRule(mode, old, w, zpixel::Weight(w >> 24, alpha));
        }
        ASSERT_EQ(s.bitmap.PixelWord(x, y), want) << "iteration " << it << " mode " << mode << " at " << x << ","
                                                  << y << (masked ? " mask" : " bitblt");
      }
  }
}

TEST(BlitProperties, PatBltRepeatsThePatternFromTheDestinationCorner) {
  Fixture f;
  for (int it = 0; it < 300; ++it) {
    ZSentinelBitmap s(24, 20, ZColor(0));
    f.Scribble(s);
    ZBitmap before(s.bitmap);
    ZBitmap pat = f.Source(f.Int(1, 9), f.Int(1, 9));
    const ZRect dest = f.Rect(-8, 36), part = f.Rect(-3, 10);
    const uint8_t alpha = f.Alpha();
    const ZDrawingMode mode = f.Int(-1, 27);
    ZRect d = dest, p = part;
    ZDrawerToZBitmap(s.bitmap).PatBlt(d, &pat, p, alpha, mode);
    ASSERT_EQ(d, dest);
    ASSERT_EQ(p, part);
    ExpectInsideClipOnly(s, "PatBlt", it);
    // The pattern part is cut to the bitmap before it repeats: part columns -2..9 of a pattern 5
    // wide become the tile 0..4. A part wholly outside gives an empty tile, and then nothing may
    // be painted.
    ZRect tile{std::max(part.left, 0), std::max(part.top, 0), std::min(part.right, pat.Width() - 1),
               std::min(part.bottom, pat.Height() - 1)};
    const ZRect& clip = s.ClipArea();
    for (int32_t y = clip.top; y <= clip.bottom; ++y)
      for (int32_t x = clip.left; x <= clip.right; ++x) {
        uint32_t old = before.PixelWord(x, y), want = old;
        bool covered = !tile.IsEmpty() && x >= dest.left && x <= dest.right && y >= dest.top && y <= dest.bottom;
        if (covered && IsPaintingMode(mode)) {
          // The repeat counts from dest's own corner, not from the clip. With dest.left -8 and a
          // tile 5 wide, column 0 takes tile column 8 % 5 = 3. The covered test keeps the left
          // operand from being negative and the divisor from being zero.
          uint32_t w = pat.PixelWord(tile.left + (x - dest.left) % tile.Width(), tile.top + (y - dest.top) % tile.Height());
          want = zpixel::ApplyModeRule(mode, old, w, zpixel::Weight(w >> 24, alpha));
        }
        ASSERT_EQ(s.bitmap.PixelWord(x, y), want) << "iteration " << it << " mode " << mode << " at " << x << "," << y;
      }
  }
}

// Nearest stretches: a Copy onto a marked bitmap says which source pixel every
// target pixel samples; the same stretch in another mode applies that mode's rule
// to exactly that pixel, and the positions follow the end-to-end mapping.
TEST(BlitProperties, StretchSamplesFollowTheMappingAndGetTheRule) {
  Fixture f;
  for (int it = 0; it < 300; ++it) {
    ZSentinelBitmap s(24, 20, ZColor(0));
    f.Scribble(s);
    ZBitmap before(s.bitmap);
    ZBitmap src = f.Source(f.Int(1, 12), f.Int(1, 12));
    const ZRect dest = f.Rect(-8, 36);
    const ZRect part = f.Rect(-4, 14);
    const uint8_t alpha = f.Alpha();
    const ZDrawingMode mode = f.Int(1, 26);
    // This second target has the same size as the first, so both stretches meet the same clip and
    // their pixels can be compared one to one.
    ZSentinelBitmap where(24, 20, ZColor(kMarkerBlue));
    // Separate copies keep anything the first call does to its rectangle away from the second.
    ZRect d1 = dest, d2 = dest;
    ZDrawerToZBitmap::StretchSpan(where.bitmap, d1, src, float(part.left), float(part.top), float(part.right),
                                  float(part.bottom), 255, zmode::kCopy, 0);
    ZDrawerToZBitmap::StretchSpan(s.bitmap, d2, src, float(part.left), float(part.top), float(part.right),
                                  float(part.bottom), alpha, mode, 0);
    ExpectInsideClipOnly(s, "StretchSpan", it);
    ExpectInsideClipOnly(where, "StretchSpan copy", it);
    const ZRect& clip = s.ClipArea();
    for (int32_t y = clip.top; y <= clip.bottom; ++y)
      for (int32_t x = clip.left; x <= clip.right; ++x) {
        uint32_t at = where.bitmap.PixelWord(x, y), old = before.PixelWord(x, y), want = old;
        // Where the Copy left the marker, want stays the old pixel, so the other mode must paint
        // exactly the same set of pixels.
        if ((at & 255) != kMarkerBlue) {
          int32_t sx = int32_t((at >> 16) & 255), sy = int32_t((at >> 8) & 255);
          ASSERT_TRUE(x >= dest.left && x <= dest.right && y >= dest.top && y <= dest.bottom);
          ASSERT_LT(sx, src.Width());
          ASSERT_LT(sy, src.Height());
          // Within a pixel of the exact mapping.
          double u = dest.right == dest.left ? part.left
                                             : part.left + double(x - dest.left) * (part.right - part.left) /
                                                               double(dest.right - dest.left);
          double v = dest.bottom == dest.top ? part.top
                                             : part.top + double(y - dest.top) * (part.bottom - part.top) /
                                                              double(dest.bottom - dest.top);
          // A source rectangle starting left of or above the source drops up to one
          // step of the mapping (the first painted pixel samples 0 exactly).
          double stepX = dest.right == dest.left ? 0 : double(part.right - part.left) / (dest.right - dest.left);
          double stepY = dest.bottom == dest.top ? 0 : double(part.bottom - part.top) / (dest.bottom - dest.top);
          // Rounding to the nearest pixel accounts for 0.5 and the remaining 0.01 is room for
          // float error. The clamp is there because positions beyond the source read its border
          // pixel.
          EXPECT_LE(std::fabs(sx - std::clamp(u, 0.0, double(src.Width() - 1))), 0.51 + (part.left < 0 ? stepX : 0)) << it << " x " << x << " sx " << sx << " u " << u << " dest " << dest.left << "," << dest.right << " part " << part.left << "," << part.right << " W " << src.Width();
          EXPECT_LE(std::fabs(sy - std::clamp(v, 0.0, double(src.Height() - 1))), 0.51 + (part.top < 0 ? stepY : 0)) << it;
          uint32_t w = src.PixelWord(sx, sy);
          want = zpixel::ApplyModeRule(mode, old, w, zpixel::Weight(w >> 24, alpha));
        }
        ASSERT_EQ(s.bitmap.PixelWord(x, y), want) << "iteration " << it << " mode " << mode;
      }
  }
}

// The one-way stretches keep their band exact: StretchBltH's rows (G) and
// StretchBltV's columns (R) come from the band, anchored at the destination edge.
// Coordinates are doubled here: the filter's mix of two equal channels v gives
// v - 1, so an odd value is a mixed even one.
TEST(BlitProperties, OneWayStretchBandsAndClip) {
  Fixture f;
  for (int it = 0; it < 300; ++it) {
    const bool vertical = f.Int(0, 1) == 1;
    ZSentinelBitmap s(24, 20, ZColor(kMarkerBlue));
    ZBitmap src = f.Source(f.Int(1, 12), f.Int(1, 12));
    // Opaque words replace the random ones, so alpha has no influence here. The largest doubled
    // coordinate is 22, well within a byte.
    for (int32_t y = 0; y < src.Height(); ++y)
      for (int32_t x = 0; x < src.Width(); ++x) src.PixelWord(x, y) = 0xFF000040u | uint32_t(2 * x) << 16 | uint32_t(2 * y) << 8;
    const ZRect dest = f.Rect(-8, 36), part = f.Rect(-4, 14);
    ZRect d = dest, p = part;
    ZDrawerToZBitmap drawer(s.bitmap);
    if (vertical)
      drawer.StretchBltV(d, &src, p, 255, zmode::kCopy);
    else
      drawer.StretchBltH(d, &src, p, 255, zmode::kCopy);
    ASSERT_EQ(d, dest);
    ASSERT_EQ(p, part);
    ExpectInsideClipOnly(s, vertical ? "StretchBltV" : "StretchBltH", it);
    const int32_t size = vertical ? src.Width() : src.Height();
    // The band is the part's extent across the stretch, cut to the source: columns -2..9 of a
    // source 6 wide give first 0 and count 6. For a band outside the source, count is zero or
    // less.
    const int32_t first = std::max(vertical ? part.left : part.top, 0);
    const int32_t count = std::min(vertical ? part.right : part.bottom, size - 1) - first + 1;
    const ZRect& clip = s.ClipArea();
    for (int32_t y = clip.top; y <= clip.bottom; ++y)
      for (int32_t x = clip.left; x <= clip.right; ++x) {
        uint32_t at = s.bitmap.PixelWord(x, y);
        // An unpainted pixel tells nothing about the band, so only painted ones are checked.
        if ((at & 255) == kMarkerBlue) continue;
        // A painted pixel requires a band that is not empty; this also guards the remainder below
        // against a zero divisor.
        ASSERT_GT(count, 0);
        ASSERT_TRUE(x >= dest.left && x <= dest.right && y >= dest.top && y <= dest.bottom) << it;
        // Undoes the doubling and the filter's loss of one: band 5 is stored as 10 and may arrive
        // as 9, and both (10 + 1) / 2 and (9 + 1) / 2 give 5.
        int32_t band = ((vertical ? int32_t((at >> 16) & 255) : int32_t((at >> 8) & 255)) + 1) / 2;
        int32_t i = vertical ? x - dest.left : y - dest.top;
        // Across the stretch the band repeats unscaled. With dest.top -3 and band 2..5, row 4 has
        // i = 7, and 2 + 7 % 4 = 5.
        ASSERT_EQ(band, first + i % count) << "iteration " << it << " dest " << dest.left << "," << dest.top << ","
                                           << dest.right << "," << dest.bottom << " part " << part.left << ","
                                           << part.top << "," << part.right << "," << part.bottom << " src "
                                           << src.Width() << "x" << src.Height() << " v " << vertical << " at " << x
                                           << "," << y;
      }
  }
}

}  // namespace
