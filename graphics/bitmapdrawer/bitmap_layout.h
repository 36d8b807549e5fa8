// Drawer-level painting of bitmaps and masks: nine-part bitmap layouts and masks
// fitted into a rectangle. They paint only through a drawer's primitives, so they
// work alike on every ZDrawer.
//
//   // 4-pixel frame kept, edges and centre stretched:
//   ProcessBitmapLayout(drawer, button, skin, {0, 0, 31, 31}, {4, 4}, 0, 0, 0, 255, zmode::kAlphaBlend, 1.0);
//
// Pitfalls:
//  - An invalid part kind throws ZException "Invalid bitmap layout flags specified for
//    processing." from the first part that uses it; parts painted before stay.
#pragma once

#include <cstdint>

#include "graphics/core/alpha_mask.h"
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

// Flags of DrawAlphaMaskFitted.
namespace zfit {
constexpr uint8_t kLeft = 1;
constexpr uint8_t kRight = 2;
constexpr uint8_t kStretchX = 4;
constexpr uint8_t kTop = 8;
constexpr uint8_t kBottom = 16;
constexpr uint8_t kStretchY = 32;
}  // namespace zfit

// The mask's source rectangle fitted into dest (shrunk to fit keeping its aspect,
// never enlarged unless a stretch flag asks), placed by the flags (centred by
// default). size.x < 0: the spans of source; otherwise size gives them. Returns the
// rectangle painted, or (0, 0, -1, -1) when nothing was.
ZRect DrawAlphaMaskFitted(ZDrawer& drawer, const ZRect& dest, ZAlphaMask& mask, const ZRect& source, uint8_t flags,
                          const ZColor& colour, ZDrawingMode mode, ZPoint size);
