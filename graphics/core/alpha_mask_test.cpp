/*
 * Checks mask loading, the cached colour bitmap and resampling against small masks whose bytes can
 * be worked out by hand. The helpers build a stream in memory, cut or deflate it, and turn a
 * thrown error into text that a case table can compare.
 */
#include "graphics/core/alpha_mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exception.h"
#include "io/compressed_stream.h"
#include "io/memory_stream.h"

namespace {

std::vector<uint8_t> MaskStream(int32_t w, int32_t h, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = {'M', 'A', 'S', 'K'};
  // The two unused header fields get nonzero values, so a reader that gave them a meaning would
  // show up.
  for (int32_t v : {w, h, 77, -9})
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> v, size_t n) {
  v.resize(n);
  return v;
}

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& plain) {
  ZMemoryStream mem;
  ZDeflateStream z;
  z.Attach(&mem, true, 100);
  z.Write(plain.data(), int64_t(plain.size()));
  // Deflate holds output back until the stream is finished, so this has to come before the bytes
  // are copied out.
  z.Finish();
  return std::vector<uint8_t>(mem.Data(), mem.Data() + mem.GetSize());
}

std::string ReadError(const std::vector<uint8_t>& bytes, ZAlphaMask& m) {
  ZMemoryStream s;
  s.Attach(bytes.data(), int64_t(bytes.size()));
  try {
    m.ReadFromStream(s);
  } catch (const ZException& e) {
    // Message and code are joined so that one comparison covers both.
    return e.message.ToUtf8() + "/" + std::to_string(e.code);
  }
  return "";
}

// Some cases guard one check each: two negative sides multiply to a positive 6, and 65536 x 65536
// is 0 in 32 bits. The 40000 x 40000 claim is within the pixel limit and so has to fail on the
// missing data instead.
TEST(ZAlphaMaskStream, Cases) {
  const std::string invalid = "Alphamask stream content is invalid./0";
  const std::string shortRead = "Could not read the required data from stream./256";
  struct Case {
    const char* note;
    std::vector<uint8_t> bytes;
    std::string error;
  } cases[] = {
      {"good", MaskStream(2, 3, {1, 2, 3, 4, 5, 6}), ""},
      {"other magic", {'M', 'A', 'S', 'X', 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, invalid},
      {"two bytes", {'M', 'A'}, shortRead},
      {"header cut", Cut(MaskStream(2, 3, {}), 10), shortRead},
      {"negative width", MaskStream(-2, 3, {1, 2, 3, 4, 5, 6}), invalid},
      {"negative both", MaskStream(-2, -3, {1, 2, 3, 4, 5, 6}), invalid},
      {"oversized", MaskStream(65536, 65536, {1}), invalid},
      {"short data", MaskStream(2, 3, {1, 2, 3}), shortRead},
      {"huge claim, little data", MaskStream(40000, 40000, {1, 2, 3}), shortRead},
      {"empty mask", MaskStream(0, 7, {}), ""},
  };
  for (const Case& c : cases) {
    ZAlphaMask m;
    m.SetSize(1, 1);
    // A known byte in a 1 x 1 mask shows whether a failed read touched the content.
    m.Data()[0] = 42;
    EXPECT_EQ(ReadError(c.bytes, m), c.error) << c.note;
    if (!c.error.empty()) {  // a failed read keeps the previous content
      ASSERT_EQ(m.Width(), 1) << c.note;
      EXPECT_EQ(m.Data()[0], 42) << c.note;
    }
  }
  ZAlphaMask m;
  ASSERT_EQ(ReadError(MaskStream(2, 3, {1, 2, 3, 4, 5, 6}), m), "");
  EXPECT_EQ(m.Width(), 2);
  EXPECT_EQ(m.Height(), 3);
  EXPECT_EQ(m.Clip(), (ZRect{0, 0, 1, 2}));
  // Row 2, column 1 of a mask two wide is byte 2 * 2 + 1 = 5, the last one.
  EXPECT_EQ(m.At(1, 2), 6);
  EXPECT_EQ(m.At(0, 1), 3);
}

TEST(ZAlphaMaskStream, LoadCompressedAndFallback) {
  std::vector<uint8_t> plain = MaskStream(2, 2, {9, 8, 7, 6});
  std::vector<uint8_t> packed = Deflated(plain);
  ZAlphaMask m;
  m.Load(packed.data(), int64_t(packed.size()), true);
  EXPECT_EQ(m.Width(), 2);
  EXPECT_EQ(m.At(1, 1), 6);
  // Not deflated after all: read as it is.
  ZAlphaMask p;
  p.Load(plain.data(), int64_t(plain.size()), true);
  EXPECT_EQ(p.At(0, 0), 9);
  // Inflation stops at the header's size: a megabyte after the mask is never inflated.
  std::vector<uint8_t> trailing = plain;
  trailing.resize(trailing.size() + (1 << 20), 0xAB);
  std::vector<uint8_t> packedTrailing = Deflated(trailing);
  ZAlphaMask t;
  t.Load(packedTrailing.data(), int64_t(packedTrailing.size()), true);
  EXPECT_EQ(t.At(1, 0), 8);
  // Neither form: the plain reader's error reaches the caller.
  std::vector<uint8_t> junk = {1, 2, 3, 4, 5, 6, 7, 8};
  ZAlphaMask j;
  // The inflating attempt fails first, then the plain one rejects 1, 2, 3, 4 as the magic.
  EXPECT_THROW(j.Load(junk.data(), int64_t(junk.size()), true), ZException);
}

TEST(ZAlphaMaskColourBitmap, CachedPerColour) {
  ZAlphaMask m;
  m.SetSize(3, 1);
  m.Data()[0] = 255;
  m.Data()[1] = 128;
  m.Data()[2] = 0;
  ZBitmap* a = ZBitmap::CreateFromAlphaMask(m, ZColor(0xFF102030u));
  EXPECT_EQ(ZBitmap::CreateFromAlphaMask(m, ZColor(0xFF102030u)), a);
  EXPECT_EQ(a->PixelWord(0, 0), 0xFF102030u);
  // (256 * 128) >> 8 = 128, or 0x80, above unchanged colour channels.
  EXPECT_EQ(a->PixelWord(1, 0), 0x80102030u);
  EXPECT_EQ(a->PixelWord(2, 0), 0x00102030u);
  // From here on the first pointer is dangling, because the new colour replaced its bitmap.
  ZBitmap* b = ZBitmap::CreateFromAlphaMask(m, ZColor(0x7F102030u));
  EXPECT_EQ(b->PixelWord(0, 0) >> 24, 127u);
  m.Fill(255);  // drops the cached bitmap
  ZBitmap* c = ZBitmap::CreateFromAlphaMask(m, ZColor(0x7F102030u));
  // This pixel had coverage 0 before the fill, so 127 proves that the bitmap was rebuilt and not
  // taken from the cache.
  EXPECT_EQ(c->PixelWord(2, 0) >> 24, 127u);
}

TEST(ZAlphaMaskResample, ResizeAndStretch) {
  ZAlphaMask m;
  m.SetSize(2, 2);
  m.Data()[0] = 0;
  m.Data()[1] = 255;
  m.Data()[2] = 255;
  m.Data()[3] = 0;
  // Clearing the mark first makes the next check speak for Resize alone.
  m.ClearChanged();
  m.Resize(2, 2, 1);  // same size: nothing, mark untouched
  EXPECT_FALSE(m.IsChanged());
  // Two columns spread over three give a step of 0.5, so the middle one falls between 0 and 255;
  // truncating the position would return 0 there.
  m.Resize(3, 3, 0);  // wider with filter 0: bilinear
  EXPECT_TRUE(m.IsChanged());
  ASSERT_EQ(m.Width(), 3);
  EXPECT_EQ(m.At(0, 0), 0);
  EXPECT_EQ(m.At(2, 0), 255);  // (255 * 256) >> 8
  EXPECT_EQ(m.At(1, 0), (255 * (127 + 1)) >> 8);  // 127.5 truncated, then scaled
  EXPECT_EQ(m.Clip(), (ZRect{0, 0, 2, 2}));

  ZAlphaMask dst;
  dst.SetSize(4, 1);
  dst.Fill(7);
  ZAlphaMask src;
  src.SetSize(2, 1);
  src.Data()[0] = 255;
  src.Data()[1] = 0;
  // Four columns, -2 to 1, share the source range 0..1, a step of 1/3. Column 0 is therefore the
  // third sample, and column 2 lies beyond the rectangle and keeps its 7.
  dst.Stretch({-2, 0, 1, 0}, src, 0, 0, 1, 0, 255, 0);  // cut to the clip; steps from -2
  EXPECT_EQ(dst.At(0, 0), 255);                         // u = 2/3, truncated
  EXPECT_EQ(dst.At(1, 0), 0);                           // u = 1: (255 * 1) >> 8
  EXPECT_EQ(dst.At(2, 0), 7);

  ZAlphaMaskArray64 masks;
  EXPECT_EQ(masks[63].Width(), 0);
  EXPECT_EQ(masks[0].Clip(), (ZRect{0, 0, -1, -1}));
  EXPECT_EQ(masks[5].Data(), nullptr);
  // Both sides are negative, so a check of the product alone would let this through.
  EXPECT_THROW(masks[1].SetSize(-2, -3), std::bad_alloc);
}

}  // namespace
