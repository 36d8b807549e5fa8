// Image files written by the libraries themselves, for the image tests, the fuzz
// seeds and the benchmarks: every fixture is made at run time from a few numbers.
// Each writer returns the file's bytes; rows are given as the library takes them.
#pragma once

#include <cstdio>
// jpeglib.h needs FILE and size_t first.
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/exception.h"
#include "graphics/core/bitmap.h"
#include "io/memory_stream.h"

namespace zimage_testing {

using Bytes = std::vector<uint8_t>;

// The message of the ZException fn throws, "(none)" when it returns.
template <class Fn>
std::string ThrownMessage(Fn&& fn) {
  try {
    fn();
  } catch (const ZException& e) {
    return e.message.ToUtf8();
  }
  return "(none)";
}

// A memory stream over the bytes (not copied), at position 0.
struct BytesStream : ZMemoryStream {
  explicit BytesStream(const Bytes& bytes) { Attach(bytes.data(), int64_t(bytes.size())); }
  explicit BytesStream(Bytes&&) = delete;  // the bytes must outlive the stream
};

// What reader(bitmap, stream) makes of the bytes.
template <class Reader>
ZBitmap ReadBytes(const Bytes& bytes, Reader reader) {
  ZBitmap b;
  BytesStream in(bytes);
  reader(b, in);
  return b;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// One zlib stream (with header and trailer) of the bytes.
inline Bytes Deflate(const Bytes& bytes) {
  Bytes packed(compressBound(uLong(bytes.size())));
  uLongf size = uLongf(packed.size());
  if (compress2(packed.data(), &size, bytes.data(), uLong(bytes.size()), 9) != Z_OK)
    throw std::runtime_error("zlib could not compress the fixture");
  packed.resize(size);
  return packed;
}

// A ZIMG file: the nine header fields (magic, width, height, frame rows, type, the
// two part sizes, two reserved -1) and the data after them.
inline Bytes Zimg(int32_t width, int32_t height, int32_t frameRows, int32_t type, int32_t firstSize,
                  int32_t secondSize, const Bytes& data, uint32_t magic = 0x474D495Au) {
  Bytes out;
  for (uint32_t v : {magic, uint32_t(width), uint32_t(height), uint32_t(frameRows), uint32_t(type),
                     uint32_t(firstSize), uint32_t(secondSize), 0xFFFFFFFFu, 0xFFFFFFFFu})
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// ---- PNG ------------------------------------------------------------------------

struct PngSpec {
  uint32_t width = 1, height = 1;
  int depth = 8;
  int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  bool interlaced = false;
  std::vector<png_color> palette;
  std::vector<uint8_t> trns;  // palette alphas
  bool trnsColour = false;    // a tRNS colour for grey or RGB images
  png_color_16 trnsValue{};
  std::vector<uint8_t> rows;  // height rows of packed samples, big-endian 16-bit
};

inline Bytes WritePng(const PngSpec& spec) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng could not write the fixture");
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.colourType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
  if (!spec.trns.empty()) png_set_tRNS(png, info, spec.trns.data(), int(spec.trns.size()), nullptr);
  if (spec.trnsColour) png_set_tRNS(png, info, nullptr, 0, &spec.trnsValue);
  png_write_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<png_bytep> rows(spec.height);
  for (uint32_t y = 0; y < spec.height; ++y) rows[y] = const_cast<png_bytep>(spec.rows.data() + y * rowBytes);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// ---- JPEG -----------------------------------------------------------------------

// samples: width x height x components bytes (grey, RGB or CMYK).
inline Bytes WriteJpeg(int width, int height, int components, const std::vector<uint8_t>& samples,
                       int quality = 90, bool progressive = false) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(c.next_scanline) * width * components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(mem, mem + size);
  jpeg_destroy_compress(&c);
  free(mem);
  return out;
}

// ---- TIFF -----------------------------------------------------------------------

struct TiffSpec {
  uint32_t width = 1, height = 1;
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t samplesPerPixel = 3;
  uint16_t bitsPerSample = 8;
  uint16_t planar = PLANARCONFIG_CONTIG;
  int orientation = 0;                     // 0: no tag
  std::vector<uint16_t> extraSamples;      // EXTRASAMPLE_* values
  std::vector<uint16_t> red, green, blue;  // colour map (2^bits entries each)
  uint16_t compression = COMPRESSION_NONE;
  uint32_t tileSize = 0;      // square tiles of this size (a multiple of 16); 0: strips
  std::vector<uint8_t> rows;  // scanlines as TIFFWriteScanline takes them
};

inline Bytes WriteTiff(const TiffSpec& spec, const std::string& scratchPath) {
  TIFF* t = TIFFOpen(scratchPath.c_str(), "w");
  if (!t) throw std::runtime_error("libtiff could not open the fixture");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, spec.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, spec.height);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spec.photometric);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spec.samplesPerPixel);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, spec.bitsPerSample);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, spec.planar);
  TIFFSetField(t, TIFFTAG_COMPRESSION, spec.compression);
  if (spec.tileSize) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, spec.tileSize);
    TIFFSetField(t, TIFFTAG_TILELENGTH, spec.tileSize);
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2u);
  }
  if (spec.orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(spec.orientation));
  if (!spec.extraSamples.empty())
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(spec.extraSamples.size()), spec.extraSamples.data());
  if (!spec.red.empty())
    TIFFSetField(t, TIFFTAG_COLORMAP, spec.red.data(), spec.green.data(), spec.blue.data());
  if (spec.tileSize) {
    // Every tile holds the same bytes: enough for a reader that refuses tiles.
    std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(t)));
    for (size_t i = 0; i < tile.size(); ++i) tile[i] = i < spec.rows.size() ? spec.rows[i] : 0;
    for (uint32_t y = 0; y < spec.height; y += spec.tileSize)
      for (uint32_t x = 0; x < spec.width; x += spec.tileSize) TIFFWriteTile(t, tile.data(), x, y, 0, 0);
    TIFFClose(t);
    std::ifstream in(scratchPath, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  const tmsize_t line = TIFFScanlineSize(t);
  const uint16_t planes = spec.planar == PLANARCONFIG_SEPARATE ? spec.samplesPerPixel : 1;
  std::vector<uint8_t> buffer(static_cast<size_t>(line));
  for (uint16_t s = 0; s < planes; ++s)
    for (uint32_t y = 0; y < spec.height; ++y) {
      size_t at = (size_t(s) * spec.height + y) * size_t(line);
      for (size_t i = 0; i < size_t(line); ++i) buffer[i] = at + i < spec.rows.size() ? spec.rows[at + i] : 0;
      TIFFWriteScanline(t, buffer.data(), y, s);
    }
  TIFFClose(t);
  std::ifstream in(scratchPath, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- GIF ------------------------------------------------------------------------

struct GifFrame {
  int width = 1, height = 1;
  bool interlaced = false;
  std::vector<GifColorType> localMap;  // empty: none (count a power of two)
  std::vector<uint8_t> indices;        // rows top to bottom
  int left = 0, top = 0;               // the frame's place on the logical screen
  std::vector<uint8_t> control;        // a graphic control extension's 4 bytes before it; empty: none
};

struct GifSpec {
  int screenWidth = 1, screenHeight = 1;
  std::vector<GifColorType> globalMap;  // empty: none
  bool comment = false;                 // a comment extension before the first frame
  std::vector<GifFrame> frames;
};

inline Bytes WriteGif(const GifSpec& spec) {
  Bytes out;
  int error = 0;
  GifFileType* g = EGifOpen(
      &out,
      [](GifFileType* f, const GifByteType* data, int n) {
        auto* o = static_cast<Bytes*>(f->UserData);
        o->insert(o->end(), data, data + n);
        return n;
      },
      &error);
  if (!g) throw std::runtime_error("giflib could not open the fixture");
  auto map = [](const std::vector<GifColorType>& colours) -> ColorMapObject* {
    return colours.empty() ? nullptr : GifMakeMapObject(int(colours.size()), colours.data());
  };
  ColorMapObject* global = map(spec.globalMap);
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, spec.screenWidth, spec.screenHeight, 8, 0, global);
  if (spec.comment) EGifPutComment(g, "fixture");
  for (const GifFrame& f : spec.frames) {
    ColorMapObject* local = map(f.localMap);
    if (!f.control.empty())
      EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, int(f.control.size()), f.control.data());
    EGifPutImageDesc(g, f.left, f.top, f.width, f.height, f.interlaced, local);
    std::vector<int> order;
    if (f.interlaced) {
      static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int y = kStart[p]; y < f.height; y += kStep[p]) order.push_back(y);
    } else {
      for (int y = 0; y < f.height; ++y) order.push_back(y);
    }
    for (int y : order)
      EGifPutLine(g, const_cast<GifPixelType*>(f.indices.data() + size_t(y) * f.width), f.width);
    if (local) GifFreeMapObject(local);
  }
  EGifCloseFile(g, &error);
  if (global) GifFreeMapObject(global);
  return out;
}

// ---- Headers larger than their files ---------------------------------------------

// A small file whose header declares just under `pixels` pixels (about a square;
// TGA rows of 65535) and whose data holds almost none of them.
struct HostileImage {
  std::string name;  // file name with the reader's extension
  Bytes bytes;
};

inline void PutBig32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
inline void PutLittle(Bytes& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

inline std::vector<HostileImage> HostileHeaders(int64_t pixels) {
  uint32_t side = 1;
  while (int64_t(side + 1) * (side + 1) < pixels) ++side;
  std::vector<HostileImage> out;

  auto chunk = [](Bytes& png, const char* type, const Bytes& data) {
    PutBig32(png, uint32_t(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    PutBig32(png, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
  };
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  PutBig32(ihdr, side);
  PutBig32(ihdr, side);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", Deflate(Bytes(64, 0)));
  chunk(png, "IEND", {});
  out.push_back({"rgba.png", png});

  // Grey 8-bit, one uncompressed strip said to hold every row.
  Bytes tif = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const struct {
    uint16_t tag, type;
    uint32_t value;
  } entries[] = {{256, 4, side}, {257, 4, side}, {258, 3, 8},    {259, 3, 1},       {262, 3, 1},
                 {273, 4, 122},  {277, 3, 1},    {278, 4, side}, {279, 4, side * side}};
  PutLittle(tif, 9, 2);
  for (const auto& e : entries) {
    PutLittle(tif, e.tag, 2);
    PutLittle(tif, e.type, 2);
    PutLittle(tif, 1, 4);
    PutLittle(tif, e.value, 4);
  }
  PutLittle(tif, 0, 4);
  tif.resize(tif.size() + 16, 0x80);
  out.push_back({"grey.tif", tif});

  const uint32_t tgaHeight = uint32_t((pixels - 1) / 65535);
  for (bool rle : {false, true}) {
    Bytes tga(18, 0);
    tga[2] = rle ? 10 : 2;
    tga[12] = tga[13] = 0xFF;
    tga[14] = uint8_t(tgaHeight);
    tga[15] = uint8_t(tgaHeight >> 8);
    tga[16] = 32;
    tga[17] = 0x28;
    for (int i = 0; i < 4; ++i) tga.insert(tga.end(), {uint8_t(rle ? 0xFF : 1), 2, 3, 0xFF});
    out.push_back({rle ? "rle32.tga" : "plain32.tga", tga});
  }

  const Bytes words = Deflate(Bytes(256, 0x40));
  out.push_back({"words.zimg", Zimg(int32_t(side), int32_t(side), 0, 0, int32_t(words.size()), 0, words)});

  for (bool progressive : {false, true}) {
    Bytes jpeg = WriteJpeg(16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 90), 75, progressive);
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
      if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
        jpeg[i + 5] = uint8_t(side >> 8);
        jpeg[i + 6] = uint8_t(side);
        jpeg[i + 7] = uint8_t(side >> 8);
        jpeg[i + 8] = uint8_t(side);
        break;
      }
    out.push_back({progressive ? "progressive.jpg" : "baseline.jpg", jpeg});
  }
  return out;
}

}  // namespace zimage_testing
