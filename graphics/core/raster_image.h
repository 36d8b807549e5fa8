// ZRasterImage: the header ZBitmap and ZAlphaMask share: size, inclusive clip
// rectangle, flags with the changed mark, eight attachment slots and the OpenGL
// texture record.
//
// The changed mark: every operation that changes pixels or storage sets it; only
// consumers (the bitmap drawer's preparation, the texture cache) clear it.
#pragma once

#include <cstdint>
#include <new>

#include "core/hash_set.h"
#include "graphics/core/geometry.h"

namespace zraster {
// Flag bits.
constexpr uint8_t kChanged = 1;
constexpr uint8_t kFlag1 = 2;  // kept by copies; read by the texture record
constexpr uint8_t kFlag2 = 4;  // set at construction, kept by copies
// Pixel counts above this fail like an allocation: every index stays in 32 bits.
constexpr int64_t kMaxPixels = 0x7FFFFFFF;
// width * height in 64 bits; throws std::bad_alloc when it does not fit.
inline int64_t CheckedPixelCount(int32_t width, int32_t height) {
  int64_t n = int64_t(width) * int64_t(height);
  if (width < 0 || height < 0 || n > kMaxPixels) throw std::bad_alloc();
  return n;
}
}  // namespace zraster

class ZRasterImage {
 public:
  ZRasterImage() = default;
  ZRasterImage(const ZRasterImage&) = delete;
  ZRasterImage& operator=(const ZRasterImage&) = delete;
  virtual ~ZRasterImage() { ReleaseTexture(); }

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  const ZRect& Clip() const { return clip_; }
  bool IsChanged() const { return (flags_ & zraster::kChanged) != 0; }
  void SetChanged() { flags_ |= zraster::kChanged; }
  void ClearChanged() { flags_ &= uint8_t(~zraster::kChanged); }
  uint8_t Flags() const { return flags_; }
  void SetFlags(uint8_t flags) { flags_ = flags; }
  // 0: the image is drawn at its pixel size, whatever the style's scale. n: it is
  // made for n times the resolution, and drawn at its pixel size scaled by the style,
  // divided by n (an image for double resolution has 2). Kept by copies.
  uint8_t PixelScale() const { return pixelScale_; }
  void SetPixelScale(uint8_t scale) { pixelScale_ = scale; }

  // Intersects the rectangle with the clip in place; true when the result is empty.
  bool ClipRect(ZRect& rect) const;
  // Cuts a blit's destination to the clip and to what the source holds, moving the
  // source point alike; true when nothing is left.
  bool ClipBlt(ZRect& dest, const ZRasterImage& source, ZPoint& sourcePoint) const;

  // The OpenGL texture record (owned; deleted with the storage).
  ZPropertyObject* TextureRecord() const { return texture_; }
  void SetTextureRecord(ZPropertyObject* record) {
    ReleaseTexture();
    texture_ = record;
  }
  ZHashSetB& Attachments() { return attachments_; }

 protected:
  void ReleaseTexture() {
    delete texture_;
    texture_ = nullptr;
  }
  void SetBounds(int32_t w, int32_t h) {
    width_ = w;
    height_ = h;
    clip_ = {0, 0, w - 1, h - 1};
  }

  int32_t width_ = 0;
  int32_t height_ = 0;
  ZRect clip_;
  uint8_t flags_ = zraster::kFlag2;
  uint8_t pixelScale_ = 0;
  ZHashSetB attachments_;
  ZPropertyObject* texture_ = nullptr;
};
