/*
 * Compares the drawer's text output, pixel for pixel, with a reference built by running the same
 * layout and painting its glyph masks through AlphaMask. Further tests cover input that must leave
 * the bitmap untouched and text running past its rectangle. The fixture supplies the selected
 * font, and the comparisons start from identically patterned bitmaps, so a stray write or a wrong
 * blend shows up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/text_layout.h"
#include "tests/support/isolated_folders.h"

namespace {

// Gives neighbouring pixels different values in all four bytes, so modes that read the target have
// something to work on. Pixel (1, 0) is 37 * 0x01030507 = 0x256FBA03, then ^ 0x10000000 =
// 0x356FBA03.
void Pattern(ZBitmap& b) {
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      b.PixelWord(x, y) = uint32_t(x * 37 + y * 11) * 0x01030507u ^ (uint32_t(x + y) << 28);
}

// The byte count comes from a alone, so both bitmaps must have the same size.
bool SamePixels(const ZBitmap& a, const ZBitmap& b) {
  return std::memcmp(a.Pixels(), b.Pixels(), size_t(a.Width()) * size_t(a.Height()) * 4) == 0;
}

class AlignedTextOutTest : public ::testing::Test {
 protected:
  // Must stay declared before fonts, whose initialiser reads folders.dir; members are built in
  // declaration order.
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
  ZFont font;
  void SetUp() override { font.SelectSystemFont({ZString("DejaVu Sans"), false, false, true, 15, 0}); }
};

TEST_F(AlignedTextOutTest, EqualsEveryGlyphMaskPaintedWithAlphaMaskInEveryMode) {
  const ZString text("Wrapped text, in lines:\tjustified\nand \"quoted\" WAVE fjord");
  const ZRect rect{6, 4, 95, 70};
  const uint8_t flagSets[] = {0,
                              ztext::kCentre,
                              ztext::kRight,
                              ztext::kJustify,
                              ztext::kVCentre | ztext::kBottom,
                              ztext::kSingleLine | ztext::kCentre};
  // Both sides lay out with this one font, so the spacing and shift affect them alike.
  font.spaceBetweenChars = 40;
  font.verticalShift = 1;
  for (int32_t mode = 1; mode <= 26; ++mode) {
    for (uint8_t flags : flagSets) {
      ZBitmap text_(120, 80), glyphs(120, 80);
      Pattern(text_);
      Pattern(glyphs);
      // The clip ends at row 60 while the text rectangle reaches row 70, so both ways of painting
      // must also agree on clipping.
      text_.SetClipRect({2, 2, 110, 60});
      glyphs.SetClipRect({2, 2, 110, 60});
      const ZColor colour(0xC0336699u);
      ZDrawerToZBitmap(text_).AlignedTextOut(&font, rect, text, flags, colour, ZDrawingMode(mode));

      ZDrawerToZBitmap byMask(glyphs);
      ZPlainTextSource source(text, &font);
      ZTextLayout layout;
      ZTextLayout::Begin(layout, rect, source, flags);
      ZTextItem item;
      int32_t painted = 0;
      while (ZTextLayout::NextGlyphRun(layout, item)) {
        if (!item.mask) continue;
        ++painted;
        byMask.AlphaMask({item.maskX, item.maskY, item.maskX + item.mask->Width() - 1,
                          item.maskY + item.mask->Height() - 1},
                         const_cast<ZAlphaMask*>(item.mask), {0, 0}, colour, ZDrawingMode(mode));
      }
      // Without this check, two untouched bitmaps would compare equal and the test would pass
      // without painting.
      ASSERT_GT(painted, 5);
      ASSERT_TRUE(SamePixels(text_, glyphs)) << "mode " << mode << " flags " << int(flags);
      EXPECT_TRUE(text_.IsChanged());
    }
  }
}

TEST_F(AlignedTextOutTest, NothingToPaint) {
  ZBitmap before(40, 20), after(40, 20);
  Pattern(before);
  Pattern(after);
  ZDrawerToZBitmap d(after);
  // Has no font selected into it, unlike the fixture's font, to exercise the check for a missing
  // face.
  ZFont noFace;
  const ZRect rect{0, 0, 39, 19};
  // Runs one step past both ends of the valid modes 1 to 26, since empty input must paint nothing
  // whatever the mode.
  for (int32_t mode = 0; mode <= 27; ++mode) {
    d.AlignedTextOut(&font, rect, ZString(), 0, ZColor(0xFFFFFFFFu), ZDrawingMode(mode));
    d.AlignedTextOut(&font, rect, ZString("   \t "), 0, ZColor(0xFFFFFFFFu), ZDrawingMode(mode));
    d.AlignedTextOut(&noFace, rect, ZString("Hi"), 0, ZColor(0xFFFFFFFFu), ZDrawingMode(mode));
    d.AlignedTextOut(nullptr, rect, ZString("Hi"), 0, ZColor(0xFFFFFFFFu), ZDrawingMode(mode));
  }
  // Here font and text are good, so the mode alone has to stop the painting.
  for (int32_t mode : {0, 27, -1})
    d.AlignedTextOut(&font, rect, ZString("Hi"), 0, ZColor(0xFFFFFFFFu), ZDrawingMode(mode));
  EXPECT_TRUE(SamePixels(before, after));
}

TEST_F(AlignedTextOutTest, TheRectangleDoesNotClip) {
  ZBitmap target(200, 40);
  target.Fill(ZColor(0));
  ZDrawerToZBitmap(target).AlignedTextOut(&font, {0, 0, 9, 9}, ZString("MMMMMM"), ztext::kSingleLine,
                                          ZColor(0xFFFFFFFFu), zmode::kCopy);
  // Stays -1 if no pixel gets a nonzero top byte, which then fails the check below.
  int32_t right = -1;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 200; ++x)
      if (target.PixelWord(x, y) >> 24) right = std::max(right, x);
  // The rectangle ends at column 9, so a painted column beyond 40 shows that the text ran on past
  // it.
  EXPECT_GT(right, 40);
}

}  // namespace
