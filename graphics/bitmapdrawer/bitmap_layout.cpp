/*
 * Paints a bitmap into a rectangle in up to nine parts, so that corners and borders keep their
 * shape while the middle stretches or tiles. The main routine tries a plain copy first, then
 * limits and perhaps shrinks the borders, and paints top and bottom, corners, sides and centre in
 * that order. Except for the corners, parts go through one dispatcher that turns a kind into a
 * drawer call. Rectangles include their right and bottom edges, so a difference of edges is one
 * less than the size.
 */
#include "graphics/bitmapdrawer/bitmap_layout.h"

#include <algorithm>
#include <cmath>

#include "core/exception.h"

namespace {

// Layout arithmetic runs in 64 bits; a side beyond the int32 range is held at it.
int32_t Side(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
ZRect MakeRect(int64_t l, int64_t t, int64_t r, int64_t b) { return {Side(l), Side(t), Side(r), Side(b)}; }

// The tolerance lets a scale that misses 1 by floating-point rounding still take the unscaled
// path, where corners are copied rather than resampled.
bool IsOne(double scale) { return std::fabs(scale - 1.0) < 1e-10; }

}  // namespace

void ProcessBitmapLayoutPart(ZDrawer& drawer, const ZRect& dest, ZBitmap& bitmap, const ZRect& src, uint8_t kind,
                             uint8_t alpha, ZDrawingMode mode) {
  // The skip flag is tested as a bit, the other kinds as whole values, so an unknown combination
  // without it throws. An empty bitmap returns before its kind is looked at.
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0 || (kind & zlayout::kSkip) != 0) return;
  switch (kind) {
    case zlayout::kStretch: drawer.StretchBlt(dest, &bitmap, src, alpha, mode); return;
    case zlayout::kStretchV: drawer.StretchBltV(dest, &bitmap, src, alpha, mode); return;
    case zlayout::kStretchH: drawer.StretchBltH(dest, &bitmap, src, alpha, mode); return;
    case zlayout::kTile: drawer.PatBlt(dest, &bitmap, src, alpha, mode); return;
    default: ZException::Throw("Invalid bitmap layout flags specified for processing.", 0);
  }
}

// Returns the factor the borders were painted with, which is 1.0 on the early exits whatever scale
// was passed. An invalid kind throws midway and leaves the earlier parts painted.
double ProcessBitmapLayout(ZDrawer& drawer, const ZRect& dest, ZBitmap& bitmap, const ZRect& src, ZPoint borders,
                           uint8_t centreKind, uint8_t topBottomKind, uint8_t leftRightKind, uint8_t alpha,
                           ZDrawingMode mode, double scale) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return 1.0;
  const int64_t dw = int64_t(dest.right) - dest.left, dh = int64_t(dest.bottom) - dest.top;
  const int64_t sw = int64_t(src.right) - src.left, sh = int64_t(src.bottom) - src.top;
  // With equal sizes one copy gives the whole picture, and the part kinds are not consulted.
  // Borders with a scale other than 1 must go on, since they change size.
  if (dw == sw && dh == sh && ((borders.x == 0 && borders.y == 0) || IsOne(scale))) {
    drawer.BitBlt(dest, &bitmap, {src.left, src.top}, alpha, mode);
    return 1.0;
  }
  // At least one centre pixel stays, of the bitmap and of src alike.
  int64_t bx = std::min<int64_t>({borders.x, (bitmap.Width() - 1) >> 1, sw >> 1});
  // For 10 rows, (10 - 1) >> 1 = 4, so two borders of 4 leave 2 rows; for 9 rows they leave 1.
  int64_t by = std::min<int64_t>({borders.y, (bitmap.Height() - 1) >> 1, sh >> 1});
  if (bx <= 0 && by <= 0) {
    ProcessBitmapLayoutPart(drawer, dest, bitmap, src, centreKind, alpha, mode);
    return 1.0;
  }
  bool scaled = !(dw + 1 >= 2 * bx && dh + 1 >= 2 * by && IsOne(scale));
  double s = 1.0;
  int64_t cx = bx, cy = by;
  if (scaled) {
    s = scale;
    // Dividing by dw, not the width, keeps a centre column free: for 11 columns and bx = 8, s = 10
    // / 16 = 0.625 and cx = 5, so the borders take 10. One factor serves both axes, so corners
    // keep their proportions.
    if (bx > 0) s = std::min(s, double(dw) / double(2 * bx));
    if (by > 0) s = std::min(s, double(dh) / double(2 * by));
    // Truncation keeps the two borders from overlapping. A border may shrink to 0, and then its
    // strips and the corners are left out.
    cx = int64_t(std::trunc(double(bx) * s));
    cy = int64_t(std::trunc(double(by) * s));
  }
  const int64_t L = dest.left, T = dest.top, R = dest.right, B = dest.bottom;
  const int64_t sl = src.left, st = src.top, sr = src.right, sb = src.bottom;
  if (cy > 0) {
    ProcessBitmapLayoutPart(drawer, MakeRect(L + cx, T, R - cx, T + cy - 1), bitmap,
                            MakeRect(sl + bx, st, sr - bx, st + by - 1), topBottomKind, alpha, mode);
    ProcessBitmapLayoutPart(drawer, MakeRect(L + cx, B - cy + 1, R - cx, B), bitmap,
                            MakeRect(sl + bx, sb - by + 1, sr - bx, sb), topBottomKind, alpha, mode);
    if (cx > 0) {
      // Top-left, bottom-left, top-right, bottom-right.
      const ZRect corners[4] = {MakeRect(L, T, L + cx - 1, T + cy - 1), MakeRect(L, B - cy + 1, L + cx - 1, B),
                                MakeRect(R - cx + 1, T, R, T + cy - 1), MakeRect(R - cx + 1, B - cy + 1, R, B)};
      if (!scaled) {
        const ZPoint from[4] = {{Side(sl), Side(st)},
                                {Side(sl), Side(sb - cy + 1)},
                                {Side(sr - cx + 1), Side(st)},
                                {Side(sr - cx + 1), Side(sb - cy + 1)}};
        for (int i = 0; i < 4; ++i) drawer.BitBlt(corners[i], &bitmap, from[i], alpha, mode);
      } else {
        // Source corners keep the full bx and by, while the destination corners use the shrunken
        // cx and cy, hence a stretch.
        const ZRect from[4] = {MakeRect(sl, st, sl + bx - 1, st + by - 1), MakeRect(sl, sb - by + 1, sl + bx - 1, sb),
                               MakeRect(sr - bx + 1, st, sr, st + by - 1), MakeRect(sr - bx + 1, sb - by + 1, sr, sb)};
        for (int i = 0; i < 4; ++i) drawer.StretchBlt(corners[i], &bitmap, from[i], alpha, mode);
      }
    }
  }
  // The sides start below the top corners and end above the bottom ones, so no pixel is painted
  // twice, which would show in translucent modes.
  if (cx > 0) {
    ProcessBitmapLayoutPart(drawer, MakeRect(L, T + cy, L + cx - 1, B - cy), bitmap,
                            MakeRect(sl, st + by, sl + bx - 1, sb - by), leftRightKind, alpha, mode);
    ProcessBitmapLayoutPart(drawer, MakeRect(R - cx + 1, T + cy, R, B - cy), bitmap,
                            MakeRect(sr - bx + 1, st + by, sr, sb - by), leftRightKind, alpha, mode);
  }
  ProcessBitmapLayoutPart(drawer, MakeRect(L + cx, T + cy, R - cx, B - cy), bitmap,
                          MakeRect(sl + bx, st + by, sr - bx, sb - by), centreKind, alpha, mode);
  return scaled ? s : 1.0;
}
