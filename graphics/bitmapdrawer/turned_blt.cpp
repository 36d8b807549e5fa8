// The turned blit (bilinear, about the source rectangle's centre) and the sector
// blit (truncating stretch cut to the pixels between two angles round the
// destination's centre).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "core/exception.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/bitmapdrawer/blit_rows_p.h"
#include "graphics/bitmapdrawer/turned_rows_p.h"
#include "graphics/core/bilinear_rows_p.h"

using namespace kv::graphics_internal;

namespace {

int32_t HoldTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

int32_t HoldInt(double v) {
  // A NaN would pass through clamp unchanged, and converting it, or a value outside the 32-bit
  // range, to int32_t is undefined. So NaN becomes 0 and 3e9 becomes 2147483647.
  if (!(v == v)) return 0;
  return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

constexpr int32_t kRun = 256;  // samples gathered per row kernel call

// Hands the gathered run buf[0..n) to the mode's row kernel at row[x0..].
template <ZDrawingMode M>
inline void FlushRun(uint32_t* row, int32_t x0, const uint32_t* buf, int32_t& n, uint32_t alpha) {
  // An empty run does nothing, so callers may flush at each pixel they skip and again at the row's
  // end. Only n is reset; the caller has to set x0 when it starts the next run.
  if (n > 0) BlendRow<M>(row + x0, buf, n, alpha);
  n = 0;
}

// RotatedBltSpan of mode M: dest is clipped in place; the mapping keeps the
// rectangle as passed. Positions are single precision, each product rounded on its
// own, and formed afresh for every pixel. The samples inside the source are
// gathered in runs and blended as rows.
template <ZDrawingMode M>
struct RotatedSpan {
  // Works backwards: each target pixel is turned into a source position, and pixels whose position
  // falls outside the source rectangle are left alone. For a 3 by 3 block at a quarter turn, pixel
  // (0, 0) has u = v = -1 from the centre (1, 1), giving px = 0 + 1 + 1 = 2 and py = -1 + 1 + 0 =
  // 0, so it shows source pixel (2, 0). Returns whether a pixel was painted.
  static bool Run(ZBitmap& target, ZRect& dest, const ZBitmap& source, float sx0, float sy0, float sx1, float sy1,
                  float angle, const ZColor& constant) {
    const float sn = std::sin(angle), cs = std::cos(angle);
    // Taken before ClipRect changes dest, because the offsets below count from the unclipped
    // corner; otherwise a clip would shift the picture. They are 64-bit so that the differences
    // cannot overflow.
    const int64_t left0 = dest.left, top0 = dest.top;
    // The distance between the first and last pixel, not the pixel count. One column gives w = 0,
    // the step becomes infinite or NaN, and zero times it is NaN, so the inside test fails and
    // nothing is painted.
    const float w = float(int64_t(dest.right) - dest.left), h = float(int64_t(dest.bottom) - dest.top);
    if (target.ClipRect(dest)) return false;
    const float cx = (sx0 + sx1) * 0.5f, cy = (sy0 + sy1) * 0.5f;
    const float kx = (sx1 - sx0) / w, ky = (sy1 - sy0) / h;
    const float ux0 = sx0 - cx, vy0 = sy0 - cy;
    const uint32_t alpha = constant.A();
    // BilinearWord is used only for a source of at least two columns and two rows; smaller ones go
    // through SampleBilinear in the pixel loop.
    const bool full = source.Width() >= 2 && source.Height() >= 2;
    const uint32_t* pixels = &source.PixelWord(0, 0);
    const int32_t sw = source.Width(), sh = source.Height();
    const bool alias = &source == &target;
    bool painted = false;
    uint32_t buf[kRun];
#if defined(__x86_64__) || defined(__i386__)
    // Eight at a time where the columns' offsets from the left edge stay 32-bit.
    const bool vector = full && !alias && HasAvx2() && int64_t(dest.right) - left0 <= INT32_MAX;
    uint8_t inside[kRun];
#endif
    for (int32_t y = dest.top; y <= dest.bottom; ++y) {
      const float v = float(y - top0) * ky + vy0;
      const float rx = v * -sn, ry = v * cs;
      uint32_t* row = &target.PixelWord(0, y);
#if defined(__x86_64__) || defined(__i386__)
      if (vector) {
        const TurnedRow turned{kx, ux0, cs, sn, cx, cy, rx, ry, sx0, sx1, sy0, sy1, pixels, sw, sh};
        for (int32_t x = dest.left; x <= dest.right; x += kRun) {
          const int32_t m = int32_t(std::min<int64_t>(kRun, int64_t(dest.right) - x + 1));
          // The kernel returns the index it reached, and this loop completes the run. Its
          // arithmetic has to match the scalar loop further down operation for operation, or the
          // pixels at the end of a run would differ between the two paths.
          for (int32_t i = TurnedSamplesAvx2(turned, int32_t(x - left0), m, buf, inside); i < m; ++i) {
            const float u = float(x + i - left0) * kx + ux0;
            const float ucs = u * cs, usn = u * sn;
            const float px = (ucs + cx) + rx, py = (usn + cy) + ry;
            inside[i] = px >= sx0 && px <= sx1 && py >= sy0 && py <= sy1;
            if (inside[i]) buf[i] = BilinearWord(pixels, sw, sh, px, py);
          }
          // Blends each unbroken stretch of inside pixels with one call. Flags 0 1 1 0 1 give a
          // call of two pixels at i = 1 and one of a single pixel at i = 4; slots flagged 0 are
          // not read.
          for (int32_t i = 0; i < m;) {
            if (!inside[i]) {
              ++i;
              continue;
            }
            int32_t j = i + 1;
            while (j < m && inside[j]) ++j;
            BlendRow<M>(row + x + i, buf + i, j - i, alpha);
            painted = true;
            i = j;
          }
        }
        continue;
      }
#endif
      int32_t n = 0, x0 = dest.left;
      for (int32_t x = dest.left; x <= dest.right; ++x) {
        const float u = float(x - left0) * kx + ux0;
        const float ucs = u * cs, usn = u * sn;
        const float px = (ucs + cx) + rx, py = (usn + cy) + ry;
        // Written as a negated "inside", so that a NaN position, from a NaN angle or a zero-width
        // destination, counts as outside.
        if (!(px >= sx0 && px <= sx1 && py >= sy0 && py <= sy1)) {
          FlushRun<M>(row, x0, buf, n, alpha);
          continue;
        }
        if (n == 0) {
          x0 = x;
        } else if (n == kRun) {
          // The buffer is full: a run that began at x0 = 10 covers 10..265 and is written before
          // pixel 266 opens the next one. This has to come before the store below, which would
          // otherwise write past buf.
          FlushRun<M>(row, x0, buf, n, alpha);
          x0 = x;
        }
        if (full) {
          buf[n++] = BilinearWord(pixels, sw, sh, px, py);
        } else {
          ZColor s;
          buf[n++] = source.SampleBilinear(&s, px, py)->value;
        }
        painted = true;
        if (alias) FlushRun<M>(row, x0, buf, n, alpha);  // later samples read what this one wrote
      }
      // Writes what is still gathered when the row ends inside the source; n and x0 start afresh
      // on the next row.
      FlushRun<M>(row, x0, buf, n, alpha);
    }
    return painted;
  }
};

// The angle of (dx, dy) from straight down, clockwise on the screen, in (0, 2pi].
inline double SectorAngle(double dx, double dy) {
  constexpr double kThreeHalfPi = 4.71238898038469, kTwoPi = 6.283185307179586;
  // The centre pixel has no direction and is counted as lying straight to the right, so a sector
  // includes it only if it includes 3pi/2.
  if (std::fabs(dx) < 1e-10 && std::fabs(dy) < 1e-10) return kThreeHalfPi;
  // atan2 measures from the right, with y growing downwards. Left gives pi + 3pi/2 = 5pi/2, which
  // wraps to pi/2; up gives pi, right 3pi/2. Straight down gives exactly 2pi and is not wrapped,
  // so it is never 0.
  const double a = std::atan2(dy, dx) + kThreeHalfPi;
  return a > kTwoPi ? a - kTwoPi : a;
}

// SectorAngle to within 2.1e-4 (a polynomial atan on [0, 1]):
// far enough from lo, hi and the wrap at 2pi, it decides as SectorAngle does, and
// only the pixels near an edge pay for atan2.
inline bool InSector(double dx, double dy, double lo, double hi) {
  constexpr double kHalfPi = 1.5707963267948966, kPi = 3.141592653589793;
  constexpr double kThreeHalfPi = 4.71238898038469, kTwoPi = 6.283185307179586, kMargin = kSectorMargin;
  const double ax = std::fabs(dx), ay = std::fabs(dy);
  // Dividing the smaller by the larger keeps the ratio within 0..1, the range the polynomial
  // covers.
  const double big = ax > ay ? ax : ay, small = ax > ay ? ay : ax;
  if (!(big >= 1e-3)) {  // the centre, and what is not a number
    const double a = SectorAngle(dx, dy);
    return a >= lo && a <= hi;
  }
  const double z = small / big, s = z * z;
  double t = ((-0.0464964749 * s + 0.15931422) * s - 0.327622764) * s * z + z;
  // Unfolds the first-octant angle to the full circle, and the order matters. For (-3, 4), z =
  // 0.75 gives about 0.6435; ay > ax makes it 0.9273, dx < 0 makes it 2.2143, and dy is positive,
  // so it stays.
  if (ay > ax) t = kHalfPi - t;
  if (dx < 0) t = kPi - t;
  if (dy < 0) t = -t;
  double a = t + kThreeHalfPi;
  // The wrap is checked as well as the two edges: just past 2pi an estimate would drop to nearly
  // 0, while the exact angle may still be 2pi, at the other end of the range.
  if (std::fabs(a - kTwoPi) < kMargin || std::fabs(a - lo) < kMargin || std::fabs(a - hi) < kMargin) {
    a = SectorAngle(dx, dy);
  } else if (a > kTwoPi) {
    a -= kTwoPi;
    // The subtraction moved the angle to the low end, where it may now lie close to an edge it was
    // far from before.
    if (std::fabs(a - lo) < kMargin || std::fabs(a - hi) < kMargin) a = SectorAngle(dx, dy);
  }
  return a >= lo && a <= hi;
}

// StretchBltArcSpan of mode M: dest is clipped in place.
template <ZDrawingMode M>
struct ArcSpan {
  // Cuts dest and the source edges together until each remaining pixel has a source position, then
  // paints those whose angle lies in the sector. Each target pixel takes one source pixel by
  // truncation, with no mixing. Returns whether a pixel was painted.
  static bool Run(ZBitmap& target, ZRect& dest, const ZBitmap& source, float srcLeft, float srcTop, float srcRight,
                  float srcBottom, double angle1, double angle2, const ZColor& constant) {
    if (dest.left > dest.right || dest.top > dest.bottom || srcLeft > srcRight || srcTop > srcBottom) return false;
    // The centre is fixed before dest is clipped, so a clip does not move the sector. With an even
    // pixel count it falls between pixels: 0..5 gives 2.5.
    const double cx = (double(dest.left) + dest.right) * 0.5, cy = (double(dest.top) + dest.bottom) * 0.5;
    const float sx = dest.right == dest.left ? 0.0f : (srcRight - srcLeft) / float(int64_t(dest.right) - dest.left);
    const float sy = dest.bottom == dest.top ? 0.0f : (srcBottom - srcTop) / float(int64_t(dest.bottom) - dest.top);
    // Target pixels per source pixel. A step of 0 gets 0 instead of a division by zero, so the
    // edge corrections below then move nothing.
    const float ix = sx == 0.0f ? 0.0f : 1.0f / sx, iy = sy == 0.0f ? 0.0f : 1.0f / sy;
    const ZRect& clip = target.Clip();
    const int32_t W = source.Width(), H = source.Height();
    // Moving the left edge moves the source start by the same number of steps, which leaves the
    // remaining pixels with the positions they had.
    if (clip.left > dest.left) {
      srcLeft += float(int64_t(clip.left) - dest.left) * sx;
      dest.left = clip.left;
    }
    if (clip.top > dest.top) {
      srcTop += float(int64_t(clip.top) - dest.top) * sy;
      dest.top = clip.top;
    }
    // Skips the target pixels that lie before the source: srcLeft = -3 with a step of 0.5 moves
    // the edge 6 pixels right. This follows the clip step, which may already have brought srcLeft
    // up to zero or more.
    if (srcLeft < 0.0f) {
      dest.left = HoldInt(double(dest.left) - std::trunc(double(srcLeft * ix)));
      srcLeft = 0.0f;
    }
    if (srcTop < 0.0f) {
      dest.top = HoldInt(double(dest.top) - std::trunc(double(srcTop * iy)));
      srcTop = 0.0f;
    }
    if (dest.right > clip.right) {
      srcRight -= float(int64_t(dest.right) - clip.right) * sx;
      dest.right = clip.right;
    }
    if (dest.bottom > clip.bottom) {
      srcBottom -= float(int64_t(dest.bottom) - clip.bottom) * sy;
      dest.bottom = clip.bottom;
    }
    // Ends at the last pixel whose position does not pass column W - 1. Ten columns with part
    // 0..19 on ten target pixels have ix = 9 / 19, and 9 * ix = 4.26, so the last painted pixel is
    // 4. A srcRight below W needs no cut, since truncation keeps it at W - 1 or less.
    if (srcRight >= float(W))
      dest.right = std::min(dest.right, HoldInt(double(dest.left) + std::trunc(double(ix * (float(W - 1) - srcLeft)))));
    if (srcBottom >= float(H))
      dest.bottom = std::min(dest.bottom, HoldInt(double(dest.top) + std::trunc(double(iy * (float(H - 1) - srcTop)))));
    // The cuts above can cross the edges over, so emptiness is tested again.
    if (dest.right < dest.left || dest.bottom < dest.top) return false;
    // A source rectangle starting beyond the source reads nothing.
    if (!(srcLeft <= float(W - 1) && srcTop <= float(H - 1))) return false;
    // The two angles may come in either order; the sector is the range between them and does not
    // run through the wrap.
    const double lo = std::min(angle1, angle2), hi = std::max(angle1, angle2);
    const uint32_t alpha = constant.A();
    const bool alias = &source == &target;
    uint32_t buf[kRun];
    bool painted = false;
#if defined(__x86_64__) || defined(__i386__)
    const bool vector = !alias && HasAvx2();
    uint8_t inside[kRun];
#endif
    for (int32_t y = dest.top; y <= dest.bottom; ++y) {
      const double dy = double(y) - cy;
      uint32_t* row = &target.PixelWord(0, y);
      const float fv = float(y - dest.top) * sy + srcTop;
      // Rounding never takes a read outside the source.
      const int32_t v = HoldTo(int32_t(fv), 0, H - 1);
      const uint32_t* srow = &source.PixelWord(0, v);
#if defined(__x86_64__) || defined(__i386__)
      if (vector) {
        for (int32_t x = dest.left; x <= dest.right; x += kRun) {
          const int32_t m = int32_t(std::min<int64_t>(kRun, int64_t(dest.right) - x + 1));
          // Flags are 0 for outside, 1 for inside and 2 for undecided; a 2 is settled by InSector
          // when the loops below reach it. Pixels after the returned index are decided here one by
          // one.
          for (int32_t i = SectorRowAvx2(double(x) - cx, dy, lo, hi, m, inside); i < m; ++i)
            inside[i] = InSector(double(x + i) - cx, dy, lo, hi);
          for (int32_t i = 0; i < m;) {
            if (inside[i] == 2) inside[i] = InSector(double(x + i) - cx, dy, lo, hi);
            if (!inside[i]) {
              ++i;
              continue;
            }
            // Starts at i itself because its source pixel is not in buf yet. Here buf is filled
            // from slot 0 for each stretch, whereas the turned blit's samples sit at their pixel's
            // own index.
            int32_t j = i;
            for (; j < m; ++j) {
              if (inside[j] == 2) inside[j] = InSector(double(x + j) - cx, dy, lo, hi);
              if (!inside[j]) break;
              buf[j - i] = srow[HoldTo(int32_t(float(x + j - dest.left) * sx + srcLeft), 0, W - 1)];
            }
            BlendRow<M>(row + x + i, buf, j - i, alpha);
            painted = true;
            i = j;
          }
        }
        continue;
      }
#endif
      int32_t n = 0, x0 = dest.left;
      for (int32_t x = dest.left; x <= dest.right; ++x) {
        if (!InSector(double(x) - cx, dy, lo, hi)) {
          FlushRun<M>(row, x0, buf, n, alpha);
          continue;
        }
        if (n == 0) {
          x0 = x;
        } else if (n == kRun) {
          FlushRun<M>(row, x0, buf, n, alpha);
          x0 = x;
        }
        const int32_t u = HoldTo(int32_t(float(x - dest.left) * sx + srcLeft), 0, W - 1);
        buf[n++] = srow[u];
        painted = true;
        if (alias) FlushRun<M>(row, x0, buf, n, alpha);  // later reads see what this one wrote
      }
      FlushRun<M>(row, x0, buf, n, alpha);
    }
    return painted;
  }
};

}  // namespace

// Checks the arguments, holds the part to the source and runs the RotatedSpan instance for the
// mode. A null source, a target that is not ready, a source that cannot be prepared or an unknown
// mode draws nothing.
void ZDrawerToZBitmap::RotatedBlt(ZRect dest, ZBitmap* source, const ZRect& part, float angle, uint8_t opacity,
                                  ZDrawingMode mode) {
  if (!source || !TargetReady()) return;
  ZGuardedCall("ZDrawerToZBitmap::RotatedBlt", [&] {
    uint32_t index;
    // The source is prepared before its size is read, and index is used below only once ModeIndex
    // has accepted the mode.
    if (!PrepareBitmap(*source) || !ModeIndex(mode, index)) return;
    // Held to the source, so that no sample reaches outside its pixels.
    const int32_t w = source->Width() - 1, h = source->Height() - 1;
    // Holding changes the scale, because the held part is what gets spread over dest: {-5, -1, 9,
    // 40} on a 3 by 3 source acts as {0, 0, 2, 2}. A mirrored part stays mirrored and so paints
    // nothing.
    const float x0 = float(HoldTo(part.left, 0, w)), y0 = float(HoldTo(part.top, 0, h));
    const float x1 = float(HoldTo(part.right, 0, w)), y1 = float(HoldTo(part.bottom, 0, h));
    ZRect d = dest;
    if (kModeTable<RotatedSpan>[index](target_, d, *source, x0, y0, x1, y1, angle, ConstantColour(opacity)))
      target_.SetChanged();
  });
}

// Unlike RotatedBlt, this passes the part on as given. ArcSpan shortens the destination where the
// part leaves the source, so the step stays that of the full part.
void ZDrawerToZBitmap::StretchBltArc(ZRect dest, ZBitmap* source, const ZRect& part, double angle1, double angle2,
                                     uint8_t opacity, ZDrawingMode mode) {
  if (!source || !TargetReady()) return;
  ZGuardedCall("ZDrawerToZBitmap::StretchBltArc", [&] {
    uint32_t index;
    if (!PrepareBitmap(*source) || !ModeIndex(mode, index)) return;
    ZRect d = dest;
    if (kModeTable<ArcSpan>[index](target_, d, *source, float(part.left), float(part.top), float(part.right),
                                   float(part.bottom), angle1, angle2, ConstantColour(opacity)))
      target_.SetChanged();
  });
}
