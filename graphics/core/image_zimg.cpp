// The framework's own ZIMG format, the frame-difference decoders the styles share
// with it, and the lazily loaded images.
#include <algorithm>
#include <cstring>

#include "core/exception.h"
#include "graphics/core/image_files.h"
#include "io/compressed_stream.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "io/size_stream.h"

namespace {

constexpr uint32_t kZimgMagic = 0x474D495Au;  // "ZIMG"
constexpr int32_t kMaxSide = 262144;

[[noreturn]] void ThrowCorrupt() {
  ZException::Throw("ZIMG file is corrupt.");
}

int32_t Field(const uint8_t* header, int index) {
  const uint8_t* p = header + 4 * index;
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Reads `count` bytes in blocks of 4096 and hands each block to `take(offset, bytes, n)`.
template <class Take>
void ReadBlocks(ZStream& stream, size_t count, Take take) {
  uint8_t block[4096];
  for (size_t done = 0; done < count;) {
    int64_t n = int64_t(std::min(count - done, sizeof block));
    if (stream.Read(block, n) != n) ThrowReadError();
    take(done, block, size_t(n));
    done += size_t(n);
  }
}

uint8_t* AlphaByte(ZBitmap& bitmap, size_t pixel) {
  return reinterpret_cast<uint8_t*>(bitmap.Pixels() + pixel) + 3;
}

}  // namespace

void ReadZimgImage(ZBitmap& bitmap, ZStream& stream) {
  uint8_t header[36];
  if (stream.Read(header, sizeof header) != int64_t(sizeof header)) ThrowReadError();
  const int32_t width = Field(header, 1), height = Field(header, 2), frameRows = Field(header, 3);
  const int32_t type = Field(header, 4), firstSize = Field(header, 5), secondSize = Field(header, 6);
  if (uint32_t(Field(header, 0)) != kZimgMagic || width < 0 || height < 0 || width > kMaxSide ||
      height > kMaxSide)
    ThrowCorrupt();
  // The pixel data of a bitmap stays below 2^31 bytes.
  if (!zimage::FitsPixelLimit(width, height)) ThrowCorrupt();
  switch (type) {
    case 0: {
      // The pixel words are deflated, at best 1032 to 1.
      if (!zimage::DataCanHold(int64_t(width) * height, zimage::BytesLeft(stream), int64_t(width) * height * 4 / 1032))
        ThrowReadError();
      bitmap.SetSize(width, height);
      if (bitmap.IsEmpty()) return;
      ZDeflateStream inflate;
      inflate.Attach(&stream, false, 0);
      const int64_t bytes = int64_t(width) * height * 4;
      if (inflate.Read(bitmap.Pixels(), bytes) != bytes) ThrowReadError();
      return;
    }
    case 1:
      ReadJpegImage(bitmap, stream);
      return;
    case 2:
      break;
    default:
      ZException::Throw("Unknown ZIMG file type. Please update the software.");
  }
  if (firstSize < 0 || secondSize < 0) ThrowCorrupt();
  ZSizeStream jpegPart;
  jpegPart.Init(&stream, firstSize, false, false);
  ReadJpegImage(bitmap, jpegPart);
  // The alpha plane is laid over the header's size, so the picture must have it.
  if (bitmap.Width() != width || bitmap.Height() != height) ThrowCorrupt();
  // The alpha part starts where the first part's stated size ends, whatever the
  // JPEG decoder left unread of it.
  uint8_t rest[4096];
  while (jpegPart.Read(rest, sizeof rest) > 0) {
  }
  ZSizeStream alphaPart;
  alphaPart.Init(&stream, secondSize, false, false);
  ZDeflateStream inflate;
  inflate.Attach(&alphaPart, false, 0);
  bitmap.Expand();
  const size_t total = size_t(width) * size_t(height);
  ReadBlocks(inflate, total, [&](size_t at, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) *AlphaByte(bitmap, at + i) = bytes[i];
  });
  if (frameRows > 0 && int64_t(frameRows) * width < int64_t(total)) {
    const size_t frame = size_t(frameRows) * size_t(width);
    for (size_t j = frame; j < total; ++j)
      *AlphaByte(bitmap, j) += uint8_t(*AlphaByte(bitmap, j % frame) - 128);
  }
}

void ZBitmap::DecodeFrameDeltas(int32_t frameRows) {
  Expand();
  if (frameRows <= 0 || IsEmpty()) return;
  const size_t frame = size_t(frameRows) * size_t(width_), total = size_t(width_) * size_t(height_);
  if (frame >= total) return;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(pixels_);
  // Byte-wise, in increasing order: each frame against the one above it, decoded.
  for (size_t i = 0; i < (total - frame) * 4; ++i) bytes[i + frame * 4] += uint8_t(bytes[i] + 128);
  SetChanged();
}

void ZBitmap::ReadAlphaPlane(int32_t frameRows, ZStream& stream) {
  Expand();
  if (IsEmpty()) return;
  const size_t total = size_t(width_) * size_t(height_);
  ReadBlocks(stream, total, [&](size_t at, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) *AlphaByte(*this, at + i) = bytes[i];
  });
  if (frameRows > 0 && frameRows < height_) {
    const size_t frame = size_t(frameRows) * size_t(width_);
    for (size_t j = frame; j < total; ++j)
      *AlphaByte(*this, j) += uint8_t(*AlphaByte(*this, j % frame) + 128);
  }
  SetChanged();
}

ZBitmap& ZLazyImage::GetBitmap() {
  if (loaded) return bitmap;
  loaded = true;
  bitmap.Clear();
  if (parent) {
    ZBitmap& source = parent->GetBitmap();
    bitmap.Clear();
    bitmap.CopyFrom(source);
  } else if (data) {
    ZMemoryStream memory;
    memory.Attach(data, dataSize);
    ReadZimgImage(bitmap, memory);
  } else {
    ZFileStream file(path, ZFileStream::ModeRead);
    ReadZimgImage(bitmap, file);
  }
  if (bleedIntoTransparent) bitmap.BleedIntoTransparent();
  bitmap.AdjustHsv(adjustment);
  return bitmap;
}
