// Tile pictures: a picture larger than a tile needs is refused by its header, before
// its pixels are decoded; FIFOs and broken files are refused too.
#include "manager/window/tile_picture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/exception.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/image_files.h"
#include "graphics/core/image_testing.h"
#include "io/file_stream.h"
#include "tests/support/temp_dir.h"

namespace {

void WritePng(const std::string& path, int32_t width, int32_t height) {
  ZBitmap image;
  image.SetSize(width, height);
  image.Fill(ZColor(0xFF3060A0u));
  ZFileStream out(ZString::FromUtf8(path), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
  WritePngImage(image, out);
}

std::string Read(const std::string& path, ZBitmap& picture) {
  try {
    ReadTilePicture(ZString::FromUtf8(path), picture);
  } catch (const ZException& e) {
    return WithoutLabelMarks(e.message).ToUtf8();
  }
  return "ok";
}

TEST(TilePicture, PicturesLargerThanATileNeedsAreRefusedByTheirHeader) {
  kvtest::TempDir dir;
  WritePng(dir / "edge.png", kMaxTilePictureSide, 2);
  WritePng(dir / "wide.png", kMaxTilePictureSide + 1, 2);
  // A small file that claims a picture of gigabytes: only its header is there.
  WritePng(dir / "bomb.png", 2, 2);
  std::string bomb = dir.Read("bomb.png");
  for (int i : {16, 20}) {
    bomb[size_t(i)] = 0;
    bomb[size_t(i) + 1] = 0;
    bomb[size_t(i) + 2] = char(0x5A);
    bomb[size_t(i) + 3] = char(0x82);  // 23170
  }
  dir.Write("bomb.png", bomb);
  dir.Write("html.png", "<html>moved</html>");
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);

  ZBitmap picture;
  EXPECT_EQ(Read(dir / "edge.png", picture), "ok");
  EXPECT_EQ(picture.Width(), kMaxTilePictureSide);
  EXPECT_EQ(Read(dir / "wide.png", picture),
            "The picture \"" + dir / "wide.png" + "\" of 2049 x 2 pixels is larger than a tile shows.");
  EXPECT_EQ(Read(dir / "bomb.png", picture),
            "The picture \"" + dir / "bomb.png" + "\" of 23170 x 23170 pixels is larger than a tile shows.");
  EXPECT_EQ(Read(dir / "html.png", picture), "\"" + dir / "html.png" + "\" is no PNG or JPEG picture.");
  EXPECT_EQ(Read(dir / "fifo.png", picture), "\"" + dir / "fifo.png" + "\" is not a file.");
}

// JPEG pictures too, told by their content whatever their name: the frame header
// (after the other segments, in a progressive file as well) gives the size.
TEST(TilePicture, JpegPicturesAreReadAndRefusedByTheirFrameHeader) {
  kvtest::TempDir dir;
  auto write = [&dir](const char* name, int width, int height, bool progressive) {
    const auto bytes = zimage_testing::WriteJpeg(width, height, 3, std::vector<uint8_t>(size_t(width) * height * 3, 90), 90, progressive);
    dir.Write(name, std::string(bytes.begin(), bytes.end()));
  };
  write("small.png", 64, 32, false);
  write("progressive.jpg", 48, 16, true);
  write("wide.jpg", kMaxTilePictureSide + 1, 2, false);
  write("tall.jpg", 2, kMaxTilePictureSide + 1, true);
  // Cut within the segments before the frame header.
  dir.Write("cut.jpg", dir.Read("small.png").substr(0, 12));

  ZBitmap picture;
  EXPECT_EQ(Read(dir / "small.png", picture), "ok");
  EXPECT_EQ(picture.Width(), 64);
  EXPECT_EQ(picture.Height(), 32);
  EXPECT_EQ(Read(dir / "progressive.jpg", picture), "ok");
  EXPECT_EQ(picture.Width(), 48);
  EXPECT_EQ(Read(dir / "wide.jpg", picture),
            "The picture \"" + dir / "wide.jpg" + "\" of 2049 x 2 pixels is larger than a tile shows.");
  EXPECT_EQ(Read(dir / "tall.jpg", picture),
            "The picture \"" + dir / "tall.jpg" + "\" of 2 x 2049 pixels is larger than a tile shows.");
  EXPECT_EQ(Read(dir / "cut.jpg", picture), "\"" + dir / "cut.jpg" + "\" is no PNG or JPEG picture.");
}

}  // namespace

namespace {

// The decoder's own fetches: a refused connection is reported once and stops the
// fetches after it; a cached file is read whatever came before.
TEST(TilePictureDecoder, ARefusedConnectionStopsTheFetchesAfterIt) {
  kvtest::TempDir dir;
  WritePng(dir / "cached.png", 8, 4);
  TilePictureDecoder decoder(false);
  const ZString refused("https://127.0.0.1:1");
  decoder.Add(0, ZString::FromUtf8(dir / "a.png"), ZString("/download/a.png"), refused);
  decoder.Add(1, ZString::FromUtf8(dir / "b.png"), ZString("/download/b.png"), refused);
  decoder.Add(2, ZString::FromUtf8(dir / "cached.png"), ZString("/download/cached.png"), refused);
  std::vector<TilePictureDecoder::Decoded> taken;
  while (taken.size() < 3)
    for (auto& d : decoder.Take()) taken.push_back(std::move(d));
  EXPECT_TRUE(taken[0].missing);
  EXPECT_TRUE(taken[0].connectionFailed);
  EXPECT_TRUE(taken[1].missing);
  EXPECT_FALSE(taken[1].connectionFailed);
  EXPECT_FALSE(taken[2].missing);
  ASSERT_NE(taken[2].picture, nullptr);
  EXPECT_EQ(taken[2].picture->full.Width(), 8);
  EXPECT_EQ(taken[2].picture->full.PixelScale(), 0);
  EXPECT_TRUE(taken[2].picture->half.IsEmpty());
}

}  // namespace
