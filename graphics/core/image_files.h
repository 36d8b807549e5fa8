// Image files: readers of PNG, JPEG, TIFF, GIF, TGA and the framework's own ZIMG
// format into ZBitmap, and the PNG writer.
//
//   ZBitmap b;
//   b.LoadFromFile(path);          // by extension, with TGA as the last attempt
//   b.SavePng(out);                // crash-safe: a failure keeps the old file
//
// Every reader throws ZException (empty context) on failure and leaves the bitmap
// as far as it got; palette and grey PNGs (grey with a transparency colour aside),
// palette TIFFs, GIFs and colour-mapped TGAs read without expanding end in the
// compact form, everything else in full form. Library errors never unwind through
// the libraries' C frames: each reader catches them at its own boundary.
//
// Pitfalls:
//  - Every reader refuses an image of PixelLimit() pixels or more with its own
//    message before it allocates; short data is an error (JPEG aside, whose
//    library fills a cut image from a fake end marker), and a large image whose
//    data cannot be in the stream is refused before it allocates (DataCanHold).
//  - ZIMG type 2: the JPEG must have the header's size, and the alpha part is
//    read from the end of the first part's stated size.
#pragma once

#include <cstdint>

#include "core/exception.h"
#include "core/string.h"
#include "graphics/core/bitmap.h"

class ZStream;

namespace zimage {
// The code of a refusal: a file of the reader's kind in a form it does not read
// (tiled or CMYK, say). LoadFromFile adds such a text to its own message.
constexpr int32_t kRefused = zexception_code::kNotImplemented;
// 2^29: the TGA format's own limit, shared by every reader (a full bitmap of it
// needs 2 GiB, and every byte count stays in 31 bits).
constexpr int64_t kMaxPixels = int64_t(1) << 29;
// The limit in force: kMaxPixels unless a ScopedPixelLimit lowers it (fuzz targets
// and tests, to keep bad headers from asking for gigabytes).
int64_t PixelLimit();
// True when width x height (64-bit, both not negative) stays below the limit.
inline bool FitsPixelLimit(int64_t width, int64_t height) {
  const int64_t limit = PixelLimit();
  return width >= 0 && height >= 0 && (width == 0 || (height <= limit / width && width * height < limit));
}
// A header may declare far more pixels than its file holds. Above this many pixels
// (a 32nd of the limit) an image loads only when the bytes left can hold it in the
// densest form its format has; below it, short data fails or fills as it always did.
inline int64_t UnbackedPixelLimit() { return PixelLimit() >> 5; }
// The bytes left in a file, memory or window stream; -1 for a stream that cannot
// tell (a decompressing one, say).
int64_t BytesLeft(ZStream& stream);
// False when an image of `pixels` above UnbackedPixelLimit() needs more than the
// `available` bytes (-1: unknown, never refused).
inline bool DataCanHold(int64_t pixels, int64_t available, int64_t minimumBytes) {
  return pixels < UnbackedPixelLimit() || available < 0 || available >= minimumBytes;
}
class ScopedPixelLimit {
 public:
  explicit ScopedPixelLimit(int64_t limit);
  ~ScopedPixelLimit();
  ScopedPixelLimit(const ScopedPixelLimit&) = delete;
  ScopedPixelLimit& operator=(const ScopedPixelLimit&) = delete;

 private:
  int64_t previous_;
};
}  // namespace zimage

// PNG through libpng. The writer raises "Empty image cannot be saved to PNG." for
// an empty bitmap before writing anything.
void ReadPngImage(ZBitmap& bitmap, ZStream& stream);
void WritePngImage(const ZBitmap& bitmap, ZStream& stream);

// JPEG through libjpeg: full form, every pixel opaque.
void ReadJpegImage(ZBitmap& bitmap, ZStream& stream);

// The first image of a TIFF file through libtiff; the stream form reads any
// seekable stream, `name` standing in for the path in messages.
void ReadTiffImage(ZBitmap& bitmap, const ZString& path);
void ReadTiffImage(ZBitmap& bitmap, ZStream& stream, const ZString& name);

// The first image of a GIF stream through giflib, in the compact form, on its
// logical screen when it fits there (the uncovered part transparent; full form only
// when the frame uses all 256 indices and none is transparent).
void ReadGifImage(ZBitmap& bitmap, ZStream& stream);

// TGA: `expand` gives colour-mapped images in full form instead of the compact one.
void ReadTgaImage(ZBitmap& bitmap, ZStream& stream, bool expand);
void ReadTgaFile(ZBitmap& bitmap, const ZString& path, bool expand);

// ZIMG: a 36-byte header, then zlib pixel words (type 0), a JPEG (type 1), or a JPEG
// followed by a zlib alpha plane stored as differences against the first frame.
void ReadZimgImage(ZBitmap& bitmap, ZStream& stream);

// An image that loads on first use: from its parent's bitmap (copied), from ZIMG
// bytes in memory (not owned) or from a ZIMG file, then the colour adjustment.
class ZLazyImage {
 public:
  // Loads on the first call; a failed load throws once and leaves what it reached.
  ZBitmap& GetBitmap();
  bool IsLoaded() const { return loaded; }

  bool loaded = false;
  ZLazyImage* parent = nullptr;
  ZString path;
  const uint8_t* data = nullptr;
  int32_t dataSize = 0;
  ZColorAdjustment adjustment;
  bool bleedIntoTransparent = false;
  ZBitmap bitmap;
};
