// The tile picture decoder under the thread checker: pictures asked for and taken while
// its thread decodes them, and decoders destroyed at every stage of their work.
#include "manager/window/tile_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/core/bitmap.h"
#include "graphics/core/image_files.h"
#include "io/file_stream.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(TilePictureDecoderStress, PicturesComeInOrderAndADecoderGoesAtAnyTime) {
  kvtest::TempDir dir;
  {
    ZBitmap image(64, 32);
    image.Fill(ZColor(0xFF3060A0u));
    ZFileStream out(ZString::FromUtf8(dir / "good.png"), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    WritePngImage(image, out);
  }
  dir.Write("broken.png", "<html>moved</html>");
  const ZString good = ZString::FromUtf8(dir / "good.png"), broken = ZString::FromUtf8(dir / "broken.png");

  // Taken to the end: every picture once, in the order asked, the broken ones empty.
  for (int round = 0; round < 20; ++round) {
    TilePictureDecoder decoder;
    std::vector<TilePictureDecoder::Decoded> taken;
    for (int32_t i = 0; i < 40; ++i) {
      decoder.Add(i, i % 7 == 3 ? broken : good);
      for (auto& d : decoder.Take()) taken.push_back(std::move(d));
    }
    while (decoder.Outstanding() > 0)
      for (auto& d : decoder.Take()) taken.push_back(std::move(d));
    ASSERT_EQ(taken.size(), 40u);
    for (int32_t i = 0; i < 40; ++i) {
      EXPECT_EQ(taken[size_t(i)].index, i);
      if (i % 7 == 3) {
        EXPECT_EQ(taken[size_t(i)].picture, nullptr);
      } else {
        ASSERT_NE(taken[size_t(i)].picture, nullptr);
        EXPECT_EQ(taken[size_t(i)].picture->full.Width(), 64);
        EXPECT_EQ(taken[size_t(i)].picture->half.Width(), 32);
      }
    }
  }
  // Destroyed before, while and after its thread decodes; held ones too.
  for (int round = 0; round < 200; ++round) {
    TilePictureDecoder decoder;
    if (round % 5 == 0) decoder.Hold(true);
    for (int32_t i = 0; i < round % 13; ++i) decoder.Add(i, good);
    if (round % 3 == 0) decoder.Take();
    if (round % 5 == 0 && round % 2 == 0) decoder.Hold(false);
  }
}

}  // namespace
