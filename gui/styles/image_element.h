// The image elements of a textured style: the look of one kind of control part in
// seven states, each with drawing attributes and an ordered list of prepared images,
// read from a node of the style definition and scaled to the style's size.
//
//   ZImageElement button;
//   button.Read(definition->GetOrAddSubItem(ZString("button")), style, kScaleOversampled);
//   const ZImageState& face = button.states[kStateNormal];
//
// Pitfalls:
//  - "Oversampling" is not inherited: a node without it has 1.
//  - The element reader adds an empty "normal" sub-item to a node that lacks one.
//  - Reading stops at the first failing image; what was read before stays.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/string.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/color.h"

class ZBaseStyle;
class ZControl;
class ZDataItem;
class ZDrawer;
struct ZRect;

// How a reader sizes images to the style's scale.
enum ZImageScaling : int32_t {
  kScaleNever = -1,       // any value other than the two below acts like this
  kScaleOversampled = 0,  // only images whose "Oversampling" is 2 or more
  kScaleAlways = 1,
};

enum ZImageStateIndex : int32_t {
  kStateNormal,
  kStateFocused,
  kStateHl,
  kStateFocusedHl,
  kStateClicked,
  kStateClickedHl,
  kStateDisabled,
  kStateCount
};

// Colourising toward the style's main colours (load time) and toward a control's
// colorize colour (paint time).
struct ZColorizeRules {
  uint8_t changeColorToMain[5] = {};
  uint8_t changeRectColorToMain[5] = {};
  int32_t changeColorByColorize = 0;
  int32_t changeRectColorByColorize = 0;
  uint8_t colorizeWithSaturation = 1;
  uint8_t controlSaturation = 1;  // saturation flag of control colourising
  uint8_t colorizeWithBrightness = 1;
  int32_t colorizationAlgorithm = 0;

  ZColor ApplyMainColors(ZColor colour, bool rectangle, const ZBaseStyle& style) const;
};

struct ZImageGeometry {
  int32_t minw = 0, minh = 0, hcorner = 0, vcorner = 0;
  int32_t oversampling = 1;
  uint8_t hfill = 0, vfill = 0, fill = 0;
};

struct ZImageDrawing {
  int32_t width = 0, height = 0;
  uint8_t minimalSizeByCorners = 0;
  int32_t cornerSize = 0;
  int32_t lineWidth = 1;
  int32_t op = 1;
  uint8_t alpha = 255;
  ZColor color, rectangleColor;
  int32_t rectangleBorderX = 0, rectangleBorderY = 0, rectangleOfsX = 0, rectangleOfsY = 0;
  int32_t gradient = 16;
  int32_t gradientType = 2;
  int32_t cornerType = 1;
  int32_t inversion = 3;
};

// Copies of an image colourised with a control's colour, made while painting.
struct ZColorizeCache {
  static constexpr size_t kKept = 32;
  std::vector<std::pair<uint32_t, std::unique_ptr<ZBitmap>>> entries;
  void Assign(const ZColorizeCache& other);
  // The copy of source colourised with colour (made on a miss), moved to the
  // front; a miss first cuts the list to kKept entries.
  ZBitmap& Get(const ZBitmap& source, ZColor colour, const struct ZImageState& state);
};

struct ZImageLayer : ZColorizeRules, ZImageGeometry {
  ZBitmap bitmap;
  ZColorizeCache cache;

  void Read(ZDataItem& node, ZBaseStyle& style, const struct ZImageState& state);
};

using ZImageList = std::vector<std::unique_ptr<ZImageLayer>>;
void AssignImageList(ZImageList& list, const ZImageList& other);

struct ZImageState : ZColorizeRules, ZImageGeometry, ZImageDrawing {
  bool present = false;
  ZImageList images;
  int32_t firstImageWidth = 1, firstImageHeight = 1;
  // The value indicator a knob or tracker binds; painting follows the pointers.
  const double* value = nullptr;
  const double* startValue = nullptr;
  bool arc = false, rotation = false;
  double baseAngle = 0;

  // The oversampling factor of the last image it resized, else 1.
  int32_t Read(ZDataItem& node, ZBaseStyle& style, const ZImageState& defaults, int32_t scaling);
  void Finish(const ZBaseStyle& style);
  void GetColors(const ZControl* control, ZColor& colour, ZColor& rectangleColour) const;
  // Everything but the value indicator.
  void AssignLook(const ZImageState& other);
  // The state's image (by size), then its rectangle, into rect; alpha 0..255.
  void Paint(ZControl* control, ZDrawer& drawer, const ZRect& rect, uint8_t alpha, bool stretch) const;
  // The first image whose minimal size fits the rectangle (the only one always).
  ZImageLayer* ChooseImage(int32_t width, int32_t height) const;
  // The frame of a strip of square frames a value shows; -1 when the strip holds
  // no whole frame.
  static int32_t StripFrame(int32_t width, int32_t height, double value);
  // The size the state's images have (the height of a strip is its width).
  int32_t ShownHeight() const { return value ? width : height; }
};

struct ZImageElement {
  ZImageState states[kStateCount];
  uint8_t stateAlpha[kStateCount] = {255, 255, 255, 255, 255, 255, 255};
  int32_t borderX = 0, borderY = 0, contentOffsetX = 0, contentOffsetY = 0;
  int32_t defLayoutBorderX = 0, defLayoutBorderY = 0;
  uint8_t invertClicked = 0;

  void Read(ZDataItem* node, ZBaseStyle& style, int32_t scaling);
  void RotateQuarter();
  void DropOversampling();
  void Assign(const ZImageElement& other);
  // Empties every state's images.
  void Reset();
  bool HasImages() const { return !states[kStateNormal].images.empty(); }
  // The state a paint state shows (falling back to present ones) and its alpha.
  const ZImageState& SelectState(uint8_t paintState, uint8_t& alpha) const;
  void Paint(ZControl* control, ZDrawer& drawer, const ZRect& rect, uint8_t paintState, bool stretch) const;
  // The oversampling of the normal state's first image (1 without one).
  int32_t FirstOversampling() const {
    return states[kStateNormal].images.empty() ? 1 : states[kStateNormal].images[0]->oversampling;
  }
};

// The attribute readers the element sections share.
void ReadImageGeometry(ZImageGeometry& geometry, ZColorizeRules& rules, const ZDataItem& node,
                       const ZImageGeometry& defaultGeometry, const ZColorizeRules& defaultRules);
void ReadColorizeRules(ZColorizeRules& rules, const ZDataItem& node, const ZColorizeRules& defaults,
                       const char* prefix);
void ReadImageDrawing(ZImageDrawing& drawing, const ZDataItem& node, const ZBaseStyle& style,
                      const ZImageDrawing& defaults);
int32_t ReadGradientType(const ZDataItem& node, const char* key, int32_t defaultValue);
int32_t ReadCornerType(const ZDataItem& node, const char* key, int32_t defaultValue);
int32_t ReadInversion(const ZDataItem& node, const char* key, int32_t defaultValue);
int32_t ReadColorizationAlgorithm(const ZDataItem& node, const char* key, int32_t defaultValue);
int32_t ReadFontIndex(const ZDataItem& node, const char* key, int32_t defaultValue);

// Lightness inversion of a colour: the brightest byte m maps to 0 and black to white.
ZColor InvertColorLightness(ZColor colour);
// A double from outside data as an int32: NaN gives the fallback, the rest is held
// to the range and truncated toward zero.
int32_t HoldToInt32(double value, int32_t fallback);
