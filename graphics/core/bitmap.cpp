/*
 * Manages the pixel storage of a bitmap and the operations that clip, recolour, copy, halve and
 * bleed it. Storage is a full pixel block, a compact block of palette and indices, or pixels lent
 * by a ZSystemBitmapMemory, and ReleaseStorage gives back whichever is held before a new one is
 * taken. Whole-image colour changes run through ForEachColour, which sees pixels or palette
 * entries alike. Rectangle operations clip first, because the pixel access after that has no
 * bounds check. Edges of rectangles are inclusive throughout.
 */
#include "graphics/core/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/exception.h"
#include "graphics/core/pixel_rules.h"
#include "graphics/core/system_bitmap.h"

namespace {

constexpr size_t kCompactHeader = 1032;  // 256 palette words and the index pointer
constexpr uint32_t kMarker = 0x00FF0000u;  // transparent pure red: not yet bled into

// The block must come from malloc, since ReleaseStorage hands it to std::free. A request for zero
// bytes asks for one, so a null result can only mean failure.
void* AllocateOrThrow(size_t bytes) {
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

uint8_t Clamp255(int32_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

// --- ZRasterImage clipping ---------------------------------------------------------

bool ZRasterImage::ClipRect(ZRect& r) const {
  // Narrows r in place and returns true when nothing is left, which callers take as the sign to
  // stop.
  if (r.left < clip_.left) r.left = clip_.left;
  if (r.top < clip_.top) r.top = clip_.top;
  if (r.right > clip_.right) r.right = clip_.right;
  if (r.bottom > clip_.bottom) r.bottom = clip_.bottom;
  return r.IsEmpty();
}

// Trims d to the clip and to the source, moving p along with the left and top edges so that each
// remaining pixel keeps its source partner. Returns true when nothing remains.
bool ZRasterImage::ClipBlt(ZRect& d, const ZRasterImage& s, ZPoint& p) const {
  if (d.left > d.right || d.top > d.bottom) return true;
  // 64 bits throughout: rectangles and source points near the int32 limits must not
  // wrap around. Whatever is left lies inside the clip and the source.
  int64_t l = d.left, t = d.top, r = d.right, b = d.bottom, px = p.x, py = p.y;
  if (clip_.left > l) {
    px += clip_.left - l;
    l = clip_.left;
  }
  if (clip_.top > t) {
    py += clip_.top - t;
    t = clip_.top;
  }
  // A source point left of the image skips the missing columns: with px at -3 and l at 10, drawing
  // starts at 13 from source column 0.
  if (px < 0) {
    l -= px;
    px = 0;
  }
  if (py < 0) {
    t -= py;
    py = 0;
  }
  if (r > clip_.right) r = clip_.right;
  if (b > clip_.bottom) b = clip_.bottom;
  // The left side is the last source column needed. For a source 16 wide, px 10, l 0 and r 9 it is
  // 19, so r becomes 5 and columns 10 to 15 are read.
  if (r - l + px >= s.Width()) r = s.Width() + l - px - 1;
  if (b - t + py >= s.Height()) b = s.Height() + t - py - 1;
  // An emptied rectangle can have edges beyond 32 bits, so they are limited here, while the result
  // below is judged on the unlimited values.
  auto side = [](int64_t v) { return int32_t(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v)); };
  d = {side(l), side(t), side(r), side(b)};
  p = {side(px), side(py)};
  return r < l || b < t;
}

// --- storage ---------------------------------------------------------------------------

ZSlot<ZSystemBitmapMemory> g_systemBitmapMemorySlot;

// The lender used when none is registered. The sides are widened before multiplying, so the byte
// count is not computed in 32 bits.
ZSystemBitmapMemory& HeapSystemBitmapMemory() {
  struct Heap final : ZSystemBitmapMemory {
    void* LendPixels(int32_t width, int32_t height) override {
      return std::malloc(size_t(width) * size_t(height) * sizeof(uint32_t));
    }
    void ReturnPixels(void* pixels, int32_t, int32_t) override { std::free(pixels); }
  };
  static Heap heap;
  return heap;
}

void ZBitmap::CreateSystemBitmap(int32_t w, int32_t h) {
  if (!compact_ && pixels_ && w == width_ && h == height_) return;
  ReleaseStorage();
  if (w < 1 || h < 1) return;
  // Called for its check alone; the count is not used.
  zraster::CheckedPixelCount(w, h);
  ZSystemBitmapMemory* lender = g_systemBitmapMemorySlot.Get();
  if (!lender) lender = &HeapSystemBitmapMemory();
  void* memory = lender->LendPixels(w, h);
  if (!memory) ZException::Throw("Could not create system bitmap with direct access.", 0);
  pixels_ = static_cast<ZColor*>(memory);
  // Remembered per bitmap, so the pixels go back to the lender they came from even if another is
  // registered later.
  lender_ = lender;
  SetBounds(w, h);
}

// The lender is told the size, so the bounds may be reset only after the pixels are returned.
// Indices need no release of their own because they lie inside the palette's block.
void ZBitmap::ReleaseStorage() {
  ReleaseTexture();
  if (lender_ && pixels_)
    lender_->ReturnPixels(pixels_, width_, height_);
  else
    std::free(pixels_);
  lender_ = nullptr;
  pixels_ = nullptr;
  indices_ = nullptr;
  compact_ = false;
  SetBounds(0, 0);
}

void ZBitmap::Clear() { ReleaseStorage(); }

void ZBitmap::SetSize(int32_t w, int32_t h) {
  if (!compact_ && pixels_ && w == width_ && h == height_) {
    SetChanged();
    return;
  }
  // The old storage goes before the new is requested, so a failed allocation leaves an empty
  // bitmap, not the former picture.
  ReleaseStorage();
  if (w < 1 || h < 1) return;
  size_t n = size_t(zraster::CheckedPixelCount(w, h));
  pixels_ = static_cast<ZColor*>(AllocateOrThrow(n * sizeof(ZColor)));
  std::memset(static_cast<void*>(pixels_), 0xFF, n * sizeof(ZColor));
  SetBounds(w, h);
  SetChanged();
}

void ZBitmap::SetSize(int32_t w, int32_t h, ZColor colour) {
  if (compact_ || !pixels_ || w != width_ || h != height_) {
    ReleaseStorage();
    if (w < 1 || h < 1) return;
    pixels_ = static_cast<ZColor*>(AllocateOrThrow(size_t(zraster::CheckedPixelCount(w, h)) * sizeof(ZColor)));
    SetBounds(w, h);
  }
  // Reached with a valid size in both cases: fresh storage, or existing full pixels of the same
  // size.
  std::fill_n(pixels_, size_t(w) * size_t(h), colour);
  SetChanged();
}

void ZBitmap::SetSizeCompact(int32_t w, int32_t h) {
  if (compact_ && pixels_ && w == width_ && h == height_) {
    SetChanged();
    return;
  }
  ReleaseStorage();
  if (w < 1 || h < 1) return;
  size_t n = size_t(zraster::CheckedPixelCount(w, h));
  uint8_t* block = static_cast<uint8_t*>(AllocateOrThrow(n + kCompactHeader));
  // The palette sits at the start of the block, so pixels_ is also the pointer to free.
  pixels_ = reinterpret_cast<ZColor*>(block);
  indices_ = block + kCompactHeader;
  compact_ = true;
  SetBounds(w, h);
  SetChanged();
}

void ZBitmap::AttachSystemBitmap(int32_t w, int32_t h, const ZColor* palette256) {
  try {
    SetSizeCompact(w, h);
  } catch (const std::bad_alloc&) {
    ZException::Throw("Could not create system bitmap with direct access.");
  }
  // A size below 1 leaves no storage, and then the palette is not read.
  if (pixels_) std::memcpy(static_cast<void*>(pixels_), palette256, 256 * sizeof(ZColor));
}

void ZBitmap::CopyFrom(const ZBitmap& s) {
  if (&s == this) return;
  ReleaseStorage();
  // Just these two flag bits follow the source; the others keep this bitmap's values.
  flags_ = uint8_t((flags_ & ~(zraster::kFlag1 | zraster::kFlag2)) | (s.flags_ & (zraster::kFlag1 | zraster::kFlag2)));
  pixelScale_ = s.pixelScale_;
  if (s.pixels_ && !s.IsEmpty()) {
    size_t n = size_t(s.width_) * size_t(s.height_);
    if (s.compact_) {
      // The copy has its own heap block, and lender_ stays null after the release above, even when
      // the source's pixels were lent.
      uint8_t* block = static_cast<uint8_t*>(AllocateOrThrow(n + kCompactHeader));
      std::memcpy(block, s.pixels_, 256 * sizeof(ZColor));
      std::memcpy(block + kCompactHeader, s.indices_, n);
      pixels_ = reinterpret_cast<ZColor*>(block);
      indices_ = block + kCompactHeader;
      compact_ = true;
    } else {
      pixels_ = static_cast<ZColor*>(AllocateOrThrow(n * sizeof(ZColor)));
      std::memcpy(static_cast<void*>(pixels_), s.pixels_, n * sizeof(ZColor));
    }
    SetBounds(s.width_, s.height_);
  }
  SetChanged();
}

// Goes through the virtual CopyFrom, so an override in a derived class also serves assignment.
ZBitmap& ZBitmap::Assign(const ZBitmap& s) {
  if (&s != this) CopyFrom(s);
  return *this;
}

// Hands over the pointers together with the lender, then empties s so that its destructor does not
// free the same block. Flags and pixel scale stay behind, and marking the change is left to the
// caller.
void ZBitmap::MoveFrom(ZBitmap& s) {
  if (&s == this) return;
  ReleaseStorage();
  compact_ = s.compact_;
  pixels_ = s.pixels_;
  indices_ = s.indices_;
  lender_ = s.lender_;
  SetBounds(s.width_, s.height_);
  s.ReleaseTexture();
  s.lender_ = nullptr;
  s.pixels_ = nullptr;
  s.indices_ = nullptr;
  s.compact_ = false;
  s.SetBounds(0, 0);
}

void ZBitmap::Expand() {
  if (!compact_ || IsEmpty()) return;
  // The full pixels are built aside because the palette and indices are read until the last one;
  // MoveFrom then frees the compact block.
  ZBitmap full(width_, height_);
  size_t n = size_t(width_) * size_t(height_);
  for (size_t i = 0; i < n; ++i) full.pixels_[i] = pixels_[indices_[i]];
  MoveFrom(full);
  SetChanged();
}

void ZBitmap::SetClipRect(const ZRect& r) {
  // On a bitmap 64 wide a right edge of 100 becomes 63. A left edge of 80 stays, giving an empty
  // clip in which nothing is drawn.
  clip_.left = r.left < 0 ? 0 : r.left;
  clip_.top = r.top < 0 ? 0 : r.top;
  clip_.right = r.right > width_ - 1 ? width_ - 1 : r.right;
  clip_.bottom = r.bottom > height_ - 1 ? height_ - 1 : r.bottom;
}

// --- colour operations -------------------------------------------------------------------

template <class Op>
void ZBitmap::ForEachColour(Op op) {
  if (!pixels_) return;
  // In the compact form a change to one palette entry recolours each pixel that uses it.
  size_t n = compact_ ? 256 : size_t(width_) * size_t(height_);
  for (size_t i = 0; i < n; ++i) op(pixels_[i]);
  SetChanged();
}

void ZBitmap::Fill(ZColor colour) {
  ForEachColour([colour](ZColor& c) { c = colour; });
}

void ZBitmap::SetAlpha(uint8_t alpha) {
  ForEachColour([alpha](ZColor& c) { c.SetA(alpha); });
}

void ZBitmap::InvertColors() {
  ForEachColour([](ZColor& c) { c.value ^= 0x00FFFFFFu; });
}

void ZBitmap::InvertLightness() {
  ForEachColour([](ZColor& c) {
    uint32_t m = zpixel::MaxRgb(c.value);
    // Black has no channel ratio to keep and would divide by zero below, so it becomes white.
    if (m == 0) {
      c.value |= 0x00FFFFFFu;
      return;
    }
    // Scales the channels by one factor, which keeps their proportions: with m at 200, a channel
    // of 200 becomes 55 and one of 100 becomes 27.
    c.value = zpixel::PerChannel(c.value, 0, [m](uint32_t, uint32_t d) { return d * (255 - m) / m; });
  });
}

void ZBitmap::AdjustSaturation(int32_t offset, float factor) {
  ForEachColour([=](ZColor& c) {
    uint8_t h, s, v;
    ZColor::ToHsv(c, h, s, v);
    float product = float(s) * factor;
    // The product is cut towards zero before the offset is added: s 200, factor 1.5 and offset 10
    // give 310, held at 255.
    ZColor::FromHsv(c, h, Clamp255(offset + int32_t(product)), v);
  });
}

// The order matters: tint first, then brightness and contrast, then hue and saturation, each
// working on the previous result.
void ZBitmap::AdjustHsv(const ZColorAdjustment& a) {
  if (!a.DoesSomething()) return;
  if (a.tint.A() != 0) ForEachColour([&a](ZColor& c) { a.ApplyTint(c); });
  BrightnessContrast(a.contrast, a.brightness);
  ShiftHsv(a.hue, a.saturation, 0);
  SetChanged();
}

void ZBitmap::BrightnessContrast(double contrast, double brightness) {
  int32_t k = int32_t(std::lrint(contrast * 255)), b = int32_t(std::lrint(brightness * 255));
  // A contrast of 1.0 scales to 255 and with zero brightness changes nothing, so the pass is
  // skipped but the bitmap still counts as changed.
  if (k == 255 && b == 0) {
    SetChanged();
    return;
  }
  ForEachColour([k, b](ZColor& c) { ZColorAdjustment::ApplyBrightnessContrast(c, k, b); });
}

void ZBitmap::ShiftHsv(double hue, double saturation, double value) {
  int32_t h = int32_t(std::lrint(hue * 255)), sd = int32_t(std::lrint(saturation * 255)),
          vd = int32_t(std::lrint(value * 255));
  if (h == 0 && sd == 0 && vd == 0) {
    SetChanged();
    return;
  }
  ForEachColour([=](ZColor& c) { ZColorAdjustment::ApplyHsvShift(c, h, sd, vd); });
}

// --- rectangle operations ------------------------------------------------------------------

void ZBitmap::CopyRect(ZRect d, const ZBitmap& s, ZPoint p) {
  if (compact_ || !pixels_ || !s.pixels_) return;
  // Afterwards d lies inside the clip and p inside the source, which the unchecked access below
  // depends on.
  if (ClipBlt(d, s, p)) return;
  size_t w = size_t(d.Width());
  for (int32_t y = d.top; y <= d.bottom; ++y) {
    int32_t sy = p.y + (y - d.top);
    if (s.compact_) {  // through the palette: the index block is no pixel array
      for (int32_t x = 0; x < int32_t(w); ++x) PixelWord(d.left + x, y) = s.ColorAt(p.x + x, sy).value;
    } else {
      std::memmove(&PixelWord(d.left, y), &s.PixelWord(p.x, sy), w * sizeof(uint32_t));
    }
  }
  SetChanged();
}

void ZBitmap::FillRect(ZRect r, ZColor colour) {
  if (compact_ || !pixels_ || ClipRect(r)) return;
  for (int32_t y = r.top; y <= r.bottom; ++y) {
    uint32_t* row = &PixelWord(0, y);
    for (int32_t x = r.left; x <= r.right; ++x) row[x] = colour.value;
  }
  SetChanged();
}

void ZBitmap::FillRectSpansOverlay(int32_t x, int32_t y1, int32_t y2, ZColor colour) {
  if (compact_ || !pixels_ || x < clip_.left || x > clip_.right) return;
  int32_t top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
  // If the span misses the clip, top ends up below bottom and the loop does not run.
  if (top < clip_.top) top = clip_.top;
  if (bottom > clip_.bottom) bottom = clip_.bottom;
  uint32_t r = zpixel::Weight(colour.A(), 255);
  for (int32_t y = top; y <= bottom; ++y) {
    uint32_t& d = PixelWord(x, y);
    d = zpixel::ApplyRule<zmode::kOverlay>(d, colour.value, r);
  }
}

void ZBitmap::HalveFrom(const ZBitmap& s) {
  // Resizing would release the very pixels being read, so a bitmap halved into itself works from a
  // copy.
  if (&s == this) {
    ZBitmap copy(s);
    HalveFrom(copy);
    return;
  }
  // An odd last column or row is dropped: 5 columns become 2.
  int32_t w = s.width_ / 2, h = s.height_ / 2;
  bool big = s.width_ > 1 && s.height_ > 1 && s.pixels_;
  if (s.compact_) {
    SetSizeCompact(w, h);
    if (!pixels_) return;
    std::memcpy(static_cast<void*>(pixels_), s.pixels_, 256 * sizeof(ZColor));
    // Indices cannot be averaged, so each block takes the index of its top left pixel.
    if (big)
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          indices_[size_t(y) * size_t(w) + size_t(x)] = s.indices_[size_t(2 * y) * size_t(s.width_) + size_t(2 * x)];
    SetChanged();
    return;
  }
  SetSize(w, h);
  if (!pixels_ || !big) {
    SetChanged();
    return;
  }
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* r0 = &s.PixelWord(0, 2 * y);
    const uint32_t* r1 = &s.PixelWord(0, 2 * y + 1);
    uint32_t* out = &PixelWord(0, y);
    for (int32_t x = 0; x < w; ++x) {
      uint32_t p[4] = {r0[2 * x], r0[2 * x + 1], r1[2 * x], r1[2 * x + 1]};
      uint32_t a[4] = {p[0] >> 24, p[1] >> 24, p[2] >> 24, p[3] >> 24};
      uint32_t sa = a[0] + a[1] + a[2] + a[3];
      if (sa == 4 * 255) {
        // Two channels at a time: four bytes sum to at most 1020 within a 16-bit lane.
        uint32_t rb = ((p[0] & 0xFF00FFu) + (p[1] & 0xFF00FFu) + (p[2] & 0xFF00FFu) + (p[3] & 0xFF00FFu)) >> 2;
        uint32_t g = (((p[0] >> 8) & 255) + ((p[1] >> 8) & 255) + ((p[2] >> 8) & 255) + ((p[3] >> 8) & 255)) >> 2;
        // The mask removes the two lowest bits of the red sum, which the shift moved into the gap
        // above blue.
        out[x] = 0xFF000000u | (rb & 0xFF00FFu) | g << 8;
      } else if (sa != 0) {
        // Colours are weighted by alpha so that transparent pixels do not tint the result: one
        // opaque pixel with a channel of 200 among three transparent ones gives alpha 63 and keeps
        // 200.
        uint32_t word = (sa >> 2) << 24;
        for (int sh = 0; sh < 24; sh += 8) {
          uint32_t sum = 0;
          for (int k = 0; k < 4; ++k) sum += ((p[k] >> sh) & 255) * a[k];
          word |= (sum / sa) << sh;
        }
        out[x] = word;
      } else {
        out[x] = p[0] & 0x00FFFFFFu;
      }
    }
  }
  SetChanged();
}

void ZBitmap::BleedIntoTransparent() {
  if (compact_ || !pixels_ || IsEmpty()) return;
  const int32_t w = width_, h = height_;
  const size_t n = size_t(w) * size_t(h);
  uint32_t* px = &pixels_[0].value;
  // An opaque red pixel has alpha bits set, so it never equals the marker.
  for (size_t i = 0; i < n; ++i)
    if ((px[i] >> 24) == 0) px[i] = kMarker;
  std::vector<uint32_t> seeds;  // positions y * w + x
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      size_t i = size_t(y) * size_t(w) + size_t(x);
      if ((px[i] >> 24) != 0) continue;
      uint32_t bestAlpha = 0, best = 0;
      for (int32_t nx = x - 1; nx <= x + 1; ++nx) {
        for (int32_t ny = y - 1; ny <= y + 1; ++ny) {
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          uint32_t q = px[size_t(ny) * size_t(w) + size_t(nx)];
          // Pixels filled during this scan keep alpha 0 and so cannot win here; colours come from
          // visible neighbours alone. On equal alpha the first one found stays, going down each
          // column from the left.
          if ((q >> 24) > bestAlpha) {
            bestAlpha = q >> 24;
            best = q;
          }
        }
      }
      if (bestAlpha == 0) continue;
      uint32_t rgb = best & 0x00FFFFFFu;
      // A pure red neighbour would give the marker itself and the pixel would look unfilled, so
      // red is lowered by one.
      if (rgb == kMarker) rgb = 0x00FE0000u;
      px[i] = rgb;
      seeds.push_back(uint32_t(i));
    }
  }
  // Counting sort by column, row order kept within a column.
  std::vector<uint32_t> perColumn(size_t(w) + 1, 0);
  for (uint32_t s : seeds) ++perColumn[s % uint32_t(w) + 1];
  // The running sum turns counts into start places. With w at 3, seeds 2 and 4 lie in columns 2
  // and 1, which start at places 1 and 0, so the list becomes 4, 2.
  for (int32_t x = 0; x < w; ++x) perColumn[size_t(x) + 1] += perColumn[size_t(x)];
  std::vector<uint32_t> list(seeds.size());
  for (uint32_t s : seeds) list[perColumn[s % uint32_t(w)]++] = s;
  seeds.clear();
  // Spreading to all eight neighbours.
  for (size_t k = 0; k < list.size() && k < n; ++k) {
    uint32_t at = list[k];
    int32_t x = int32_t(at % uint32_t(w)), y = int32_t(at / uint32_t(w));
    uint32_t colour = px[at];
    for (int32_t ny = y - 1; ny <= y + 1; ++ny) {
      for (int32_t nx = x - 1; nx <= x + 1; ++nx) {
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        size_t j = size_t(ny) * size_t(w) + size_t(nx);
        if (px[j] != kMarker) continue;
        // Overwriting the marker before queueing lets a pixel enter the list once at most, so the
        // walk ends.
        px[j] = colour;
        list.push_back(uint32_t(j));
      }
    }
  }
}
