// ZSignalGeneratorAdvancedWindow: "Advanced settings" of one signal generator: the
// global switches, the custom sample, the shape transformations, seven added
// harmonics with the fundamental's level, the post-processing and the two
// transformation graphs. Every control edits its setting in place; the window's own
// presets ("ZOscillator_AdvancedSettings") hold the shape operations block.
//
//   auto* w = new ZSignalGeneratorAdvancedWindow(editor, editor->generator);
//   w->changeEvent.Connect(editor, &ZSignalGeneratorPanel::OnChildWindowChange);
//   ZTopLevel::ShowWindow(w);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "gui/window/control.h"
#include "presets/preset_manager.h"
#include "param/param_value.h"

class ZEnvelopeEditor;
class ZSignalGenerator;

class ZSignalGeneratorAdvancedWindow : public ZControl {
 public:
  ZSignalGeneratorAdvancedWindow(ZControl* owner, ZSignalGenerator* generator);
  ~ZSignalGeneratorAdvancedWindow() override;

  bool SavePreset(ZDataItem& preset, int32_t index, void* parentControl, bool quick,
                  const ZString& name) override;
  bool LoadPreset(ZDataItem& preset, void* parentControl) override;

  void OnSettingChange(ZEventArgs24* arg);
  void OnForward(ZEventArgs24* arg);
  void OnHarmonicChange(ZEventArgs24* arg);
  void OnLoadSample(ZEventArgs32* arg);
  void OnClearSample(ZEventArgs32* arg);
  // After the custom sample or a preset changed: commit, render, the controls that
  // need a sample, the layout, and the change event posted.
  void RefreshAfterSampleChange();

  ZSignalGenerator* Generator() const { return generator_; }
  ZEnvelopeEditor* TransformEditor() const { return transformEditor_; }
  ZEnvelopeEditor* AmplitudeEditor() const { return amplitudeEditor_; }
  const std::vector<ZControl*>& ControlsNeedingSample() const { return controlsNeedingSample_; }
  ZPresetManager& Presets() { return presets_; }
  // The tag of a harmonic value button: 2 x row for its level, 2 x row + 1 for its
  // phase; -1 for other controls.
  int32_t TagOf(ZControl* c) const {
    auto it = tags_.find(c);
    return it == tags_.end() ? -1 : it->second;
  }

 private:
  void OnShowPosition(ZEventArgs24* arg);
  void OnHeaderSwitch();
  void OnEnableSwitch(ZEventArgs24* arg);

  ZSignalGenerator* generator_;
  ZEnvelopeEditor* transformEditor_ = nullptr;
  ZEnvelopeEditor* amplitudeEditor_ = nullptr;
  std::vector<ZControl*> controlsNeedingSample_;
  std::map<ZControl*, int32_t> tags_;
  ZPresetManager presets_;
  uint8_t showPosition_ = 0;
};
