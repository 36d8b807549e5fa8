// ZHarmonicsGeneratorWindow: "Harmonics generator", which builds a generator's
// spectrum from a few parameters and a seed, from one period of an analysed audio
// file, or from a mix of both, and post-processes the mix. Every control writes its
// field of the generator and regenerates the 256 harmonics at once.
//
//   auto* w = new ZHarmonicsGeneratorWindow(editor, editor->generator);
//   ZTopLevel::ShowWindow(w);
//
// Pitfall: "SampleFilePath" comes from presets, so it is opened only when it names a
// regular file (siggen/sample_file.h); anything else leaves the analysis sample
// empty, and harmonics analysed earlier ("SampleAvailable") stay in use.
#pragma once

#include <cmath>
#include <cstdint>

#include "envelope/editor/graph_grid.h"
#include "envelope/editor/marker_layer.h"
#include "envelope/editor/sample_layer.h"
#include "gui/window/control.h"
#include "presets/preset_manager.h"
#include "param/param_value.h"

class ZEdit;
class ZGraphEditor;
class ZKnob;
class ZSignalGenerator;
class ZValueSwitcher;

// A value whose control position is the square root of its fraction of the range;
// a step moves the position by 1/4000.
class ZSquareLawValue : public ZDoubleParamValue {
 public:
  using ZDoubleParamValue::ZDoubleParamValue;
  double ShapeForward(double fraction) override { return std::sqrt(fraction > 0 ? fraction : 0.0); }
  double ShapeInverse(double position) override { return position * position; }
  void ShapeInverseArray(double* values, int32_t count) override;
  void ShapeInverseArrayFloat(float* values, int32_t count) override;
  bool StepBy(int32_t count, int32_t shift) override;
};

// The detection mode: "Quick", "Accurate by detection", "Accurate by pitch"; a text
// that is none of them reads as the last.
class ZDetectionModeValue : public ZIntParamValue {
 public:
  explicit ZDetectionModeValue(int32_t* variable);
  bool IsEnumerated() override { return true; }
  int32_t GetStepCount() override { return 3; }
  ZContentRef GetStepContent(int32_t index) override;
  bool SetStep(int32_t index) override;
  ZString FormatPosition(double position) override;
  double ParsePosition(const ZString& text) override;
  static int32_t ItemOf(const ZString& text);

 protected:
  ZString FormatNumber(int32_t v) override;
  bool ParseNumber(const ZString& text, int32_t& out) override;
};

class ZHarmonicsGeneratorWindow : public ZControl {
 public:
  ZHarmonicsGeneratorWindow(ZControl* ownerPanel, ZSignalGenerator* generator);
  ~ZHarmonicsGeneratorWindow() override;

  bool SavePreset(ZDataItem& preset, int32_t index, void* parentControl, bool quick,
                  const ZString& name) override;
  bool LoadPreset(ZDataItem& preset, void* parentControl) override;
  // Fresh generator parameters; the analysis sample is unloaded.
  void Randomize() override;

  void RegenerateHarmonics(bool commit);
  void UpdateControls();
  void OnGeneratorParameterChanged(ZEventArgs24* arg);
  void OnAnalysisParameterChanged(ZEventArgs24* arg);
  void OnNewSeed(ZEventArgs32* arg);
  void OnLoadFile(ZEventArgs32* arg);
  // Loads SampleFilePath into the analysis sample when it names a regular file.
  void LoadNamedSample();

  ZKnob* SampleRatioKnob() const { return sampleRatio_; }
  ZKnob* AveragingKnob() const { return averaging_; }
  ZValueSwitcher* DetectionSwitcher() const { return detection_; }
  ZGraphEditor* SampleGraph() const { return sampleGraph_; }
  ZGraphEditor* PeriodGraph() const { return periodGraph_; }
  ZEdit* Log() const { return log_; }
  ZSquareLawValue* AveragingValue() const { return averagingValue_; }
  ZPresetManager& Presets() { return presets_; }
  // Set by a host that renders the generator itself: changes then ask for a render.
  bool deferredRendering = false;

 private:
  bool SampleLoaded() const;

  ZSignalGenerator* generator_;
  ZControl* ownerPanel_;
  ZSampleGraphLayer sampleLayer_, periodLayer_;
  ZGraphEditor* sampleGraph_ = nullptr;
  ZGraphEditor* periodGraph_ = nullptr;
  ZEdit* log_ = nullptr;
  ZKnob* sampleRatio_ = nullptr;
  ZKnob* averaging_ = nullptr;
  ZValueSwitcher* detection_ = nullptr;
  ZSquareLawValue* averagingValue_ = nullptr;
  ZMarkerGraphLayer positionMark_;
  ZGraphGrid grid_;
  ZPresetManager presets_;
};
