// ZAlphaMask: an 8-bit coverage image (0 transparent .. 255 full), one byte per
// pixel, row by row without padding. Glyphs, composed texts and control images are
// masks; drawers paint a mask in a colour.
//
// The stream form ("MASK", int32 width, height, two unused int32, then the bytes):
//
//   ZAlphaMask m;
//   m.Load(block, length, true);   // zlib-compressed, falling back to the plain form
//
// Pitfalls:
//  - SetSize leaves the bytes uninitialised.
//  - The one-colour bitmap of CreateFromAlphaMask belongs to the mask and lives
//    until the bytes are replaced or filled.
#pragma once

#include <cstdint>
#include <memory>

#include "core/array.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/raster_image.h"

class ZStream;

// One covered run of a row, both ends inclusive.
struct ZMaskSpan {
  int32_t row;
  int32_t first;
  int32_t last;
};

class ZAlphaMask : public ZRasterImage {
 public:
  ZAlphaMask() = default;
  ~ZAlphaMask() override { Clear(); }

  // Frees the bytes and derived data; size 0 x 0.
  void Clear();
  // New uninitialised bytes. Throws std::bad_alloc for a negative size or one that
  // does not fit in 31 bits.
  void SetSize(int32_t width, int32_t height);
  void Fill(uint8_t value);
  // The part the rasterizers write, cut to the mask.
  void SetClipRect(const ZRect& r) {
    clip_ = {r.left < 0 ? 0 : r.left, r.top < 0 ? 0 : r.top, r.right > width_ - 1 ? width_ - 1 : r.right,
             r.bottom > height_ - 1 ? height_ - 1 : r.bottom};
  }
  // Reads the stream form. The mask keeps its content when anything fails:
  // "Alphamask stream content is invalid." for a wrong magic or size, the stream's
  // read error for short data.
  void ReadFromStream(ZStream& stream);
  // compressed: inflate first, and read the block as it is when that fails.
  void Load(const void* block, int64_t length, bool compressed);
  void Resize(int32_t width, int32_t height, int32_t filter);
  void ResampleFrom(const ZAlphaMask& source, int32_t width, int32_t height, int32_t filter);
  // Fills dest from the source rectangle, each byte scaled by alpha.
  void Stretch(ZRect dest, const ZAlphaMask& source, float x0, float y0, float x1, float y1, uint8_t alpha,
               int32_t filter);

  uint8_t* Data() { return data_.get(); }
  const uint8_t* Data() const { return data_.get(); }
  uint8_t At(int32_t x, int32_t y) const { return data_[size_t(y) * size_t(width_) + size_t(x)]; }
  // Covered spans when known (null otherwise); dropped whenever the bytes change.
  const ZAlignedArray<ZMaskSpan>* Spans() const { return spans_.get(); }
  void SetSpans(std::unique_ptr<ZAlignedArray<ZMaskSpan>> spans) { spans_ = std::move(spans); }
  // A buffer derived from the bytes by its user; dropped with the spans.
  void SetDerivedBuffer(std::unique_ptr<uint8_t[]> buffer) { derived_ = std::move(buffer); }
  const uint8_t* DerivedBuffer() const { return derived_.get(); }

 private:
  friend class ZBitmap;
  void DropDerived();
  static void ReadHeader(ZStream& stream, int32_t& width, int32_t& height);
  void ReadBody(ZStream& stream, int32_t width, int32_t height);

  std::unique_ptr<uint8_t[]> derived_;
  std::unique_ptr<ZBitmap> colourBitmap_;
  ZColor colourBitmapColour_{0xFFFFFFFFu};
  std::unique_ptr<uint8_t[]> data_;
  std::unique_ptr<ZAlignedArray<ZMaskSpan>> spans_;
};

// 64 empty masks in one block, destroyed last to first.
class ZAlphaMaskArray64 {
 public:
  ZAlphaMask& operator[](int32_t i) { return masks_[i]; }
  const ZAlphaMask& operator[](int32_t i) const { return masks_[i]; }
  static constexpr int32_t Count() { return 64; }

 private:
  ZAlphaMask masks_[64];
};
