/*
 * Checks which drawer primitives a nine-part layout asks for, with which rectangles and in which
 * order. A recording drawer logs the calls as text and the tests compare the log, while the last
 * test paints through the bitmap drawer and compares pixels with a stored grid. The log keeps
 * growing within a test, so a test clears it before checking a second layout.
 */
#include "graphics/bitmapdrawer/bitmap_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exception.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/raster_testing.h"
#include "graphics/core/recording_drawer_testing.h"

namespace {

struct Layout : ::testing::Test {
  ZRecordingDrawer rec;
  ZBitmap bitmap{20, 20};
  void SetUp() override { rec.Label(&bitmap, "bmp"); }
  std::vector<std::string> Calls() { return rec.calls; }
};

TEST_F(Layout, SameSizeIsOneBitBlt) {
  // Rectangles include their right and bottom edges: 5..14 and 2..11 are both 10 pixels, so
  // borders and kinds play no part.
  EXPECT_EQ(ProcessBitmapLayout(rec, {5, 5, 14, 14}, bitmap, {2, 2, 11, 11}, {4, 4}, 0, 0, 0, 200, 1, 1.0), 1.0);
  EXPECT_EQ(Calls(), std::vector<std::string>{"BitBlt {5,5,14,14} bmp (2,2) 200 1"});
}

TEST_F(Layout, BordersHeldToTheBitmapAndTheNineParts) {
  // Borders of 15 do not fit twice into 20 pixels and come down to 9, leaving source pixels 9..10
  // for the middle.
  ProcessBitmapLayout(rec, {0, 0, 39, 39}, bitmap, {0, 0, 19, 19}, {15, 15}, 0, 1, 2, 255, 1, 1.0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "StretchBltV {9,0,30,8} bmp {9,0,10,8} 255 1",    // top
                         "StretchBltV {9,31,30,39} bmp {9,11,10,19} 255 1",  // bottom
                         "BitBlt {0,0,8,8} bmp (0,0) 255 1",
                         "BitBlt {0,31,8,39} bmp (0,11) 255 1",
                         "BitBlt {31,0,39,8} bmp (11,0) 255 1",
                         "BitBlt {31,31,39,39} bmp (11,11) 255 1",
                         "StretchBltH {0,9,8,30} bmp {0,9,8,10} 255 1",    // left
                         "StretchBltH {31,9,39,30} bmp {11,9,19,10} 255 1",  // right
                         "StretchBlt {9,9,30,30} bmp {9,9,10,10} 255 1",   // centre
                     }));
}

TEST_F(Layout, BordersHeldToASmallSource) {
  ZBitmap big(200, 200);
  rec.Label(&big, "big");
  // Kind 4 drops edges and centre, so only the four corners are logged.
  ProcessBitmapLayout(rec, {0, 0, 29, 29}, big, {0, 0, 4, 4}, {8, 8}, 4, 4, 4, 255, 1, 1.0);
  // src is 5 x 5: borders 2, one centre pixel; no part of negative size.
  ASSERT_EQ(rec.calls.size(), 4u);
  EXPECT_EQ(rec.calls[0], "BitBlt {0,0,1,1} big (0,0) 255 1");
  EXPECT_EQ(rec.calls[3], "BitBlt {28,28,29,29} big (3,3) 255 1");
}

TEST_F(Layout, ScaledCornersCentreKindFourAndBadKinds) {
  ZBitmap wide(40, 20);
  rec.Label(&wide, "w");
  // The scale is 9/16: a border of 8 becomes 4.5 and is painted 4 wide. With borders.y 0 the sides
  // take the full height.
  EXPECT_DOUBLE_EQ(ProcessBitmapLayout(rec, {0, 0, 9, 9}, wide, {0, 0, 39, 19}, {8, 0}, 4, 0, 0, 255, 1, 1.0),
                   0.5625);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"StretchBlt {0,0,3,9} w {0,0,7,19} 255 1",
                                               "StretchBlt {6,0,9,9} w {32,0,39,19} 255 1"}));
  rec.calls.clear();
  EXPECT_THROW(
      {
        try {
          // Kind 9 lacks bit 2, so it is not skipped. The top comes first, hence the empty log
          // after the throw.
          ProcessBitmapLayout(rec, {0, 0, 39, 39}, bitmap, {0, 0, 19, 19}, {4, 4}, 0, 9, 0, 255, 1, 1.0);
        } catch (const ZException& e) {
          EXPECT_EQ(e.message.ToUtf8(), "Invalid bitmap layout flags specified for processing.");
          EXPECT_EQ(e.code, 0);
          // Rethrown so that EXPECT_THROW still sees it.
          throw;
        }
      },
      ZException);
  EXPECT_TRUE(rec.calls.empty());
  // No borders: the whole source as the centre, tiled by kind 3.
  ProcessBitmapLayout(rec, {0, 0, 49, 49}, bitmap, {0, 0, 19, 19}, {0, 0}, 3, 0, 0, 255, 1, 1.0);
  EXPECT_EQ(Calls(), std::vector<std::string>{"PatBlt {0,0,49,49} bmp {0,0,19,19} 255 1"});
  rec.calls.clear();
  ZBitmap none;
  // An empty bitmap returns before its kind is judged, so 9 does not throw here.
  EXPECT_EQ(ProcessBitmapLayout(rec, {0, 0, 49, 49}, none, {0, 0, 19, 19}, {2, 2}, 9, 9, 9, 255, 1, 1.0), 1.0);
  EXPECT_TRUE(rec.calls.empty());
}

TEST_F(Layout, PaintedThroughTheBitmapDrawer) {
  ZBitmap skin(6, 6);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x) skin.PixelWord(x, y) = 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 40) << 8;
  ZBitmap target(13, 9);
  target.Fill(ZColor(0xFF0000FFu));
  ZDrawerToZBitmap d(target);
  // The 7 x 3 centre is no multiple of the 2 x 2 tile, so cut repeats show too.
  ProcessBitmapLayout(d, {1, 1, 11, 7}, skin, {0, 0, 5, 5}, {2, 2}, 3, 0, 1, 255, zmode::kAlphaBlend, 1.0);
  ExpectGoldenGrid("bitmap_layout_nine_parts", target);
}

}  // namespace
