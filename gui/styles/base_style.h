// ZBaseStyle: what every style shares (standard colours, the named metrics, eight
// fonts, standard icons, bitmaps and cursors, the main colours, the scale and the
// style file's resource library) with the default answers of the style interface.
// The textured style derives from it and adds the element records.
//
//   style.SetResources(library);       // or LoadResources(stream)
//   style.Build(module);               // reads the global part of the definition
//   int32_t space = style.GetMetric(kMetricDefLayoutSpace);
//
// Pitfalls:
//  - Icons and cursors are decoded on first request; reading the definition again
//    empties the icons so that they are decoded at the new size.
//  - An index out of range answers nothing (null, 0, transparent), never a stray read.
#pragma once

#include <cstdint>
#include <memory>

#include "core/string.h"
#include "graphics/core/alpha_mask.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/color.h"
#include "graphics/core/drawer.h"
#include "graphics/core/font.h"
#include "gui/window/native_window_system.h"
#include "gui/window/style.h"

class ZDataItem;
class ZResourceLibrary;

constexpr int32_t kStdIconCount = 138;
constexpr int32_t kStdBitmapCount = 5;
constexpr int32_t kStyleFontCount = 8;
constexpr int32_t kStdCursorCount = 16;
constexpr int32_t kStdColorCount = 5;
constexpr int32_t kStyleMetricCount = 50;
constexpr int32_t kControlTypeCount = 25;

enum ZStyleMetric : int32_t {
  kMetricXSpaceInZContent = 0,
  kMetricDefLayoutSpace = 4,
  kMetricMenuBarRightSize = 16,
  kMetricWindowBorderSizeX = 24,
  kMetricWindowBorderSizeY = 25,
  kMetricNoColor2ForTextAndShapes = 26,
  kMetricAutoColorInvertLimit = 27,
  kMetricAutoColorInvertPhysical = 28,
  kMetricBarMeterColorize = 32,
  kMetricBarMeterMinLightness = 33,
  kMetricValueButtonAlpha = 36,
  kMetricValueButtonColorize = 37,
};

// One compressed picture of the built-in tables.
struct ZStyleImageData {
  int32_t size;
  const uint8_t* data;
};
struct ZStyleCursorData {
  int16_t hotX, hotY;
  int32_t size;
  const uint8_t* data;  // zlib-compressed TGA
};
// The built-in tables (generated): icons in two sizes (zlib-compressed alpha
// masks) and the cursors.
extern const ZStyleImageData g_smallStdIcons[kStdIconCount];
extern const ZStyleImageData g_largeStdIcons[kStdIconCount];
extern const ZStyleCursorData g_stdCursors[kStdCursorCount];

// A standard cursor: its image with the hotspot, decoded on first use, and a small
// set of tagged attachments.
struct ZStyleCursor {
  static constexpr uint32_t kIndexTag = 0x69726353;
  ZCursorImage image;
  bool decoded = false;
  uint8_t kind = 0;  // 50 once decoded
  struct Slot {
    int64_t tag = -1;
    int32_t kind = 0;
    intptr_t value = 0;
  };
  Slot slots[8];

  // Overwrites the slot of the tag, else takes a free one; throws "The hash set is
  // full." when none is left.
  void Attach(uint32_t tag, int32_t kind, intptr_t value);
  void Reset();
};

class ZBaseStyle : public ZStyle, public ZStyleWindowPainter, public ZDrawerStyle {
 public:
  ZBaseStyle();
  ~ZBaseStyle() override;

  // --- ZStyle ---
  ZStyleWindowPainter* GetWindowPainter(ZControl* window) override;
  void LoadResources(ZStream& stream) override;
  void SetResources(ZResourceLibrary* library) override;
  void SaveResources(ZStream& stream) override;
  void ApplySettings(ZDataItem* settings) override;
  void SaveSettings(ZDataItem* settings) override;
  bool MatchesSettings(ZDataItem* settings) override;
  void Build(ZWindowsModule* module) override;
  // Its own folder when set, else "ZTexturedStyles" of the global data path when it
  // exists, else that of the user data path (made when missing), else the folder
  // of the owner module's file.
  void GetStyleFolder(ZString& out) override;
  // The style files' names, sorted, each once.
  void GetStyleNames(ZStringArray& out) override;
  // NAME.zstyle18 when it exists, else NAME.zstyle.
  ZString GetStyleFilePath(const ZString& name);
  // With "SetDefaultColors" and "ColorScheme": the scheme's colours, inversion and
  // upper-case choice replace the settings' own; a scheme that cannot be read
  // removes the colours and "InvertColors" instead.
  static void ApplyDefaultColors(ZDataItem& settings);

  // --- the look queries ---
  ZAlphaMask* GetStandardIcon(int32_t index, ZControl* control, uint8_t state) override;
  ZBitmap* GetStandardBitmap(int32_t index, ZControl* control, uint8_t state) override;
  ZFont* GetFont(int32_t index, ZControl* control, uint8_t state) override;
  ZCursorImage* GetCursor(int32_t kind, ZControl* control, uint8_t state) override;
  ZColor& GetColor(ZColor& out, int32_t index, ZControl* control, uint8_t state) override;
  ZColor& GetInactiveOverlayColor(ZColor& out) override;
  ZColor& AdaptColorToBackground(ZColor& out, const ZColor& colour, ZControl* control, uint8_t state) override;
  int32_t GetMetric(int32_t index) override;
  int32_t AddFrameSize(ZControl* control, bool vertical, int32_t size) override;
  int32_t SubtractFrameSize(ZControl* control, bool vertical, int32_t size) override;
  void GetCaptionOffset(ZControl* control, ZPoint& point) override;
  ZPoint GetFrameOverhang(ZControl* control) override;
  ZPoint GetCaptionExtent(ZControl* control) override;
  void ClearFrameExtras(ZControl* control) override;
  double GetScale() override { return scale_; }
  double EffectiveScale() const { return scale_; }
  void GetExtraBorders(ZControl* control, int32_t& x, int32_t& y) override;
  ZColor& GetValueButtonColor(ZColor& out, ZControl* control, uint8_t state) override;
  ZColor& GetSelectorColor(ZColor& out, ZControl* control, uint8_t state) override;
  ZColor& GetBarMeterColor(ZColor& out, ZControl* control) override;
  // What both answer above, from the control's own colourise amount and alpha
  // override (negative: the style's metric). The value button keeps its alpha at an
  // override of 0, the selector turns transparent. The two slots pass -1 for both
  // (the metrics) while no control carries values of its own.
  ZColor& ValueButtonColor(ZColor& out, ZControl* control, uint8_t state, int32_t colorize, int32_t alpha,
                           bool selector);
  bool UsesAlternateColors(ZControl* control, uint8_t state) override;
  int32_t GetCaptionHeight(int32_t controlType, int32_t captionType, bool windowBorder) override = 0;
  ZPoint GetFrameBorders(int32_t controlType, int32_t variant) override = 0;

  // --- frame geometry of the window painter ---
  void PrepareForMeasure(ZControl* control) override { (void)control; }
  ZPoint MinimalDecoration(ZControl* control) override;
  ZPoint OuterForClient(ZControl* control, ZPoint client) override;
  ZRect ClientRectFor(ZControl* control, const ZRect& outer) override;
  ZPoint MinimalBorder(ZControl* control) override;
  void Placed(ZControl* control) override { (void)control; }
  bool PaintFrame(ZControl* control, ZDrawer& drawer) override;
  bool IsOnCaption(ZControl* window, ZPoint point) override;
  int32_t ScaleValue(ZControl* control, int32_t value, bool vertical) override;
  // A rounded ring in the accent colour, two units wide.
  bool PaintFocusRing(ZControl* control, ZDrawer& drawer, const ZRect& rect) override;
  int32_t UnscaleValue(ZControl* control, int32_t value, bool vertical) override;
  ZDrawerStyle* GetDrawerStyle() override { return this; }

  // --- the drawer's queries ---
  ZAlphaMask* GetMask(int32_t index, ZPaintedControl* control, uint8_t state) override;
  ZBitmap* GetBitmap(int32_t index, ZPaintedControl* control, uint8_t state) override;
  ZFont* GetFont(int32_t index, ZPaintedControl* control, uint8_t state) override;
  ZColor& GetColor(ZColor& out, int32_t index, ZPaintedControl* control, uint8_t state) override;
  ZColor& AdjustColor(ZColor& out, const ZColor& colour, ZPaintedControl* control, uint8_t state) override;
  double GetScaleFactor() override { return scale_; }
  int32_t ScaleX(int32_t v) override { return ZDrawerStyle::ScaleLength(v, scale_); }
  int32_t ScaleY(int32_t v) override { return ZDrawerStyle::ScaleLength(v, scale_); }
  int32_t ScaleX(int32_t v) const { return ZDrawerStyle::ScaleLength(v, scale_); }
  int32_t ScaleY(int32_t v) const { return ZDrawerStyle::ScaleLength(v, scale_); }

  // --- what the definition reader uses ---
  // Throws "Style resources have not been loaded." without a library.
  ZResourceLibrary& GetResources();
  bool HasResources() const { return resources_ != nullptr; }
  // Takes the built-in style the program carries.
  void LoadBuiltInResources();
  // Drops the library (one shared with another style is only forgotten).
  void DropResources();
  // Uses another style's library without owning it (a scale variant's).
  void ShareResources(ZResourceLibrary* library);
  void LoadBitmapResource(ZBitmap& bitmap, const ZString& name, bool scale);
  bool ReadScaledSize(const ZDataItem& item, double factor, float& width, float& height) const;
  static uint8_t ReadTextShadowAlpha(const ZDataItem& item);

  bool InvertColors() const { return invertColors_; }
  bool EnableUpperCase() const { return enableUpperCase_; }
  int32_t ColorScheme() const { return colorScheme_; }
  ZColor ConfiguredMainColor(int32_t i) const { return i >= 0 && i < 5 ? configuredMainColors_[i] : ZColor(); }
  // A colour scheme's look, as both the configured and the painted main colours.
  void SetLook(const ZColor colours[5], bool invert, bool upperCase);
  ZColor MainColor(int32_t i) const { return i >= 0 && i < 5 ? mainColors_[i] : ZColor(); }
  ZColor StandardColor(int32_t i) const { return i >= 0 && i < 10 ? colors_[i] : ZColor(); }
  float StateAlpha(int32_t i) const { return i >= 0 && i < 4 ? stateAlpha_[i] : 1.0f; }
  uint8_t TextShadowAlpha(int32_t type) const {
    return type >= 0 && type < kControlTypeCount ? textShadowAlpha_[type] : 0;
  }
  ZPoint DefaultLayoutBorder(int32_t type) const {
    return type >= 0 && type < kControlTypeCount ? defaultLayoutBorders_[type] : ZPoint{0, 0};
  }
  int32_t IconSize() const { return iconSize_; }
  bool UsesLargeIcons() const { return iconSource_ == g_largeStdIcons; }
  bool ResourcesGiven() const { return resourcesGiven_; }
  const ZFont& Font(int32_t i) const { return fonts_[i >= 0 && i < kStyleFontCount ? i : 0]; }

  // The scale: the window system's times "Resize" times the extra factor.
  void SetExtraScale(double factor) { extraScale_ = factor; }
  void SetFixedScale(double scale) { fixedScale_ = scale; }
  double FixedScale() const { return fixedScale_; }
  double Resize() const { return resize_; }

  // The GUI's current display scale, and that of a window's display.
  static double SystemScale();
  static double WindowScale(ZControl* window);

 protected:
  // The frame border of a control: the window border pair when it has the flag.
  ZPoint BorderOf(ZControl* control, int32_t variant);
  float StateFactor(uint8_t state) const;
  void ReadFonts(ZDataItem& fonts);
  void ReadFont(ZFont& font, const ZDataItem& node, double factor);

  ZStyleCursor cursors_[kStdCursorCount];
  ZFont fonts_[kStyleFontCount];
  ZAlphaMask icons_[kStdIconCount];
  ZBitmap bitmaps_[kStdBitmapCount];
  ZColor colors_[10];
  int32_t metrics_[kStyleMetricCount] = {};
  const ZStyleImageData* iconSource_ = g_smallStdIcons;
  int32_t iconSize_ = 13;
  float stateAlpha_[4] = {1, 1, 1, 1};
  ZResourceLibrary* resources_ = nullptr;
  // The pixels of the pictures the last Build loaded (LoadBitmapResource).
  int64_t loadedPixels_ = 0;
  bool ownsResources_ = false;
  bool invertColors_ = false;
  bool enableUpperCase_ = true;
  ZColor mainColors_[5];
  ZColor configuredMainColors_[5];
  double resize_ = 1.0;
  double scale_ = 1.0;
  double extraScale_ = 1.0;
  double fixedScale_ = 0.0;
  int32_t colorScheme_ = -1;
  bool resourcesGiven_ = false;
  ZPoint defaultLayoutBorders_[kControlTypeCount] = {};
  uint8_t textShadowAlpha_[kControlTypeCount] = {};
};
