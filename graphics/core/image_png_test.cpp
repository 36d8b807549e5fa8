/*
 * Tests how an image reader is chosen for a file and, in more depth, how PNG data is read and
 * written. Fixtures are encoded by the image libraries at run time or built from raw bytes, then
 * decoded through LoadFromFile or one reader, and sizes, palettes and pixel words (alpha in the
 * top byte, then red, green, blue) are compared with expected values. ReadPng and WriteToMemory
 * run the codec in memory, while ChunkTypes and ChunkLength look into the encoded bytes for what
 * pixels cannot show, such as an omitted tRNS chunk. Tests that need files make their own TempDir,
 * so no state passes between tests.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>

#include "graphics/core/image_files.h"
#include "graphics/core/image_testing.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zimage_testing;

// The stream over the bytes lives inside ReadBytes and the bitmap comes back by value, so the
// bytes need not outlive the call. A reader's exception passes straight through, which lets
// ThrownMessage catch it.
ZBitmap ReadPng(const Bytes& bytes) {
  return ReadBytes(bytes, ReadPngImage);
}

// The bytes are copied out because the stream that owns them ends with this function.
Bytes WriteToMemory(const ZBitmap& b) {
  ZMemoryStream out;
  WritePngImage(b, out);
  return Bytes(out.Data(), out.Data() + out.GetSize());
}

// The chunk types in file order, repeats of one type shown once.
std::string ChunkTypes(const Bytes& png) {
  std::string types;
  // The walk starts after the 8-byte signature. A chunk is a big-endian length, a type, the data
  // and a CRC, so it takes 12 bytes more than its length: IHDR with 13 data bytes leads from 8 to
  // 33.
  for (size_t at = 8; at + 8 <= png.size();) {
    size_t length =
        size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3];
    std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    // Comparing with the last four characters folds adjacent repeats, so image data that libpng
    // splits over several IDAT chunks still reads as one "IDAT".
    if (types.size() < 4 || types.compare(types.size() - 4, 4, type) != 0)
      types += (types.empty() ? "" : " ") + type;
    at += 12 + length;
  }
  return types;
}

// The data length of the first chunk of that type; -1 when there is none.
int64_t ChunkLength(const Bytes& png, const char* type) {
  // The type is searched for as plain bytes. The length is the four bytes before it, so a match
  // nearer the start than that counts as none; a length of 00 00 03 00 gives 768.
  auto at = std::search(png.begin(), png.end(), type, type + 4);
  if (at == png.end() || at - png.begin() < 4) return -1;
  return int64_t(at[-4]) << 24 | int64_t(at[-3]) << 16 | int64_t(at[-2]) << 8 | at[-1];
}

// A bottom-up 2 x 1 TGA: blue then red, true colour 24 bits.
Bytes TinyTga() {
  // Bytes left at zero matter too: the descriptor in byte 17 stays 0, which means rows from the
  // bottom up and no alpha bits.
  Bytes t(18, 0);
  t[2] = 2;
  t[12] = 2;
  t[14] = 1;
  t[16] = 24;
  // TGA stores blue, green, red, so 255, 0, 0 is the blue pixel.
  for (uint8_t v : {255, 0, 0, 0, 0, 255}) t.push_back(v);
  return t;
}

// A fixed seed gives the same samples in each run, in the order red, green, blue, alpha. Such
// noise hardly compresses, so the image data stays long enough for cuts to land inside it.
PngSpec Rgba8(uint32_t w, uint32_t h, unsigned seed) {
  PngSpec s;
  s.width = w;
  s.height = h;
  std::mt19937 gen(seed);
  for (size_t i = 0; i < size_t(w) * h * 4; ++i) s.rows.push_back(uint8_t(gen()));
  return s;
}

// Each format's fixture has its own width (TGA 2, PNG 3, JPEG 4, GIF 5, TIFF 6), so the loaded
// width tells which reader decoded the file. Keep the widths distinct when adding a format.
TEST(ImageFiles, ReaderIsChosenByExtensionWithTgaAsLastAttempt) {
  kvtest::TempDir dir;
  const Bytes png = WritePng(Rgba8(3, 2, 1));
  std::vector<uint8_t> rgb(4 * 4 * 3, 200);
  const Bytes jpeg = WriteJpeg(4, 4, 3, rgb);
  GifSpec gif;
  gif.screenWidth = 5;
  gif.globalMap = {{1, 2, 3}, {4, 5, 6}};
  gif.frames = {{5, 1, false, {}, {0, 1, 0, 1, 0}, 0, 0, {}}};
  TiffSpec tiff;
  tiff.width = 6;
  tiff.rows.assign(18, 7);
  const Bytes tiffBytes = WriteTiff(tiff, dir / "scratch.tif");
  const struct {
    const char* name;
    Bytes bytes;
    int32_t width;
  } cases[] = {
      {"photo.PNG", png, 3},       {"photo.Png", png, 3},          {"photo.jpeg", jpeg, 4},
      {"photo.JPG", jpeg, 4},      {"anim.GiF", WriteGif(gif), 5}, {"scan.TIF", tiffBytes, 6},
      {"scan.tiff", tiffBytes, 6}, {"x.png", TinyTga(), 2},        {"noext", TinyTga(), 2},
      {"x.bmp", TinyTga(), 2},     {"x.jpg", TinyTga(), 2},        {"x.zimg", TinyTga(), 2},
  };
  for (const auto& c : cases) {
    WriteFile(dir / c.name, c.bytes);
    // The bitmap starts at a width no fixture has and with its changed flag cleared, so both
    // checks below depend on the load itself.
    ZBitmap b(9, 9);
    b.ClearChanged();
    ASSERT_NO_THROW(b.LoadFromFile(ZString::FromUtf8(dir / c.name))) << c.name;
    EXPECT_EQ(b.Width(), c.width) << c.name;
    EXPECT_TRUE(b.IsChanged()) << c.name;
  }
  // x.png holds TGA bytes, so these two pixels come from the fallback after the PNG reader has
  // failed; they also pin the channel order and the opaque alpha of 24-bit data.
  ZBitmap tga;
  tga.LoadFromFile(ZString::FromUtf8(dir / "x.png"));
  EXPECT_EQ(tga.PixelWord(0, 0), 0xFF0000FFu);
  EXPECT_EQ(tga.PixelWord(1, 0), 0xFFFF0000u);
}

TEST(ImageFiles, FailureNamesThePathOnly) {
  kvtest::TempDir dir;
  WriteFile(dir / "garbage", Bytes(40, 0x33));
  // The first byte matches the PNG signature and the second does not. The PNG reader's own message
  // must not show up in the text expected below.
  WriteFile(dir / "bad.png", Bytes(10, 0x89));
  for (std::string name : {"missing.png", "garbage", "bad.png", "missing"}) {
    std::string path = dir / name;
    ZBitmap b;
    EXPECT_EQ(ThrownMessage([&] { b.LoadFromFile(ZString::FromUtf8(path)); }),
              "Could not load image \"" + path + "\".");
  }
}

TEST(ImageFiles, RefusedFormsNameTheirReason) {
  kvtest::TempDir dir;
  // The side of 16 suits the tiled case, whose tile size must be a multiple of 16. WriteTiff fills
  // missing samples with zeros, so the 16-bit case may bring 256 of its 512 bytes.
  auto tiff = [](uint16_t photometric, uint16_t samples, auto change) {
    TiffSpec s;
    s.photometric = photometric;
    s.samplesPerPixel = samples;
    s.width = s.height = 16;
    s.rows.assign(16 * 16 * samples, 9);
    // Runs after the defaults are set, so a case can override any of them.
    change(s);
    return s;
  };
  auto none = [](TiffSpec&) {};
  const struct {
    const char* name;
    Bytes bytes;
    std::string reason;
  } cases[] = {
      {"tiled.tif", WriteTiff(tiff(PHOTOMETRIC_RGB, 3, [](TiffSpec& s) { s.tileSize = 16; }), dir / "s.tif"),
       "Tiled TIFF files are not supported."},
      {"cmyk.tif", WriteTiff(tiff(PHOTOMETRIC_SEPARATED, 4, none), dir / "s.tif"),
       "Unsupported TIFF color format."},
      {"grey16.tif",
       WriteTiff(tiff(PHOTOMETRIC_MINISBLACK, 1, [](TiffSpec& s) { s.bitsPerSample = 16; }), dir / "s.tif"),
       "The image does not have 8 bit-per-sample resolution."},
      {"planes.tif",
       WriteTiff(tiff(PHOTOMETRIC_RGB, 3, [](TiffSpec& s) { s.planar = PLANARCONFIG_SEPARATE; }),
                 dir / "s.tif"),
       "Only planar TIFF files are supported."},
      {"turned.tif",
       WriteTiff(tiff(PHOTOMETRIC_MINISBLACK, 1, [](TiffSpec& s) { s.orientation = ORIENTATION_BOTLEFT; }),
                 dir / "s.tif"),
       "Invalid image orientation."},
      {"cmyk.jpg", WriteJpeg(8, 8, 4, std::vector<uint8_t>(256, 9)),
       "Error loading JPEG file - CMYK images are not supported."},
      // A damaged file names no reason.
      {"cut.jpg", Bytes{0xFF, 0xD8, 0xFF}, ""},
      {"cut.tif", Bytes{'I', 'I', 42, 0, 8, 0}, ""},
  };
  for (const auto& c : cases) {
    const std::string path = dir / c.name;
    WriteFile(path, c.bytes);
    ZBitmap b;
    // A reason follows the path sentence after one space; an empty reason leaves that sentence
    // alone.
    EXPECT_EQ(ThrownMessage([&] { b.LoadFromFile(ZString::FromUtf8(path)); }),
              "Could not load image \"" + path + "\"." + (c.reason.empty() ? "" : " " + c.reason))
        << c.name;
  }
  // The readers themselves raise the reason alone.
  ZBitmap b;
  // Reads the tiled.tif that the loop above has written, so this must stay after it.
  EXPECT_EQ(ThrownMessage([&] { ReadTiffImage(b, ZString::FromUtf8(dir / "tiled.tif")); }),
            "Tiled TIFF files are not supported.");
}

TEST(ImagePng, ReadsEachColourTypeAsTheTableSays) {
  // Palette of 16 entries with 3 alphas: the compact form, the rest opaque white.
  PngSpec pal;
  pal.width = 4;
  pal.colourType = PNG_COLOR_TYPE_PALETTE;
  for (int i = 0; i < 16; ++i) pal.palette.push_back({uint8_t(i), uint8_t(i * 2), uint8_t(i * 3)});
  // Entry 2 has alpha 20 and colour 2, 4, 6, giving 0x14020406. Entry 3 is past the end of the
  // list and keeps alpha 255.
  pal.trns = {0, 10, 20};
  pal.rows = {0, 3, 15, 2};
  ZBitmap p = ReadPng(WritePng(pal));
  ASSERT_TRUE(p.IsCompact());
  EXPECT_EQ(p.Palette()[0].value, 0x00000000u);
  EXPECT_EQ(p.Palette()[2].value, 0x14020406u);
  EXPECT_EQ(p.Palette()[3].value, 0xFF030609u);
  EXPECT_EQ(p.Palette()[15].value, 0xFF0F1E2Du);
  for (int i = 16; i < 256; ++i) EXPECT_EQ(p.Palette()[i].value, 0xFFFFFFFFu);
  EXPECT_EQ(std::vector<uint8_t>(p.Indices(), p.Indices() + 4), (std::vector<uint8_t>{0, 3, 15, 2}));

  // 4-bit palette: unpacked to one index per pixel.
  pal.depth = 4;
  // The high four bits are the left pixel: 0x3F gives 3 and 15, 0x21 gives 2 and 1.
  pal.rows = {0x3F, 0x21};
  p = ReadPng(WritePng(pal));
  EXPECT_EQ(std::vector<uint8_t>(p.Indices(), p.Indices() + 4), (std::vector<uint8_t>{3, 15, 2, 1}));

  // 1-bit grey: indices 0 and 255 over the opaque grey ramp.
  PngSpec grey;
  grey.width = 3;
  grey.depth = 1;
  grey.colourType = PNG_COLOR_TYPE_GRAY;
  // The top three bits, 1 0 1, are the pixels; the other five pad the row to a byte.
  grey.rows = {0xA0};
  ZBitmap g = ReadPng(WritePng(grey));
  ASSERT_TRUE(g.IsCompact());
  EXPECT_EQ(std::vector<uint8_t>(g.Indices(), g.Indices() + 3), (std::vector<uint8_t>{255, 0, 255}));
  for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(g.Palette()[i].value, 0xFF000000u | i * 0x010101u);
  grey.depth = 2;
  // Two-bit samples are widened by a factor of 85, so 2 becomes 170. The fourth sample in the byte
  // lies beyond the width of 3.
  grey.rows = {0x1B};  // 0, 1, 2
  g = ReadPng(WritePng(grey));
  EXPECT_EQ(std::vector<uint8_t>(g.Indices(), g.Indices() + 3), (std::vector<uint8_t>{0, 85, 170}));

  // 16-bit RGBA: rounded to 8 bits, not truncated.
  PngSpec deep;
  deep.depth = 16;
  // Green 0xFF00 is 65280 / 257, about 254, and blue 0x00FF is 255 / 257, about 1. Dropping the
  // low byte would give 255 and 0 instead.
  deep.rows = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x80, 0x80};
  EXPECT_EQ(ReadPng(WritePng(deep)).PixelWord(0, 0), 0x80FFFE01u);

  // RGB is opaque; grey with alpha spreads the grey.
  PngSpec rgb;
  rgb.width = 2;
  rgb.colourType = PNG_COLOR_TYPE_RGB;
  rgb.rows = {1, 2, 3, 9, 8, 7};
  ZBitmap r = ReadPng(WritePng(rgb));
  EXPECT_FALSE(r.IsCompact());
  EXPECT_EQ(r.PixelWord(0, 0), 0xFF010203u);
  EXPECT_EQ(r.PixelWord(1, 0), 0xFF090807u);
  PngSpec ga;
  ga.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
  ga.rows = {0x40, 0x7F};
  EXPECT_EQ(ReadPng(WritePng(ga)).PixelWord(0, 0), 0x7F404040u);
}

TEST(ImagePng, TransparencyColourOfGreyAndRgbBecomesAlpha) {
  auto grey = [](uint16_t g) {
    png_color_16 v{};
    v.gray = g;
    return v;
  };
  auto rgb = [](uint16_t r, uint16_t g, uint16_t b) {
    png_color_16 v{};
    v.red = r;
    v.green = g;
    v.blue = b;
    return v;
  };
  constexpr int kGrey = PNG_COLOR_TYPE_GRAY, kRgb = PNG_COLOR_TYPE_RGB;
  const struct {
    const char* what;
    int colourType, depth;
    bool interlaced;
    png_color_16 key;
    // Packed samples as the file stores them: 0x18 is 00 01 10 and two padding bits, the grey
    // values 0, 1 and 2.
    std::vector<uint8_t> row;
    // The expected words; their count also sets the image width. In the 16-bit RGB case both
    // pixels scale to the same colour and differ in alpha alone, which shows that the key is
    // matched at full depth.
    std::vector<uint32_t> want;
  } cases[] = {
      {"grey 8", kGrey, 8, false, grey(0x40), {0x40, 0x41, 0x40}, {0x00404040u, 0xFF414141u, 0x00404040u}},
      {"grey 2, key widened", kGrey, 2, false, grey(1), {0x18}, {0xFF000000u, 0x00555555u, 0xFFAAAAAAu}},
      // The key holds all 16 bits: 0x1235 is not it, though both scale to 0x12.
      {"grey 16", kGrey, 16, false, grey(0x1234), {0x12, 0x34, 0x12, 0x35}, {0x00121212u, 0xFF121212u}},
      {"rgb 8", kRgb, 8, false, rgb(1, 2, 3), {1, 2, 3, 9, 8, 7}, {0x00010203u, 0xFF090807u}},
      {"rgb 8 interlaced", kRgb, 8, true, rgb(9, 8, 7), {1, 2, 3, 9, 8, 7}, {0xFF010203u, 0x00090807u}},
      {"rgb 16",
       kRgb,
       16,
       false,
       rgb(0x0102, 0x0304, 0x0506),
       {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 7},
       {0x00010305u, 0xFF010305u}},
  };
  for (const auto& c : cases) {
    PngSpec spec;
    spec.width = uint32_t(c.want.size());
    spec.colourType = c.colourType;
    spec.depth = c.depth;
    spec.interlaced = c.interlaced;
    spec.trnsColour = true;
    spec.trnsValue = c.key;
    spec.rows = c.row;
    ZBitmap b = ReadPng(WritePng(spec));
    // A grey image without a key would be compact, so this confirms the switch to full form before
    // the pixel words are compared.
    ASSERT_FALSE(b.IsCompact()) << c.what;
    EXPECT_EQ(std::vector<uint32_t>(&b.PixelWord(0, 0), &b.PixelWord(0, 0) + spec.width), c.want) << c.what;
  }
}

TEST(ImagePng, InterlacedImageReadsAsWholeRows) {
  // Both sides exceed 8 and neither is a multiple of it, so all seven Adam7 passes hold pixels and
  // the blocks at the right and bottom edges are partial.
  PngSpec s = Rgba8(13, 11, 5);
  ZBitmap plain = ReadPng(WritePng(s));
  s.interlaced = true;
  ZBitmap interlaced = ReadPng(WritePng(s));
  ASSERT_EQ(interlaced.Width(), 13);
  EXPECT_TRUE(std::equal(plain.Pixels(), plain.Pixels() + 13 * 11, interlaced.Pixels()));
  // Ties the plain image to its source samples; comparing the two decoded images alone would miss
  // an error they share.
  EXPECT_EQ(plain.PixelWord(0, 0),
            uint32_t(s.rows[3]) << 24 | uint32_t(s.rows[0]) << 16 | s.rows[1] << 8 | s.rows[2]);
}

TEST(ImagePng, RoundTripsAreWordExact) {
  ZBitmap full(37, 19);
  std::mt19937 gen(7);
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 37; ++x) full.PixelWord(x, y) = uint32_t(gen());
  const Bytes written = WriteToMemory(full);
  // Nothing but the required chunks: a full-form image brings no palette, and its alpha travels in
  // the pixels.
  EXPECT_EQ(ChunkTypes(written), "IHDR IDAT IEND");
  ZBitmap back = ReadPng(written);
  ASSERT_EQ(back.Width(), 37);
  ASSERT_EQ(back.Height(), 19);
  EXPECT_TRUE(std::equal(full.Pixels(), full.Pixels() + 37 * 19, back.Pixels()));

  ZColor palette[256];
  // For entry 255 the product carries into bit 24, but the OR keeps alpha at 255: the word is
  // 0xFF0100FD. The table must be fully opaque for the missing tRNS check below.
  for (int i = 0; i < 256; ++i) palette[i] = ZColor(0xFF000000u | uint32_t(i) * 0x00010203u);
  ZBitmap compact;
  compact.AttachSystemBitmap(5, 3, palette);
  for (int i = 0; i < 15; ++i) compact.Indices()[i] = uint8_t(i * 17);
  Bytes opaque = WriteToMemory(compact);
  EXPECT_EQ(ChunkLength(opaque, "tRNS"), -1);
  EXPECT_EQ(ChunkLength(opaque, "PLTE"), 256 * 3);
  ZBitmap c = ReadPng(opaque);
  ASSERT_TRUE(c.IsCompact());
  EXPECT_TRUE(std::equal(palette, palette + 256, c.Palette()));
  EXPECT_TRUE(std::equal(compact.Indices(), compact.Indices() + 15, c.Indices()));

  // One alpha below 255 is enough to make the writer store the whole table of 256 alphas.
  compact.Palette()[200].SetA(254);
  Bytes translucent = WriteToMemory(compact);
  EXPECT_EQ(ChunkLength(translucent, "tRNS"), 256);
  EXPECT_EQ(ChunkTypes(translucent), "IHDR PLTE tRNS IDAT IEND");
  EXPECT_EQ(ReadPng(translucent).Palette()[200].A(), 254);
  EXPECT_EQ(ReadPng(translucent).Palette()[255].A(), 255);
}

TEST(ImagePng, EmptyImageWritesNothing) {
  // One side of zero is enough. The size check comes before the library is given the stream, so
  // not even the signature gets out.
  ZBitmap empty(0, 10);
  ZMemoryStream out;
  EXPECT_EQ(ThrownMessage([&] { WritePngImage(empty, out); }), "Empty image cannot be saved to PNG.");
  EXPECT_EQ(out.GetSize(), 0);
}

TEST(ImagePng, SavePngReplacesTheFileOnlyWhenWritten) {
  kvtest::TempDir dir;
  const ZString path = ZString::FromUtf8(dir / "shot.png");
  ZBitmap b(4, 4);
  b.PixelWord(1, 2) = 0x80112233u;
  b.SavePng(path);
  ZBitmap back;
  back.LoadPngFile(path);
  EXPECT_EQ(back.PixelWord(1, 2), 0x80112233u);
  const std::string before = dir.Read("shot.png");
  // SavePng encodes into memory first, so the exception arises before the target path is touched
  // and the earlier file keeps its exact bytes.
  ZBitmap empty;
  EXPECT_EQ(ThrownMessage([&] { empty.SavePng(path); }), "Empty image cannot be saved to PNG.");
  EXPECT_EQ(dir.Read("shot.png"), before);
}

TEST(ImagePng, DamagedFilesFailWithTheReadersMessage) {
  const Bytes good = WritePng(Rgba8(20, 20, 3));
  // Every cut in the header, the chunks and the image data (the end chunk after
  // the image is not read).
  for (size_t cut = 0; cut < good.size() - 12; cut += 7) {
    // Cut 0 is an empty file. The loop stops short of the last 12 bytes, the size of an IEND
    // chunk: length, type and CRC without data.
    Bytes part(good.begin(), good.begin() + cut);
    EXPECT_EQ(ThrownMessage([&] { ReadPng(part); }), "Error loading a PNG file.") << cut;
  }
  Bytes flipped = good;
  // Signature and IHDR take 33 bytes and the IDAT length the next four, so offset 40 is the last
  // letter of the chunk type: 'T', 0x54, turns into 0x01.
  flipped[40] ^= 0x55;  // a CRC or the compressed data
  EXPECT_EQ(ThrownMessage([&] { ReadPng(flipped); }), "Error loading a PNG file.");

  // A text chunk that claims 1.9 GB before the image data: skipped, not allocated,
  // and the data is missing.
  Bytes text(good.begin(), good.begin() + 33);
  // The length 0x7452544A stays within the 31 bits PNG allows, so it is not refused as malformed.
  // The type tEXt and three data bytes follow, then the file ends.
  for (int v : {0x74, 0x52, 0x54, 0x4A, 0x74, 0x45, 0x58, 0x74, 1, 2, 3}) text.push_back(uint8_t(v));
  EXPECT_EQ(ThrownMessage([&] { ReadPng(text); }), "Error loading a PNG file.");

  // A header of 100000 x 100000 pixels is refused before anything is allocated.
  Bytes huge(good.begin(), good.begin() + 33);
  for (int i = 0; i < 2; ++i) {
    // Width starts at offset 16 and height at 20, both big-endian; 0x000186A0 is 100000.
    huge[16 + 4 * i] = 0;
    huge[17 + 4 * i] = 0x01;
    huge[18 + 4 * i] = 0x86;
    huge[19 + 4 * i] = 0xA0;
  }
  // The CRC covers the 4 type and 13 data bytes from offset 12 and is stored at 29. Without a
  // fresh one the header would fail on its checksum and the size check would go untested.
  uint32_t crc = uint32_t(crc32(0, huge.data() + 12, 17));
  for (int i = 0; i < 4; ++i) huge[29 + i] = uint8_t(crc >> (24 - 8 * i));
  huge.insert(huge.end(), good.begin() + 33, good.end());
  EXPECT_EQ(ThrownMessage([&] { ReadPng(huge); }), "Error loading a PNG file.");
}

}  // namespace
