// TIFF reading on libtiff through client callbacks over a ZStream. libtiff's
// per-handle error handler only records the text; the reader throws it after the
// library call returned, so nothing unwinds through libtiff.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/exception.h"
#include "graphics/core/image_files.h"
#include "io/file_stream.h"
#include "text/formatter.h"

namespace {

// Largest single allocation libtiff may make for one image (strips, tables).
constexpr tmsize_t kMaxLibraryAlloc = tmsize_t(256) << 20;

// Declared ahead of the class and defined after it, since the bodies need its stream member.
tmsize_t TiffRead(thandle_t h, void* buffer, tmsize_t size);
tmsize_t TiffWrite(thandle_t h, void* buffer, tmsize_t size);
toff_t TiffSeek(thandle_t h, toff_t offset, int whence);
// Leaves the stream open: it belongs to the caller or to the reader's file_ member, not to
// libtiff.
int TiffClose(thandle_t) {
  return 0;
}
toff_t TiffSize(thandle_t h);
// Returning 0 tells libtiff that the input cannot be memory-mapped, so it fetches the data through
// TiffRead.
int TiffMap(thandle_t, void**, toff_t*) {
  return 0;
}
void TiffUnmap(thandle_t, void*, toff_t) {}

}  // namespace

// The reader of one TIFF image: the handle, the fields of its first directory and
// the stream it reads (a file it opened itself, or the caller's).
class ZTiffReader {
 public:
  // Runs before the members are destroyed, so the libtiff handle is closed while file_ still
  // exists, also when an exception ends the read.
  virtual ~ZTiffReader() { Close(); }
  virtual void Close() {
    if (tiff_) TIFFClose(tiff_);
    tiff_ = nullptr;
  }
  virtual bool IsOpen() const { return tiff_ != nullptr; }
  virtual uint16_t GetBitsPerSample() const { return bitsPerSample_; }
  virtual bool IsPalette() const { return photometric_ == PHOTOMETRIC_PALETTE; }
  virtual bool IsRgb() const { return photometric_ == PHOTOMETRIC_RGB; }
  virtual void GetSize(uint32_t& width, uint32_t& height) const {
    width = width_;
    height = height_;
  }
  // 256 pixel words from the 16-bit colour map.
  virtual void ReadPalette(ZColor* palette256);
  virtual uint32_t GetScanlineBufferSize() const { return scanlineBufferSize_; }
  // The next row into `buffer` (GetScanlineBufferSize bytes), then counts it.
  virtual void ReadScanline(uint8_t* buffer);

  // Opens the file and reads the first directory's fields.
  void ReadTiffFile(const ZString& path);
  // Must succeed before the getters or ReadScanline mean anything. It checks everything the row
  // loops rely on: pixel limit, orientation, 8-bit samples, interleaved storage, strips instead of
  // tiles, and a plausible file size.
  void OpenStream(ZStream& stream, const ZString& name);

  uint16_t Photometric() const { return photometric_; }
  uint16_t SamplesPerPixel() const { return samplesPerPixel_; }
  bool AssociatedAlpha() const { return associatedAlpha_; }

  // Not owned. Public because the callbacks reach it through ReaderOf; it must stay valid until
  // Close.
  ZStream* stream = nullptr;
  bool streamFailed = false;

 private:
  // A result other than 0 tells libtiff the message has been dealt with, so its global handler is
  // not called as well.
  static int OnError(TIFF*, void* self, const char* module, const char* format, va_list args);
  static int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
  // Throws the recorded library error, if any.
  void ThrowIfFailed();
  [[noreturn]] void ThrowLibraryError();

  TIFF* tiff_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint16_t photometric_ = 0;
  uint16_t samplesPerPixel_ = 1;
  uint16_t bitsPerSample_ = 1;
  bool associatedAlpha_ = false;
  uint32_t scanlineBufferSize_ = 0;
  // Advances by one with each row read and is reset by OpenStream, so an image is read once from
  // top to bottom.
  uint32_t nextRow_ = 0;
  ZFileStream file_;
  // The first message since the last clear. Text left here makes the next ReadScanline throw, so
  // expected failures clear it.
  std::string error_;
};

namespace {

// The handle is the reader itself, passed as client data to TIFFClientOpenExt.
ZTiffReader& ReaderOf(thandle_t h) {
  return *static_cast<ZTiffReader*>(h);
}

// Exceptions stop here and become -1, libtiff's sign of a failed read, because they must not pass
// through its C code.
tmsize_t TiffRead(thandle_t h, void* buffer, tmsize_t size) {
  try {
    return tmsize_t(ReaderOf(h).stream->Read(buffer, int64_t(size)));
  } catch (...) {
    ReaderOf(h).streamFailed = true;
    return -1;
  }
}

tmsize_t TiffWrite(thandle_t h, void* buffer, tmsize_t size) {
  try {
    ReaderOf(h).stream->Write(buffer, int64_t(size));
    return size;
  } catch (...) {
    return -1;
  }
}

// The origin is handed on unchanged, so the stream's origin numbers must agree with SEEK_SET,
// SEEK_CUR and SEEK_END. toff_t is unsigned; the cast to int64_t turns a wrapped offset back into
// a negative one.
toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
  try {
    ZStream& s = *ReaderOf(h).stream;
    int64_t off = int64_t(offset);
    // Seeks past the end are asked for while reading; they read nothing later.
    s.Seek(off, whence);
    return toff_t(s.GetPosition());
  } catch (...) {
    return toff_t(-1);
  }
}

toff_t TiffSize(thandle_t h) {
  try {
    return toff_t(ReaderOf(h).stream->GetSize());
  } catch (...) {
    return 0;
  }
}

}  // namespace

int ZTiffReader::OnError(TIFF*, void* self, const char* module, const char* format, va_list args) {
  auto* r = static_cast<ZTiffReader*>(self);
  // Keeps the first message and drops later ones, which are often mere consequences of it. The
  // text is cut to 511 characters.
  if (r->error_.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    r->error_ = module && *module ? std::string(module) + ": " + text : std::string(text);
  }
  return 1;
}

void ZTiffReader::ThrowLibraryError() {
  // The text is copied and error_ emptied before the throw, so an old message cannot be reported
  // again for a later call.
  std::string text = error_.empty() ? std::string("Could not read the required data from stream.") : error_;
  error_.clear();
  ZException::Throw(ZString::FromUtf8(text));
}

void ZTiffReader::ThrowIfFailed() {
  if (!error_.empty()) ThrowLibraryError();
}

void ZTiffReader::ReadTiffFile(const ZString& path) {
  file_.Open(path, ZFileStream::ModeRead);
  OpenStream(file_, path);
}

void ZTiffReader::OpenStream(ZStream& source, const ZString& name) {
  // Set before the open call, which already reads the header through the callbacks.
  stream = &source;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) throw std::bad_alloc();
  // Eight bytes per pixel of the limit covers any strip of an image that fits it.
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      options, tmsize_t(std::min<int64_t>(kMaxLibraryAlloc, zimage::PixelLimit() * 8)));
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, this);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, this);
  std::string bytes = name.ToUtf8();
  tiff_ = TIFFClientOpenExt(bytes.c_str(), "r", this, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                            TiffMap, TiffUnmap, options);
  // Freed before the result is looked at, so that success and failure both release the options.
  TIFFOpenOptionsFree(options);
  if (!tiff_) {
    error_.clear();
    throw ZExceptionFromFormatter("", ZFormatter("Error opening file \"{0}\".").ArgString(name), 0);
  }
  TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width_);
  TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height_);
  ThrowIfFailed();
  if (!zimage::FitsPixelLimit(width_, height_))
    throw ZExceptionFromFormatter("", ZFormatter("Error opening file \"{0}\".").ArgString(name), 0);
  // A file without the tag counts as top-left. Other orientations are refused because rows are
  // stored in the order they are read, with no turning or mirroring.
  uint16_t orientation = ORIENTATION_TOPLEFT;
  if (TIFFGetField(tiff_, TIFFTAG_ORIENTATION, &orientation) && orientation != ORIENTATION_TOPLEFT)
    ZException::Throw("Invalid image orientation.", zimage::kRefused);
  TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &photometric_);
  // The defaulted calls supply the standard value for an absent tag. A file that gives no bits per
  // sample therefore counts as 1-bit and is refused below.
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel_);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_BITSPERSAMPLE, &bitsPerSample_);
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  // Just the first extra sample matters, the one ReadTiff uses as alpha. The array belongs to
  // libtiff.
  if (TIFFGetField(tiff_, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0 && extraTypes)
    associatedAlpha_ = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
  ThrowIfFailed();
  if (bitsPerSample_ != 8)
    ZException::Throw("The image does not have 8 bit-per-sample resolution.", zimage::kRefused);
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planar);
  if (planar != PLANARCONFIG_CONTIG)
    ZException::Throw("Only planar TIFF files are supported.", zimage::kRefused);
  // Rows are read one by one, which tiles cannot serve.
  if (TIFFIsTiled(tiff_)) ZException::Throw("Tiled TIFF files are not supported.", zimage::kRefused);
  // What one TIFFReadScanline writes: a row of samples stored together.
  uint64_t size = TIFFScanlineSize64(tiff_);
  ThrowIfFailed();
  // A size of 0 is libtiff's sign of failure. The upper bound also keeps the value within the 32
  // bits it is stored in.
  if (size == 0 || size > uint64_t(kMaxLibraryAlloc)) ThrowLibraryError();
  scanlineBufferSize_ = uint32_t(size);
  nextRow_ = 0;
  // The strips must be in the file: stored as they are, or packed at the best ratio
  // the codec can reach (generously: the dictionary and entropy codecs go far).
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression);
  // Drops any message from the lookup, which ReadScanline would otherwise take for a failed row.
  error_.clear();
  // For 1000 x 1000 RGB, raw is 3000000 bytes. Uncompressed data must have them all, PackBits at
  // least 46875, LZW and Deflate 732, other codecs 45.
  const int64_t raw = int64_t(size) * int64_t(height_);
  const int64_t least = compression == COMPRESSION_NONE                                    ? raw
                        : compression == COMPRESSION_PACKBITS                                ? raw / 64
                        : compression == COMPRESSION_LZW || compression == COMPRESSION_DEFLATE ||
                                compression == COMPRESSION_ADOBE_DEFLATE                     ? raw / 4096
                                                                                             : raw / 65536;
  // -1 stands for a size that cannot be told. Otherwise the whole size is used, not the bytes
  // left, because strips may lie anywhere and libtiff has already moved the position.
  int64_t fileBytes = -1;
  try {
    fileBytes = zimage::BytesLeft(source) < 0 ? -1 : source.GetSize();
  } catch (const ZException&) {
  }
  if (!zimage::DataCanHold(int64_t(width_) * height_, fileBytes, least))
    ZException::Throw("The image is larger than the data of the TIFF file.");
}

// Each 16-bit channel keeps its high byte, so 0x80FF becomes 0x80, and all entries are made
// opaque. The colour arrays remain libtiff's.
void ZTiffReader::ReadPalette(ZColor* palette) {
  for (int i = 0; i < 256; ++i) palette[i] = ZColor(0xFFFFFFFFu);
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(tiff_, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
    error_.clear();
    ZException::Throw("Could not retrieve image palette.");
  }
  // libtiff holds 2^bits entries: 256 for the 8-bit images accepted here.
  for (int i = 0; i < 256; ++i)
    palette[i] =
        ZColor(0xFF000000u | uint32_t(red[i] >> 8) << 16 | uint32_t(green[i] >> 8) << 8 | (blue[i] >> 8));
}

void ZTiffReader::ReadScanline(uint8_t* buffer) {
  int result = TIFFReadScanline(tiff_, buffer, nextRow_, 0);
  // Recorded error text counts as failure even when the call reports success. The row is then not
  // counted.
  if (result < 0 || !error_.empty()) ThrowLibraryError();
  ++nextRow_;
}

namespace {

// Palette images stay 8-bit indices with their palette; grey and RGB become 32-bit words with
// straight alpha. Other colour kinds are refused before the bitmap gets its size.
void ReadTiff(ZTiffReader& reader, ZBitmap& bitmap) {
  uint32_t width = 0, height = 0;
  reader.GetSize(width, height);
  const uint16_t spp = reader.SamplesPerPixel();
  const uint16_t photometric = reader.Photometric();
  if (reader.IsPalette()) {
    if (spp != 1) ZException::Throw("Unsupported TIFF color format.", zimage::kRefused);
    ZColor palette[256];
    reader.ReadPalette(palette);
    bitmap.AttachSystemBitmap(int32_t(width), int32_t(height), palette);
    if (bitmap.IsEmpty()) return;
    // At least width bytes long, so the copy below stays inside the buffer even if a scanline is
    // shorter.
    std::vector<uint8_t> row(std::max<size_t>(reader.GetScanlineBufferSize(), width));
    for (uint32_t y = 0; y < height; ++y) {
      reader.ReadScanline(row.data());
      std::memcpy(bitmap.Indices() + size_t(y) * width, row.data(), width);
    }
    return;
  }
  const bool grey = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
  if (!(grey && spp <= 2) && !(reader.IsRgb() && spp >= 3))
    ZException::Throw("Unsupported TIFF color format.", zimage::kRefused);
  const size_t colourSamples = grey ? 1 : 3;
  // The pixel loop reads width * spp bytes from a row: 100 pixels of four samples need 400.
  if (size_t(reader.GetScanlineBufferSize()) < size_t(width) * spp)
    ZException::Throw("Unsupported TIFF color format.");
  std::vector<uint8_t> row(reader.GetScanlineBufferSize());
  bitmap.SetSize(int32_t(width), int32_t(height));
  if (bitmap.IsEmpty()) return;
  // In such images 0 is white, so grey values are turned round; alpha is not.
  const bool invert = photometric == PHOTOMETRIC_MINISWHITE;
  const bool associated = reader.AssociatedAlpha();
  for (uint32_t y = 0; y < height; ++y) {
    reader.ReadScanline(row.data());
    const uint8_t* p = row.data();
    uint32_t* out = &bitmap.PixelWord(0, int32_t(y));
    for (uint32_t x = 0; x < width; ++x, p += spp) {
      uint32_t r, g, b;
      if (grey) {
        r = g = b = invert ? 255u - p[0] : p[0];
      } else {
        r = p[0];
        g = p[1];
        b = p[2];
      }
      // The sample right after the colour is the alpha; further ones are stepped over by spp.
      // Without one the pixel is opaque.
      uint32_t a = spp > colourSamples ? p[colourSamples] : 255u;
      // Colours premultiplied by alpha are divided back, rounding to nearest: red 64 at alpha 128
      // gives (16320 + 64) / 128 = 128. Alpha 0 is handled apart to avoid dividing by zero, and a
      // colour above its alpha is held at 255.
      if (associated && a != 255) {
        if (a == 0) {
          r = g = b = 0;
        } else {
          r = std::min(255u, (r * 255 + a / 2) / a);
          g = std::min(255u, (g * 255 + a / 2) / a);
          b = std::min(255u, (b * 255 + a / 2) / a);
        }
      }
      out[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
}

}  // namespace

void ReadTiffImage(ZBitmap& bitmap, const ZString& path) {
  bitmap.Clear();
  ZTiffReader reader;
  reader.ReadTiffFile(path);
  ReadTiff(reader, bitmap);
}

// The name serves error messages alone. The stream must outlive the call, but not the bitmap,
// since the reader is gone on return.
void ReadTiffImage(ZBitmap& bitmap, ZStream& stream, const ZString& name) {
  bitmap.Clear();
  ZTiffReader reader;
  reader.OpenStream(stream, name);
  ReadTiff(reader, bitmap);
}
