// The turned and sector blits: the worked cases, clipping and the source limits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/raster_testing.h"

namespace {

constexpr uint32_t kUntouched = 0x11223344u;
constexpr double kPi = 3.141592653589793;

// Opaque pixels that tell their own column and row.
ZBitmap Numbered(int32_t w, int32_t h) {
  ZBitmap b(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.PixelWord(x, y) = 0xFF000000u | uint32_t(x) << 8 | uint32_t(y);
  return b;
}

ZBitmap Plain(int32_t w, int32_t h) {
  ZBitmap b(w, h);
  b.Fill(ZColor(kUntouched));
  return b;
}

// '#' for a painted pixel, '.' for an untouched one.
std::string Painted(const ZBitmap& b) {
  std::string s;
  for (int32_t y = 0; y < b.Height(); ++y) {
    for (int32_t x = 0; x < b.Width(); ++x) s += b.PixelWord(x, y) == kUntouched ? '.' : '#';
    s += '\n';
  }
  return s;
}

TEST(RotatedBlt, QuarterTurnLeavesTwoCornersAndHoldsThePart) {
  ZBitmap src = Numbered(3, 3), t = Plain(3, 3);
  ZDrawerToZBitmap d(t);
  d.RotatedBlt({0, 0, 2, 2}, &src, {0, 0, 2, 2}, float(kPi / 2), 255, zmode::kCopy);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      const bool corner = y == 2 && (x == 0 || x == 2);
      EXPECT_EQ(t.PixelWord(x, y), corner ? kUntouched : src.PixelWord(2 - y, x)) << x << "," << y;
    }
  // Angle 0 over the same size copies the block; a part beyond the source is held
  // to it, so the copy is the same.
  ZBitmap a = Plain(3, 3), b = Plain(3, 3);
  ZDrawerToZBitmap da(a), db(b);
  da.RotatedBlt({0, 0, 2, 2}, &src, {0, 0, 2, 2}, 0.0f, 255, zmode::kCopy);
  db.RotatedBlt({0, 0, 2, 2}, &src, {-5, -1, 9, 40}, 0.0f, 255, zmode::kCopy);
  EXPECT_EQ(GridText(a), GridText(src));
  EXPECT_EQ(GridText(b), GridText(src));
  // One pixel wide, a mirrored part, a NaN angle or mode 0: nothing.
  ZBitmap n = Plain(3, 3);
  ZDrawerToZBitmap dn(n);
  dn.RotatedBlt({1, 0, 1, 2}, &src, {0, 0, 2, 2}, 0.0f, 255, zmode::kCopy);
  dn.RotatedBlt({0, 0, 2, 2}, &src, {2, 0, 0, 2}, 0.0f, 255, zmode::kCopy);
  dn.RotatedBlt({0, 0, 2, 2}, &src, {0, 0, 2, 2}, std::nanf(""), 255, zmode::kCopy);
  dn.RotatedBlt({0, 0, 2, 2}, &src, {0, 0, 2, 2}, 0.0f, 255, 0);
  EXPECT_EQ(Painted(n), "...\n...\n...\n");
}

TEST(RotatedBlt, ClippedEqualsUnclippedInsideTheClip) {
  ZBitmap src = Numbered(16, 16);
  for (int32_t mode : {1, 12, 15}) {
    ZBitmap whole = Plain(24, 24), cut = Plain(24, 24);
    ZDrawerToZBitmap dw(whole), dc(cut);
    dc.SetClipRect({5, 3, 14, 20});
    dw.RotatedBlt({1, 2, 22, 21}, &src, {0, 0, 15, 15}, 0.7f, 200, mode);
    dc.RotatedBlt({1, 2, 22, 21}, &src, {0, 0, 15, 15}, 0.7f, 200, mode);
    for (int32_t y = 0; y < 24; ++y)
      for (int32_t x = 0; x < 24; ++x) {
        const bool in = x >= 5 && x <= 14 && y >= 3 && y <= 20;
        EXPECT_EQ(cut.PixelWord(x, y), in ? whole.PixelWord(x, y) : kUntouched) << mode << " " << x << "," << y;
      }
  }
}

struct SectorCase {
  ZRect dest;
  double a1, a2;
  const char* painted;
};

TEST(StretchBltArc, SectorsRoundTheCentre) {
  const double threeHalf = 4.71238898038469, twoPi = 6.283185307179586;
  const SectorCase cases[] = {
      {{0, 0, 4, 4}, 0, kPi / 2, ".....\n.....\n##...\n##...\n##...\n"},
      {{0, 0, 4, 4}, kPi / 2, 0, ".....\n.....\n##...\n##...\n##...\n"},
      {{0, 0, 4, 4}, kPi / 2, kPi, "###..\n###..\n##...\n.....\n.....\n"},
      {{0, 0, 4, 4}, threeHalf, threeHalf, ".....\n.....\n..###\n.....\n.....\n"},
      {{0, 0, 4, 4}, twoPi, twoPi, ".....\n.....\n.....\n..#..\n..#..\n"},
      {{0, 0, 4, 4}, -1, 10, "#####\n#####\n#####\n#####\n#####\n"},
      {{0, 0, 5, 5}, 0, kPi, "###...\n###...\n###...\n###...\n###...\n###...\n"},
  };
  ZBitmap src = Numbered(6, 6);
  for (const SectorCase& c : cases) {
    ZBitmap t = Plain(c.dest.right + 1, c.dest.bottom + 1);
    ZDrawerToZBitmap d(t);
    d.StretchBltArc(c.dest, &src, {0, 0, c.dest.right, c.dest.bottom}, c.a1, c.a2, 255, zmode::kCopy);
    EXPECT_EQ(Painted(t), c.painted) << c.a1 << " " << c.a2;
  }
  // [-1, 1] is [0, 1].
  ZBitmap a = Plain(9, 9), b = Plain(9, 9);
  ZDrawerToZBitmap da(a), db(b);
  da.StretchBltArc({0, 0, 8, 8}, &src, {0, 0, 5, 5}, -1, 1, 255, zmode::kCopy);
  db.StretchBltArc({0, 0, 8, 8}, &src, {0, 0, 5, 5}, 0, 1, 255, zmode::kCopy);
  EXPECT_EQ(GridText(a), GridText(b));
}

TEST(StretchBltArc, TruncatingStretchAndSourceEdges) {
  auto columns = [](int32_t srcW, ZRect part, int32_t destW) {
    ZBitmap src = Numbered(srcW, 1), t = Plain(destW, 1);
    ZDrawerToZBitmap d(t);
    d.StretchBltArc({0, 0, destW - 1, 0}, &src, part, 0, 7, 255, zmode::kCopy);
    std::vector<int32_t> out;
    for (int32_t x = 0; x < destW; ++x)
      out.push_back(t.PixelWord(x, 0) == kUntouched ? -1 : int32_t((t.PixelWord(x, 0) >> 8) & 255));
    return out;
  };
  EXPECT_EQ(columns(10, {0, 0, 9, 0}, 20),
            (std::vector<int32_t>{0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9}));
  EXPECT_EQ(columns(20, {0, 0, 19, 0}, 10), (std::vector<int32_t>{0, 2, 4, 6, 8, 10, 12, 14, 16, 19}));
  EXPECT_EQ(columns(10, {0, 0, 19, 0}, 10), (std::vector<int32_t>{0, 2, 4, 6, 8, -1, -1, -1, -1, -1}));
  // A part starting beyond the source reads nothing.
  EXPECT_EQ(columns(10, {12, 0, 19, 0}, 4), (std::vector<int32_t>{-1, -1, -1, -1}));
  // Clipping cuts the picture but never moves the sector.
  ZBitmap src = Numbered(12, 12), whole = Plain(12, 12), cut = Plain(12, 12);
  ZDrawerToZBitmap dw(whole), dc(cut);
  dc.SetClipRect({3, 4, 9, 11});
  dw.StretchBltArc({0, 0, 11, 11}, &src, {0, 0, 11, 11}, 1.0, 4.0, 180, zmode::kAdd);
  dc.StretchBltArc({0, 0, 11, 11}, &src, {0, 0, 11, 11}, 1.0, 4.0, 180, zmode::kAdd);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      const bool in = x >= 3 && x <= 9 && y >= 4;
      EXPECT_EQ(cut.PixelWord(x, y), in ? whole.PixelWord(x, y) : kUntouched) << x << "," << y;
    }
}

}  // namespace
