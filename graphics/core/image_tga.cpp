// The TGA reader: uncompressed and run-length images, colour-mapped with 8-bit
// indices, grey with 8 bits or grey and alpha in 16, true colour with 16, 24 or 32
// bits, either vertical origin. Input is buffered, but a short read keeps its two messages apart: blocks
// (index rows, plain 32-bit pixels) are "TGA image file is corrupt.", single values
// the stream's read error.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/exception.h"
#include "graphics/core/image_files.h"
#include "io/stream.h"

namespace {

[[noreturn]] void ThrowInvalid(const char* text) {
  ZString message("Invalid file contents. ");
  ZException::Throw(message.Append(ZString::FromLatin1(text)), zstream_code::kReadWrite);
}

[[noreturn]] void ThrowCorrupt() {
  ZException::Throw("TGA image file is corrupt.");
}

// Reads ahead at most `budget` bytes in all: no more than the image can still use.
class TgaInput {
 public:
  TgaInput(ZStream& stream, int64_t budget) : stream_(stream), budget_(budget) {}

  uint8_t Byte() {
    if (pos_ == end_ && !Refill(1)) ThrowReadError();
    return buffer_[pos_++];
  }
  uint32_t Bytes(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(Byte()) << (8 * i);
    return v;
  }
  // Exactly n bytes into out, or "TGA image file is corrupt.".
  void Block(uint8_t* out, size_t n) {
    size_t have = std::min(n, end_ - pos_);
    std::memcpy(out, buffer_.data() + pos_, have);
    pos_ += have;
    out += have;
    n -= have;
    while (n > 0) {
      int64_t want = std::min<int64_t>(int64_t(n), budget_);
      int64_t got = want > 0 ? stream_.Read(out, want) : 0;
      if (got <= 0) ThrowCorrupt();
      budget_ -= got;
      out += got;
      n -= size_t(got);
    }
  }

 private:
  bool Refill(size_t need) {
    if (pos_ < end_) std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    while (end_ < need) {
      int64_t want = std::min<int64_t>(int64_t(buffer_.size() - end_), budget_);
      int64_t got = want > 0 ? stream_.Read(buffer_.data() + end_, want) : 0;
      if (got <= 0) return false;
      budget_ -= got;
      end_ += size_t(got);
    }
    return true;
  }

  ZStream& stream_;
  int64_t budget_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(65536);
  size_t pos_ = 0;
  size_t end_ = 0;
};

uint32_t FromTga16(uint32_t v) {
  return (v >> 8 & 0x80u) << 24 | (v >> 7 & 0xF8u) << 16 | (v >> 2 & 0xF8u) << 8 | (v << 3 & 0xF8u);
}

// How a true-colour or grey pixel value is stored.
struct PixelFormat {
  int depth;
  bool greyAlpha;  // 16 bits of a grey image: a grey byte, then an alpha byte
  bool alpha;      // the descriptor counts alpha bits: without them 16-bit pixels are opaque
};

// One true-colour or grey pixel value read by itself.
uint32_t ReadPixel(TgaInput& in, const PixelFormat& f) {
  switch (f.depth) {
    case 8:
      return 0xFF000000u + uint32_t(in.Byte()) * 0x010101u;
    case 16: {
      const uint32_t v = in.Bytes(2);
      if (f.greyAlpha) return (f.alpha ? (v >> 8) << 24 : 0xFF000000u) | (v & 0xFFu) * 0x010101u;
      return f.alpha ? FromTga16(v) : FromTga16(v) | 0xFF000000u;
    }
    case 24:
      return 0xFF000000u | in.Bytes(3);
    default:
      return in.Bytes(4);
  }
}

// Run-length packets until `count` values are produced; `emit(value, n)` stores n
// copies, values read by `read`.
template <class Read, class Emit>
void ReadPackets(TgaInput& in, size_t total, Read read, Emit emit) {
  for (size_t done = 0; done < total;) {
    uint8_t h = in.Byte();
    size_t n = std::min<size_t>((h & 0x7F) + 1, total - done);
    if (h & 0x80) {
      emit(done, read(), n);
    } else {
      for (size_t i = 0; i < n; ++i) emit(done + i, read(), 1);
    }
    done += n;
  }
}

template <class T>
void FlipRows(T* rows, int32_t width, int32_t height) {
  for (int32_t r = 0; r < height / 2; ++r)
    std::swap_ranges(rows + size_t(r) * width, rows + size_t(r + 1) * width,
                     rows + size_t(height - 1 - r) * width);
}

}  // namespace

void ReadTgaImage(ZBitmap& bitmap, ZStream& stream, bool expand) {
  bitmap.Clear();
  uint8_t h[18];
  if (stream.Read(h, 18) != 18) ThrowInvalid("No TGA header present.");
  if (h[0]) stream.Seek(h[0], ZStream::kFromCurrent);
  const bool mapped = h[1] != 0;
  const bool rle = (h[2] & 8) != 0;
  const int32_t mapLength = int16_t(h[5] | h[6] << 8);
  const int mapBits = h[7];
  const int32_t width = h[12] | h[13] << 8, height = h[14] | h[15] << 8;
  const int depth = h[16];
  const bool topDown = (h[17] & 0x20) != 0;
  // A negative length would read no colour map at all from a file that names one.
  if (mapped && (mapLength > 256 || mapLength < 0 || mapBits <= 23)) ThrowInvalid("Invalid TGA header.");
  if (width == 0 || height == 0) return;
  if (!zimage::FitsPixelLimit(width, height)) ThrowInvalid("TGA image is too large.");
  const size_t total = size_t(width) * size_t(height);
  // The least the pixel data takes: every value stored, or, run-length, one packet
  // header and one value for each 128 pixels.
  const auto dataCanHold = [&](int64_t valueBytes) {
    const int64_t least = rle ? int64_t(total / 128) * (1 + valueBytes) : int64_t(total) * valueBytes;
    return zimage::DataCanHold(int64_t(total), zimage::BytesLeft(stream), least);
  };

  if (mapped) {
    if (depth != 8 || (mapBits != 24 && mapBits != 32)) ThrowInvalid("Unsupported TGA pixel format.");
    const int entryBytes = mapBits / 8;
    if (!dataCanHold(1)) ThrowCorrupt();
    TgaInput in(stream, int64_t(mapLength) * entryBytes + int64_t(total) * (rle ? 2 : 1));
    ZColor palette[256];
    for (ZColor& c : palette) c = ZColor(0xFFFFFFFFu);
    for (int32_t i = 0; i < mapLength; ++i) {
      uint32_t v = in.Bytes(entryBytes);
      palette[i] = ZColor(entryBytes == 3 ? 0xFF000000u | v : v);
    }
    if (expand) {
      bitmap.SetSize(width, height);
      ZColor* out = bitmap.Pixels();
      if (rle) {
        ReadPackets(
            in, total, [&] { return palette[in.Byte()]; },
            [&](size_t at, ZColor c, size_t n) { std::fill_n(out + at, n, c); });
      } else {
        uint8_t block[4096];
        for (size_t done = 0; done < total;) {
          size_t n = std::min(total - done, sizeof block);
          in.Block(block, n);
          for (size_t i = 0; i < n; ++i) out[done + i] = palette[block[i]];
          done += n;
        }
      }
    } else {
      bitmap.AttachSystemBitmap(width, height, palette);
      uint8_t* out = bitmap.Indices();
      if (rle) {
        for (size_t done = 0; done < total;) {
          uint8_t p = in.Byte();
          size_t n = std::min<size_t>((p & 0x7F) + 1, total - done);
          if (p & 0x80)
            std::memset(out + done, in.Byte(), n);
          else
            in.Block(out + done, n);
          done += n;
        }
      } else {
        in.Block(out, total);
      }
      if (!topDown) {
        FlipRows(out, width, height);
        bitmap.SetChanged();
      }
      bitmap.ResetClipRect();
      return;
    }
  } else {
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
      ThrowInvalid("Unsupported TGA pixel format.");
    const int pixelBytes = depth / 8;
    if (!dataCanHold(pixelBytes)) {
      if (depth == 32 && !rle) ThrowCorrupt();
      ThrowReadError();
    }
    const PixelFormat format{depth, (h[2] & 7) == 3, (h[17] & 0x0F) != 0};
    TgaInput in(stream, int64_t(total) * (pixelBytes + (rle ? 1 : 0)));
    bitmap.SetSize(width, height);
    uint32_t* out = &bitmap.PixelWord(0, 0);
    if (rle) {
      ReadPackets(
          in, total, [&] { return ReadPixel(in, format); },
          [&](size_t at, uint32_t v, size_t n) { std::fill_n(out + at, n, v); });
    } else if (depth == 32) {
      in.Block(reinterpret_cast<uint8_t*>(out), total * 4);
    } else {
      for (size_t i = 0; i < total; ++i) out[i] = ReadPixel(in, format);
    }
  }
  if (!topDown) {
    FlipRows(bitmap.Pixels(), width, height);
    bitmap.SetChanged();
  }
  bitmap.ResetClipRect();
}
