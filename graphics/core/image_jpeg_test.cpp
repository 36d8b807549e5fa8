/*
 * Encodes sample arrays as JPEG in memory and decodes them with ReadJpegImage, comparing pixel
 * words within a tolerance because the format is lossy. The second half feeds it empty, foreign,
 * cut, failing, CMYK and oversized input and checks the message, and for CMYK the code too.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/core/image_files.h"
#include "graphics/core/image_testing.h"

namespace {

using namespace zimage_testing;

ZBitmap Read(const Bytes& bytes) {
  return ReadBytes(bytes, ReadJpegImage);
}

std::vector<uint8_t> Gradient(int w, int h, int components) {
  std::vector<uint8_t> s;
  // Samples are interleaved per pixel. At 24 x 16 the largest is 46 + 45 + 80 = 171, so nothing
  // wraps and the image stays smooth; at 64 x 64 the values pass 255 and wrap.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < components; ++c) s.push_back(uint8_t(x * 2 + y * 3 + c * 40));
  return s;
}

// The bytes up to `at`, then a failure of the stream itself.
class BreakingStream : public ZStream {
 public:
  BreakingStream(const Bytes& bytes, size_t at) : bytes_(bytes), at_(at) {}
  int64_t Read(void* buffer, int64_t count) override {
    // A read that would cross at_ is first cut short there, and the next one throws. at_ must not
    // exceed the array's size, since the copy is bounded by at_ alone.
    if (pos_ >= at_) ZException::Throw("Disk gone.", 256);
    size_t n = std::min(size_t(count), at_ - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return int64_t(n);
  }

 private:
  // Held by reference: the array must outlive the stream.
  const Bytes& bytes_;
  size_t at_, pos_ = 0;
};

// Alpha has to be exactly 0xFF; the tolerance is for the colours only.
bool Near(uint32_t word, uint8_t r, uint8_t g, uint8_t b, int tolerance) {
  auto close = [&](int have, int want) { return std::abs(have - want) <= tolerance; };
  return (word >> 24) == 0xFF && close(word >> 16 & 255, r) && close(word >> 8 & 255, g) &&
         close(word & 255, b);
}

TEST(ImageJpeg, ColourAndGreyImagesAreOpaque) {
  const auto rgb = Gradient(24, 16, 3);
  for (bool progressive : {false, true}) {
    ZBitmap b = Read(WriteJpeg(24, 16, 3, rgb, 100, progressive));
    ASSERT_EQ(b.Width(), 24);
    ASSERT_EQ(b.Height(), 16);
    EXPECT_FALSE(b.IsCompact());
    for (int y = 0; y < 16; y += 5)
      for (int x = 0; x < 24; x += 7) {
        const uint8_t* s = &rgb[(size_t(y) * 24 + x) * 3];
        EXPECT_TRUE(Near(b.PixelWord(x, y), s[0], s[1], s[2], 6))
            << x << "," << y << " " << std::hex << b.PixelWord(x, y);
      }
  }
  ZBitmap g = Read(WriteJpeg(8, 8, 1, std::vector<uint8_t>(64, 77), 100));
  // A flat block survives compression exactly, and grey 77 (0x4D) is repeated in all three
  // channels.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(g.Pixels()[i].value, 0xFF4D4D4Du);
}

TEST(ImageJpeg, DamagedAndRefusedInput) {
  EXPECT_EQ(ThrownMessage([] { Read({}); }), "Error loading JPEG file - Empty input file");
  // rfind from position 0 tests for a prefix, which leaves the library's own wording after it
  // open.
  EXPECT_EQ(ThrownMessage([] {
              Read(Bytes{0xFF, 0xD8, 0x00, 0x11, 0x22});
            }).rfind("Error loading JPEG file - ", 0),
            0u);
  EXPECT_EQ(ThrownMessage([] { Read(Bytes(100, 0x42)); }),
            "Error loading JPEG file - Not a JPEG file: starts with 0x42 0x42");

  // Cut in the middle of the scan: the library ends it with a fake end marker.
  const Bytes whole = WriteJpeg(64, 64, 3, Gradient(64, 64, 3), 95);
  Bytes cut(whole.begin(), whole.begin() + whole.size() / 2);
  ZBitmap b;
  EXPECT_NO_THROW(b = Read(cut));
  EXPECT_EQ(b.Height(), 64);
  // The bottom row lies beyond the cut, yet must be opaque like decoded pixels.
  EXPECT_EQ(b.PixelWord(0, 63) >> 24, 0xFFu);

  // A stream that fails gives its own error, not the library's.
  BreakingStream breaking(whole, whole.size() / 2);
  ZBitmap f;
  EXPECT_EQ(ThrownMessage([&] { ReadJpegImage(f, breaking); }), "Disk gone.");

  // CMYK, which the library cannot turn into RGB, is refused by name.
  const Bytes cmyk = WriteJpeg(8, 8, 4, std::vector<uint8_t>(256, 9));
  // ThrownMessage yields the text alone, so the exception is caught here to see its code as well.
  try {
    Read(cmyk);
    ADD_FAILURE() << "CMYK loaded";
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Error loading JPEG file - CMYK images are not supported.");
    EXPECT_EQ(e.code, zimage::kRefused);
  }

  // Stays last because it holds until the end of the scope: 64 x 64 = 4096 pixels exceed 100, and
  // the earlier reads of that size would be refused too.
  zimage::ScopedPixelLimit limit(100);
  EXPECT_EQ(ThrownMessage([&] { Read(whole); }), "Error loading JPEG file - Image is too large.");
}

}  // namespace
