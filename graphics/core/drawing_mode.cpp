/*
 * Maps drawing modes to their names by array index and offers the reverse lookup through a keyword
 * table built on first use.
 */
#include "graphics/core/drawing_mode.h"

// The position is the mode's value, so a name put in between renames every mode after it.
const char* const kDrawingModeNames[zmode::kCount + 1] = {
    "None",  "AlphaBlend", "Combine", "Modulate", "Screen", "ModulateScreen", "ScreenModulate",
    "Color", "ColorWithSaturation", "ColorMulSaturation", "CopyS", "CopyV", "Copy", "Overlay",
    "Invert", "Add", "Subtract", "Average", "Min", "Max", "Lighten", "Darken", "Difference",
    "IncContrast", "DecContrast", "LightenByContrast", "DarkenByContrast", ""};

const char* DrawingModeName(ZDrawingMode mode) {
  return mode >= 0 && mode < zmode::kCount ? kDrawingModeNames[mode] : "";
}

ZKeywordTable<zmode::kCount>& DrawingModeNames() {
  static ZKeywordTable<zmode::kCount> table(kDrawingModeNames);
  return table;
}
