// kvtool image IN OUT.png: loads any image the program reads (by extension, with the
// TGA attempt last) and writes it as PNG; the old OUT survives a failure.
// kvtool imageseeds FOLDER: writes the image readers' fuzz seeds (fuzz/corpus/image_*)
// with the libraries' own writers, valid files and damaged copies of them.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/core/image_files.h"
#include "graphics/core/image_testing.h"
#include "tools/kvtool.h"

namespace {

using namespace zimage_testing;

int Image(const std::vector<std::string>& args) {
  if (args.size() != 2) return kvtool::Usage("image IN OUT.png");
  ZBitmap b;
  b.LoadFromFile(ZString::FromUtf8(args[0]));
  b.SavePng(ZString::FromUtf8(args[1]));
  // The size line comes after SavePng has returned, so it isn't printed if the load or the save
  // throws.
  std::printf("%d x %d%s\n", b.Width(), b.Height(), b.IsCompact() ? " palette" : "");
  return 0;
}

// Writes a seed to folder/reader/name, with up to two damaged siblings whose suffix follows the
// whole name, as in rgba8.png.cut.
struct Seeds {
  std::filesystem::path folder;
  void Put(const char* reader, const std::string& name, const Bytes& bytes, bool damaged = true) const {
    std::filesystem::path dir = folder / reader;
    std::filesystem::create_directories(dir);
    WriteFile((dir / name).string(), bytes);
    // Below 8 bytes, or when the caller passes false, the intact file stands alone.
    if (!damaged || bytes.size() < 8) return;
    // Keeps the first two thirds: a 100-byte seed is cut to 66 bytes, so the header usually
    // survives and the data ends early.
    WriteFile((dir / (name + ".cut")).string(),
              Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() * 2 / 3)));
    Bytes flipped = bytes;
    // The first third stays intact so that a reader can get past the signature. A 100-byte seed
    // changes at offsets 33, 50, 67 and 84, and XOR with a nonzero value is sure to alter each of
    // them.
    for (size_t i = bytes.size() / 3; i < bytes.size(); i += 17) flipped[i] ^= 0x5A;
    WriteFile((dir / (name + ".flipped")).string(), flipped);
  }
};

// Fixed pattern instead of random data, so the pixel input is the same on each run. Values wrap at
// 256: with step 7, index 37 gives 259, stored as 3.
std::vector<uint8_t> Ramp(size_t n, int step) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * step);
  return v;
}

void PngSeeds(const Seeds& s) {
  PngSpec rgba;
  rgba.width = rgba.height = 6;
  rgba.rows = Ramp(6 * 6 * 4, 7);
  s.Put("image_png", "rgba8.png", WritePng(rgba));
  rgba.interlaced = true;
  s.Put("image_png", "rgba8_interlaced.png", WritePng(rgba), false);
  PngSpec deep;
  deep.width = deep.height = 3;
  // Two bytes per sample make 6 bytes per pixel, hence 3 * 3 * 6 = 54 bytes of rows.
  deep.depth = 16;
  deep.colourType = PNG_COLOR_TYPE_RGB;
  deep.rows = Ramp(3 * 3 * 6, 29);
  s.Put("image_png", "rgb16.png", WritePng(deep), false);
  PngSpec pal;
  pal.width = 5;
  pal.height = 2;
  pal.depth = 4;
  pal.colourType = PNG_COLOR_TYPE_PALETTE;
  for (int i = 0; i < 16; ++i) pal.palette.push_back({uint8_t(i * 16), uint8_t(i), uint8_t(255 - i)});
  // Shorter than the 16-entry palette on purpose: PNG treats the entries without a value, here 3
  // to 15, as opaque.
  pal.trns = {0, 128, 200};
  // Five 4-bit pixels take 20 bits, padded to 3 bytes per row. The first row holds indices 0, 1,
  // 2, 3, 4 and the second 15, 14, 13, 12, 11; the last half byte of each is padding.
  pal.rows = {0x01, 0x23, 0x40, 0xFE, 0xDC, 0xB0};
  s.Put("image_png", "palette4_trns.png", WritePng(pal));
  PngSpec grey;
  grey.width = 9;
  grey.height = 2;
  grey.depth = 1;
  grey.colourType = PNG_COLOR_TYPE_GRAY;
  // Nine 1-bit pixels need two bytes per row; just the top bit of the second byte is a pixel.
  grey.rows = {0xA5, 0x80, 0x5A, 0x00};
  s.Put("image_png", "grey1.png", WritePng(grey), false);
  PngSpec ga;
  ga.width = ga.height = 2;
  ga.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
  ga.rows = Ramp(8, 31);
  s.Put("image_png", "grey_alpha.png", WritePng(ga), false);
  PngSpec keyed;
  keyed.width = 4;
  keyed.height = 3;
  keyed.colourType = PNG_COLOR_TYPE_GRAY;
  keyed.trnsColour = true;
  // The ramp reaches 0x40 at pixel 2 and, after wrapping, at pixel 10, so the key matches some
  // pixels and misses others.
  keyed.trnsValue.gray = 0x40;
  keyed.rows = Ramp(12, 0x20);
  s.Put("image_png", "grey8_trns.png", WritePng(keyed));
  deep.trnsColour = true;
  // The key equals the first pixel of deep.rows: step 29 begins 00 1D 3A 57 74 91, read as three
  // samples with the high byte first. Changing that ramp means changing these values too.
  deep.trnsValue.red = 0x001D;
  deep.trnsValue.green = 0x3A57;
  deep.trnsValue.blue = 0x7491;
  s.Put("image_png", "rgb16_trns.png", WritePng(deep), false);
}

// The ramp length must be width * height * components, with 1 component for grey, 3 for colour and
// 4 for CMYK.
void JpegSeeds(const Seeds& s) {
  s.Put("image_jpeg", "rgb.jpg", WriteJpeg(16, 8, 3, Ramp(16 * 8 * 3, 5), 80));
  s.Put("image_jpeg", "grey.jpg", WriteJpeg(8, 8, 1, Ramp(64, 3), 50), false);
  s.Put("image_jpeg", "progressive.jpg", WriteJpeg(16, 16, 3, Ramp(16 * 16 * 3, 11), 70, true));
  s.Put("image_jpeg", "cmyk.jpg", WriteJpeg(8, 8, 4, Ramp(8 * 8 * 4, 7), 80), false);
}

void GifSeeds(const Seeds& s) {
  GifSpec g;
  g.screenWidth = g.screenHeight = 8;
  g.globalMap = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  g.comment = true;
  GifFrame f;
  f.width = f.height = 8;
  for (int i = 0; i < 64; ++i) f.indices.push_back(uint8_t((i * 5 / 3) & 3));
  g.frames = {f};
  s.Put("image_gif", "global.gif", WriteGif(g));
  f.interlaced = true;
  f.localMap = {{9, 9, 9}, {1, 2, 3}};
  // The local map has two colours, so the indices 0 to 3 made for the global map are reduced to 0
  // and 1.
  for (uint8_t& i : f.indices) i &= 1;
  g.frames = {f, f};
  s.Put("image_gif", "interlaced_two_frames.gif", WriteGif(g));
  // Keeps the screen, global map and comment but has no frame to decode.
  g.frames.clear();
  s.Put("image_gif", "no_image.gif", WriteGif(g), false);
  // A transparent index and a frame placed inside a larger screen.
  f = GifFrame();
  f.width = 5;
  f.height = 3;
  f.left = 2;
  f.top = 1;
  // Graphic control fields: the flag for a transparent colour, a zero delay in two bytes, then the
  // transparent index 2. With i % 4 below, pixels 2, 6, 10 and 14 are transparent.
  f.control = {0x01, 0, 0, 2};
  for (int i = 0; i < 15; ++i) f.indices.push_back(uint8_t(i % 4));
  g.screenWidth = 9;
  g.screenHeight = 6;
  g.frames = {f};
  s.Put("image_gif", "transparent_offset.gif", WriteGif(g));
  // Every index in use on a frame smaller than the screen: the full form.
  f = GifFrame();
  f.width = f.height = 16;
  f.left = 1;
  for (int i = 0; i < 256; ++i) f.indices.push_back(uint8_t(i));
  g.screenWidth = 17;
  g.screenHeight = 16;
  // Without this the four old colours would stay in front and the map would grow to 260 entries,
  // beyond GIF's 256.
  g.globalMap.clear();
  for (int i = 0; i < 256; ++i) g.globalMap.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  g.frames = {f};
  s.Put("image_gif", "offset_all_indices.gif", WriteGif(g), false);
}

// All the TIFF seeds pass the same scratch path to WriteTiff; ImageSeeds chooses it and removes it
// at the end.
void TiffSeeds(const Seeds& s, const std::string& scratch) {
  TiffSpec rgba;
  rgba.width = rgba.height = 4;
  rgba.samplesPerPixel = 4;
  rgba.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
  rgba.rows = Ramp(4 * 4 * 4, 13);
  s.Put("image_tiff", "rgba_associated.tif", WriteTiff(rgba, scratch));
  TiffSpec grey;
  grey.width = 5;
  grey.height = 3;
  grey.photometric = PHOTOMETRIC_MINISWHITE;
  grey.samplesPerPixel = 1;
  grey.compression = COMPRESSION_LZW;
  grey.rows = Ramp(15, 17);
  s.Put("image_tiff", "grey_lzw.tif", WriteTiff(grey, scratch));
  TiffSpec pal = grey;
  pal.photometric = PHOTOMETRIC_PALETTE;
  pal.compression = COMPRESSION_PACKBITS;
  // TIFF colour maps hold 16-bit values, one per possible 8-bit index. Each index gets the same
  // colour here, while the size and rows come from grey.
  pal.red.assign(256, 0x1234);
  pal.green.assign(256, 0xFFFF);
  pal.blue.assign(256, 0x80FF);
  s.Put("image_tiff", "palette_packbits.tif", WriteTiff(pal, scratch), false);
  TiffSpec deflated = rgba;
  deflated.compression = COMPRESSION_ADOBE_DEFLATE;
  deflated.extraSamples = {EXTRASAMPLE_UNASSALPHA};
  deflated.orientation = ORIENTATION_TOPLEFT;
  s.Put("image_tiff", "rgba_deflate.tif", WriteTiff(deflated, scratch), false);
  TiffSpec tiled = rgba;
  tiled.width = tiled.height = 16;
  tiled.tileSize = 16;
  s.Put("image_tiff", "tiled.tif", WriteTiff(tiled, scratch), false);
}

// Joins the parts with nothing between them, so an image id or colour map must lead the body, in
// that order, before the pixels.
Bytes Tga(std::vector<uint8_t> header, const std::vector<uint8_t>& body) {
  header.insert(header.end(), body.begin(), body.end());
  return header;
}

void TgaSeeds(const Seeds& s) {
  // 18-byte headers: id length, map type, image type, map first (2), map length (2),
  // entry bits, origin (4), width (2), height (2), depth, descriptor.
  s.Put("image_tga", "true32_top.tga",
        Tga({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 32, 0x28}, Ramp(24, 9)));
  // Packets 0x83, 0x01 and 0x85 give a run of 4, 2 raw pixels and a run of 6: the 12 pixels of 4 x
  // 3. The last run crosses a row end.
  s.Put(
      "image_tga", "true16_rle_bottom.tga",
      Tga({0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 3, 0, 16, 0},
          {0x83, 0xFF, 0xFF, 0x01, 0x00, 0x7C, 0x1F, 0x80, 0x85, 0x12, 0x34, 0x01, 0x01, 0x02, 0x03, 0x04}));
  // The id length of 2 makes the 11 body bytes 2 of id and 9 of pixels.
  s.Put("image_tga", "grey8.tga",
        Tga({2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 3, 0, 8, 0x20}, Ramp(11, 23)));
  std::vector<uint8_t> mapped = Ramp(4 * 3, 40);
  // The last index, 9, lies outside the four-entry map, so even the intact file exercises that
  // lookup.
  for (uint8_t i : {0, 1, 2, 3, 3, 2, 1, 0, 9}) mapped.push_back(i);
  s.Put("image_tga", "mapped24.tga", Tga({0, 1, 1, 0, 0, 4, 0, 24, 0, 0, 0, 0, 3, 0, 3, 0, 8, 0x20}, mapped));
  std::vector<uint8_t> mappedRle = Ramp(3 * 4, 50);
  // After 3 + 2 pixels one of the 3 x 2 image remains, yet 0xFF announces a run of 128.
  for (uint8_t i : {0x82, 1, 0x01, 2, 0, 0xFF, 1}) mappedRle.push_back(i);
  s.Put("image_tga", "mapped32_rle.tga",
        Tga({0, 1, 9, 0, 0, 3, 0, 32, 0, 0, 0, 0, 3, 0, 2, 0, 8, 0}, mappedRle));
  s.Put("image_tga", "true16_no_alpha_bits.tga",
        Tga({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 16, 0x20}, Ramp(12, 43)));
  s.Put("image_tga", "grey16_alpha.tga",
        Tga({0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 16, 0x28}, Ramp(12, 29)));
  s.Put("image_tga", "grey16_alpha_rle_bottom.tga",
        Tga({0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 16, 0x08},
            {0x82, 0x40, 0x80, 0x00, 0x10, 0x20, 0x83, 0xFF, 0x00, 0x01, 0x11, 0x22}));
  // The map length bytes FF FF are 65535 unsigned but -1 as a signed 16-bit number, with a single
  // body byte behind them.
  s.Put("image_tga", "negative_map.tga",
        Tga({0, 1, 1, 0, 0, 0xFF, 0xFF, 24, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0}, {0}), false);
}

void ZimgSeeds(const Seeds& s) {
  Bytes words = Ramp(4 * 3 * 4, 19);
  Bytes packed = Deflate(words);
  s.Put("image_zimg", "pixels.zimg", Zimg(4, 3, 0, 0, int32_t(packed.size()), 0, packed));
  Bytes jpeg = WriteJpeg(4, 4, 3, Ramp(48, 21), 90);
  s.Put("image_zimg", "jpeg.zimg", Zimg(4, 4, 0, 1, int32_t(jpeg.size()), 0, jpeg), false);
  Bytes alpha = Deflate(Ramp(16, 37));
  Bytes both = jpeg;
  // The JPEG comes first and the deflated alpha directly after it; the two sizes passed to Zimg
  // tell where one ends and the other begins.
  both.insert(both.end(), alpha.begin(), alpha.end());
  s.Put("image_zimg", "jpeg_alpha_frames.zimg",
        Zimg(4, 4, 1, 2, int32_t(jpeg.size()), int32_t(alpha.size()), both));
  s.Put("image_zimg", "empty.zimg", Zimg(0, 0, 0, 0, 0, 0, {}), false);
}

// Headers that declare almost the fuzz targets' pixel limit over a few bytes of data.
void LargeHeaderSeeds(const Seeds& s) {
  // The limit is 4194304 pixels.
  for (const HostileImage& image : HostileHeaders(int64_t(1) << 22)) {
    const std::string ext = std::filesystem::path(image.name).extension().string();
    // An extension not listed here falls through to the zimg reader.
    const char* reader = ext == ".png"   ? "image_png"
                         : ext == ".tif" ? "image_tiff"
                         : ext == ".tga" ? "image_tga"
                         : ext == ".jpg" ? "image_jpeg"
                                         : "image_zimg";
    s.Put(reader, "large_header_" + image.name, image.bytes, false);
    if (image.name == "baseline.jpg") {
      const Bytes& jpeg = image.bytes;
      // The same JPEG is also wrapped as zimg, since that format can carry one. 2047 * 2047 is
      // 4190209, just under the limit.
      s.Put("image_zimg", "large_header_jpeg.zimg", Zimg(2047, 2047, 0, 1, int32_t(jpeg.size()), 0, jpeg), false);
    }
  }
}

int ImageSeeds(const std::vector<std::string>& args) {
  if (args.size() != 1) return kvtool::Usage("imageseeds FOLDER");
  Seeds s{args[0]};
  std::filesystem::create_directories(s.folder);
  // Lies inside the seed folder, so the folder must exist before TiffSeeds runs, and the file is
  // removed so that it doesn't remain among the seeds.
  const std::string scratch = (s.folder / "scratch.tif").string();
  PngSeeds(s);
  JpegSeeds(s);
  GifSeeds(s);
  TiffSeeds(s, scratch);
  TgaSeeds(s);
  ZimgSeeds(s);
  LargeHeaderSeeds(s);
  std::filesystem::remove(scratch);
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(image, "image IN OUT.png", "load any image file and write it as PNG", Image);
KV_TOOL_COMMAND(imageseeds, "imageseeds FOLDER", "write the image readers' fuzz seeds", ImageSeeds);
