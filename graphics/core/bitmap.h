// ZBitmap: the framework's raster image of 32-bit ZColor pixels (0xAARRGGBB,
// straight alpha), row by row from the top without padding: pixel (x, y) is word
// y * width + x. Besides the full form it has a compact form: 256 palette words and
// one index byte per pixel.
//
//   ZBitmap b(64, 32);                  // opaque white, clip (0, 0, 63, 31), changed
//   b.FillRect({0, 0, 9, 9}, ZColor(0xFF0000FF));
//   b.ResizeTo(16, 8, 1);               // bilinear, halving first for strong reductions
//
// Pitfalls:
//  - A compact bitmap has no pixel words: Pixels() is null. Samplers read it through
//    its palette; blits and uploads Expand() it first.
//  - Sizes below 1 give an empty bitmap; a size whose pixel count does not fit in 31
//    bits fails with std::bad_alloc and leaves the bitmap empty.
//  - The colour operations on a compact bitmap change its 256 palette entries only.
#pragma once

#include <cstdint>

#include "graphics/core/color.h"
#include "graphics/core/raster_image.h"

class ZAlphaMask;
class ZSystemBitmapMemory;
class ZResource;
class ZStream;
struct ZLinePen;

class ZBitmap : public ZRasterImage {
 public:
  ZBitmap() = default;
  ZBitmap(int32_t width, int32_t height) { SetSize(width, height); }
  ZBitmap(const ZBitmap& source) { CopyFrom(source); }
  ZBitmap& operator=(const ZBitmap& source) { return Assign(source); }
  ~ZBitmap() override { Clear(); }

  // --- storage ---
  // Releases the storage (texture record first) and sets the empty state.
  void Clear();
  // Same size in the full form keeps the pixels; otherwise new opaque white pixels.
  void SetSize(int32_t width, int32_t height);
  // The full form of that size with every pixel colour, written once.
  void SetSize(int32_t width, int32_t height, ZColor colour);
  // Palette and indices are not initialised.
  void SetSizeCompact(int32_t width, int32_t height);
  // Fills an empty bitmap with a copy of the source (its own palette and indices).
  virtual void CopyFrom(const ZBitmap& source);
  ZBitmap& Assign(const ZBitmap& source);
  // Takes the source's storage; the caller released this one's and sets the mark.
  void MoveFrom(ZBitmap& source);
  // Compact form to full form; nothing for a full bitmap.
  void Expand();
  // The mask's one-colour bitmap: the colour with alpha ((colour alpha + 1) * byte)
  // >> 8, made once per colour and owned by the mask.
  static ZBitmap* CreateFromAlphaMask(ZAlphaMask& mask, ZColor colour);
  // The full form with its pixels lent by the registered system bitmap lender (the
  // heap without one): nothing when the size is already equal in the full form;
  // otherwise the pixels are not initialised and the changed mark is not set.
  // Throws ZException "Could not create system bitmap with direct access." when
  // the lender has no memory.
  void CreateSystemBitmap(int32_t width, int32_t height);
  bool IsSystemBitmap() const { return lender_ != nullptr; }
  // The compact form of that size with a copy of the 256 palette words (indices not
  // initialised); "Could not create system bitmap with direct access." when the
  // storage cannot be had.
  void AttachSystemBitmap(int32_t width, int32_t height, const ZColor* palette256);
  // Only the size (0 x 0) and clip; frees nothing.
  void ResetBounds() { SetBounds(0, 0); }

  bool IsCompact() const { return compact_; }
  bool IsEmpty() const { return width_ <= 0 || height_ <= 0; }
  ZColor* Pixels() { return compact_ ? nullptr : pixels_; }
  const ZColor* Pixels() const { return compact_ ? nullptr : pixels_; }
  // The word of pixel (x, y) of a full bitmap; no check.
  uint32_t& PixelWord(int32_t x, int32_t y) { return pixels_[size_t(y) * size_t(width_) + size_t(x)].value; }
  const uint32_t& PixelWord(int32_t x, int32_t y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)].value; }
  // The colour of (x, y) in either form; no check.
  ZColor ColorAt(int32_t x, int32_t y) const {
    size_t i = size_t(y) * size_t(width_) + size_t(x);
    return compact_ ? pixels_[indices_[i]] : pixels_[i];
  }
  ZColor* Palette() { return compact_ ? pixels_ : nullptr; }
  const ZColor* Palette() const { return compact_ ? pixels_ : nullptr; }
  uint8_t* Indices() { return compact_ ? indices_ : nullptr; }
  const uint8_t* Indices() const { return compact_ ? indices_ : nullptr; }

  // The current points of the drawer's integer and float line strips.
  ZPoint currentPoint;
  ZPointF currentPointF;

  // --- image files (image_*.cpp) ---
  // By extension: png, zimg, jpg/jpeg, gif, tif/tiff; whatever fails or is unknown
  // gets a TGA attempt, then "Could not load image \"{0}\"." with the path, followed
  // by the reader's text when it refused a form of its kind (tiled TIFF, CMYK JPEG).
  void LoadFromFile(const ZString& path);
  void LoadPngFile(const ZString& path);
  // Writes the PNG into memory first, then replaces the file safely: any failure
  // keeps the old file.
  void SavePng(const ZString& path) const;
  void LoadTgaFromItem(ZResource& resource, bool expand);
  // Film strips of frames `frameRows` high: every frame after the first stored as
  // the byte-wise difference (+128) from the frame above it.
  void DecodeFrameDeltas(int32_t frameRows);
  // Reads width x height alpha bytes from the stream; every frame after the first
  // holds differences (+128) from the first frame.
  void ReadAlphaPlane(int32_t frameRows, ZStream& stream);

  // --- clip ---
  void SetClipRect(const ZRect& rect);
  void ResetClipRect() { clip_ = {0, 0, width_ - 1, height_ - 1}; }

  // --- whole-image colour operations (palette only in the compact form) ---
  void Fill(ZColor colour);
  void SetAlpha(uint8_t alpha);
  void InvertColors();
  void InvertLightness();
  void AdjustSaturation(int32_t offset, float factor);
  void AdjustHsv(const ZColorAdjustment& adjustment);
  void BrightnessContrast(double contrast, double brightness);
  void ShiftHsv(double hue, double saturation, double value);

  // --- rectangle operations (full form) ---
  void CopyRect(ZRect dest, const ZBitmap& source, ZPoint sourcePoint);
  void FillRect(ZRect rect, ZColor colour);
  // Column x from y1 to y2 (either order) in the Overlay mode; no changed mark.
  void FillRectSpansOverlay(int32_t x, int32_t y1, int32_t y2, ZColor colour);
  // This bitmap becomes the source at half its size (2 x 2 blocks), in its form.
  void HalveFrom(const ZBitmap& source);
  // Colour bytes of fully transparent pixels from their neighbours; no changed mark.
  void BleedIntoTransparent();
  // A one-pixel anti-aliased line inside the clip (line_aa.h).
  void DrawLineAA(ZPoint from, ZPoint to, const ZLinePen& pen);

  // --- resampling and rotation (bitmap_resample.cpp) ---
  // Filters: 0 nearest, 1 bilinear, 2 bicubic. Positions are pixel centres.
  ZColor* SampleBilinear(ZColor* out, float x, float y) const;
  ZColor* SampleBicubic(ZColor* out, float x, float y) const;
  // Fills dest (clipped in place) from the fractional source rectangle, overwriting.
  void ResampleArea(ZRect& dest, const ZBitmap& source, float x0, float y0, float x1, float y1, ZColor opacity,
                    int32_t filter);
  void ResampleFrom(const ZBitmap& source, int32_t width, int32_t height, int32_t filter);
  void Resize(int32_t width, int32_t height, int32_t filter);
  void ResizeTo(int32_t width, int32_t height, int32_t filter);
  void ResizeSmooth(const ZBitmap& source, int32_t width, int32_t height, int32_t filter);
  void RotateInto(ZRect& dest, const ZBitmap& source, float x0, float y0, float x1, float y1, float angle,
                  ZColor opacity);
  // A quarter turn clockwise: the left column becomes the top row.
  void Rotate90();
  void FlipVertical();

 private:
  // Frees the pixel storage and sets the empty state (texture record first).
  void ReleaseStorage();
  template <class Op>
  void ForEachColour(Op op);

  bool compact_ = false;
  ZColor* pixels_ = nullptr;     // full: the pixels; compact: the palette block
  uint8_t* indices_ = nullptr;   // compact: the index bytes inside the block
  ZSystemBitmapMemory* lender_ = nullptr;  // set: pixels_ was lent by it
};
