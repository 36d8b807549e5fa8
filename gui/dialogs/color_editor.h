// The colour controls: ZColorButton (a swatch button), ZColorSelectButton (opens
// the colour editor in a modal dialog), ZColorField (the HSV square and strip) and
// ZColorEditor (palette, field, channel sliders, hex text, current and previous
// colour, random buttons, presets of colours).
//
//   uint32_t tint = 0xFF2080C0;
//   ZBinding<uint32_t> bound;  bound.BindTo(&tint);
//   auto* editor = new ZColorEditor(panel, "tint", bound);
//   editor->changeEvent.Connect(this, &Panel::OnTint);   // posted on every change
//
// Colours are 0xAARRGGBB; hex text is RRGGBBAA (six digits: alpha 255).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/binding.h"
#include "core/slot.h"
#include "graphics/core/bitmap.h"
#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/controls/static_controls.h"
#include "presets/preset_manager.h"
#include "param/param_value.h"

class ZEdit;
class ZTracker;

class ZColorButton : public ZButton {
 public:
  ZColorButton(ZControl* parent, const ZString& id, const ZBinding<uint32_t>& colour);
  uint32_t Colour() const { return colour_.Get(); }
  // Repaints when it differs; true then.
  bool SetColour(uint32_t colour);

  void ReadAttributes(ZDataItem& node) override;
  void GetContentSize(int32_t& width, int32_t& height) override;
  void PaintContent(ZDrawer& drawer) override;
  bool SaveState(ZDataItem& item) override;
  void LoadState(ZDataItem& item) override;

 private:
  ZBinding<uint32_t> colour_;
};

// A colour button whose click edits the colour in a modal "Select a color" dialog,
// previewing it live; Cancel restores the colour it had.
class ZColorSelectButton : public ZColorButton {
 public:
  ZColorSelectButton(ZControl* parent, const ZString& id);
  void Click(ZPoint at) override;

 private:
  void OnEditorChanged(ZEventArgs24* args);
  void PostChange();
  class ZColorEditor* editor_ = nullptr;
};

class ZColorField : public ZControl {
 public:
  static constexpr int32_t kStripX = 272;
  explicit ZColorField(ZControl* parent);

  void Render();
  void RenderSquare();
  void RenderStrip();
  ZBitmap& Square() { return square_; }
  ZBitmap& Strip() { return strip_; }
  // The marker's centre in the square for the mode.
  ZPoint MarkerPoint() const;

  void GetContentSize(int32_t& width, int32_t& height) override;
  void PaintContent(ZDrawer& drawer) override;
  int32_t OnEvent(ZInputEvent& event) override;

  uint8_t h = 0, s = 128, v = 128;
  // 0 hue, 1 saturation, 2 value: the strip's component.
  int32_t mode = 0;

 private:
  ZBitmap square_;
  ZBitmap strip_;
};

class ZColorEditor : public ZPanel {
 public:
  enum Channel { kRed, kGreen, kBlue, kAlpha, kHue, kSaturation, kValue, kChannelCount };

  ZColorEditor(ZControl* parent, const ZString& id, const ZBinding<uint32_t>& colour);
  ~ZColorEditor() override;

  // alpha << 24 | red << 16 | green << 8 | blue of the channel values.
  uint32_t ComposedColour() const;
  uint32_t Colour() const { return colour_.Get(); }
  int32_t ChannelValue(Channel c) const { return *values_[c]->value; }
  void SetColor(const ZBinding<uint32_t>& colour, bool updateField, bool updatePrevious);
  void SetColor(uint32_t colour, bool updateField, bool updatePrevious) {
    SetColor(ZBinding<uint32_t>(colour), updateField, updatePrevious);
  }
  ZColorField* Field() const { return field_; }
  ZPresetManager& Presets() { return presets_; }
  // The random draws of the header buttons.
  void Randomize(bool withAlpha);

  bool GetPresetName(ZDataItem& preset, ZContentRef& content) override;
  bool SavePreset(ZDataItem& preset, int32_t index, void* parentControl, bool quick, const ZString& name) override;
  bool LoadPreset(ZDataItem& preset, void* parentControl) override;
  void ReadAttributes(ZDataItem& node) override;
  void GetContentSize(int32_t& width, int32_t& height) override;
  int32_t OnWindowMouse(ZControl* child, ZInputEvent& event) override;
  bool SaveState(ZDataItem& item) override;
  void LoadState(ZDataItem& item) override;

 private:
  ZColorButton* AddSwatch(ZLayout* layout, uint32_t colour);
  void PostChange();
  void OnSwatch(ZEventArgs32* args);
  void OnField(ZEventArgs24* args);
  void OnSlider(ZEventArgs24* args);
  void OnMode(ZEventArgs24* args);
  void OnHexEnter(ZEventArgs24* args);
  void OnPrevious(ZEventArgs32* args);

  std::array<std::unique_ptr<ZIntParamValue>, kChannelCount> values_;
  ZBinding<uint32_t> colour_;
  uint32_t previous_ = 0xFFFFFFFFu;
  ZColorField* field_ = nullptr;
  ZCheckBoxGroup modes_;
  std::vector<ZTracker*> sliders_;
  ZEdit* hex_ = nullptr;
  ZColorBox* box_ = nullptr;
  ZColorBox* previousBox_ = nullptr;
  ZControl* dragged_ = nullptr;
  bool capturing_ = false;
  ZPresetManager presets_;
};

// The preset bar's and the clipboard's header buttons of a colour editor, from the
// library that provides them; while the slot is empty the editor has none.
class ZColorEditorPresetBar {
 public:
  virtual ~ZColorEditorPresetBar() = default;
  virtual void AddButtons(ZColorEditor& editor) = 0;
};
extern ZSlot<ZColorEditorPresetBar> g_colorEditorPresetBarSlot;
