// The style sheet: every kind of control a style paints, in each of the seven
// states (normal, focused, hovered, focused and hovered, pressed, pressed and
// hovered, disabled), painted by real controls on one picture. Texts are left out
// unless asked for, so that a picture of a style does not depend on its fonts.
//
//   ZPoint size = StyleSheetSize(style);
//   ZBitmap sheet(size.x, size.y);
//   ZDrawerToZBitmap drawer(sheet);
//   PaintStyleSheet(style, drawer, false);
//
// Pitfalls:
//  - The sheet's controls live for one call; each paint builds them anew.
#pragma once

#include "graphics/core/drawer.h"
#include "graphics/core/geometry.h"

class ZTexturedStyle;

// The paint state bytes of the sheet's columns.
inline constexpr uint8_t kStyleSheetStates[7] = {1, 3, 5, 7, 9, 13, 0};

ZPoint StyleSheetSize(ZTexturedStyle& style);
// Paints the sheet into the drawer from (0, 0), its background first; the
// controls carry the colorize colour (alpha 0: none).
void PaintStyleSheet(ZTexturedStyle& style, ZDrawer& drawer, bool withTexts, uint32_t colorize = 0);
