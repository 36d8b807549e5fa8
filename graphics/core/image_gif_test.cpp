/*
 * Builds small GIF files in memory from a GifSpec, reads them back through ReadGifImage and
 * compares the stored indices, the palette or the resolved pixel words with what went in. Indices
 * fits compact bitmaps and tells an index from its colour, while Words looks through the palette
 * and so also covers transparency. The tests move from colour maps and row order to placement on
 * the logical screen, and end with damaged files, where the exact message shows which stage of the
 * reader gave up.
 */
#include <gtest/gtest.h>

#include <string>

#include "graphics/core/image_files.h"
#include "graphics/core/image_testing.h"

namespace {

using namespace zimage_testing;

ZBitmap Read(const Bytes& bytes) {
  return ReadBytes(bytes, ReadGifImage);
}

// The bitmap must be compact, and its rows are taken as Width() bytes each with no padding between
// them.
std::vector<uint8_t> Indices(const ZBitmap& b) {
  return std::vector<uint8_t>(b.Indices(), b.Indices() + size_t(b.Width()) * b.Height());
}

GifFrame Frame(int w, int h, std::vector<uint8_t> indices, bool interlaced = false) {
  GifFrame f;
  f.width = w;
  f.height = h;
  f.indices = std::move(indices);
  f.interlaced = interlaced;
  return f;
}

// One spec is changed step by step, so the three parts depend on their order: global map, local
// map over it, then neither.
TEST(ImageGif, PalettesFromLocalGlobalOrWebColours) {
  GifSpec s;
  s.screenWidth = 3;
  s.globalMap = {{10, 20, 30}, {40, 50, 60}};
  s.comment = true;
  s.frames = {Frame(3, 1, {1, 0, 1})};
  ZBitmap b = Read(WriteGif(s));
  ASSERT_TRUE(b.IsCompact());
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Palette()[0].value, 0xFF0A141Eu);
  EXPECT_EQ(b.Palette()[1].value, 0xFF28323Cu);
  // The map has two entries; the reader fills the palette with opaque white beforehand, so the
  // other 254 keep that value.
  for (int i = 2; i < 256; ++i) EXPECT_EQ(b.Palette()[i].value, 0xFFFFFFFFu);
  EXPECT_EQ(Indices(b), (std::vector<uint8_t>{1, 0, 1}));

  // The global map is still present, with only two entries, so a colour at index 3 can come from
  // the local map alone.
  s.frames[0].localMap = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
  EXPECT_EQ(Read(WriteGif(s)).Palette()[3].value, 0xFF040404u);

  // giflib writes no image without a colour map: take the global map out after it.
  s.frames[0].localMap.clear();
  Bytes bare = WriteGif(s);
  // The low three bits n of the screen flags stand for 2^(n+1) map entries of three bytes. Two
  // entries give n = 0, hence 3 << 1 = 6 bytes, which begin after the 6-byte signature and the
  // 7-byte screen descriptor.
  const size_t mapBytes = size_t(3) << ((bare[10] & 7) + 1);
  bare.erase(bare.begin() + 13, bare.begin() + 13 + std::ptrdiff_t(mapBytes));
  // The top bit announces a global map. Left set, it would make giflib take the bytes that follow
  // as colours.
  bare[10] &= 0x7F;
  ZBitmap web = Read(bare);
  EXPECT_EQ(Indices(web), (std::vector<uint8_t>{1, 0, 1}));
  ZColor expected[256];
  ZColor::InitWebPalette(expected);
  EXPECT_TRUE(std::equal(expected, expected + 256, web.Palette()));
}

TEST(ImageGif, FirstFrameAndInterlacedRowOrder) {
  GifSpec s;
  s.screenWidth = 2;
  s.screenHeight = 10;
  s.globalMap = {{0, 0, 0},    {1, 1, 1},    {2, 2, 2},    {3, 3, 3},   {4, 4, 4},    {5, 5, 5},
                 {6, 6, 6},    {7, 7, 7},    {8, 8, 8},    {9, 9, 9},   {10, 10, 10}, {11, 11, 11},
                 {12, 12, 12}, {13, 13, 13}, {14, 14, 14}, {15, 15, 15}};
  std::vector<uint8_t> rows;
  // Each row is unlike the others (row 3 holds 3, 4), so a row put in the wrong place shows up.
  // The highest index is 10, within the 16 colours.
  for (uint8_t y = 0; y < 10; ++y) rows.insert(rows.end(), {y, uint8_t(y + 1)});
  // Ten interlaced rows come as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9, so all four passes
  // have work. The second frame must leave no trace, as reading stops at the first.
  s.frames = {Frame(2, 10, rows, true), Frame(1, 1, {3})};
  ZBitmap b = Read(WriteGif(s));
  EXPECT_EQ(Indices(b), rows);
  s.frames[0].interlaced = false;
  EXPECT_EQ(Indices(Read(WriteGif(s))), rows);
}

std::vector<uint32_t> Words(const ZBitmap& b) {
  std::vector<uint32_t> w;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) w.push_back(b.ColorAt(x, y).value);
  return w;
}

TEST(ImageGif, TransparentIndexAndPlaceOnTheScreen) {
  constexpr uint32_t R = 0xFFFF0000u, G = 0xFF00FF00u, B = 0xFF0000FFu;
  const std::vector<GifColorType> rgb = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
  // A graphic control extension as the bytes stand: flags (bit 0: transparency),
  // delay (2 bytes), transparent index.
  const Bytes clear1 = {0x01, 0, 0, 1}, clear7 = {0x01, 0, 0, 7}, noFlag = {0x00, 0, 0, 1};
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
  std::vector<GifColorType> grey(256);
  for (int i = 0; i < 256; ++i) grey[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
  // Without control bytes the frame names no transparent index, which makes PlaceFrame look for an
  // unused one.
  auto at = [](std::vector<uint8_t> indices, int w, int h, int left, int top, Bytes control = {}) {
    GifFrame f = Frame(w, h, std::move(indices));
    f.left = left;
    f.top = top;
    f.control = std::move(control);
    return f;
  };
  // Only the alpha byte is cleared and the colour bits stay: 0xFF00FF00 becomes 0x0000FF00. The
  // white is the reader's fill for entries past the map; with four colours the search starts at
  // index 4, which is such an entry.
  constexpr uint32_t G0 = 0x0000FF00u, W0 = 0x00FFFFFFu;  // transparent green, transparent white
  const struct {
    const char* what;
    int screenWidth, screenHeight;
    GifFrame frame;
    int width;
    std::vector<uint32_t> want;  // the pixel words, rows top to bottom
  } cases[] = {
      {"transparent index", 3, 1, at({0, 1, 2}, 3, 1, 0, 0, clear1), 3, {R, G0, B}},
      {"extension without the flag", 2, 1, at({1, 2}, 2, 1, 0, 0, noFlag), 2, {G, B}},
      {"offset, transparent index", 3, 2, at({1, 2}, 2, 1, 1, 1, clear1), 3, {G0, G0, G0, G0, G0, B}},
      // No transparent index: the first index the frame leaves unused, from the map's end.
      {"smaller, no index", 2, 2, at({0, 1}, 2, 1, 0, 0), 2, {R, G, W0, W0}},
      {"cut at the screen's edge", 3, 2, at({0, 1, 2, 3}, 2, 2, 2, 1), 3, {W0, W0, W0, W0, W0, R}},
      {"larger than the screen", 1, 1, at({2, 1, 0, 0}, 2, 2, 5, 5), 2, {B, G, R, R}},
  };
  for (const auto& c : cases) {
    GifSpec s;
    s.screenWidth = c.screenWidth;
    s.screenHeight = c.screenHeight;
    s.globalMap = rgb;
    s.frames = {c.frame};
    ZBitmap b = Read(WriteGif(s));
    ASSERT_EQ(b.Width(), c.width) << c.what;
    // The table gives no height, so this product checks it: six words at width 3 mean two rows.
    ASSERT_EQ(size_t(b.Width()) * b.Height(), c.want.size()) << c.what;
    EXPECT_TRUE(b.IsCompact()) << c.what;
    EXPECT_EQ(Words(b), c.want) << c.what;
  }

  // Every index in use and none transparent: the uncovered pixels need full form.
  GifSpec s;
  s.screenWidth = 17;
  s.screenHeight = 16;
  s.globalMap = grey;
  // The 16 x 16 frame uses each index once and starts at x = 1, so column 0 of the 17-wide screen
  // is left uncovered.
  s.frames = {at(all, 16, 16, 1, 0)};
  ZBitmap full = Read(WriteGif(s));
  ASSERT_EQ(full.Width(), 17);
  EXPECT_FALSE(full.IsCompact());
  EXPECT_EQ(full.PixelWord(0, 5), 0x00000000u);
  EXPECT_EQ(full.PixelWord(1, 0), 0xFF000000u);
  EXPECT_EQ(full.PixelWord(16, 15), 0xFFFFFFFFu);
  // Canvas (4, 2) is frame (3, 2), index 2 * 16 + 3 = 35, which is grey 0x23.
  EXPECT_EQ(full.PixelWord(4, 2), 0xFF232323u);
  // With the transparent index it stays compact, and that index fills the rest.
  s.frames[0].control = {0x01, 0, 0, 35};
  ZBitmap compact = Read(WriteGif(s));
  ASSERT_TRUE(compact.IsCompact());
  // Pixel (0, 0) lies in the uncovered column, so it holds the fill index.
  EXPECT_EQ(compact.Indices()[0], 35);
  EXPECT_EQ(compact.Palette()[35].value, 0x00232323u);
  EXPECT_EQ(compact.ColorAt(16, 15).value, 0xFFFFFFFFu);

  // An interlaced frame lands at its place in row order; a transparent index beyond
  // the colour map fills the rest.
  GifFrame f = at({1, 2, 1, 2, 1, 2, 1, 2, 1, 2}, 1, 10, 1, 0, clear7);
  // Indices 1 and 2 alternate by row. Left in file order they would give five green rows above
  // five blue ones, so the check by parity below catches a missing reordering.
  f.interlaced = true;
  s.screenWidth = 2;
  s.screenHeight = 10;
  s.globalMap = rgb;
  s.frames = {f};
  ZBitmap laced = Read(WriteGif(s));
  ASSERT_EQ(laced.Height(), 10);
  for (int y = 0; y < 10; ++y) {
    // Index 7 is past the four colours, so it is the white fill with its alpha cleared.
    EXPECT_EQ(laced.ColorAt(0, y).value, W0) << y;
    EXPECT_EQ(laced.ColorAt(1, y).value, y % 2 ? B : G) << y;
  }
}

TEST(ImageGif, DamagedFilesAndTheirMessages) {
  GifSpec none;
  // The comment extension makes the reader step over a record before it meets the end of the
  // file's records without an image.
  none.comment = true;
  EXPECT_EQ(ThrownMessage([&] { Read(WriteGif(none)); }), "No images found in the GIF file.");
  EXPECT_EQ(ThrownMessage([&] { Read(Bytes(20, 'x')); }), "Error initiating GIF input.");
  EXPECT_EQ(ThrownMessage([&] { Read({}); }), "Error initiating GIF input.");

  GifSpec s;
  s.globalMap = {{0, 0, 0}, {255, 255, 255}};
  std::vector<uint8_t> noise;
  // An irregular pattern compresses badly, so the image data makes up most of the file and a cut
  // at half its size falls inside it.
  for (int i = 0; i < 64 * 64; ++i) noise.push_back(uint8_t((i * 7919) >> 3 & 1));
  s.frames = {Frame(64, 64, noise)};
  const Bytes whole = WriteGif(s);
  EXPECT_EQ(Indices(Read(whole)), noise);
  const size_t descriptor = 13 + 6;  // header, screen, global map of 2 entries
  // Five of the descriptor's ten bytes remain, so giflib finds an image record but cannot read its
  // description.
  Bytes inDescriptor(whole.begin(), whole.begin() + descriptor + 5);
  EXPECT_EQ(ThrownMessage([&] { Read(inDescriptor); }), "Error loading GIF image.");
  Bytes inData(whole.begin(), whole.begin() + whole.size() / 2);
  EXPECT_EQ(ThrownMessage([&] { Read(inData); }), "Error loading GIF image data.");
}

}  // namespace
