// Tile pictures: a picture larger than a tile needs is refused by its header, before
// its pixels are decoded; FIFOs and broken files are refused too.
#include "manager/window/tile_picture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/exception.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/image_files.h"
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
    return e.message.ToUtf8();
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
  EXPECT_EQ(Read(dir / "html.png", picture), "\"" + dir / "html.png" + "\" is no PNG picture.");
  EXPECT_EQ(Read(dir / "fifo.png", picture), "\"" + dir / "fifo.png" + "\" is not a file.");
}

}  // namespace
