/*
 * Checks the bitmap class on small hand-made bitmaps, comparing exact pixel words. The tests go
 * from storage and the compact palette form through clipping, colour changes and rectangle copies
 * to halving and colour bleeding. Each test builds its own bitmaps, so none depends on another.
 * Several clear the change mark just before the call under test, because a freshly sized bitmap is
 * already marked and the check would prove nothing.
 */
#include "graphics/core/bitmap.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

namespace {

uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) { return ZColor::FromBytes(r, g, b, a).value; }

TEST(ZBitmapStorage, SizingAndEmptyState) {
  ZBitmap b(3, 2);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(b.PixelWord(x, y), 0xFFFFFFFFu);
  EXPECT_EQ(b.Clip(), (ZRect{0, 0, 2, 1}));
  EXPECT_TRUE(b.IsChanged());

  b.PixelWord(1, 1) = 0x12345678u;
  b.ClearChanged();
  b.SetSize(3, 2);  // same size: pixels kept, only the mark
  EXPECT_EQ(b.PixelWord(1, 1), 0x12345678u);
  EXPECT_TRUE(b.IsChanged());

  b.ClearChanged();
  // One side of 0 is enough to empty the bitmap: the clip ends at -1, the buffer is gone and no
  // mark is set.
  b.SetSize(0, 5);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Clip(), (ZRect{0, 0, -1, -1}));
  EXPECT_EQ(b.Pixels(), nullptr);
  EXPECT_FALSE(b.IsChanged());
  b.SetSize(-4, 3);
  EXPECT_TRUE(b.IsEmpty());
}

// Unlike plain SetSize, which keeps the pixels at an unchanged size, the form with a colour
// overwrites them.
TEST(ZBitmapStorage, SizingInAColourWritesEveryPixel) {
  ZBitmap b;
  b.SetSizeCompact(2, 2);
  b.SetSize(3, 2, ZColor(0xFF000000u));  // from the compact form to the full one
  EXPECT_FALSE(b.IsCompact());
  ASSERT_NE(b.Pixels(), nullptr);
  b.PixelWord(2, 1) = 0x12345678u;
  b.ClearChanged();
  b.SetSize(3, 2, ZColor(0x80102030u));  // the same size is filled as well
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(b.PixelWord(x, y), 0x80102030u);
  EXPECT_TRUE(b.IsChanged());
  EXPECT_EQ(b.Clip(), (ZRect{0, 0, 2, 1}));
  b.SetSize(0, 4, ZColor(0xFF000000u));
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Pixels(), nullptr);
  EXPECT_THROW(b.SetSize(70000, 70000, ZColor(0xFF000000u)), std::bad_alloc);
  EXPECT_TRUE(b.IsEmpty());
}

TEST(ZBitmapStorage, SizesThatDoNotFitFailCleanly) {
  // 70000 * 70000 pixels overflow 32 bits: no short buffer, a clean failure.
  ZBitmap b(4, 4);
  // In 32 bits the count of 4900000000 pixels would wrap to 605032704. The old 4 x 4 content does
  // not survive the throw.
  EXPECT_THROW(b.SetSize(70000, 70000), std::bad_alloc);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Pixels(), nullptr);
  // 65536 * 65536 would wrap to exactly 0 in 32 bits and look like an empty bitmap.
  EXPECT_THROW(b.SetSizeCompact(65536, 65536), std::bad_alloc);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_FALSE(b.IsCompact());
}

TEST(ZBitmapStorage, CompactCopiesAreIndependentAndExpand) {
  // Held by pointer so that the source can be destroyed first; reading the copy afterwards shows
  // that it owns its palette and indices.
  auto src = std::make_unique<ZBitmap>();
  src->SetSizeCompact(2, 1);
  ASSERT_TRUE(src->IsCompact());
  EXPECT_EQ(src->Pixels(), nullptr);  // never read as pixel words
  src->Palette()[0] = ZColor(0xFF112233u);
  src->Palette()[1] = ZColor(0x80445566u);
  src->Indices()[0] = 0;
  src->Indices()[1] = 1;
  ZBitmap copy(*src);
  EXPECT_TRUE(copy.IsCompact());
  copy.Indices()[0] = 1;
  EXPECT_EQ(src->Indices()[0], 0);
  src.reset();
  EXPECT_EQ(copy.ColorAt(0, 0).value, 0x80445566u);
  copy.Indices()[0] = 0;

  copy.ClearChanged();
  copy.Expand();
  EXPECT_FALSE(copy.IsCompact());
  EXPECT_TRUE(copy.IsChanged());
  EXPECT_EQ(copy.PixelWord(0, 0), 0xFF112233u);
  EXPECT_EQ(copy.PixelWord(1, 0), 0x80445566u);
  copy.ClearChanged();
  copy.Expand();  // full already: nothing
  EXPECT_FALSE(copy.IsChanged());
  EXPECT_EQ(copy.PixelWord(1, 0), 0x80445566u);

  ZBitmap palette;
  palette.SetSizeCompact(3, 1);
  for (int i = 0; i < 3; ++i) palette.Indices()[i] = uint8_t(i);
  palette.Fill(ZColor(0xFF0000FFu));  // palette entries only
  EXPECT_EQ(palette.Indices()[2], 2);
  EXPECT_EQ(palette.Palette()[255].value, 0xFF0000FFu);
}

TEST(ZBitmapClip, SetClipRectClipRectAndClipBlt) {
  ZBitmap b(10, 10);
  b.SetClipRect({-5, -5, 100, 100});
  EXPECT_EQ(b.Clip(), (ZRect{0, 0, 9, 9}));
  ZRect r{12, 0, 20, 5};
  EXPECT_TRUE(b.ClipRect(r));

  ZBitmap big(10, 10), small(4, 4);
  ZRect d{-2, -3, 5, 5};
  ZPoint p{0, 0};
  // Cutting 2 columns and 3 rows from the target's start moves the source point by the same
  // amount.
  EXPECT_FALSE(b.ClipBlt(d, big, p));
  EXPECT_EQ(d, (ZRect{0, 0, 5, 5}));
  EXPECT_EQ(p, (ZPoint{2, 3}));
  d = {-2, -3, 5, 5};
  p = {0, 0};
  // From point (2, 3) a 4 x 4 source has two columns and one row left, so the target ends at
  // column 1, row 0.
  EXPECT_FALSE(b.ClipBlt(d, small, p));
  EXPECT_EQ(d, (ZRect{0, 0, 1, 0}));
  d = {5, 5, 4, 9};
  EXPECT_TRUE(b.ClipBlt(d, big, p));
  d = {0, 0, 3, 3};
  p = {2147483000, 0};  // far outside the source: nothing, and no wrap-around
  EXPECT_TRUE(b.ClipBlt(d, big, p));
}

TEST(ZBitmapColours, WholeImageOperations) {
  ZBitmap b(3, 1);
  b.PixelWord(0, 0) = Rgb(0, 0, 0, 10);
  b.PixelWord(1, 0) = Rgb(255, 255, 255, 20);
  b.PixelWord(2, 0) = Rgb(200, 100, 0, 30);
  // The brightest channel is inverted, 200 to 55, and the others keep their ratio to it: 100 * 55
  // / 200 = 27.5, cut to 27.
  b.InvertLightness();
  EXPECT_EQ(b.PixelWord(0, 0), Rgb(255, 255, 255, 10));
  EXPECT_EQ(b.PixelWord(1, 0), Rgb(0, 0, 0, 20));
  EXPECT_EQ(b.PixelWord(2, 0), Rgb(55, 27, 0, 30));
  b.InvertColors();
  EXPECT_EQ(b.PixelWord(2, 0), Rgb(200, 228, 255, 30));
  b.SetAlpha(99);
  EXPECT_EQ(b.PixelWord(0, 0) >> 24, 99u);

  ZBitmap s(1, 1);
  s.PixelWord(0, 0) = Rgb(255, 0, 0);  // saturation 255
  s.AdjustSaturation(-100, 0.5f);       // -100 + 127 = 27
  uint8_t h, sat, v;
  ZColor::ToHsv(ZColor(s.PixelWord(0, 0)), h, sat, v);
  EXPECT_NEAR(sat, 27, 1);
  EXPECT_EQ(v, 255);
}

TEST(ZBitmapRects, CopyFillAndOverlaySpans) {
  ZBitmap src(4, 4), dst(6, 6);
  // Each word carries its position, row in the high digit and column in the low, so 0x23 means
  // source pixel (3, 2).
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.PixelWord(x, y) = uint32_t(0xFF000000u | (y << 4) | x);
  dst.Fill(ZColor(0));
  dst.ClearChanged();
  // The column cut at -1 moves the source on by one: target column 0 shows source column 1, and
  // the last source column lands on column 2.
  dst.CopyRect({-1, 3, 10, 10}, src, {0, 0});  // clipped to the target and the source
  EXPECT_TRUE(dst.IsChanged());
  EXPECT_EQ(dst.PixelWord(0, 3), 0xFF000001u);
  EXPECT_EQ(dst.PixelWord(2, 5), 0xFF000023u);
  EXPECT_EQ(dst.PixelWord(3, 5), 0u);  // beyond the source's last column
  EXPECT_EQ(dst.PixelWord(0, 2), 0u);

  ZBitmap compact;  // a compact source is read through its palette
  compact.SetSizeCompact(2, 1);
  compact.Palette()[7] = ZColor(0xFFABCDEFu);
  compact.Indices()[0] = compact.Indices()[1] = 7;
  dst.CopyRect({0, 0, 5, 0}, compact, {0, 0});
  EXPECT_EQ(dst.PixelWord(1, 0), 0xFFABCDEFu);
  EXPECT_EQ(dst.PixelWord(2, 0), 0u);

  dst.FillRect({4, 4, 9, 9}, ZColor(0x7F00FF00u));
  EXPECT_EQ(dst.PixelWord(5, 5), 0x7F00FF00u);
  EXPECT_EQ(dst.PixelWord(3, 5), 0u);

  ZBitmap o(2, 4);
  o.Fill(ZColor(0));
  o.PixelWord(0, 1) = 0xC8000000u;
  o.ClearChanged();
  o.FillRectSpansOverlay(0, 3, -5, ZColor(0x64FFFFFFu));  // either order, cut to the clip
  EXPECT_EQ(o.PixelWord(0, 0), 0x64FFFFFFu);               // transparent: colour with alpha r
  // White at alpha 100 over black gives 255 * 100 >> 8 = 99, which is 0x63.
  EXPECT_EQ(o.PixelWord(0, 1), 0xFF636363u);
  EXPECT_EQ(o.PixelWord(1, 0), 0u);
  EXPECT_FALSE(o.IsChanged());
  o.FillRectSpansOverlay(2, 0, 3, ZColor(0xFFFFFFFFu));  // outside the clip
  EXPECT_EQ(o.PixelWord(1, 3), 0u);
}

TEST(ZBitmapHalve, BlocksAlphaAndCompact) {
  // The odd last column and row are dropped, so 5 x 3 halves to 2 x 1.
  ZBitmap s(5, 3);
  s.PixelWord(0, 0) = Rgb(10, 20, 30);
  s.PixelWord(1, 0) = Rgb(11, 20, 30);
  s.PixelWord(0, 1) = Rgb(10, 21, 30);
  s.PixelWord(1, 1) = Rgb(10, 20, 33);
  s.PixelWord(2, 0) = Rgb(200, 100, 50);
  s.PixelWord(3, 0) = Rgb(1, 2, 3, 0);
  s.PixelWord(2, 1) = Rgb(4, 5, 6, 0);
  s.PixelWord(3, 1) = Rgb(7, 8, 9, 0);
  ZBitmap h;
  h.HalveFrom(s);
  EXPECT_EQ(h.Width(), 2);
  EXPECT_EQ(h.Height(), 1);
  EXPECT_TRUE(h.IsChanged());
  EXPECT_EQ(h.PixelWord(0, 0), Rgb(10, 20, 30));  // (41 >> 2, 81 >> 2, 123 >> 2): truncated
  // Transparent pixels add no colour, so the one opaque pixel keeps its own, while alpha is the
  // plain average, 255 >> 2 = 63.
  EXPECT_EQ(h.PixelWord(1, 0), Rgb(200, 100, 50, 63));

  ZBitmap clear(2, 2);
  clear.PixelWord(0, 0) = Rgb(9, 8, 7, 0);
  clear.PixelWord(1, 0) = clear.PixelWord(0, 1) = clear.PixelWord(1, 1) = 0;
  h.HalveFrom(clear);
  // An alpha sum of 0 leaves no weights to divide by; the top-left pixel's colour is kept.
  EXPECT_EQ(h.PixelWord(0, 0), Rgb(9, 8, 7, 0));

  ZBitmap mixed(2, 2);  // weighted by alpha: (255*200 + 85*0) / 340
  mixed.PixelWord(0, 0) = Rgb(200, 0, 0, 255);
  mixed.PixelWord(1, 0) = Rgb(0, 0, 0, 85);
  mixed.PixelWord(0, 1) = mixed.PixelWord(1, 1) = 0;
  h.HalveFrom(mixed);
  EXPECT_EQ(h.PixelWord(0, 0), Rgb(150, 0, 0, 85));

  ZBitmap c;
  c.SetSizeCompact(4, 2);
  for (int i = 0; i < 8; ++i) c.Indices()[i] = uint8_t(i);
  c.Palette()[2] = ZColor(0xFF020202u);
  h.HalveFrom(c);
  // Indices cannot be averaged, so each block keeps its top-left one: 0 from 0, 1, 4, 5 and 2 from
  // 2, 3, 6, 7.
  ASSERT_TRUE(h.IsCompact());
  EXPECT_EQ(h.Indices()[0], 0);
  EXPECT_EQ(h.Indices()[1], 2);
  EXPECT_EQ(h.ColorAt(1, 0).value, 0xFF020202u);
}

TEST(ZBitmapBleed, MarkerSeedsAndSpreading) {
  ZBitmap t(3, 2);
  // With no visible pixel to take a colour from, each word ends up as the marker and its former
  // colour is lost.
  t.Fill(ZColor(0x00123456u));
  t.ClearChanged();
  t.BleedIntoTransparent();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(t.PixelWord(x, y), 0x00FF0000u);
  EXPECT_FALSE(t.IsChanged());

  ZBitmap r(2, 1);
  r.PixelWord(0, 0) = 0xFFFF0000u;  // exactly the marker's red, opaque
  r.PixelWord(1, 0) = 0x00000000u;
  r.BleedIntoTransparent();
  // One step below the marker's red, so a bled colour stays distinct from the marker.
  EXPECT_EQ(r.PixelWord(1, 0), 0x00FE0000u);

  ZBitmap line(6, 1);
  line.Fill(ZColor(0));
  // A partly transparent pixel is a source too, and passes on its colour at full strength.
  line.PixelWord(0, 0) = 0x4000FF00u;
  line.PixelWord(5, 0) = 0xFF0000FFu;
  line.BleedIntoTransparent();
  EXPECT_EQ(line.PixelWord(0, 0), 0x4000FF00u);  // alphas never change
  EXPECT_EQ(line.PixelWord(1, 0), 0x0000FF00u);
  EXPECT_EQ(line.PixelWord(2, 0), 0x0000FF00u);  // spread from the seed at x = 1
  EXPECT_EQ(line.PixelWord(4, 0), 0x000000FFu);
}

}  // namespace
