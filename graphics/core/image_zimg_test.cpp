/*
 * Checks ReadZimgImage on ZIMG files put together in memory, then the two frame-difference
 * decoders of ZBitmap and the loading rules of ZLazyImage. One small alpha plane, kStoredAlpha,
 * serves both the file format and the style decoders, so their results can be compared with the
 * same worked numbers. The two kinds of differences give different results from equal input: alpha
 * refers to the first frame, colour to the decoded frame above.
 */
#include <gtest/gtest.h>

#include <string>

#include "graphics/core/image_files.h"
#include "graphics/core/image_testing.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zimage_testing;

ZBitmap Read(const Bytes& bytes) {
  return ReadBytes(bytes, ReadZimgImage);
}

// Goes row by row, the order in which an alpha plane is stored, so the result compares directly
// with the byte lists below.
std::vector<uint8_t> Alphas(const ZBitmap& b) {
  std::vector<uint8_t> a;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) a.push_back(b.ColorAt(x, y).A());
  return a;
}

// Writes each word low byte first, as the file stores pixels: 0x80030405 becomes 05 04 03 80.
Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
  return out;
}

// The worked example: 2 x 4 pixels, stored alpha bytes and what they decode to
// with one-row frames, each row against the first.
const Bytes kStoredAlpha = {10, 20, 138, 118, 128, 128, 0, 255};
// The first row stays as stored. Below it each byte gains the first-row byte of its column less
// 128, modulo 256: 138 + 10 - 128 = 20, 0 + 10 - 128 wraps to 138, and 255 + 20 - 128 = 147.
const std::vector<uint8_t> kDecodedAlpha = {10, 20, 20, 10, 10, 20, 138, 147};

// A flat grey of 90 (0x5A) lets the tests compare decoded JPEG colours exactly.
Bytes Grey2x4Jpeg() {
  return WriteJpeg(2, 4, 1, std::vector<uint8_t>(8, 90), 100);
}

// The padding counts towards the first part's size, so it lies between the JPEG's end and the
// alpha part. `width` goes into the header only; any value but 2 contradicts the JPEG.
Bytes Type2(int32_t frameRows, const Bytes& jpeg, int32_t width = 2, const Bytes& padding = {}) {
  Bytes first = jpeg;
  first.insert(first.end(), padding.begin(), padding.end());
  Bytes alpha = Deflate(kStoredAlpha);
  Bytes data = first;
  data.insert(data.end(), alpha.begin(), alpha.end());
  return Zimg(width, 4, frameRows, 2, int32_t(first.size()), int32_t(alpha.size()), data);
}

TEST(ImageZimg, HeaderChecks) {
  const Bytes pixels = Deflate(Bytes(4, 7));
  Bytes header35 = Zimg(1, 1, 0, 0, 0, 0, {});
  header35.resize(35);
  // Two cases need arithmetic. A side of 262144 is allowed, but 262144 squared is 2^36 pixels and
  // breaks the size limit. "Inflates short" declares 2 x 1 pixels, 8 bytes, while `pixels`
  // inflates to 4.
  const struct {
    const char* what;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"35 bytes", header35, "Could not read the required data from stream."},
      {"magic", Zimg(1, 1, 0, 0, 0, 0, pixels, 0x474D495Bu), "ZIMG file is corrupt."},
      {"width 262145", Zimg(262145, 0, 0, 0, 0, 0, {}), "ZIMG file is corrupt."},
      {"height 262145", Zimg(0, 262145, 0, 0, 0, 0, {}), "ZIMG file is corrupt."},
      {"width -1", Zimg(-1, 1, 0, 0, 0, 0, {}), "ZIMG file is corrupt."},
      {"pixel data past 2^31 bytes", Zimg(262144, 262144, 0, 0, 0, 0, {}), "ZIMG file is corrupt."},
      {"type 3", Zimg(1, 1, 0, 3, 0, 0, {}), "Unknown ZIMG file type. Please update the software."},
      {"type 0 inflates short", Zimg(2, 1, 0, 0, 0, 0, pixels),
       "Could not read the required data from stream."},
      {"type 2 negative size", Zimg(2, 4, 0, 2, -1, 0, Grey2x4Jpeg()), "ZIMG file is corrupt."},
      {"type 2 JPEG of another size", Type2(1, Grey2x4Jpeg(), 3), "ZIMG file is corrupt."},
      {"type 1 without a JPEG", Zimg(2, 2, 0, 1, 0, 0, {}), "Error loading JPEG file - Empty input file"},
  };
  for (const auto& c : cases) EXPECT_EQ(ThrownMessage([&] { Read(c.bytes); }), c.message) << c.what;
  // The largest side passes the check: an empty image with no pixel data.
  EXPECT_TRUE(Read(Zimg(262144, 0, 0, 0, 0, 0, {})).IsEmpty());
  EXPECT_TRUE(Read(Zimg(0, 0, 0, 0, 0, 0, {})).IsEmpty());
}

TEST(ImageZimg, PixelWordsAndJpegTypes) {
  const Bytes words = Words({0x00FF0102u, 0x80030405u, 0xFF060708u});
  ZBitmap b = Read(Zimg(3, 1, 0, 0, 0, 0, Deflate(words)));
  ASSERT_FALSE(b.IsCompact());
  EXPECT_EQ(b.PixelWord(0, 0), 0x00FF0102u);  // colour kept under alpha 0
  EXPECT_EQ(b.PixelWord(2, 0), 0xFF060708u);

  // The header says 0 x 0, yet the picture is 2 x 4: type 1 takes its size from the JPEG alone.
  ZBitmap j = Read(Zimg(0, 0, 0, 1, 0, 0, Grey2x4Jpeg()));
  ASSERT_EQ(j.Width(), 2);
  EXPECT_EQ(j.PixelWord(1, 3), 0xFF5A5A5Au);
}

TEST(ImageZimg, AlphaPlaneDifferencesAgainstTheFirstFrame) {
  const Bytes jpeg = Grey2x4Jpeg();
  EXPECT_EQ(Alphas(Read(Type2(1, jpeg))), kDecodedAlpha);
  const std::vector<uint8_t> stored(kStoredAlpha.begin(), kStoredAlpha.end());
  // Zero frame rows means no differences, and four rows make the whole picture the first frame; in
  // both cases the stored bytes stay.
  EXPECT_EQ(Alphas(Read(Type2(0, jpeg))), stored);
  EXPECT_EQ(Alphas(Read(Type2(4, jpeg))), stored);
  // Bytes after the JPEG's end marker inside the first part: the alpha part still
  // starts at the part's stated end.
  ZBitmap padded = Read(Type2(1, jpeg, 2, Bytes(5000, 0xEE)));
  EXPECT_EQ(Alphas(padded), kDecodedAlpha);
  EXPECT_EQ(padded.PixelWord(0, 0) & 0xFFFFFFu, 0x5A5A5Au);
}

TEST(ImageZimg, StyleDecodersOfFilmStrips) {
  // Colour differences: each frame against the decoded frame above it.
  ZBitmap b(2, 4);
  // The multiplication repeats the byte in all four channels, so one expected byte describes a
  // whole pixel.
  for (int i = 0; i < 8; ++i) b.Pixels()[i].value = uint32_t(kStoredAlpha[i]) * 0x01010101u;
  b.DecodeFrameDeltas(1);
  std::vector<uint8_t> chained = {10, 20};
  // At width 2, index i - 2 is the pixel above. Entry 4 shows the chaining: 128 + 20 + 128 wraps
  // to 20, where the first-frame rule gives 10.
  for (int i = 2; i < 8; ++i) chained.push_back(uint8_t(kStoredAlpha[i] + chained[i - 2] + 128));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b.Pixels()[i].value, uint32_t(chained[i]) * 0x01010101u) << i;
  ZBitmap same(2, 4);
  // A frame as tall as the bitmap leaves no second frame, and 0 switches decoding off, so the
  // white pixels stay.
  same.DecodeFrameDeltas(4);
  same.DecodeFrameDeltas(0);
  EXPECT_EQ(same.PixelWord(1, 3), 0xFFFFFFFFu);

  // Alpha plane: against the first frame; colour untouched.
  ZBitmap a(2, 4);
  a.Fill(ZColor(0x00123456u));
  {
    BytesStream in(kStoredAlpha);
    a.ReadAlphaPlane(1, in);
  }
  EXPECT_EQ(Alphas(a), kDecodedAlpha);
  EXPECT_EQ(a.PixelWord(1, 1) & 0xFFFFFFu, 0x123456u);
  // Three-row frames over four rows: the cut last frame decodes its one row.
  {
    BytesStream in(kStoredAlpha);
    a.ReadAlphaPlane(3, in);
  }
  // A frame is six pixels here, so only the last two change: 0 + 10 + 128 = 138, and 255 + 20 +
  // 128 wraps to 147.
  EXPECT_EQ(Alphas(a), (std::vector<uint8_t>{10, 20, 138, 118, 128, 128, 138, 147}));
  // One byte fewer than the eight pixels need.
  const Bytes seven(7, 1);
  BytesStream shortIn(seven);
  EXPECT_EQ(ThrownMessage([&] { a.ReadAlphaPlane(1, shortIn); }),
            "Could not read the required data from stream.");
}

TEST(ImageZimg, LazyImagesLoadOnceFromParentMemoryOrFile) {
  kvtest::TempDir dir;
  const Bytes file = Zimg(1, 1, 0, 0, 0, 0, Deflate(Words({0x00000000u})));
  Bytes memory = Zimg(2, 1, 0, 0, 0, 0, Deflate(Words({0xFF102030u, 0x00000000u})));
  WriteFile(dir / "icon.zimg", file);

  ZLazyImage fromMemory;
  fromMemory.data = memory.data();
  fromMemory.dataSize = int32_t(memory.size());
  fromMemory.bleedIntoTransparent = true;
  EXPECT_EQ(fromMemory.GetBitmap().PixelWord(0, 0), 0xFF102030u);
  EXPECT_EQ(fromMemory.GetBitmap().PixelWord(1, 0), 0x00102030u);  // spread into the transparent pixel
  memory[0] = 0;                                                   // a second call reads nothing
  EXPECT_EQ(fromMemory.GetBitmap().Width(), 2);

  ZLazyImage child;
  child.parent = &fromMemory;
  EXPECT_EQ(child.GetBitmap().PixelWord(0, 0), 0xFF102030u);
  // The child was filled on its first call and keeps its own pixels, so a later change to the
  // parent does not show in it.
  fromMemory.bitmap.PixelWord(0, 0) = 0xFF000000u;
  EXPECT_EQ(child.GetBitmap().PixelWord(0, 0), 0xFF102030u);

  ZLazyImage fromFile;
  fromFile.path = ZString::FromUtf8(dir / "icon.zimg");
  EXPECT_EQ(fromFile.GetBitmap().Width(), 1);

  ZLazyImage missing;
  missing.path = ZString::FromUtf8(dir / "gone.zimg");
  EXPECT_THROW(missing.GetBitmap(), ZException);
  // The loaded flag is set before the file is opened. A failed load therefore throws once, and
  // later calls return the empty bitmap without trying again.
  EXPECT_TRUE(missing.IsLoaded());
  EXPECT_TRUE(missing.GetBitmap().IsEmpty());
}

}  // namespace
