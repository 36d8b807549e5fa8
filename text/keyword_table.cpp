#include "text/keyword_table.h"

#include <cstring>
#include <vector>

namespace kv::text_internal {

uint32_t KeywordHash(const kv::core_internal::Source& text, int32_t prefixLength) {
  int32_t n = text.length < prefixLength ? text.length : prefixLength;
  if (n < 1) return 1;
  uint32_t h = 1;
  for (int32_t i = 0; i < n; ++i) {
    // Only A-Z are lowered and only the low byte counts, so an 8-bit text and its
    // UTF-16 copy hash alike.
    uint32_t c = text.At(i);
    if (static_cast<uint16_t>(c - 65) < 26) c += 32;
    int32_t low = static_cast<int8_t>(static_cast<uint8_t>(c));
    h ^= static_cast<uint32_t>(low) * static_cast<uint32_t>(i + 5);
  }
  return h;
}

bool KeywordEquals(const kv::core_internal::Source& text, const char* keyword) {
  kv::core_internal::Source kw{static_cast<int32_t>(std::strlen(keyword)), 0, keyword};
  return kv::core_internal::CompareRange(text, 0, kw, 0, 0x7fffffff, true) == 0;
}

namespace {

uint32_t HomeOf(const char* keyword, int32_t prefixLength, int32_t n) {
  kv::core_internal::Source kw{static_cast<int32_t>(std::strlen(keyword)), 0, keyword};
  return KeywordHash(kw, prefixLength) % static_cast<uint32_t>(n);
}

}  // namespace

int32_t ChoosePrefixLength(const char* const* keywords, int32_t n) {
  int32_t maxLen = 0;
  for (int32_t i = 0; i < n; ++i)
    maxLen = std::max<int32_t>(maxLen, static_cast<int32_t>(std::strlen(keywords[i])));
  if (maxLen < 1) return 1;
  int64_t best = 2147483647;
  int32_t bestL = 1;
  std::vector<int32_t> count(static_cast<size_t>(n));
  for (int32_t L = 1; L <= maxLen; ++L) {
    std::fill(count.begin(), count.end(), 0);
    for (int32_t i = 0; i < n; ++i) ++count[HomeOf(keywords[i], L, n)];
    int32_t maxCount = 0;
    int64_t sum = 0;
    for (int32_t c : count) {
      maxCount = std::max(maxCount, c);
      sum += std::max(c, 1);
    }
    int64_t score = (sum - n) * std::max(maxCount, 0);
    if (score + L < best) {
      if (maxCount < 3) return L;
      best = score + L / 4;
      bestL = L;
    }
  }
  return bestL;
}

void PlaceKeywords(const char* const* keywords, int32_t n, int32_t prefixLength, int32_t* slotKeyword,
                   int32_t* slotNext) {
  std::vector<char> taken(static_cast<size_t>(n), 0), placed(static_cast<size_t>(n), 0);
  for (int32_t s = 0; s < n; ++s) slotNext[s] = n;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t home = HomeOf(keywords[i], prefixLength, n);
    if (!taken[home]) {
      taken[home] = 1;
      placed[i] = 1;
      slotKeyword[home] = i;
    }
  }
  int32_t from = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (placed[i]) continue;
    int32_t s = from;
    while (taken[s]) ++s;  // n keywords, n slots: a free one is always left
    taken[s] = 1;
    slotKeyword[s] = i;
    uint32_t home = HomeOf(keywords[i], prefixLength, n);
    slotNext[s] = slotNext[home];
    slotNext[home] = s;
    from = s + 1;
  }
}

}  // namespace kv::text_internal

#define KV_KEYWORD_TABLE(name, n, ...)                  \
  ZKeywordTable<n>& name() {                            \
    static const char* const kWords[n] = {__VA_ARGS__}; \
    static ZKeywordTable<n> table(kWords);              \
    return table;                                       \
  }

KV_KEYWORD_TABLE(EnvelopeSegmentTypeNames, 13, "Mode 1", "Mode 2", "Mode 3", "Free 1", "Double 1", "Double 2",
                 "Smooth 1", "Smooth 2", "Stairs", "Pulses", "Saw", "Triangles", "Sines")
KV_KEYWORD_TABLE(EnvelopeSmoothingTypeNames, 2, "Mode 1", "Mode 2")
KV_KEYWORD_TABLE(EnvelopeModeNames, 3, "Normal", "Drawing", "Bells")
KV_KEYWORD_TABLE(GeneratorModeNames, 2, "Normal", "Harmonics")
KV_KEYWORD_TABLE(DetectionModeNames, 3, "Quick", "Accurate by detection", "Accurate by pitch")
KV_KEYWORD_TABLE(FontNames, 8, "normal", "bold", "italic", "small", "large1", "large2", "large3", "large4")
KV_KEYWORD_TABLE(CornerTargetNames, 8, "corner0", "corner1", "corner2", "corner3", "left", "top", "right",
                 "bottom")
KV_KEYWORD_TABLE(HorizontalAlignNames, 3, "Left", "Center", "Right")
KV_KEYWORD_TABLE(VerticalAlignNames, 3, "Top", "Center", "Bottom")
KV_KEYWORD_TABLE(ThreadPriorityNames, 7, "Idle", "Lowest", "Low", "Normal", "High", "Highest", "Critical")
KV_KEYWORD_TABLE(CheckStateNames, 3, "off", "on", "grayed")
KV_KEYWORD_TABLE(ColorizationAlgorithmNames, 3, "Full brightness", "Linear brightness",
                 "Brightness only saturated")
KV_KEYWORD_TABLE(GradientTypeNames, 8, "Vertical", "Vertical inverted", "Vertical double",
                 "Vertical double inverted", "Horizontal", "Horizontal inverted", "Horizontal double",
                 "Horizontal double inverted")
KV_KEYWORD_TABLE(StyleMetricNames, 50, "XSpaceInZContent", "YSpaceInZContent", "XBorderInZContent",
                 "YBorderInZContent", "DefLayoutSpace", "DefGridLayoutSpace", "ScrollerLayoutSpace",
                 "LabelSpace", "DefaultListBoxItemHeight", "ListBoxItemCheckBoxSize", "DefaultTreeItemHeight",
                 "TreeItemCheckBoxSize", "TabSetLeftSize", "TabSetRightSize", "TabSetOverlapSize",
                 "MenuBarLeftSize", "MenuBarRightSize", "MenuBarOverlapSize", "MaxStdIconSizeX",
                 "MaxStdIconSizeY", "MaxStdBitmapSizeX", "MaxStdBitmapSizeY", "HSplitterSize",
                 "VSplitterSize", "WindowBorderSizeX", "WindowBorderSizeY", "NoColor2ForTextAndShapes",
                 "AutoColorInvertLimit", "AutoColorInvertPhysical", "BarMeterLineSize", "BarMeterAlpha",
                 "BarMeterBackgroundAlpha", "BarMeterColorize", "BarMeterMinLightness", "SelectorGradient",
                 "SelectorAlpha", "ValueButtonAlpha", "ValueButtonColorize", "GraphGridAlpha",
                 "GraphGridSmallAlpha", "GraphUnitsAlpha", "PointGraphAlpha", "PointGraphAxisAlpha",
                 "UnitAlphaValueButton", "UnitAlphaSwitcher", "UnitAlphaTracker", "UnitAlphaProgressBar",
                 "UnitColorizeValueButton", "UnitColorizeSwitcher", "UnitColorizeTracker")
