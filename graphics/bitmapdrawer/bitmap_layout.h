// Nine-part bitmap layouts, painted only through a drawer's primitives, so they work
// alike on every ZDrawer.
//
//   // 4-pixel frame kept, edges and centre stretched:
//   ProcessBitmapLayout(drawer, button, skin, {0, 0, 31, 31}, {4, 4}, 0, 0, 0, 255, zmode::kAlphaBlend, 1.0);
//
// Pitfalls:
//  - An invalid part kind throws ZException "Invalid bitmap layout flags specified for
//    processing." from the first part that uses it; parts painted before stay.
#pragma once

#include <cstdint>

#include "graphics/core/bitmap.h"
#include "graphics/core/drawer.h"

// How an edge or the centre fills its part.
namespace zlayout {
constexpr uint8_t kStretch = 0;   // StretchBlt
constexpr uint8_t kStretchV = 1;  // StretchBltV
constexpr uint8_t kStretchH = 2;  // StretchBltH
constexpr uint8_t kTile = 3;      // PatBlt
constexpr uint8_t kSkip = 4;      // any kind with this bit: left out
}  // namespace zlayout

// Paints src of bitmap into dest: corners of borders.x x borders.y source pixels
// (scaled together when dest is too small or scale asks for it), edges and centre by
// their kinds. Returns the corner scale used (1.0 when unscaled).
double ProcessBitmapLayout(ZDrawer& drawer, const ZRect& dest, ZBitmap& bitmap, const ZRect& src, ZPoint borders,
                           uint8_t centreKind, uint8_t topBottomKind, uint8_t leftRightKind, uint8_t alpha,
                           ZDrawingMode mode, double scale);

// One edge or the centre by its kind. Nothing for an empty bitmap or a kind with
// bit 2 set.
void ProcessBitmapLayoutPart(ZDrawer& drawer, const ZRect& dest, ZBitmap& bitmap, const ZRect& src, uint8_t kind,
                             uint8_t alpha, ZDrawingMode mode);
