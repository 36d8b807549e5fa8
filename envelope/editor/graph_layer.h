// ZGraphLayer: one drawable, optionally interactive content of a graph editor (an
// envelope, a sample, a step sequence). The editor owns axes, zoom, grids and input
// routing; a layer paints into the plot area, may answer input and cursor queries,
// adds help, saves its state and hears of view changes.
//
//   struct Curve : ZRangedGraphLayer { void Paint(ZGraphEditor&, ZDrawer&) override; };
//   Curve curve;                 // owned by the panel that also owns the editor
//   editor->AddLayer(&curve, true);
//
// Pitfalls:
//  - The editor lists layers without owning them. Whichever of the two goes first
//    unhooks itself: a layer's destructor leaves its editor's list, an editor's
//    destructor clears its layers' owner.
//  - Input and cursor queries reach a layer only while it is interactive and visible
//    (flags bits 0 and 1).
#pragma once

#include <cstdint>

#include "core/event.h"
#include "core/string.h"
#include "graphics/core/color.h"
#include "graphics/core/drawer.h"
#include "gui/window/control.h"
#include "presets/presetable.h"

class ZGraphEditor;
class ZGraphLayer;
class ZDataItem;
class ZDocWriter;

// The child control a layer paints in when it asks for one under software drawing;
// sized to the editor's layer area, so the layer paints in editor coordinates.
class ZGraphLayerControl : public ZControl {
 public:
  ZGraphLayerControl(ZGraphEditor* editor, ZGraphLayer* layer);
  void PaintContent(ZDrawer& drawer) override;
  // Clicks go through to the editor.
  bool QueryOverride(ZPoint) override { return true; }
  ZGraphLayer* layer;
  ZGraphEditor* editor;
};

class ZGraphLayer : public ZEventReceiver, public ZPresetable {
 public:
  // Bits of flags.
  static constexpr uint8_t kInteractive = 0x01;
  static constexpr uint8_t kVisible = 0x02;
  static constexpr uint8_t kOwnControl = 0x04;
  static constexpr uint8_t kTopPass = 0x08;
  static constexpr uint8_t kXFollowsView = 0x20;
  static constexpr uint8_t kYFollowsView = 0x40;

  ZGraphLayer() = default;
  ZGraphLayer(const ZGraphLayer&) = delete;
  ZGraphLayer& operator=(const ZGraphLayer&) = delete;
  ~ZGraphLayer() override;

  virtual int32_t PresetableKind() { return 0; }
  bool LoadPreset(ZDataItem&, void*) override { return false; }
  // The style colour of colourIndex, or the own colour, times the opacity; never
  // fully transparent.
  virtual ZColor& GetColor(ZColor& out, ZGraphEditor& editor, ZDrawer& drawer);
  virtual void GetDefaultRange(double& xMin, double& xMax, double& yMin, double& yMax) {
    xMin = 0, xMax = 1, yMin = 0, yMax = 1;
  }
  virtual void Paint(ZGraphEditor& editor, ZDrawer& drawer) { (void)editor, (void)drawer; }
  virtual void GetMinimalSize(int32_t& width, int32_t& height, ZGraphEditor& editor) {
    (void)editor;
    width = height = 0;
  }
  virtual int32_t OnEvent(ZGraphEditor& editor, ZInputEvent& event) { return (void)editor, (void)event, 0; }
  virtual int32_t GetCursorAt(ZGraphEditor& editor, ZPoint windowPoint, ZCursorImage*& custom) {
    return (void)editor, (void)windowPoint, (void)custom, -1;
  }
  virtual void GetHelpText(ZDataItem& item, int32_t index) { (void)item, (void)index; }
  virtual void ResetState(ZGraphEditor& editor) { (void)editor; }
  // Documents the windows the layer opens (its menu) into the editor's page.
  virtual void WriteDocumentation(ZGraphEditor& editor, ZDocWriter& writer) { (void)editor, (void)writer; }
  virtual void OnViewChanged(ZGraphEditor& editor) { (void)editor; }
  virtual bool SaveState(ZDataItem& item) { return (void)item, false; }
  virtual void LoadState(ZDataItem& item) { (void)item; }

  ZGraphEditor* Owner() const { return owner_; }
  ZGraphLayerControl* Control() const { return control_; }
  bool IsInteractive() const { return (flags & (kInteractive | kVisible)) == (kInteractive | kVisible); }

  int32_t colourIndex = 1;
  // Used instead of the style colour while its alpha is not 0.
  ZColor ownColour{0x00FFFFFFu};
  float opacity = 1.0f;
  ZString caption;
  // An object attached to the layer: deleted with it when kind is 2 and owned.
  int32_t attachedKind = 0;
  ZEventReceiver* attached = nullptr;
  bool attachedOwned = false;
  uint8_t flags = 0x73;

 private:
  friend class ZGraphEditor;
  ZGraphLayerControl* control_ = nullptr;
  ZGraphEditor* owner_ = nullptr;
};

// A layer that maps its own value ranges onto the plot area.
class ZRangedGraphLayer : public ZGraphLayer {
 public:
  void OnViewChanged(ZGraphEditor& editor) override { UpdateTransform(editor); }
  // Returns the plot height minus one.
  virtual int32_t UpdateTransform(ZGraphEditor& editor);

  double ToPixelX(double x) const { return (x + xOffset) * xScale + plotLeft; }
  double ToPixelY(double y) const { return (y + yOffset) * yScale + plotBottom; }
  double FromPixelX(double px) const { return (px - plotLeft) * xInverseScale - xOffset; }
  double FromPixelY(double py) const { return (py - plotBottom) * yInverseScale - yOffset; }

  double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
  double xOffset = 0, xScale = 1, xInverseScale = 1, plotLeft = 0;
  double yOffset = 0, yScale = -1, yInverseScale = -1, plotBottom = 0;
  double xInverseRange = 1, yInverseRange = 1;
  double lastRanges[4] = {0, 1, 0, 1};
  ZEvent<ZEventArgs24> changeEvent;
};

class ZFormattedGraphLayer : public ZRangedGraphLayer {
 public:
  virtual double TransformValue(double v) { return v; }
  virtual double TransformSecondValue(double v) { return v; }
  // The editor's x formatter's text.
  virtual ZString FormatValue(ZGraphEditor& editor, double value);
};
