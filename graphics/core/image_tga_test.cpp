/*
 * Feeds hand-built TGA files to the reader and compares pixels, palette, clip rectangle and error
 * texts with values worked out by hand. A Tga value describes a file, Build turns it into bytes
 * and Read runs the reader over them; Words then flattens the bitmap so that a whole image can be
 * compared at once. The header test calls the reader directly, because it needs the exception. The
 * last test goes through a file on disk and a compressed resource to show that both lead to the
 * same pixel.
 */
#include <gtest/gtest.h>

#include <string>

#include "data/resource_library.h"
#include "graphics/core/image_files.h"
#include "graphics/core/image_testing.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zimage_testing;

// Starts as the header of one uncompressed 32-bit pixel with top-down rows (0x20), so a test sets
// just the fields it is about. The pixel bytes stay empty until given.
struct Tga {
  uint8_t mapType = 0, imageType = 2, mapBits = 0, depth = 32, descriptor = 0x20;
  // Wider than the 16 bits that Build stores and not tied to the size of map, so a test can
  // announce entries that are absent, or a length the reader takes as negative.
  int mapLength = 0;
  int width = 1, height = 1;
  Bytes id, map, data;

  // Nothing is checked or padded here: a data vector shorter than the dimensions call for is how
  // the cut files are made. Two-byte fields go low byte first, so a length of 257 is stored as 1,
  // 1.
  Bytes Build() const {
    Bytes t = {uint8_t(id.size()),
               mapType,
               imageType,
               0,
               0,
               uint8_t(mapLength),
               uint8_t(mapLength >> 8),
               mapBits,
               0,
               0,
               0,
               0,
               uint8_t(width),
               uint8_t(width >> 8),
               uint8_t(height),
               uint8_t(height >> 8),
               depth,
               descriptor};
    for (const Bytes* part : {&id, &map, &data}) t.insert(t.end(), part->begin(), part->end());
    return t;
  }
};

ZBitmap Read(const Bytes& bytes, bool expand = false) {
  return ReadBytes(bytes, [expand](ZBitmap& b, ZStream& in) { ReadTgaImage(b, in, expand); });
}

// Goes through ColorAt, which yields a colour for palette bitmaps too, so compact and expanded
// results can be compared directly.
std::vector<uint32_t> Words(const ZBitmap& b) {
  std::vector<uint32_t> w;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) w.push_back(b.ColorAt(x, y).value);
  return w;
}

const std::string kPrefix = "Invalid file contents. ";

// A colour-mapped 8-bit image with entries of `bits` (no map yet).
Tga Mapped(uint8_t bits) {
  Tga t;
  // The reader chooses the palette path by this byte; from imageType it then takes just the
  // run-length bit.
  t.mapType = 1;
  t.imageType = 1;
  t.mapBits = bits;
  t.depth = 8;
  return t;
}

TEST(ImageTga, HeaderChecksAndTheirMessages) {
  const Tga mapped = Mapped(24);
  // Takes the image by value, so a change made for one case does not reach the next.
  auto with = [](Tga t, auto change) {
    change(t);
    return t.Build();
  };
  // Header faults carry the prefix and code 256. Pixel data that ends early has no prefix: code 0
  // where a block was being read, 256 where single values were. The length 0x8001 is read as a
  // signed 16-bit number, -32767.
  const struct {
    const char* what;
    Bytes bytes;
    std::string message;
    int32_t code;
  } cases[] = {
      {"17 bytes", Bytes(17, 0), kPrefix + "No TGA header present.", 256},
      {"257 entries", with(mapped, [](Tga& t) { t.mapLength = 257; }), kPrefix + "Invalid TGA header.", 256},
      {"negative length", with(mapped, [](Tga& t) { t.mapLength = 0x8001; }), kPrefix + "Invalid TGA header.",
       256},
      {"16-bit entries", with(mapped, [](Tga& t) { t.mapBits = 16; }), kPrefix + "Invalid TGA header.", 256},
      {"25-bit entries", with(mapped, [](Tga& t) { t.mapBits = 25; }),
       kPrefix + "Unsupported TGA pixel format.", 256},
      {"true colour with a map", with(mapped, [](Tga& t) { t.imageType = 2, t.depth = 24; }),
       kPrefix + "Unsupported TGA pixel format.", 256},
      {"15-bit true colour", with(Tga{}, [](Tga& t) { t.depth = 15; }),
       kPrefix + "Unsupported TGA pixel format.", 256},
      {"65535 x 8193", with(Tga{}, [](Tga& t) { t.width = 65535, t.height = 8193; }),
       kPrefix + "TGA image is too large.", 256},
      // Passes the size check, then fails on the pixel format: nothing was allocated.
      {"65535 x 8192", with(Tga{}, [](Tga& t) { t.width = 65535, t.height = 8192, t.depth = 12; }),
       kPrefix + "Unsupported TGA pixel format.", 256},
      {"plain 32-bit cut", with(Tga{}, [](Tga& t) { t.width = 2, t.data = Bytes(7, 1); }),
       "TGA image file is corrupt.", 0},
      {"24-bit cut", with(Tga{}, [](Tga& t) { t.depth = 24, t.width = 2, t.data = Bytes(5, 1); }),
       "Could not read the required data from stream.", 256},
      {"colour map cut", with(mapped, [](Tga& t) { t.mapLength = 2, t.map = Bytes(5, 1); }),
       "Could not read the required data from stream.", 256},
      {"index block cut",
       with(mapped,
            [](Tga& t) {
              // Three indices are due and two are stored. mapLength is 0, so no palette bytes come
              // before them.
              t.width = 3;
              t.data = {1, 2};
            }),
       "TGA image file is corrupt.", 0},
      {"packet header missing", with(Tga{}, [](Tga& t) { t.imageType = 10; }),
       "Could not read the required data from stream.", 256},
  };
  for (const auto& c : cases) {
    ZBitmap b;
    BytesStream in(c.bytes);
    try {
      ReadTgaImage(b, in, false);
      // Records the failure without throwing, so the remaining cases still run.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ZException& e) {
      EXPECT_EQ(e.message.ToUtf8(), c.message) << c.what;
      EXPECT_EQ(e.code, c.code) << c.what;
      EXPECT_TRUE(e.context.IsEmpty()) << c.what;
    }
  }
  // A zero width is no error: the reader returns after its first header checks and leaves the
  // bitmap it has cleared.
  Tga none;
  none.width = 0;
  Bytes headerOnly = none.Build();
  EXPECT_TRUE(Read(headerOnly).IsEmpty());
}

TEST(ImageTga, PixelKindsConvertAsTheTableSays) {
  Tga t;
  t.depth = 16;
  t.descriptor = 0x21;  // one alpha bit
  t.width = 2;
  // 0xFFFF and 0x7FFF differ in bit 15 alone: set, it gives alpha 0x80, clear, 0. A 5-bit 31 moves
  // to the top of its byte and becomes 0xF8, not 0xFF.
  t.data = {0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(Words(Read(t.Build())), (std::vector<uint32_t>{0x80F8F8F8u, 0x00F8F8F8u}));
  t.data = {0x1F, 0x00, 0xE0, 0x83};  // blue 31; green 31 with alpha
  EXPECT_EQ(Words(Read(t.Build())), (std::vector<uint32_t>{0x000000F8u, 0x8000F800u}));
  t.descriptor = 0x20;
  t.depth = 24;
  t.data = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(Words(Read(t.Build())), (std::vector<uint32_t>{0xFF030201u, 0xFF060504u}));
  t.depth = 32;
  // The fourth byte is taken as alpha although the descriptor now counts no alpha bits, and a 0
  // stays 0.
  t.data = {1, 2, 3, 4, 5, 6, 7, 0};
  EXPECT_EQ(Words(Read(t.Build())), (std::vector<uint32_t>{0x04030201u, 0x00070605u}));
  t.depth = 8;
  t.imageType = 3;
  t.data = {0, 0x7A};
  t.id = {9, 9, 9};  // skipped
  ZBitmap grey = Read(t.Build());
  EXPECT_FALSE(grey.IsCompact());
  EXPECT_EQ(Words(grey), (std::vector<uint32_t>{0xFF000000u, 0xFF7A7A7Au}));
}

TEST(ImageTga, SixteenBitAlphaFollowsTheDescriptorAndGreyTakesGreyAndAlpha) {
  // Image types 2/10 colour, 3/11 grey; the descriptor is the alpha-bit count plus
  // 0x20 for top-down rows. Images of 3 x 1, the last one 1 x 3.
  const struct {
    const char* what;
    uint8_t imageType, descriptor;
    Bytes data;
    // The grey and alpha pair 0x40, 0x90 gives 0x90404040 with descriptor 0x28, but opaque
    // 0xFF404040 with 0x20. In the last case bit 0x20 is clear, so the row stored last, 0x55 0x66,
    // comes out first.
    std::vector<uint32_t> want;
  } cases[] = {
      {"5-5-5", 2, 0x20, {0xFF, 0xFF, 0xFF, 0x7F, 0x1F, 0x00}, {0xFFF8F8F8u, 0xFFF8F8F8u, 0xFF0000F8u}},
      {"5-5-5 run", 10, 0x20, {0x81, 0xE0, 0x03, 0x00, 0x00, 0x7C}, {0xFF00F800u, 0xFF00F800u, 0xFFF80000u}},
      {"1-5-5-5", 2, 0x21, {0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF}, {0x80000000u, 0x00000000u, 0x80F8F8F8u}},
      {"grey+alpha", 3, 0x28, {0x40, 0x90, 0xFF, 0x00, 0x00, 0xFF}, {0x90404040u, 0x00FFFFFFu, 0xFF000000u}},
      {"grey+a run", 11, 0x28, {0x81, 0x7A, 0xC0, 0x00, 0x05, 0x06}, {0xC07A7A7Au, 0xC07A7A7Au, 0x06050505u}},
      {"grey", 3, 0x20, {0x40, 0x90, 0xFF, 0x00, 0x01, 0x02}, {0xFF404040u, 0xFFFFFFFFu, 0xFF010101u}},
      {"grey+a up", 3, 0x08, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, {0x66555555u, 0x44333333u, 0x22111111u}},
  };
  for (const auto& c : cases) {
    Tga t;
    t.imageType = c.imageType;
    t.descriptor = c.descriptor;
    t.depth = 16;
    (c.descriptor & 0x20 ? t.width : t.height) = 3;
    t.data = c.data;
    ZBitmap b = Read(t.Build());
    EXPECT_FALSE(b.IsCompact()) << c.what;
    EXPECT_EQ(Words(b), c.want) << c.what;
  }
}

TEST(ImageTga, ColourMappedCompactOrExpanded) {
  Tga t = Mapped(32);
  t.mapLength = 4;
  t.width = 3;
  t.map = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Index 200 lies past the four entries and must come out as the white that the reader fills the
  // palette with beforehand.
  t.data = {3, 0, 200};
  ZBitmap compact = Read(t.Build());
  ASSERT_TRUE(compact.IsCompact());
  EXPECT_EQ(compact.Palette()[0].value, 0x04030201u);
  EXPECT_EQ(compact.Palette()[3].value, 0x100F0E0Du);
  for (int i = 4; i < 256; ++i) EXPECT_EQ(compact.Palette()[i].value, 0xFFFFFFFFu);
  ZBitmap full = Read(t.Build(), true);
  EXPECT_FALSE(full.IsCompact());
  EXPECT_EQ(Words(full), Words(compact));
  EXPECT_EQ(Words(full), (std::vector<uint32_t>{0x100F0E0Du, 0x04030201u, 0xFFFFFFFFu}));

  // 24-bit entries are opaque; run-length data in both forms.
  t.mapBits = 24;
  t.map = {1, 2, 3, 4, 5, 6};
  t.mapLength = 2;
  t.imageType = 9;
  t.width = 4;
  t.data = {0x81, 1, 0x01, 0, 1};  // a run of two, then two raw
  const std::vector<uint32_t> want = {0xFF060504u, 0xFF060504u, 0xFF030201u, 0xFF060504u};
  // The compact path has its own packet loop while the expanded one uses ReadPackets, so the same
  // bytes are run through both.
  EXPECT_EQ(Words(Read(t.Build())), want);
  EXPECT_EQ(Words(Read(t.Build(), true)), want);
}

TEST(ImageTga, RunLengthPacketsAcrossRowsAndCutAtTheEnd) {
  Tga t;
  t.imageType = 10;
  t.depth = 24;
  t.width = 3;
  t.height = 2;
  // A run of 4 crossing the row end, then a run of 128 cut to the 2 left; the
  // bytes after it belong to no pixel.
  t.data = {0x83, 1, 2, 3, 0xFF, 4, 5, 6, 0xEE, 0xEE};
  ZBitmap b = Read(t.Build());
  EXPECT_EQ(Words(b), (std::vector<uint32_t>{0xFF030201u, 0xFF030201u, 0xFF030201u, 0xFF030201u, 0xFF060504u,
                                             0xFF060504u}));
  // Bottom-up: the first stored row is the bottom one, the middle row stays.
  t.descriptor = 0;
  t.imageType = 2;
  t.width = 1;
  t.height = 3;
  t.data = {1, 1, 1, 2, 2, 2, 3, 3, 3};
  EXPECT_EQ(Words(Read(t.Build())), (std::vector<uint32_t>{0xFF030303u, 0xFF020202u, 0xFF010101u}));
  // After the flip the clip rectangle must span the bitmap. Its right and bottom edges are
  // inclusive, so 1 x 3 gives 0 and 2.
  ZBitmap flipped = Read(t.Build());
  EXPECT_EQ(flipped.Clip(), (ZRect{0, 0, 0, 2}));
}

TEST(ImageTga, FileAndResourceEntries) {
  kvtest::TempDir dir;
  Tga t = Mapped(24);
  t.mapLength = 1;
  // Stored as blue, green, red, so the entry becomes 0xFF070809.
  t.map = {9, 8, 7};
  t.data = {0};
  const Bytes bytes = t.Build();
  WriteFile(dir / "picture.tga", bytes);
  ZBitmap b;
  ReadTgaFile(b, ZString::FromUtf8(dir / "picture.tga"), true);
  EXPECT_EQ(b.PixelWord(0, 0), 0xFF070809u);

  // A compressed resource: the reader gets the inflating stream.
  const Bytes packed = Deflate(bytes);
  ZResourceLibrary library;
  library.SetData(packed.data(), int64_t(packed.size()));
  ZDataItem* entry =
      library.Definition().GetOrAddSubItem(ZString("resources"))->AddSubItem(ZString("resource"));
  entry->SetAttribute(ZHashedKey("id"), ZVariant("picture"));
  entry->SetAttribute(ZHashedKey("offset"), ZVariant(int32_t(0)));
  // The size counts the packed bytes, not the image they inflate to.
  entry->SetAttribute(ZHashedKey("size"), ZVariant(int32_t(packed.size())));
  entry->SetAttribute(ZHashedKey("compressed"), ZVariant(int32_t(1)));
  library.BuildResources();
  ZBitmap r;
  r.LoadTgaFromItem(library.GetResource("picture"), false);
  EXPECT_TRUE(r.IsCompact());
  EXPECT_EQ(r.ColorAt(0, 0).value, 0xFF070809u);
}

}  // namespace
