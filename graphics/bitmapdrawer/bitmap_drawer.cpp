// The drawer's frame, and the unscaled blits: BitBlt, PatBlt and AlphaMask.
#include "graphics/bitmapdrawer/bitmap_drawer.h"

#include "core/exception.h"
#include "graphics/bitmapdrawer/blit_rows_p.h"
#include "graphics/bitmapdrawer/shape_walk_p.h"

using namespace kv::graphics_internal;

namespace {

// Blends a bitmap, a repeated pattern or a mask onto the target without scaling. Each public
// method first turns away a null source or a target that is not ready, then works inside a guarded
// call, where the mode becomes an index into a table of span routines. The routine clips, blends
// row by row and returns whether it drew; only then is the target marked as changed. Bitmap
// sources are made ready for pixel access first, except in a plain copy.
template <ZDrawingMode M>
struct BitBltSpan {
  static bool Run(ZBitmap& target, ZRect d, const ZBitmap& source, ZPoint p, const ZColor& constant) {
    if (target.ClipBlt(d, source, p)) return false;
    const int32_t n = d.Width();
    // Source rows keep step with target rows: with d.top 5 and p.y 2, target row 7 reads source
    // row 4.
    for (int32_t y = d.top; y <= d.bottom; ++y)
      BlendRow<M>(&target.PixelWord(d.left, y), &source.PixelWord(p.x, p.y + (y - d.top)), n, constant.A());
    return true;
  }
};

// part lies inside the pattern and is not empty; origin is dest's top-left corner
// before clipping.
template <ZDrawingMode M>
struct PatBltSpan {
  static bool Run(ZBitmap& target, ZRect d, const ZBitmap& pattern, ZRect part, const ZColor& constant,
                  ZPoint origin) {
    // Clipping can move d's top-left corner, so the tiling phase below is taken from origin to
    // keep the pattern in place.
    if (target.ClipRect(d)) return false;
    const int64_t pw = int64_t(part.right) - part.left + 1, ph = int64_t(part.bottom) - part.top + 1;
    // Finds the pattern column under the first visible pixel. With part columns 4 to 13 (pw 10),
    // origin.x 0 and d.left 23, the remainder is 3 and c0 is 7. The clipped corner must not lie
    // before origin, or the remainder would be negative.
    const int32_t c0 = part.left + int32_t((int64_t(d.left) - origin.x) % pw);
    int32_t r = part.top + int32_t((int64_t(d.top) - origin.y) % ph);
    for (int32_t y = d.top; y <= d.bottom; ++y, ++r) {
      if (r > part.bottom) r = part.top;
      const uint32_t* in = &pattern.PixelWord(0, r);
      uint32_t* out = &target.PixelWord(0, y);
      // Runs of the pattern row between wraps.
      for (int32_t x = d.left, c = c0; x <= d.right; c = part.left) {
        // Continuing that example with d.right 45, the runs are 7, 10 and 6 pixels: the first
        // starts at c0, later ones at part.left, and the last is cut at the right edge.
        int32_t run = part.right - c + 1;
        if (run > d.right - x + 1) run = d.right - x + 1;
        BlendRow<M>(out + x, in + c, run, constant.A());
        x += run;
      }
    }
    return true;
  }
};

}  // namespace

ZDrawerToZBitmap::ZDrawerToZBitmap(ZBitmap& target, const ZStyleContext& context)
    : target_(target), context_(context), polygon_(std::make_unique<ZPolygonScratch>()) {
  // Copied once, so a later change to the context's value does not reach this drawer.
  textShadowStrength = context.textShadowStrength;
}

// Defaulted here, where ZPolygonScratch is a complete type, as unique_ptr needs to delete it.
ZDrawerToZBitmap::~ZDrawerToZBitmap() = default;

bool ZDrawerToZBitmap::PrepareBitmap(ZBitmap& bitmap) {
  bool ready = false;
  ZGuardedCall("ZDrawerToZBitmap::PrepareBitmap", [&] {
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return;
    // Expands the caller's own bitmap in place, since the span routines address single pixels.
    if (bitmap.IsCompact()) bitmap.Expand();
    ready = bitmap.Pixels() != nullptr;
  });
  return ready;
}

void ZDrawerToZBitmap::BitBlt(ZRect dest, ZBitmap* source, ZPoint sourcePos, uint8_t opacity, ZDrawingMode mode) {
  if (!source || !TargetReady()) return;
  ZGuardedCall("ZDrawerToZBitmap::BitBlt", [&] {
    // The copy takes no opacity, so that argument has no effect in this mode.
    if (mode == zmode::kCopy) {  // whole words; marks the target when it copied
      target_.CopyRect(dest, *source, sourcePos);
      return;
    }
    uint32_t index;
    if (!PrepareBitmap(*source) || !ModeIndex(mode, index)) return;
    if (kModeTable<BitBltSpan>[index](target_, dest, *source, sourcePos, ConstantColour(opacity)))
      target_.SetChanged();
  });
}

void ZDrawerToZBitmap::PatBlt(ZRect dest, ZBitmap* pattern, const ZRect& part, uint8_t opacity, ZDrawingMode mode) {
  if (!pattern || !TargetReady()) return;
  ZGuardedCall("ZDrawerToZBitmap::PatBlt", [&] {
    uint32_t index;
    if (!PrepareBitmap(*pattern) || !ModeIndex(mode, index)) return;
    // The clamped tile is what repeats: a part of columns 0 to 99 on a pattern 16 wide repeats
    // every 16 pixels.
    ZRect tile = part;
    ZRect whole{0, 0, pattern->Width() - 1, pattern->Height() - 1};
    if (tile.left < whole.left) tile.left = whole.left;
    if (tile.top < whole.top) tile.top = whole.top;
    if (tile.right > whole.right) tile.right = whole.right;
    if (tile.bottom > whole.bottom) tile.bottom = whole.bottom;
    // Also keeps the span routine from dividing by a zero width or height.
    if (tile.IsEmpty()) return;
    if (kModeTable<PatBltSpan>[index](target_, dest, *pattern, tile, ConstantColour(opacity), {dest.left, dest.top}))
      target_.SetChanged();
  });
}

void ZDrawerToZBitmap::AlphaMask(ZRect dest, ZAlphaMask* mask, ZPoint maskPos, const ZColor& colour,
                                 ZDrawingMode mode) {
  if (!mask || !TargetReady()) return;
  ZGuardedCall("ZDrawerToZBitmap::AlphaMask", [&] {
    uint32_t index;
    if (!ModeIndex(mode, index)) return;
    ZColor c = colour;
    if (kModeTable<AlphaMaskSpan>[index](target_, dest, *mask, maskPos, c)) target_.SetChanged();
  });
}
