/*
 * Builds small TIFF files from a TiffSpec, decodes them with ReadTiffImage and compares pixel
 * words, palette entries or exception texts. Make produces the bytes, Read puts them in a file and
 * loads it, and Error turns a failing Read into its message. The last test goes through a stream
 * instead, so that it can hand over cut data. The message "(none)" stands for a read that threw
 * nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "graphics/core/image_files.h"
#include "graphics/core/image_testing.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zimage_testing;

class ImageTiff : public ::testing::Test {
 protected:
  Bytes Make(const TiffSpec& spec) { return WriteTiff(spec, dir_ / "scratch.tif"); }
  // Through the file entry, as LoadFromFile calls it.
  ZBitmap Read(const TiffSpec& spec) {
    WriteFile(dir_ / "image.tif", Make(spec));
    ZBitmap b;
    ReadTiffImage(b, ZString::FromUtf8(dir_ / "image.tif"));
    return b;
  }
  std::string Error(const TiffSpec& spec) {
    return ThrownMessage([&] { Read(spec); });
  }
  // Sets only the fields the tests vary most; height and the rest keep TiffSpec's defaults, so a
  // picture of several rows must set height itself. `rows` holds interleaved samples, width *
  // samples bytes per row.
  static TiffSpec Spec(uint16_t photometric, uint16_t samples, std::vector<uint8_t> rows,
                       uint32_t width = 1) {
    TiffSpec s;
    s.width = width;
    s.photometric = photometric;
    s.samplesPerPixel = samples;
    s.rows = std::move(rows);
    return s;
  }
  kvtest::TempDir dir_;
};

TEST_F(ImageTiff, GreyRgbAndAlphaConversions) {
  EXPECT_EQ(Read(Spec(PHOTOMETRIC_MINISWHITE, 1, {0})).PixelWord(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Read(Spec(PHOTOMETRIC_MINISBLACK, 1, {0})).PixelWord(0, 0), 0xFF000000u);
  // Min-is-white is inverted: 255 - 0x30 = 0xCF in each colour byte.
  EXPECT_EQ(Read(Spec(PHOTOMETRIC_MINISWHITE, 1, {0x30})).PixelWord(0, 0), 0xFFCFCFCFu);
  TiffSpec greyAlpha = Spec(PHOTOMETRIC_MINISBLACK, 2, {0x40, 0x90});
  greyAlpha.extraSamples = {EXTRASAMPLE_UNASSALPHA};
  EXPECT_EQ(Read(greyAlpha).PixelWord(0, 0), 0x90404040u);
  // The second pixel is read, which fixes the word layout too: alpha on top, then red 4, green 5,
  // blue 6.
  EXPECT_EQ(Read(Spec(PHOTOMETRIC_RGB, 3, {1, 2, 3, 4, 5, 6}, 2)).PixelWord(1, 0), 0xFF040506u);

  // Associated alpha: the colour is divided back out, rounded; alpha 0 clears it.
  TiffSpec assoc = Spec(PHOTOMETRIC_RGB, 4, {64, 32, 200, 128, 9, 9, 9, 0, 10, 20, 30, 255}, 3);
  assoc.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
  ZBitmap a = Read(assoc);
  // Red 64 * 255 / 128 = 127.5 rounds up to 0x80, and green 32 * 255 / 128 = 63.75 to 0x40.
  EXPECT_EQ(a.PixelWord(0, 0), 0x808040FFu);  // blue: 200 * 255 / 128 caps at 255
  EXPECT_EQ(a.PixelWord(1, 0), 0x00000000u);
  EXPECT_EQ(a.PixelWord(2, 0), 0xFF0A141Eu);
  assoc.extraSamples = {EXTRASAMPLE_UNASSALPHA};
  // The same samples declared as unassociated alpha are taken undivided: 64, 32, 200 become 40,
  // 20, C8.
  EXPECT_EQ(Read(assoc).PixelWord(0, 0), 0x804020C8u);

  TiffSpec tall = Spec(PHOTOMETRIC_RGB, 3, {}, 2);
  tall.height = 5;
  tall.compression = COMPRESSION_LZW;
  for (int i = 0; i < 30; ++i) tall.rows.push_back(uint8_t(i));
  ZBitmap t = Read(tall);
  // Pixel (1, 4) is the tenth, so its samples are bytes 27 to 29 (1B, 1C, 1D); a lost or misplaced
  // row would change them.
  EXPECT_EQ(t.PixelWord(1, 4), 0xFF1B1C1Du);
}

TEST_F(ImageTiff, PaletteStaysCompact) {
  TiffSpec p = Spec(PHOTOMETRIC_PALETTE, 1, {2, 0, 1}, 3);
  p.red.assign(256, 0);
  p.green.assign(256, 0);
  p.blue.assign(256, 0);
  p.red[0] = 0xFFFF;
  p.green[1] = 0x80FF;
  p.blue[2] = 0x1234;
  // Colour map entries have 16 bits and arrive as their high byte: 0x80FF gives 0x80 and 0x1234
  // gives 0x12.
  ZBitmap b = Read(p);
  ASSERT_TRUE(b.IsCompact());
  EXPECT_EQ(b.Palette()[0].value, 0xFFFF0000u);
  EXPECT_EQ(b.Palette()[1].value, 0xFF008000u);
  EXPECT_EQ(b.Palette()[2].value, 0xFF000012u);
  EXPECT_EQ(std::vector<uint8_t>(b.Indices(), b.Indices() + 3), (std::vector<uint8_t>{2, 0, 1}));
}

TEST_F(ImageTiff, RefusedLayoutsAndTheirMessages) {
  TiffSpec oneBit = Spec(PHOTOMETRIC_MINISBLACK, 1, {0x80});
  oneBit.bitsPerSample = 1;
  EXPECT_EQ(Error(oneBit), "The image does not have 8 bit-per-sample resolution.");
  TiffSpec turned = Spec(PHOTOMETRIC_MINISBLACK, 1, {1});
  turned.orientation = ORIENTATION_BOTRIGHT;
  EXPECT_EQ(Error(turned), "Invalid image orientation.");
  turned.orientation = ORIENTATION_TOPLEFT;
  // With only the orientation put back the same picture loads, so the refusal above came from that
  // tag alone.
  EXPECT_EQ(Error(turned), "(none)");
  TiffSpec planes = Spec(PHOTOMETRIC_RGB, 3, {1, 2, 3});
  planes.planar = PLANARCONFIG_SEPARATE;
  EXPECT_EQ(Error(planes), "Only planar TIFF files are supported.");
  EXPECT_EQ(Error(Spec(PHOTOMETRIC_SEPARATED, 4, {1, 2, 3, 4})), "Unsupported TIFF color format.");
  // The sample count has to suit the colour model: three samples are refused for grey, and two for
  // RGB below.
  EXPECT_EQ(Error(Spec(PHOTOMETRIC_MINISBLACK, 3, {1, 2, 3})), "Unsupported TIFF color format.");
  EXPECT_EQ(Error(Spec(PHOTOMETRIC_RGB, 2, {1, 2})), "Unsupported TIFF color format.");

  // 64 spaces carry no TIFF signature, so the file exists but cannot be opened as an image.
  WriteFile(dir_ / "not.tif", Bytes(64, 0x20));
  ZBitmap b;
  const std::string path = dir_ / "not.tif";
  EXPECT_EQ(ThrownMessage([&] { ReadTiffImage(b, ZString::FromUtf8(path)); }),
            "Error opening file \"" + path + "\".");
  EXPECT_NE(ThrownMessage([&] { ReadTiffImage(b, ZString::FromUtf8(dir_ / "missing.tif")); }), "(none)");
}

TEST_F(ImageTiff, CutDataFailsThroughTheStreamForm) {
  TiffSpec s = Spec(PHOTOMETRIC_RGB, 3, {}, 40);
  s.height = 40;
  s.rows.assign(40 * 40 * 3, 0x55);
  const Bytes whole = Make(s);
  ZBitmap b;
  {
    BytesStream in(whole);
    ReadTiffImage(b, in, ZString("memory"));
  }
  EXPECT_EQ(b.PixelWord(39, 39), 0xFF555555u);
  // Every cut fails: before the directory (libtiff writes it last) and inside it.
  for (size_t cut : {size_t(0), size_t(7), whole.size() / 3, whole.size() - 20}) {
    Bytes part(whole.begin(), whole.begin() + cut);
    BytesStream in(part);
    EXPECT_NE(ThrownMessage([&] { ReadTiffImage(b, in, ZString("memory")); }), "(none)") << cut;
  }
  // 40 x 40 is 1600 pixels, above the limit of 1000, so the intact bytes that loaded above are now
  // refused.
  zimage::ScopedPixelLimit limit(1000);
  BytesStream in(whole);
  EXPECT_EQ(ThrownMessage([&] { ReadTiffImage(b, in, ZString("memory")); }),
            "Error opening file \"memory\".");
}

}  // namespace
