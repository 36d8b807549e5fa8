// ZDrawingMode: how a painted colour or source pixel combines with the pixel under
// it. 1..26 paint; 0 ("None") and every other value paint nothing, in every
// primitive of every drawer. Style files name the modes under the key "op".
#pragma once

#include <cstdint>

#include "text/keyword_table.h"

using ZDrawingMode = int32_t;

namespace zmode {
constexpr ZDrawingMode kNone = 0;
constexpr ZDrawingMode kAlphaBlend = 1;
constexpr ZDrawingMode kCombine = 2;
constexpr ZDrawingMode kModulate = 3;
constexpr ZDrawingMode kScreen = 4;
constexpr ZDrawingMode kModulateScreen = 5;
constexpr ZDrawingMode kScreenModulate = 6;
constexpr ZDrawingMode kColor = 7;
constexpr ZDrawingMode kColorWithSaturation = 8;
constexpr ZDrawingMode kColorMulSaturation = 9;
constexpr ZDrawingMode kCopyS = 10;
constexpr ZDrawingMode kCopyV = 11;
constexpr ZDrawingMode kCopy = 12;
constexpr ZDrawingMode kOverlay = 13;
constexpr ZDrawingMode kInvert = 14;
constexpr ZDrawingMode kAdd = 15;
constexpr ZDrawingMode kSubtract = 16;
constexpr ZDrawingMode kAverage = 17;
constexpr ZDrawingMode kMin = 18;
constexpr ZDrawingMode kMax = 19;
constexpr ZDrawingMode kLighten = 20;
constexpr ZDrawingMode kDarken = 21;
constexpr ZDrawingMode kDifference = 22;
constexpr ZDrawingMode kIncContrast = 23;
constexpr ZDrawingMode kDecContrast = 24;
constexpr ZDrawingMode kLightenByContrast = 25;
constexpr ZDrawingMode kDarkenByContrast = 26;
constexpr ZDrawingMode kCount = 27;
}  // namespace zmode

constexpr bool IsPaintingMode(ZDrawingMode mode) { return mode >= 1 && mode <= 26; }

// The 27 names in value order, then an empty entry.
extern const char* const kDrawingModeNames[zmode::kCount + 1];
// The name of a mode; "" outside 0..26.
const char* DrawingModeName(ZDrawingMode mode);
// The mode of a name (ASCII case and accents ignored); -1 when none matches.
ZKeywordTable<zmode::kCount>& DrawingModeNames();
