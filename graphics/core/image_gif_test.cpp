#include <gtest/gtest.h>

#include <string>

#include "graphics/core/image_files.h"
#include "graphics/core/image_testing.h"

namespace {

using namespace zimage_testing;

ZBitmap Read(const Bytes& bytes) {
  return ReadBytes(bytes, ReadGifImage);
}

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

TEST(ImageGif, PalettesFromLocalGlobalOrWebColours) {
  GifSpec s;
  s.screenWidth = 10;  // the screen size is not used
  s.globalMap = {{10, 20, 30}, {40, 50, 60}};
  s.comment = true;
  s.frames = {Frame(3, 1, {1, 0, 1})};
  ZBitmap b = Read(WriteGif(s));
  ASSERT_TRUE(b.IsCompact());
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Palette()[0].value, 0xFF0A141Eu);
  EXPECT_EQ(b.Palette()[1].value, 0xFF28323Cu);
  for (int i = 2; i < 256; ++i) EXPECT_EQ(b.Palette()[i].value, 0xFFFFFFFFu);
  EXPECT_EQ(Indices(b), (std::vector<uint8_t>{1, 0, 1}));

  s.frames[0].localMap = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
  EXPECT_EQ(Read(WriteGif(s)).Palette()[3].value, 0xFF040404u);

  // giflib writes no image without a colour map: take the global map out after it.
  s.frames[0].localMap.clear();
  Bytes bare = WriteGif(s);
  const size_t mapBytes = size_t(3) << ((bare[10] & 7) + 1);
  bare.erase(bare.begin() + 13, bare.begin() + 13 + std::ptrdiff_t(mapBytes));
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
  for (uint8_t y = 0; y < 10; ++y) rows.insert(rows.end(), {y, uint8_t(y + 1)});
  s.frames = {Frame(2, 10, rows, true), Frame(1, 1, {3})};
  ZBitmap b = Read(WriteGif(s));
  EXPECT_EQ(Indices(b), rows);
  s.frames[0].interlaced = false;
  EXPECT_EQ(Indices(Read(WriteGif(s))), rows);
}

TEST(ImageGif, DamagedFilesAndTheirMessages) {
  GifSpec none;
  none.comment = true;
  EXPECT_EQ(ThrownMessage([&] { Read(WriteGif(none)); }), "No images found in the GIF file.");
  EXPECT_EQ(ThrownMessage([&] { Read(Bytes(20, 'x')); }), "Error initiating GIF input.");
  EXPECT_EQ(ThrownMessage([&] { Read({}); }), "Error initiating GIF input.");

  GifSpec s;
  s.globalMap = {{0, 0, 0}, {255, 255, 255}};
  std::vector<uint8_t> noise;
  for (int i = 0; i < 64 * 64; ++i) noise.push_back(uint8_t((i * 7919) >> 3 & 1));
  s.frames = {Frame(64, 64, noise)};
  const Bytes whole = WriteGif(s);
  EXPECT_EQ(Indices(Read(whole)), noise);
  const size_t descriptor = 13 + 6;  // header, screen, global map of 2 entries
  Bytes inDescriptor(whole.begin(), whole.begin() + descriptor + 5);
  EXPECT_EQ(ThrownMessage([&] { Read(inDescriptor); }), "Error loading GIF image.");
  Bytes inData(whole.begin(), whole.begin() + whole.size() / 2);
  EXPECT_EQ(ThrownMessage([&] { Read(inData); }), "Error loading GIF image data.");
}

}  // namespace
