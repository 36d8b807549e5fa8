// The style settings: one flat set of attributes on a data item ("Style",
// "Resize", "InvertColors", "EnableUpperCase", "MainColor0" to "MainColor4",
// "ColorScheme", "SetDefaultColors"), and the colour schemes of a style, which are
// the presets of the collection "StyleSettings_" + the style's name.
//
//   ZStyleSettingsPresets schemes(&style);
//   schemes.SetStyleName(ZString("Onyx"));
//   schemes.LoadPresetTree();
//   schemes.GetPresetItem(2, scheme);     // throws "Preset hasn't been found."
//
// Pitfalls:
//  - A scheme replaces the colours, the inversion and the upper-case choice only
//    when the settings carry "SetDefaultColors" and "ColorScheme".
//  - MainColor4, when absent, is MainColor3 made transparent.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/core/bitmap.h"
#include "graphics/core/color.h"
#include "presets/preset_manager.h"

class ZBaseStyle;
class ZDataItem;

// "MainColor0" to "MainColor4" (a literal: keys keep the text they are made from).
const char* MainColorKeyName(int32_t n);
// MainColorN of the item (hexadecimal), else 7F7F7FFF; N = 4 falls back to colour
// 3 with alpha 0.
void ReadMainColors(const ZDataItem& item, ZColor out[5]);

// The colour schemes of a style.
class ZStyleSettingsPresets : public ZPresetManager, public ZPresetable {
 public:
  explicit ZStyleSettingsPresets(ZBaseStyle* style = nullptr);
  ~ZStyleSettingsPresets() override;

  void SetStyle(ZBaseStyle* style) { style_ = style; }
  ZBaseStyle* Style() const { return style_; }
  // Rebinds to the collection of the style (its letters and digits).
  void SetStyleName(const ZString& name);

  // Five stripes of the preset's main colours, iconSize wide each, become the
  // content's icon (a shared content is copied first).
  bool MakePresetIcon(ZDataItem& preset, ZContentRef& content);
  // The name, with the colour stripes beside it.
  bool GetPresetName(ZDataItem& preset, ZContentRef& content) override;
  bool SavePreset(ZDataItem& preset, int32_t index, void* parentControl, bool quick,
                  const ZString& name) override;
  bool LoadPreset(ZDataItem& preset, void* parentControl) override;

  // The cell one colour stripe fills.
  ZPoint iconSize{12, 16};

 private:
  ZBaseStyle* style_;
};
