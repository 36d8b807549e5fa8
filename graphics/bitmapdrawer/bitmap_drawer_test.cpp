/*
 * Checks the software drawer at pixel level: first the vector blend rows against the scalar word
 * rule, then the entry, clipping and colour rules of the blits, and last the lending of system
 * bitmap memory. The blit tests draw from a source whose colours encode their own coordinates, so
 * a target pixel tells which source pixel reached it. A test builds a small target, clears its
 * changed mark where the mark is under test, paints through a drawer that refers to that target,
 * and reads the words back. Colours are compared exactly, so a change in rounding fails here just
 * as a misplaced pixel does.
 */
#include "graphics/bitmapdrawer/bitmap_drawer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/exception.h"
#include "graphics/bitmapdrawer/blit_rows_p.h"
#include "graphics/core/bilinear_rows_p.h"
#include "graphics/core/pixel_rules.h"
#include "graphics/core/raster_testing.h"
#include "graphics/core/system_bitmap.h"

namespace {

// R = x, G = y, B = 0x40, alpha opaque unless given.
ZBitmap Coordinates(int32_t w, int32_t h, uint8_t alpha = 255) {
  // Both sides must stay within 256: x = 256 would spill into the alpha byte and y = 256 into red.
  // Pixel (3, 2) of an opaque bitmap is 0xFF030240.
  ZBitmap b(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.PixelWord(x, y) = uint32_t(alpha) << 24 | uint32_t(x) << 16 | uint32_t(y) << 8 | 0x40;
  // Hands the source out unmarked whatever the writes above did, so that tests of the mark start
  // from a known state.
  b.ClearChanged();
  return b;
}

// Words hold alpha in the top byte, then red, green and blue, so a whole colour can be compared as
// one hexadecimal number.
uint32_t Px(const ZBitmap& b, int32_t x, int32_t y) { return b.PixelWord(x, y); }
int32_t R(uint32_t w) { return int32_t((w >> 16) & 255); }
int32_t G(uint32_t w) { return int32_t((w >> 8) & 255); }

// --- the frame ---------------------------------------------------------------------

// The vector AlphaBlend rows (four and eight words at a time, with their shortcuts
// for transparent and opaque groups and the masked last group; the blend of two
// rows' mix) against the word rule, on runs of every length near the group sizes
// and every weight end.
TEST(BlitRows, AlphaBlendRowsEqualTheWordRule) {
  // The fixed seed gives the same words on each run, so a failure can be repeated from the printed
  // alpha, n and kind. Unsigned arithmetic wraps modulo 2^32, which is well defined. The state
  // runs on through the loops, so each combination gets fresh data.
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (uint32_t ca : {0u, 1u, 127u, 128u, 254u, 255u})
    for (int32_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 23, 33}) {
      for (int kind = 0; kind < 4; ++kind) {  // mixed, all opaque, all transparent, ends only
        std::vector<uint32_t> s(static_cast<size_t>(n)), d(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
          uint32_t v = next();
          if (kind == 1) v |= 0xFF000000u;
          if (kind == 2) v &= 0x00FFFFFFu;
          // Both generator constants are odd, so the lowest bit flips on each draw. With three
          // draws per pixel, opaque and transparent pixels therefore alternate, and a group of
          // neighbours fits neither the all-opaque nor the all-transparent shortcut.
          if (kind == 3) v = (v & 0x00FFFFFFu) | ((next() & 1) ? 0xFF000000u : 0u);
          s[size_t(i)] = v;
          d[size_t(i)] = next();
        }
        // The reference result comes from the scalar rule one word at a time; the row routines
        // below must match it bit for bit.
        std::vector<uint32_t> want = d;
        for (int32_t i = 0; i < n; ++i)
          want[size_t(i)] = kv::graphics_internal::BlendWord<zmode::kAlphaBlend>(want[size_t(i)], s[size_t(i)], ca);
        std::vector<uint32_t> got = d;
        kv::graphics_internal::BlendRow<zmode::kAlphaBlend>(got.data(), s.data(), n, ca);
        ASSERT_EQ(got, want) << "alpha " << ca << " n " << n << " kind " << kind;
        // The rows blend in place, so each routine needs a fresh copy of the target; reusing got
        // would blend the source in twice.
        got = d;
        kv::graphics_internal::AlphaBlendRowBaseline(got.data(), s.data(), n, ca);
        ASSERT_EQ(got, want) << "baseline alpha " << ca << " n " << n << " kind " << kind;
#if defined(__x86_64__) || defined(__i386__)
        // The instruction set is asked for at run time, because executing these rows on a
        // processor without it would stop the whole test program. The AVX-512 checks sit inside
        // and so run only where AVX2 is present too.
        if (kv::graphics_internal::HasAvx2()) {
          got = d;
          kv::graphics_internal::AlphaBlendRowAvx2(got.data(), s.data(), n, ca);
          ASSERT_EQ(got, want) << "avx2 alpha " << ca << " n " << n << " kind " << kind;
          if (kv::graphics_internal::HasAvx512()) {
            got = d;
            kv::graphics_internal::AlphaBlendRowAvx512(got.data(), s.data(), n, ca);
            ASSERT_EQ(got, want) << "avx-512 alpha " << ca << " n " << n << " kind " << kind;
          }
          // The same blend of two rows' mix: s over the row d itself as the lower one.
          for (uint32_t w : {1u, 77u, 128u, 254u}) {
            // The two weights add up to 255, for example 77 for s and 178 for the lower row. The
            // mixed word is then blended over the same d, so d acts both as a source row and as
            // the target.
            std::vector<uint32_t> mixWant = d;
            for (int32_t i = 0; i < n; ++i)
              mixWant[size_t(i)] = kv::graphics_internal::BlendWord<zmode::kAlphaBlend>(
                  d[size_t(i)], kv::graphics_internal::MixInner(s[size_t(i)], d[size_t(i)], w, 255 - w), ca);
            got = d;
            // A separate copy is needed because got is overwritten during the call, while the mix
            // must go on reading the old words.
            const std::vector<uint32_t> lower = d;
            kv::graphics_internal::MixAlphaBlendRowAvx2(got.data(), s.data(), lower.data(), n, w, ca);
            ASSERT_EQ(got, mixWant) << "avx2 mix " << w << " alpha " << ca << " n " << n << " kind " << kind;
            if (kv::graphics_internal::HasAvx512()) {
              got = d;
              kv::graphics_internal::MixAlphaBlendRowAvx512(got.data(), s.data(), lower.data(), n, w, ca);
              ASSERT_EQ(got, mixWant)
                  << "avx-512 mix " << w << " alpha " << ca << " n " << n << " kind " << kind;
            }
          }
        }
#endif
      }
    }
}


// Modes 0 and 27 lie just outside the valid range, -1 and 1000 further out. A table index of mode
// - 1 would be -1 for mode 0, so the range check has to come before the lookup.
TEST(BitmapDrawerFrame, OutOfRangeModesNullAndEmptySourcesPaintNothing) {
  ZBitmap src = Coordinates(8, 8), empty;
  for (ZDrawingMode mode : {0, 27, -1, 1000}) {
    ZBitmap t(16, 16);
    t.ClearChanged();
    ZDrawerToZBitmap d(t);
    d.BitBlt({0, 0, 7, 7}, &src, {0, 0}, 255, mode);
    d.PatBlt({0, 0, 15, 15}, &src, {0, 0, 7, 7}, 255, mode);
    d.StretchBlt(ZRect{0, 0, 15, 15}, &src, {0, 0, 7, 7}, 255, mode);
    d.StretchBltH({0, 0, 15, 15}, &src, {0, 0, 7, 7}, 255, mode);
    d.StretchBltV({0, 0, 15, 15}, &src, {0, 0, 7, 7}, 255, mode);
    ZAlphaMask m;
    m.SetSize(4, 4);
    m.Fill(255);
    d.AlphaMask({0, 0, 3, 3}, &m, {0, 0}, ZColor(0xFF000000u), mode);
    EXPECT_FALSE(t.IsChanged()) << mode;
    // Pixel (3, 3) lies inside the destination of each call above, the 4 by 4 mask included. A new
    // bitmap is opaque white, so any paint there would most likely show even if the mark were
    // missed.
    EXPECT_EQ(Px(t, 3, 3), 0xFFFFFFFFu) << mode;
  }
  ZBitmap t(16, 16);
  t.ClearChanged();
  ZDrawerToZBitmap d(t);
  // Both modes are valid here, so only the null or empty source can be what stops the painting.
  for (ZDrawingMode mode : {1, 12}) {
    d.BitBlt({0, 0, 7, 7}, &empty, {0, 0}, 255, mode);
    d.BitBlt({0, 0, 7, 7}, nullptr, {0, 0}, 255, mode);
    d.StretchBlt(ZRect{0, 0, 7, 7}, &empty, {0, 0, 3, 3}, 255, mode);
    d.PatBlt({0, 0, 7, 7}, &empty, {0, 0, 3, 3}, 255, mode);
    d.AlphaMask({0, 0, 7, 7}, nullptr, {0, 0}, ZColor(0xFF000000u), mode);
  }
  EXPECT_FALSE(t.IsChanged());
}

TEST(BitmapDrawerFrame, PrepareLeavesTheChangedMarkAndExpandsCompactSources) {
  ZBitmap src = Coordinates(4, 4);
  // The mark is tried in both states: set, it has to stay set, and clear, it has to stay clear.
  // Testing one state alone would miss a routine that forces the mark to the other.
  src.SetChanged();
  EXPECT_TRUE(ZDrawerToZBitmap::PrepareBitmap(src));
  EXPECT_TRUE(src.IsChanged());  // the texture cache still sees the change
  src.ClearChanged();
  EXPECT_TRUE(ZDrawerToZBitmap::PrepareBitmap(src));
  EXPECT_FALSE(src.IsChanged());

  ZBitmap compact;
  compact.SetSizeCompact(2, 1);
  compact.Palette()[0] = ZColor(0xFF112233u);
  compact.Palette()[1] = ZColor(0xFF445566u);
  // The indices run against the palette order, so the result shows that colours went through the
  // palette: the left pixel takes entry 1, 0xFF445566.
  compact.Indices()[0] = 1;
  compact.Indices()[1] = 0;
  ZBitmap t(2, 1);
  ZDrawerToZBitmap(t).BitBlt({0, 0, 1, 0}, &compact, {0, 0}, 255, zmode::kAlphaBlend);
  EXPECT_EQ(Px(t, 0, 0), 0xFF445566u);
  EXPECT_EQ(Px(t, 1, 0), 0xFF112233u);
  ZBitmap none;
  EXPECT_FALSE(ZDrawerToZBitmap::PrepareBitmap(none));
}

TEST(BitmapDrawerFrame, EveryPaintingEntryPointMarksItsTarget) {
  ZBitmap src = Coordinates(8, 8);
  ZAlphaMask m;
  m.SetSize(8, 8);
  m.Fill(200);
  // The calls take the base class, so they go through the virtual interface. They hold src and m
  // by reference and must not outlive them.
  std::vector<std::pair<std::string, std::function<void(ZDrawer&)>>> calls = {
      {"BitBlt", [&](ZDrawer& d) { d.BitBlt({0, 0, 7, 7}, &src, {0, 0}, 255, zmode::kAlphaBlend); }},
      {"BitBlt Copy", [&](ZDrawer& d) { d.BitBlt({0, 0, 7, 7}, &src, {0, 0}, 255, zmode::kCopy); }},
      {"PatBlt", [&](ZDrawer& d) { d.PatBlt({0, 0, 15, 15}, &src, {0, 0, 3, 3}, 255, zmode::kAdd); }},
      {"AlphaMask", [&](ZDrawer& d) { d.AlphaMask({0, 0, 7, 7}, &m, {0, 0}, ZColor(0xFF000000u), 1); }},
      {"StretchBlt", [&](ZDrawer& d) { d.StretchBlt(ZRect{0, 0, 15, 15}, &src, {0, 0, 7, 7}, 255, zmode::kCopy); }},
      {"StretchBltH", [&](ZDrawer& d) { d.StretchBltH({0, 0, 15, 15}, &src, {0, 0, 7, 7}, 255, 1); }},
      {"StretchBltV", [&](ZDrawer& d) { d.StretchBltV({0, 0, 15, 15}, &src, {0, 0, 7, 7}, 255, 1); }},
  };
  for (auto& [name, call] : calls) {
    ZBitmap t(16, 16);
    t.ClearChanged();
    ZDrawerToZBitmap d(t);
    call(d);
    EXPECT_TRUE(t.IsChanged()) << name;
    // Wholly outside the clip: nothing painted, no mark.
    ZBitmap u(16, 16);
    // The clip lies wholly beyond the 16 by 16 target, so nothing is left to paint. The mark is
    // cleared after this set-up, so that only the call itself can set it.
    u.SetClipRect({40, 40, 50, 50});
    u.ClearChanged();
    ZDrawerToZBitmap e(u);
    call(e);
    EXPECT_FALSE(u.IsChanged()) << name;
  }
}

TEST(BitmapDrawerFrame, ClipRectIsLimitedToTheTarget) {
  ZBitmap t(20, 10);
  ZDrawerToZBitmap d(t);
  // Edges are inclusive: a 20 by 10 bitmap ends at column 19 and row 9, which is where 100 is cut
  // to, while -5 becomes 0.
  d.SetClipRect({-5, -5, 100, 100});
  EXPECT_EQ(d.GetClipRect(), (ZRect{0, 0, 19, 9}));
  EXPECT_EQ(d.GetWidth(), 20);
  EXPECT_EQ(d.GetHeight(), 10);
}

// --- BitBlt ---------------------------------------------------------------------------

TEST(BitBlt, ClipNegativeOriginAndShortSource) {
  ZBitmap src = Coordinates(10, 10);
  struct Case {
    const char* name;
    ZRect clip, dest;
    ZPoint origin;
    int32_t firstPainted;  // target column
    int32_t firstSourceColumn;
    int32_t lastPainted;
  } cases[] = {
      {"clip 5 right of dest", {15, 0, 39, 9}, {10, 0, 39, 0}, {0, 0}, 15, 5, 19},
      {"origin x -3", {0, 0, 39, 9}, {10, 0, 39, 0}, {-3, 0}, 13, 0, 22},
      {"wider than the source", {0, 0, 39, 9}, {0, 0, 39, 0}, {4, 0}, 0, 4, 5},
  };
  // In the first case the source's ten columns fall on 10..19; the clip starts at 15, so source
  // column 5 comes first. Origin -3 puts source column 0 at target 13 and column 9 at 22. Origin 4
  // leaves source columns 4..9, which land on 0..5.
  for (const Case& c : cases) {
    ZBitmap t(40, 10);
    // Source pixels have blue 0x40, so over black even source pixel (0, 0) can be told from an
    // unpainted one.
    t.Fill(ZColor(0xFF000000u));
    t.SetClipRect(c.clip);
    ZRect dest = c.dest;
    ZPoint origin = c.origin;
    // Named copies go in so that the checks below can see whether the call altered the caller's
    // rectangle or point while clipping.
    ZDrawerToZBitmap(t).BitBltByRef(dest, &src, origin, 255, zmode::kAlphaBlend);
    EXPECT_EQ(dest, c.dest);
    EXPECT_EQ(origin, c.origin);
    for (int32_t x = 0; x < 40; ++x) {
      bool painted = x >= c.firstPainted && x <= c.lastPainted;
      EXPECT_EQ(Px(t, x, 0) != 0xFF000000u, painted) << c.name << " column " << x;
      if (painted) {
        EXPECT_EQ(R(Px(t, x, 0)), c.firstSourceColumn + x - c.firstPainted) << c.name;
      }
    }
  }
}

TEST(BitBlt, AlphaRulesOfCopyAlphaBlendOverlayAndAverage) {
  ZBitmap src = Coordinates(2, 1, 0x80);
  // White under alpha 0 exposes a mode that disregards source alpha: Copy must carry 0x00FFFFFF
  // over, while AlphaBlend must leave the target as it was.
  src.PixelWord(1, 0) = 0x00FFFFFFu;  // fully transparent source pixel
  struct Case {
    ZDrawingMode mode;
    uint8_t alpha;
    uint32_t target;
    uint32_t expect0, expect1;
  } cases[] = {
      {zmode::kCopy, 0, 0xFF000000u, 0x80000040u, 0x00FFFFFFu},          // whole words, alpha ignored
      {zmode::kAlphaBlend, 255, 0x33000000u, 0x33000020u, 0x33000000u},  // target alpha kept
      {zmode::kAlphaBlend, 0, 0xFF000000u, 0xFF000000u, 0xFF000000u},
      {zmode::kOverlay, 0, 0x00000000u, 0x00000040u, 0x00FFFFFFu},       // transparent target takes B, G, R
      {zmode::kAverage, 0, 0x00000000u, 0x00000040u, 0x00FFFFFFu},
      {zmode::kAdd, 0, 0x00000000u, 0x00000000u, 0x00000000u},
  };
  // Source pixel 0 is 0x80000040. AlphaBlend at opacity 255 over black gives blue 64 * 128 >> 8 =
  // 32, or 0x20, and keeps the target's alpha 0x33. Opacity 0 stops AlphaBlend and Add, but not
  // Copy, nor Overlay and Average over a transparent target.
  for (const Case& c : cases) {
    ZBitmap t(2, 1);
    t.Fill(ZColor(c.target));
    ZDrawerToZBitmap(t).BitBlt({0, 0, 1, 0}, &src, {0, 0}, c.alpha, c.mode);
    EXPECT_EQ(Px(t, 0, 0), c.expect0) << "mode " << c.mode;
    EXPECT_EQ(Px(t, 1, 0), c.expect1) << "mode " << c.mode;
  }
  // Opaque source, mode 1, alpha 255: B, G, R replaced exactly.
  ZBitmap opaque = Coordinates(1, 1);
  ZBitmap t(1, 1);
  // None of the target's colour bytes equals the source's, so a trace of the old colour would
  // show, while alpha 0x7F has to survive.
  t.Fill(ZColor(0x7F123456u));
  ZDrawerToZBitmap(t).BitBlt({0, 0, 0, 0}, &opaque, {0, 0}, 255, zmode::kAlphaBlend);
  EXPECT_EQ(Px(t, 0, 0), 0x7F000040u);
}

TEST(BitBlt, CopyOutsideTheClipCopiesNothing) {
  ZBitmap src = Coordinates(4, 4);
  ZBitmap t(8, 8);
  // The clip ends at 3 and the destination starts at 5, so the two have no pixel in common on
  // either axis.
  t.SetClipRect({0, 0, 3, 3});
  t.ClearChanged();
  ZDrawerToZBitmap(t).BitBlt({5, 5, 7, 7}, &src, {0, 0}, 255, zmode::kCopy);
  EXPECT_FALSE(t.IsChanged());
}

// --- PatBlt ---------------------------------------------------------------------------

TEST(PatBlt, AnchoredAtTheDestinationUnderAClip) {
  ZBitmap pat = Coordinates(20, 20);
  const ZRect part{2, 3, 17, 18};  // 16 x 16
  // Tiles start at target columns 10, 26 and 42. Under the second clip, column 30 is 20 pixels
  // into dest, and 20 % 16 = 4, so it shows source column 2 + 4 = 6. Restarting the tile at the
  // clip edge would show column 2 instead.
  for (ZRect clip : {ZRect{0, 0, 59, 29}, ZRect{30, 0, 49, 29}}) {
    ZBitmap t(60, 30);
    t.SetClipRect(clip);
    ZDrawerToZBitmap(t).PatBlt({10, 10, 49, 19}, &pat, part, 255, zmode::kAlphaBlend);
    for (int32_t x = clip.left < 10 ? 10 : clip.left; x <= 49; ++x) {
      EXPECT_EQ(R(Px(t, x, 10)), part.left + (x - 10) % 16) << x;
      EXPECT_EQ(G(Px(t, x, 10)), part.top);
      EXPECT_EQ(G(Px(t, x, 19)), part.top + 9);
    }
    if (clip.left == 0) {
      EXPECT_EQ(R(Px(t, 26, 10)), part.left) << "column 26 starts the tile again";
    } else {
      EXPECT_EQ(R(Px(t, 30, 10)), part.left + 4);
      EXPECT_EQ(Px(t, 29, 10), 0xFFFFFFFFu);
    }
  }
}

TEST(PatBlt, CopyAlphaOnePixelPatternAndBadPatternRectangles) {
  ZBitmap pat = Coordinates(4, 4);
  ZBitmap t(8, 8);
  ZDrawerToZBitmap d(t);
  // In PatBlt, Copy does take the opacity, unlike in BitBlt: the opaque pattern word 0xFF010240 is
  // stored as 0x80010240 at opacity 128. At 0 the colour is still written, with alpha 0.
  d.PatBlt({0, 0, 7, 7}, &pat, {1, 2, 1, 2}, 128, zmode::kCopy);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(Px(t, x, y), 0x80010240u);
  d.PatBlt({0, 0, 7, 7}, &pat, {1, 2, 1, 2}, 0, zmode::kCopy);
  EXPECT_EQ(Px(t, 5, 5), 0x00010240u);
  // Empty or wholly outside the pattern: nothing, in every mode.
  t.Fill(ZColor(0xFF000000u));
  t.ClearChanged();
  // The first part has its right edge left of its left edge, the second lies beyond the 4 by 4
  // pattern. Each mode is tried because the table may give each its own routine, and a tile width
  // of zero must never reach the repeat.
  for (ZDrawingMode mode = 1; mode <= 26; ++mode) {
    d.PatBlt({0, 0, 7, 7}, &pat, {2, 0, 1, 3}, 255, mode);
    d.PatBlt({0, 0, 7, 7}, &pat, {10, 10, 12, 12}, 255, mode);
  }
  EXPECT_FALSE(t.IsChanged());
  // A part reaching past the pattern tiles only what the pattern holds.
  d.PatBlt({0, 0, 7, 0}, &pat, {2, 0, 9, 0}, 255, zmode::kCopy);
  // Columns 2..9 are cut to 2..3, so the tile is two wide and column 2 of the target starts it
  // again.
  EXPECT_EQ(R(Px(t, 0, 0)), 2);
  EXPECT_EQ(R(Px(t, 1, 0)), 3);
  EXPECT_EQ(R(Px(t, 2, 0)), 2);
}

// --- AlphaMask ------------------------------------------------------------------------

TEST(AlphaMask, WeightsCopyAndOrigin) {
  ZAlphaMask m;
  m.SetSize(4, 1);
  m.Data()[0] = 255;
  m.Data()[1] = 128;
  m.Data()[2] = 0;
  m.Data()[3] = 255;
  struct Case {
    ZColor colour;
    ZDrawingMode mode;
    uint32_t expect[4];
  } cases[] = {
      // Opaque through 255 replaces; through 128: (200 128 + 10 127) >> 8 = 104.
      {ZColor(0xFFC8C8C8u), zmode::kAlphaBlend, {0x7FC8C8C8u, 0x7F686868u, 0x7F0A0A0Au, 0x7FC8C8C8u}},
      // Alpha 127 through 255: weight 127, (200 127 + 10 128) >> 8 = 104; through
      // 128: weight 64, (200 64 + 10 191) >> 8 = 57.
      {ZColor(0x7FC8C8C8u), zmode::kAlphaBlend, {0x7F686868u, 0x7F393939u, 0x7F0A0A0Au, 0x7F686868u}},
      // Copy writes every pixel, its alpha the weight.
      {ZColor(0xFF102030u), zmode::kCopy, {0xFF102030u, 0x80102030u, 0x00102030u, 0xFF102030u}},
  };
  for (const Case& c : cases) {
    ZBitmap t(4, 1);
    // Alpha 0x7F is none of the weights that Copy writes here (255, 128, 0), so the results show
    // whether the target's alpha was kept or replaced.
    t.Fill(ZColor(0x7F0A0A0Au));
    ZDrawerToZBitmap(t).AlphaMask({0, 0, 3, 0}, &m, {0, 0}, c.colour, c.mode);
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Px(t, x, 0), c.expect[x]) << "mode " << c.mode << " x " << x;
  }
  ZBitmap t(6, 1);
  t.Fill(ZColor(0xFF000000u));
  // Origin -2 puts mask column 0 at target column 2. Column 3 then gets weight 128: 255 * 128 >> 8
  // = 127, or 0x7F. The first two columns have no mask and stay black.
  ZDrawerToZBitmap(t).AlphaMask({0, 0, 5, 0}, &m, {-2, 0}, ZColor(0xFFFFFFFFu), zmode::kAlphaBlend);
  EXPECT_EQ(Px(t, 0, 0), 0xFF000000u);
  EXPECT_EQ(Px(t, 1, 0), 0xFF000000u);
  EXPECT_EQ(Px(t, 2, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Px(t, 3, 0), 0xFF7F7F7Fu);
}

// --- system bitmaps -------------------------------------------------------------------

TEST(SystemBitmap, PixelsComeFromTheRegisteredLenderAndGoBack) {
  struct Lender final : ZSystemBitmapMemory {
    std::vector<uint32_t> block = std::vector<uint32_t>(64, 0x12345678u);
    int lent = 0, returned = 0;
    void* LendPixels(int32_t w, int32_t h) override {
      // The block holds 64 words: 8 by 8 just fits, while 9 by 9 needs 81 and is refused with
      // null, which the bitmap turns into an exception below.
      if (w * h > 64) return nullptr;
      ++lent;
      return block.data();
    }
    void ReturnPixels(void* p, int32_t, int32_t) override {
      EXPECT_EQ(p, block.data());
      ++returned;
    }
  } lender;
  {
    // The lender is registered only for this block. The bitmaps are declared after it and so
    // destroyed before it, while the lender is still in place to take their pixels back.
    ZSlot<ZSystemBitmapMemory>::Override use(g_systemBitmapMemorySlot, &lender);
    ZBitmap b;
    b.CreateSystemBitmap(8, 8);
    EXPECT_TRUE(b.IsSystemBitmap());
    EXPECT_FALSE(b.IsChanged());
    EXPECT_EQ(b.Pixels(), reinterpret_cast<ZColor*>(lender.block.data()));
    EXPECT_EQ(Px(b, 7, 7), 0x12345678u);  // not initialised
    b.CreateSystemBitmap(8, 8);           // same size: nothing
    EXPECT_EQ(lender.lent, 1);
    ZBitmap src = Coordinates(8, 8);
    ZDrawerToZBitmap(b).BitBlt({0, 0, 7, 7}, &src, {0, 0}, 255, zmode::kCopy);
    // Rows are packed at the bitmap's width, so word 9 is row 1, column 1 (1 * 8 + 1).
    EXPECT_EQ(lender.block[9], Px(src, 1, 1));
    ZBitmap moved;
    // Moving hands over the duty to return the pixels: nothing goes back at the move, and the
    // block is returned once, when the new holder is cleared.
    moved.MoveFrom(b);
    EXPECT_TRUE(moved.IsSystemBitmap());
    EXPECT_EQ(lender.returned, 0);
    moved.Clear();
    EXPECT_EQ(lender.returned, 1);
    ZBitmap big;
    EXPECT_THROW(big.CreateSystemBitmap(9, 9), ZException);
    EXPECT_TRUE(big.IsEmpty());
  }
  ZBitmap heap;
  heap.CreateSystemBitmap(3, 2);  // no lender registered: the heap
  EXPECT_TRUE(heap.IsSystemBitmap());
  EXPECT_EQ(heap.Width(), 3);
}

}  // namespace
