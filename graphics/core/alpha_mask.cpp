/*
 * Loads, sizes, resamples and colours 8-bit coverage masks. Loading checks the header, gathers the
 * whole body in a temporary buffer and replaces the mask's bytes last, which is what lets a failed
 * read keep the old content. Replacing or filling the bytes also discards what was derived from
 * them: spans, the user's buffer and the cached one-colour bitmap. Resize and ResampleFrom share
 * their work, and both rely on Stretch for the sampling.
 */
#include "graphics/core/alpha_mask.h"

#include <cstring>
#include <vector>

#include "core/exception.h"
#include "io/compressed_stream.h"
#include "io/memory_stream.h"
#include "io/stream.h"

namespace {

constexpr uint32_t kMagic = 0x4B53414Du;  // "MASK"
constexpr int64_t kReadChunk = 1 << 20;
// Four magic bytes and four 32-bit integers: 4 + 4 * 4 = 20.
constexpr int64_t kHeaderSize = 20;

[[noreturn]] void ThrowInvalid() { ZException::Throw("Alphamask stream content is invalid.", 0); }

int32_t ReadInt32(ZStream& s) {
  uint8_t b[4];
  if (s.Read(b, 4) != 4) ThrowReadError();
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

}  // namespace

// The null bitmap is what marks the colour cache as empty. The colour alone could not, since
// opaque white is also a colour a caller may ask for.
void ZAlphaMask::DropDerived() {
  derived_.reset();
  spans_.reset();
  colourBitmap_.reset();
  colourBitmapColour_ = ZColor(0xFFFFFFFFu);
}

void ZAlphaMask::Clear() {
  data_.reset();
  DropDerived();
  ReleaseTexture();
  SetBounds(0, 0);
}

void ZAlphaMask::SetSize(int32_t w, int32_t h) {
  // The size is checked before Clear, so a rejected size leaves the old mask as it was. A size
  // such as 0 x 7 ends as 0 x 0.
  size_t n = size_t(zraster::CheckedPixelCount(w, h));
  Clear();
  if (n == 0) return;
  data_.reset(new uint8_t[n]);
  SetBounds(w, h);
}

void ZAlphaMask::Fill(uint8_t value) {
  if (data_) std::memset(data_.get(), value, size_t(width_) * size_t(height_));
  DropDerived();
}

void ZAlphaMask::ReadHeader(ZStream& s, int32_t& w, int32_t& h) {
  uint8_t magic[4];
  if (s.Read(magic, 4) != 4) ThrowReadError();
  if ((uint32_t(magic[0]) | uint32_t(magic[1]) << 8 | uint32_t(magic[2]) << 16 | uint32_t(magic[3]) << 24) !=
      kMagic)
    ThrowInvalid();
  w = ReadInt32(s);
  h = ReadInt32(s);
  // The two unused integers must still be consumed, or the body would start 8 bytes early.
  ReadInt32(s);
  ReadInt32(s);
  // The signs are tested apart because -2 * -3 = 6 would pass as a size, and the product is 64-bit
  // because 65536 * 65536 would wrap to 0 in 32 bits.
  if (w < 0 || h < 0 || int64_t(w) * int64_t(h) > zraster::kMaxPixels) ThrowInvalid();
}

void ZAlphaMask::ReadBody(ZStream& s, int32_t w, int32_t h) {
  int64_t n = int64_t(w) * int64_t(h);
  // Grown as the data arrives, so a header that claims much more than the stream
  // holds fails on the short read, not on a huge allocation.
  std::vector<uint8_t> bytes;
  while (int64_t(bytes.size()) < n) {
    int64_t want = n - int64_t(bytes.size());
    if (want > kReadChunk) want = kReadChunk;
    size_t at = bytes.size();
    bytes.resize(at + size_t(want));
    if (s.Read(bytes.data() + at, want) != want) ThrowReadError();
  }
  Clear();
  if (n == 0) return;
  data_.reset(new uint8_t[size_t(n)]);
  std::memcpy(data_.get(), bytes.data(), size_t(n));
  SetBounds(w, h);
}

void ZAlphaMask::ReadFromStream(ZStream& s) {
  int32_t w, h;
  ReadHeader(s, w, h);
  ReadBody(s, w, h);
}

void ZAlphaMask::Load(const void* block, int64_t length, bool compressed) {
  if (compressed) {
    ZMemoryStream raw;
    raw.Attach(block, length);
    try {
      // Never inflated past what the header announces.
      ZDeflateStream inflate;
      inflate.Attach(&raw, false, 100);
      // The limit counts from the start of the output, so a 2 x 2 mask gets 20 bytes and then 24.
      // A ZException from either step, a wrong magic included, leads to the plain reading, whose
      // error is the one the caller sees.
      inflate.SetOutputLimit(kHeaderSize);
      int32_t w, h;
      ReadHeader(inflate, w, h);
      inflate.SetOutputLimit(kHeaderSize + int64_t(w) * int64_t(h));
      ReadBody(inflate, w, h);
      return;
    } catch (const ZException&) {
      // not deflated after all: read the block as it is
    }
  }
  ZMemoryStream plain;
  plain.Attach(block, length);
  ReadFromStream(plain);
}

void ZAlphaMask::Resize(int32_t w, int32_t h, int32_t filter) {
  if (w == width_ && h == height_) return;
  // The old bytes are the source, so the result is built in a second mask and its buffer taken
  // over afterwards.
  ZAlphaMask temp;
  temp.ResampleFrom(*this, w, h, filter);
  Clear();
  data_ = std::move(temp.data_);
  SetBounds(temp.width_, temp.height_);
  SetChanged();
}

void ZAlphaMask::ResampleFrom(const ZAlphaMask& s, int32_t w, int32_t h, int32_t filter) {
  if (&s == this) {
    Resize(w, h, filter);
    return;
  }
  if (w == s.width_ && h == s.height_) {
    SetSize(s.width_, s.height_);
    if (data_) std::memcpy(data_.get(), s.data_.get(), size_t(w) * size_t(h));
  } else {
    SetSize(w < 0 ? 0 : w, h < 0 ? 0 : h);
    // A wider result turns filter 0 into bilinear; a greater height alone does not.
    if (filter < 2 && s.width_ < w) filter = 1;
    Stretch({0, 0, w - 1, h - 1}, s, 0, 0, float(s.width_ - 1), float(s.height_ - 1), 255, filter);
  }
  SetChanged();
}

void ZAlphaMask::Stretch(ZRect d, const ZAlphaMask& s, float x0, float y0, float x1, float y1, uint8_t alpha,
                         int32_t filter) {
  if (d.right < d.left || d.bottom < d.top || x0 > x1 || y0 > y1) return;
  if (!data_ || !s.data_) return;
  const int32_t L = d.left, T = d.top;
  // Steps and origin come from the uncut rectangle, so clipping does not shift the picture. A
  // single column or row gets step 0 and samples the start position.
  float sx = d.right == d.left ? 0.0f : (x1 - x0) / float(d.right - d.left);
  float sy = d.bottom == d.top ? 0.0f : (y1 - y0) / float(d.bottom - d.top);
  // Cut to the clip, then keep the source positions inside the source.
  if (ClipRect(d)) return;
  auto firstInside = [](int32_t from, int32_t to, int32_t base, float start, float step, float limit) {
    while (from <= to && start + float(from - base) * step < 0.0f) ++from;
    (void)limit;
    return from;
  };
  auto lastInside = [](int32_t from, int32_t to, int32_t base, float start, float step, float limit) {
    while (to >= from && start + float(to - base) * step > limit) --to;
    return to;
  };
  float maxU = float(s.width_ - 1), maxV = float(s.height_ - 1);
  d.left = firstInside(d.left, d.right, L, x0, sx, maxU);
  d.right = lastInside(d.left, d.right, L, x0, sx, maxU);
  d.top = firstInside(d.top, d.bottom, T, y0, sy, maxV);
  d.bottom = lastInside(d.top, d.bottom, T, y0, sy, maxV);
  if (d.IsEmpty()) return;
  // Bilinear sampling needs a right and a lower neighbour; a source one pixel wide or high takes
  // the truncated position instead.
  const bool bilinear = (filter == 1 || filter == 2) && s.width_ >= 2 && s.height_ >= 2;
  for (int32_t y = d.top; y <= d.bottom; ++y) {
    float v = y0 + float(y - T) * sy;
    uint8_t* out = data_.get() + size_t(y) * size_t(width_);
    for (int32_t x = d.left; x <= d.right; ++x) {
      float u = x0 + float(x - L) * sx;
      uint32_t value;
      if (bilinear) {
        int32_t i = int32_t(u), j = int32_t(v);
        if (i > s.width_ - 2) i = s.width_ - 2;
        if (j > s.height_ - 2) j = s.height_ - 2;
        if (i < 0) i = 0;
        if (j < 0) j = 0;
        float fx = u - float(i), fy = v - float(j);
        // Each blend truncates to a byte before the next: halfway between 0 and 255 is 127.
        uint8_t top = uint8_t(float(s.At(i, j)) * (1.0f - fx) + float(s.At(i + 1, j)) * fx);
        uint8_t bottom = uint8_t(float(s.At(i, j + 1)) * (1.0f - fx) + float(s.At(i + 1, j + 1)) * fx);
        value = uint8_t(float(bottom) * fy + float(top) * (1.0f - fy));
      } else {
        value = s.At(int32_t(u), int32_t(v));
      }
      // Adding 1 makes full coverage return alpha itself: (alpha * 256) >> 8. Coverage 0 gives
      // alpha >> 8 = 0.
      out[x] = uint8_t((uint32_t(alpha) * (value + 1)) >> 8);
    }
  }
}

// The mask keeps one bitmap, so asking for another colour destroys the one returned before.
ZBitmap* ZBitmap::CreateFromAlphaMask(ZAlphaMask& mask, ZColor colour) {
  if (mask.colourBitmap_ && mask.colourBitmapColour_ == colour) return mask.colourBitmap_.get();
  auto bitmap = std::make_unique<ZBitmap>(mask.Width(), mask.Height());
  if (ZColor* px = bitmap->Pixels()) {
    size_t n = size_t(mask.Width()) * size_t(mask.Height());
    uint32_t rgb = colour.value & 0x00FFFFFFu, a = colour.A();
    // Coverage scales alpha alone; the colour channels are not premultiplied. Alpha 127 at
    // coverage 255 gives (128 * 255) >> 8 = 127.
    for (size_t i = 0; i < n; ++i) px[i].value = rgb | (((a + 1) * mask.Data()[i]) >> 8) << 24;
  }
  mask.colourBitmap_ = std::move(bitmap);
  mask.colourBitmapColour_ = colour;
  return mask.colourBitmap_.get();
}
