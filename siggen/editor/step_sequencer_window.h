// ZStepSequencerEditor: the window that edits a step sequence of 2 to 32 steps, each a
// value from -1 to 1 and, for a signal generator, a shape type. It edits its owner's
// storage in place; Cancel puts back the values, count and types it found when it
// opened (not the quantization or "Base on 0%").
//
//   auto* w = new ZStepSequencerEditor(panel, &generator);   // the generator's own steps
//   w->changeEvent.Connect(panel, &Panel::OnStepsChanged);
//   ZTopLevel::Show(w);
//
//   // the envelope use: a count and 32 values, no generator
//   auto* w = new ZStepSequencerEditor(menu, ZString("EnvelopeStepSequencerEditor"),
//                                      ZString("Step sequencer"), &count, values, nullptr);
//   if (ZTopLevel::ShowModal(w) == zmodal::kOk) ...
//
// RegisterStepSequencer fills g_stepSequenceEditingSlot (envelope/) with the envelope use.
#pragma once

#include <cstdint>
#include <memory>

#include "envelope/editor/graph_grid.h"
#include "graphics/core/bitmap.h"
#include "gui/window/control.h"
#include "presets/preset_manager.h"
#include "siggen/editor/step_layers.h"
#include "param/param_value.h"

class ZGraphEditor;
class ZKnob;
class ZSignalGenerator;

// An integer value whose special value reads as its own text ("Off").
class ZSpecialParamValue : public ZIntParamValue {
 public:
  ZSpecialParamValue(int32_t* variable, int32_t minimum, int32_t maximum, int32_t special,
                     const ZString& text)
      : ZIntParamValue(variable, minimum, maximum), specialValue(special), specialText(text) {}
  ZString FormatValue() override;
  // The knob's value list reads the same.
  ZString FormatPosition(double position) override;

  int32_t specialValue;
  ZString specialText;
};

class ZStepSequencerEditor : public ZControl {
 public:
  // The general form: a window over the owner's count and 32 values; with a
  // generator also its step types, "Base on 0%" and quantization.
  ZStepSequencerEditor(ZControl* owner, const ZString& windowName, const ZString& caption, int32_t* count,
                       double* values, ZSignalGenerator* generator, ZControl* ownerPanel = nullptr);
  // The generator use: "SignalGenerator_StepSequencer" on the generator's steps.
  ZStepSequencerEditor(ZControl* owner, ZSignalGenerator* generator);
  ~ZStepSequencerEditor() override;

  bool SavePreset(ZDataItem& preset, int32_t index, void* parentControl, bool quick,
                  const ZString& name) override;
  bool LoadPreset(ZDataItem& preset, void* parentControl) override;

  void RebuildGrids();
  void CommitAndNotify();

  ZGraphEditor* Graph() const { return graph_; }
  ZShapedStepGraphLayer& Layer() { return layer_; }
  ZKnob* CountKnob() const { return countKnob_; }
  ZKnob* QuantizationKnob() const { return quantizationKnob_; }
  ZIntParamValue& CountValue() { return *countValue_; }
  ZSpecialParamValue& QuantizationValue() { return *quantization_; }
  ZGraphGrid& LevelGrid() { return levelGrid_; }
  ZGraphGrid& PercentGrid() { return percentGrid_; }
  ZGraphGrid& StepGrid() { return stepGrid_; }
  const ZBitmap& Icon(int32_t type) const { return icons_[type]; }
  ZPresetManager& Presets() { return presets_; }
  ZSignalGenerator* Generator() const { return generator_; }

  static constexpr int32_t kTypeCount = kStepShapeCount;

 private:
  void OnStructureChanged(ZEventArgs24* arg);
  void OnQuantizationChanged(ZEventArgs24* arg);
  void OnRandomValues(ZEventArgs32* arg);
  void OnRandomShapes(ZEventArgs32* arg);
  void OnCancel(ZEventArgs32* arg);
  void OnLayerEdited(ZEventArgs32B* arg);
  void OnGeneratorChanged(ZEventArgs24* arg);
  void OnTypeClicked(ZEventArgs32* arg);
  void OnBaseToggled();
  void BuildIcons();
  void BuildTypes();

  int32_t* count_;
  double* values_;
  ZSignalGenerator* generator_;
  ZControl* ownerPanel_;
  double cancelValues_[kMaxSteps] = {};
  int32_t cancelCount_ = 2;
  int32_t cancelTypes_[kMaxSteps] = {};
  int32_t ownQuantization_ = 1;
  ZGraphEditor* graph_ = nullptr;
  ZKnob* countKnob_ = nullptr;
  ZKnob* quantizationKnob_ = nullptr;

  // Taken apart in the reverse order: the layer first, the preset manager last.
  ZPresetManager presets_;
  std::unique_ptr<ZIntParamValue> countValue_;
  ZGraphGrid stepGrid_, percentGrid_, levelGrid_;
  ZBitmap icons_[kTypeCount];
  std::unique_ptr<ZSpecialParamValue> quantization_;
  ZShapedStepGraphLayer layer_;
};

// The keys of a step sequence preset ("Count", "Quantization", "Item0" .. "Item31",
// "Types0" ..), read as the window takes them: the count held to 2..32 and kept when
// missing, the quantization held to 1..100 and 1 (Off) when missing, a value that is
// no finite number 0, a type outside 0..36 0. Null types: no types are read.
void ReadStepSequencePreset(ZDataItem& preset, int32_t& count, double* values, int32_t& quantization,
                            int32_t* types);

// Fills g_stepSequenceEditingSlot with the envelope use of the window.
void RegisterStepSequencer();
