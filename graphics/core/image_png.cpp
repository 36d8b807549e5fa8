// PNG reading and writing on libpng. libpng reports errors by long-jumping to the
// setjmp of the call in progress: every libpng call runs inside PngCall, whose
// lambdas hold nothing that needs destroying, and the exception is thrown only
// after control is back in C++ frames. The stream callbacks never throw either:
// they note the stream's failure and raise the library error.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "core/exception.h"
#include "graphics/core/image_files.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"

namespace {

constexpr const char* kPngError = "Error loading a PNG file.";

struct PngIo {
  ZStream* stream = nullptr;
};

void PngReadFromStream(png_structp png, png_bytep data, png_size_t length) {
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  bool ok = false;
  try {
    ok = io->stream->Read(data, int64_t(length)) == int64_t(length);
  } catch (...) {
    ok = false;
  }
  if (!ok) png_error(png, "read error");
}

void PngWriteToStream(png_structp png, png_bytep data, png_size_t length) {
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  bool ok = true;
  try {
    io->stream->Write(data, int64_t(length));
  } catch (...) {
    ok = false;
  }
  if (!ok) png_error(png, "write error");
}

void PngFlushStream(png_structp png) {
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  bool ok = true;
  try {
    io->stream->Flush();
  } catch (...) {
    ok = false;
  }
  if (!ok) png_error(png, "flush error");
}

// Warnings are dropped; errors long-jump (libpng's own default after this returns).
void PngIgnoreWarning(png_structp, png_const_charp) {}
void PngError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

// Runs fn (libpng calls only, nothing with a destructor); false when libpng failed.
template <class Fn>
bool PngCall(png_structp png, Fn&& fn) {
  if (setjmp(png_jmpbuf(png))) return false;
  fn();
  return true;
}

// The library state of one read or write, released on every path.
struct PngState {
  explicit PngState(bool write) : write(write) {
    png = write ? png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngIgnoreWarning)
                : png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngIgnoreWarning);
    if (!png) ZException::Throw("Could not initialize libpng.");
    info = png_create_info_struct(png);
    if (!info) {
      Release();
      ZException::Throw("Could not initialize libpng info structure.");
    }
  }
  ~PngState() { Release(); }
  void Release() {
    if (!png) return;
    if (write)
      png_destroy_write_struct(&png, info ? &info : nullptr);
    else
      png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    png = nullptr;
    info = nullptr;
  }
  bool write;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

}  // namespace

void ReadPngImage(ZBitmap& bitmap, ZStream& stream) {
  bitmap.Clear();
  PngState s(false);
  PngIo io{&stream};
  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0, passes = 1;
  png_colorp plte = nullptr;
  int plteCount = 0;
  png_bytep trns = nullptr;
  int trnsCount = 0;
  bool ok = PngCall(s.png, [&] {
    png_set_read_fn(s.png, &io, PngReadFromStream);
    // The ancillary chunks the reader applies none of are skipped unread: libpng
    // would otherwise allocate a text chunk's stated length (only a warning when it
    // is above the chunk limit) before it finds the data missing.
    static const png_byte kSkipped[] =
        "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0tIME\0pHYs\0gAMA\0cHRM\0sRGB\0"
        "bKGD\0hIST\0sBIT\0oFFs\0pCAL\0sCAL\0sTER";
    png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof kSkipped / 5));
    // Each side may reach the pixel limit (one long row); the product is checked below.
    png_set_user_limits(s.png, uint32_t(zimage::kMaxPixels), uint32_t(zimage::kMaxPixels));
    png_read_info(s.png, s.info);
    png_get_IHDR(s.png, s.info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
  });
  // Before the library sizes its row buffers for the image.
  if (!ok || !zimage::FitsPixelLimit(width, height)) ZException::Throw(kPngError);
  // Every row is a filter byte and its samples, deflated at best 1032 to 1: image
  // data shorter than that is damaged, whatever size the header claims.
  const int64_t rawBytes = (int64_t(png_get_rowbytes(s.png, s.info)) + 1) * int64_t(height);
  if (!zimage::DataCanHold(int64_t(width) * height, zimage::BytesLeft(stream), rawBytes / 1032))
    ZException::Throw(kPngError);
  // A grey or RGB image's transparency chunk keys one colour: it becomes an alpha
  // channel, and the image full form.
  const bool keyed = (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_RGB) &&
                     png_get_valid(s.png, s.info, PNG_INFO_tRNS);
  ok = PngCall(s.png, [&] {
    if (keyed) png_set_tRNS_to_alpha(s.png);
    if (keyed && colourType == PNG_COLOR_TYPE_GRAY) png_set_gray_to_rgb(s.png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(s.png);
    if (colourType == PNG_COLOR_TYPE_PALETTE && depth < 8) png_set_packing(s.png);
    if (depth == 16) png_set_scale_16(s.png);
    if (colourType == PNG_COLOR_TYPE_RGB && !keyed) png_set_filler(s.png, 0xFF, PNG_FILLER_AFTER);
    if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(s.png);
    // Red and blue swapped: a row of RGBA samples lands as pixel words.
    if (colourType != PNG_COLOR_TYPE_PALETTE && (colourType != PNG_COLOR_TYPE_GRAY || keyed))
      png_set_bgr(s.png);
    passes = png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
      png_get_PLTE(s.png, s.info, &plte, &plteCount);
      if (png_get_valid(s.png, s.info, PNG_INFO_tRNS))
        png_get_tRNS(s.png, s.info, &trns, &trnsCount, nullptr);
    }
  });
  if (!ok) ZException::Throw(kPngError);
  bool compact = colourType == PNG_COLOR_TYPE_PALETTE || (colourType == PNG_COLOR_TYPE_GRAY && !keyed);
  size_t rowBytes = size_t(width) * (compact ? 1 : 4);
  if (png_get_rowbytes(s.png, s.info) != rowBytes) ZException::Throw(kPngError);
  if (compact) {
    ZColor palette[256];
    for (ZColor& c : palette) c = ZColor(0xFFFFFFFFu);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
      if (plteCount > 256) ZException::Throw("Error loading PNG palette.");
      for (int i = 0; i < plteCount; ++i)
        palette[i] =
            ZColor(0xFF000000u | uint32_t(plte[i].red) << 16 | uint32_t(plte[i].green) << 8 | plte[i].blue);
      for (int i = 0; i < trnsCount && i < 256; ++i)
        palette[i] = ZColor((palette[i].value & 0x00FFFFFFu) | uint32_t(trns[i]) << 24);
    } else {
      for (uint32_t i = 0; i < 256; ++i) palette[i] = ZColor(0xFF000000u | i << 16 | i << 8 | i);
    }
    bitmap.AttachSystemBitmap(int32_t(width), int32_t(height), palette);
  } else {
    bitmap.SetSize(int32_t(width), int32_t(height));
  }
  if (bitmap.IsEmpty()) return;
  uint8_t* rows = compact ? bitmap.Indices() : reinterpret_cast<uint8_t*>(bitmap.Pixels());
  ok = PngCall(s.png, [&] {
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < height; ++y) png_read_row(s.png, rows + size_t(y) * rowBytes, nullptr);
  });
  if (!ok) ZException::Throw(kPngError);
}

void WritePngImage(const ZBitmap& bitmap, ZStream& stream) {
  if (bitmap.Width() < 1 || bitmap.Height() < 1) ZException::Throw("Empty image cannot be saved to PNG.");
  PngState s(true);
  PngIo io{&stream};
  const bool compact = bitmap.IsCompact();
  png_color plte[256];
  png_byte alpha[256];
  bool anyAlpha = false;
  if (compact) {
    const ZColor* palette = bitmap.Palette();
    for (int i = 0; i < 256; ++i) {
      uint32_t v = palette[i].value;
      plte[i] = {png_byte(v >> 16), png_byte(v >> 8), png_byte(v)};
      alpha[i] = png_byte(v >> 24);
      anyAlpha |= alpha[i] != 255;
    }
  }
  const uint32_t width = uint32_t(bitmap.Width()), height = uint32_t(bitmap.Height());
  const uint8_t* rows = compact ? bitmap.Indices() : reinterpret_cast<const uint8_t*>(bitmap.Pixels());
  const size_t rowBytes = size_t(width) * (compact ? 1 : 4);
  bool ok = PngCall(s.png, [&] {
    png_set_write_fn(s.png, &io, PngWriteToStream, PngFlushStream);
    png_set_compression_level(s.png, 9);
    png_set_IHDR(s.png, s.info, width, height, 8, compact ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (compact) {
      png_set_PLTE(s.png, s.info, plte, 256);
      if (anyAlpha) png_set_tRNS(s.png, s.info, alpha, 256, nullptr);
    }
    png_write_info(s.png, s.info);
    if (!compact) png_set_bgr(s.png);
    for (uint32_t y = 0; y < height; ++y) png_write_row(s.png, rows + size_t(y) * rowBytes);
    png_write_end(s.png, nullptr);
  });
  if (!ok) ZException::Throw(kPngError);
}

void ZBitmap::LoadPngFile(const ZString& path) {
  ZFileStream file(path, ZFileStream::ModeRead);
  ReadPngImage(*this, file);
}

void ZBitmap::SavePng(const ZString& path) const {
  ZMemoryStream memory;
  WritePngImage(*this, memory);
  memory.Seek(0, ZStream::kFromStart);
  ZFile::SaveStreamSafely(path, memory);
}
