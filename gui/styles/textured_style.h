// ZTexturedStyle: the style whose whole look comes from a style file (a resource
// library whose definition names fonts, colours, metrics and, per kind of control,
// the image elements that paint it). Windows on a display of another scale get a
// variant of the style built for that scale.
//
//   ZTexturedStyle style;
//   style.ApplySettings(&settings);    // loads the style file "Style" names ("Onyx" else)
//   style.Build(module);
//   ZStyleWindowPainter* p = style.GetWindowPainter(window);   // the variant at its scale
//
// Pitfalls:
//  - A variant belongs to the style; a rebuild drops every variant.
//  - A failing build leaves what it read so far; the caller decides what follows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "data/data_item.h"
#include "gui/styles/base_style.h"
#include "gui/styles/image_element.h"

struct ZCaptionElement {
  ZImageElement image;
  uint8_t captionTextColorBw = 1;
  int32_t captionFont = 0;
  int32_t captionHeight = 0, topBorder = 0, captionImageHeight = 0;
  int32_t contentTopBorder = 0, contentBottomBorder = 0, contentLeftBorder = 0, contentRightBorder = 0;
  uint8_t resizeLeftBorder = 1, resizeRightBorder = 1, resizeTopBorder = 0, resizeBottomBorder = 0;
  int32_t captionTextOffset = 0;
  uint8_t backgroundUnderCaption = 0, paintHighCaption = 1, centerText = 1;

  // k: the frame's oversampling.
  void Read(ZDataItem* node, ZBaseStyle& style, int32_t k);
};

struct ZFramedElement {
  ZImageElement image;
  ZCaptionElement captions[3];  // small, normal, large
  void Read(ZDataItem* node, ZBaseStyle& style);
  void Reset();
};

struct ZButtonElement {
  ZImageElement image;
  int32_t contentMoveX = 0, contentMoveY = 0;
  void Read(ZDataItem* node, ZBaseStyle& style);
};

struct ZCheckElement {
  ZImageElement image, on, off, grayed;
  int32_t contentSpace = 2;
  void Read(ZDataItem* node, ZBaseStyle& style);
};

struct ZValueElement {
  bool vertical = false;
  ZImageElement image, selector, valueButton, pointer;
  int32_t selectorOverlay = 0, borderSize = 0, valueBorderSize = 0;
  uint8_t enableValueButton = 0, enablePointer = 0;
  int32_t resizePointerX = 1, resizePointerY = 1;
  void Read(ZDataItem* node, ZBaseStyle& style);
  void Reset();
};

struct ZKnobElement {
  ZImageElement image, center, selector, arc, background, valueButton;
  uint8_t hasCenterImage = 0, hasArc = 0, hasBackground = 0;
  int32_t enabled = 0;
  double baseAngle = 0.7853981633974483;
  double selectorRatio = 0.5;
  uint8_t enableValueButton = 0, enablePointer = 0, enableMultiImage = 0, enableRotation = 0;
  uint8_t centerText = 1, upperCaseName = 1;
  int32_t valueButtonOffsetX = 0, valueButtonOffsetY = 0;
  int32_t fontLabel = 1, fontUnits = 0;
  ZColorizeRules labelRules, unitsRules;
  uint8_t valueAlpha = 255;
  int32_t valueLightness = 0;
  // What the value indicators of its images point at; painting sets them.
  double currentValue = 0, startValue = 0;

  void Read(ZDataItem* node, ZBaseStyle& style, bool rotator);
  void Reset();  // the arc and background images stay
};

struct ZScrollBarElement {
  ZImageElement image, locator, imageDark, locatorDark;
  ZPoint arrowSize{16, 16};
  ZPoint minimalThumb{16, 16};
  int32_t scrollBarSize = 12;
  void Read(ZDataItem* node, ZBaseStyle& style);
};

struct ZItemBarElement {
  ZImageElement image, item, selectedItem;
  void Read(ZDataItem* node, ZBaseStyle& style);
};

// What painting finds for a control type.
struct ZControlTypeEntry {
  const ZImageElement* element = nullptr;
  ZPoint border, contentOffset;
  uint8_t invertClicked = 0;
};

class ZTexturedStyle : public ZBaseStyle {
 public:
  ZTexturedStyle();
  ~ZTexturedStyle() override;

  void GetDescriptor(ZStyleDescriptor& out) override;
  ZStyleWindowPainter* GetWindowPainter(ZControl* window) override;
  ZTexturedStyle* GetStyleForWindow(ZControl* window);
  void ApplySettings(ZDataItem* settings) override;
  void SaveSettings(ZDataItem* settings) override;
  bool MatchesSettings(ZDataItem* settings) override;
  ZStyle* Clone() override { return new ZTexturedStyle(); }
  void Build(ZWindowsModule* module) override;

  int32_t GetCaptionHeight(int32_t controlType, int32_t captionType, bool windowBorder) override;
  ZPoint GetFrameBorders(int32_t controlType, int32_t variant) override;
  const ZCaptionElement* GetCaptionElement(int32_t controlType, int32_t captionType) const;
  const ZFramedElement* FramedElement(int32_t controlType) const;

  // ApplySettings and Build in one: a style file that cannot be read or built gives
  // way to "Onyx", then to the built-in style; a failure leaves no record half read.
  // Answers the first failure's text, naming its file (empty when the named style
  // built); throws only when the built-in style fails too.
  ZString ApplySettingsAndBuild(ZDataItem* settings, ZWindowsModule* module);

  // The style name when the settings name none.
  void SetFallbackName(const ZString& name) { fallbackName_ = name; }
  const ZString& StyleName() const { return styleName_; }
  double BuildingScale() const { return buildingScale_; }
  int32_t VariantCount() const { return int32_t(variants_.size()); }
  const ZControlTypeEntry& TypeEntry(int32_t type) const;
  // Scroll bars: the element's arrows take its left-button records and its cursor
  // parts; painting lays the track and the thumb out from its images, with the
  // standard arrow icons at both ends.
  bool ScrollBarMouse(ZControl* scrollBar, ZInputEvent& event) override;
  int32_t ScrollBarHitTest(ZControl* scrollBar, ZPoint point) override;
  bool PaintElement(ZControl* control, ZDrawer& drawer) override;
  // The same in a given paint state instead of the control's own.
  bool PaintElementAs(ZControl* control, ZDrawer& drawer, uint8_t paintState);
  const ZScrollBarElement& ScrollBarElementOf(const ZControl* scrollBar) const;

  // Captions (caption_buttons.cpp, caption_paint.cpp): the caption bar a framed
  // control with a caption record carries, made while the control is measured and
  // placed, and the caption text painted over the band.
  ZPoint GetCaptionExtent(ZControl* control) override;
  ZControl* GetCaptionButtonOfDefinition(ZHeaderButton* definition) override;
  bool UpdateCaptionButtons(ZControl* control) override;
  void RemoveCaptionButtons(ZControl* control) override;
  void PrepareForMeasure(ZControl* control) override;
  void Placed(ZControl* control) override;
  // A collapsed control keeps its caption bar: the caption extent.
  ZPoint CollapsedSize(ZControl* control) override;
  // The caption record of the control's type and caption type, or null.
  const ZCaptionElement* CaptionRecordOf(const ZControl* control) const;
  void PaintCaption(ZControl* control, ZDrawer& drawer);
  // The styles window (style_windows.cpp).
  ZControl* CreateConfigurationWindow(ZControl* parent) override;
  // --- painting (element_painting.cpp, value_painting.cpp) ---
  // The frame is the element; trackers paint their content themselves (false).
  // The element, then (for windows, panels, static texts and buttons) the dark-text
  // flag that the element's state asks for, which the control's text then follows.
  bool PaintFrame(ZControl* control, ZDrawer& drawer) override;
  void UpdateControlInversion(ZControl* control) override;
  ZRect ClientRectFor(ZControl* control, const ZRect& outer) override;
  ZPoint OuterForClient(ZControl* control, ZPoint client) override;
  void PaintControlCheckIcon(ZDrawer& drawer, int32_t checkState, const ZRect& rect) override;
  void PaintListItem(ZControl* control, ZDrawer& drawer, const ZRect& rect, uint32_t itemFlags,
                     bool paintBackground) override;
  void PaintTreeExpander(ZControl* control, ZDrawer& drawer, const ZRect& rect, int32_t centreX, int32_t centreY,
                         bool open) override;
  void PaintTreeLine(ZControl* control, ZDrawer& drawer, int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
  void PaintTab(ZControl* control, ZDrawer& drawer, const ZRect& rect, bool selected) override;
  void PaintMenuBarItem(ZControl* control, ZDrawer& drawer, const ZRect& rect, bool selected,
                        bool enabled) override;
  void PaintSplitter(ZControl* control, ZDrawer& drawer, const ZRect& rect, int32_t orientation,
                     bool dragged) override;
  bool UsesAlternateColors(ZControl* control, uint8_t state) override;
  double GetTrackerValueAt(ZControl* control, ZPoint position) override;
  ZRect GetTrackerValueButtonRect(ZControl* control) override;
  ZRect GetVTrackerValueButtonRect(ZControl* control) override;
  void GetExtraBorders(ZControl* control, int32_t& x, int32_t& y) override;

  // rect may lose its caption band (a background under the caption).
  void PaintFramedElement(const ZFramedElement& record, ZControl* control, ZDrawer& drawer, ZRect& rect,
                          uint8_t paintState);
  // Sets the control's dark-text flag by the state's inversion; true for "By the
  // parent", after which the painters take the saved flag.
  bool ApplyInversion(const ZImageState& state, ZControl* control);
  // Where a tracker's value button, span ends and pointer lie.
  struct TrackerGeometry {
    ZRect valueButton{0, 0, -1, -1};
    ZPoint pointer{0, 0};
    int32_t start = 0, end = 0;
  };
  TrackerGeometry GetTrackerGeometry(const ZValueElement& record, ZControl* control, ZRect& rect,
                                     bool withValueButton) const;
  // Values are 0..1 or kNoValue; answers false when the pointers were painted
  // (the content too), so the caller paints no content.
  bool PaintTracker(const ZValueElement& record, ZControl* control, ZDrawer& drawer, double first, double second,
                    ZRect rect, uint8_t paintState, bool withValueButton);
  static constexpr double kNoValue = 1.7e308;
  // The tracker's two values: none without value objects; with one, the first is
  // none and the second its position; held to 0..1.
  static void TrackerValues(ZControl* control, double& first, double& second);
  void PaintKnob(const ZKnobElement& record, ZControl* control, ZDrawer& drawer, uint8_t paintState);
  ZRect GetKnobTextRect(const ZKnobElement& record, ZControl* control);
  void MeasureKnobTexts(const ZKnobElement& record, ZControl* control, int32_t& width, int32_t& height);
  // The knob image's natural size (height of a strip is its width) over its oversampling.
  static ZPoint KnobImageSize(const ZKnobElement& record);
  // The knob record for a knob or rotator in its panel.
  const ZKnobElement& KnobFor(const ZControl* control) const;

  // The records, as reading stored them.
  ZFramedElement window, panel, control, menu, edit, display, editor;
  ZImageElement value, selector;
  const ZFramedElement* displayServer = nullptr;
  const ZFramedElement* editorServer = nullptr;
  const ZImageElement* valueServer = nullptr;
  const ZImageElement* selectorServer = nullptr;
  ZButtonElement button, captionButton;
  ZCheckElement checkbox, radioButton;
  ZValueElement tracker, vtracker, progressBar;
  ZKnobElement rotator, knob;
  ZKnobElement contextKnobs[6];  // rotator in control, display, editor; knob in the same
  const ZKnobElement* knobServers[6] = {};
  ZScrollBarElement hscrollbar, vscrollbar;
  ZItemBarElement tabset, menubar;
  ZAlphaMask checkIcons[3];  // on, off, greyed
  uint8_t checkIconAlpha = 255;
  ZImageElement listSelector, listSelectedItem, menuSelector, menuSelectedItem;
  uint8_t treeInvertLineColor = 0;
  int32_t treeParentCrossOffset = 3;
  ZImageElement vsplitter, hsplitter;

 private:
  void ReadSections(ZDataItem& root);
  void PaintSizeGrip(ZControl* control, ZDrawer& drawer);
  void PaintCheckBox(ZControl* control, ZDrawer& drawer, const ZRect& rect, uint8_t paintState);
  void PaintScrollBar(ZControl* control, ZDrawer& drawer, const ZRect& rect, uint8_t paintState);
  void FillTypeTable();
  void DropVariants();
  void ResetRecords();

  ZControlTypeEntry types_[kControlTypeCount];
  ZString styleName_, fallbackName_;
  ZString stylePath_;  // the file the resources came from; empty: given or built in
  ZDataItem settingsCopy_;
  double buildingScale_ = 1.0;
  std::vector<std::unique_ptr<ZTexturedStyle>> variants_;
  // Scales whose variant failed; every painter query asks, so they are not retried
  // before the next build.
  std::vector<double> failedScales_;
};

// Paints a caption's text over the band a framed element drew; the caption
// painter sets it.
using ZCaptionTextPainter = void (*)(ZTexturedStyle& style, ZControl* control, ZDrawer& drawer);
extern ZCaptionTextPainter g_captionTextPainter;

// A name that is a file name alone: not empty, no separator, not "." or "..".
bool IsPlainStyleName(const ZString& name);
// The style file of a name in a folder: "NAME.zstyle18" before "NAME.zstyle";
// empty when neither exists.
ZString FindStyleFile(const ZString& folder, const ZString& name);
