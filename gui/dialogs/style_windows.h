// The windows in which the user changes the module's style: ZBaseStyleConfiguration
// keeps the settings the style had when the window opened (Cancel goes back to
// them), the style's colour schemes and the rebuilding of the style after a change;
// ZTexturedStyleConfiguration, the textured style's window, adds the style list, the
// size, the five main colours and the two switches.
//
//   ZControl* w = style->CreateConfigurationWindow(ownerControl);
//   ZTopLevel::ShowModal(w);   // every change is applied at once; Ok keeps it
//   ZControl::Destroy(w);
//
// Pitfalls:
//  - Each change replaces the module's style by one only it uses before changing it,
//    so modules that shared the style keep theirs.
//  - The style settings file is not written here.
#pragma once

#include <cstdint>
#include <memory>

#include "data/data_item.h"
#include "gui/styles/style_settings.h"
#include "gui/window/control.h"
#include "param/param_value.h"

class ZButton;
class ZColorSelectButton;
class ZSelector;
class ZStringArray;

class ZBaseStyleConfiguration : public ZControl {
 public:
  ZBaseStyleConfiguration(ZControl* owner, ZStyle* style);
  ~ZBaseStyleConfiguration() override;

  // Builds the settings from the window's choices and applies them to the style.
  virtual void Apply(bool styleChanged, bool fromPreset) = 0;
  void RebuildStyle(bool makeExclusive);

  void OnStyleChosen(ZEventArgs24* args);
  void OnSettingChanged(ZEventArgs24* args);
  void OnPresetLoaded();
  void OnCancel(ZEventArgs32* args);

  // Set once the style was rebuilt from this window.
  bool styleChanged = false;
  ZStyleSettingsPresets presets;
  ZDataItem savedSettings;
  // The preset browser's panel, kept at least at its size through rebuilds.
  ZControl* presetPanel = nullptr;

 protected:
  // The module's style replaced by one the module alone uses; this window and the
  // module's windows painted by the old one move to it.
  void MakeModuleStyleExclusive();
  ZStyle* configured_;  // the style the window was opened for; not owned
};

class ZTexturedStyleConfiguration : public ZBaseStyleConfiguration {
 public:
  ZTexturedStyleConfiguration(ZControl* owner, ZStyle* style);
  ~ZTexturedStyleConfiguration() override;
  void Apply(bool styleChanged, bool fromPreset) override;

  // The size list's index for a size factor, and the percentage of an index.
  static int32_t SizeIndexOf(double factor);
  static int32_t SizePercent(int32_t index);
  static int32_t StyleColumns(int32_t styles);

  ZSelector* styles = nullptr;
  ZSelector* resize = nullptr;
  ZColorSelectButton* colourButtons[5] = {};
  ZHeaderButton* invertSwitch = nullptr;
  ZHeaderButton* upperCaseSwitch = nullptr;
  ZButton* ok = nullptr;
  ZButton* cancel = nullptr;
  ZControl* colors = nullptr;

 private:
  // The window's values from the style: the configured colours and both flags.
  void TakeLookOf(ZStyle* style);
  ZString SelectedStyleName() const;
  std::unique_ptr<ZStringArray> names_;
  std::unique_ptr<ZStringArray> sizeNames_;
  std::unique_ptr<ZStringListParamValue> size_;
  uint32_t colours_[5] = {};
};

// Registers the styles window as what the style builder opens for the settings
// dialog (modal, on the module's style).
void RegisterStyleWindows();
