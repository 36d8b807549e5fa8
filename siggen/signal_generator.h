// ZSignalGenerator: one period (8192 floats) of an oscillator or modulation shape,
// rendered from layered shapes and transforms (shape mode) or synthesised from 256
// harmonics (harmonics mode). Settings are edited in the pending blocks and take
// effect when committed:
//
//   ZSignalGenerator g;                 // the normalised "Sine"
//   g.pendingShape.position = 13;       // "Saw"
//   g.CommitSettings();
//   g.Update();                         // renders under the generator lock, posts tableUpdated
//   const float* t = g.Table();         // guard at t[-1], t[8192], t[8193]
//
// Pitfalls:
//  - The shape part (drawn shape, custom sample, steps, transforms) is shared by the
//    pending and active settings: changing it changes what the next Update renders.
//  - Readers on other threads take the lock shared; Update and the analyses take it
//    exclusively and may nest.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/sample_buffer.h"
#include "audio/smoothing.h"
#include "core/array.h"
#include "core/event.h"
#include "core/lock.h"
#include "envelope/graph_view.h"
#include "envelope/serializer.h"
#include "presets/preset_manager.h"
#include "presets/presetable.h"
#include "siggen/shape_settings.h"

constexpr int32_t kHarmonicCount = 256;

struct ZHarmonicsSettings {
  float magnitudes[kHarmonicCount] = {1.0f};  // index k is harmonic k + 1
  float phases[kHarmonicCount] = {};          // fractions of a period
  double harmonicity = 0.5;
  double slope = -0.5;
  double fullness = 0.5;
  double fundamentalMinimum = 0.75;
  double sampleRatio = 1.0;
  double sharpen = 0, noise = 0, clean = 0, compress = 0, harmonize = 0;
};

// A work buffer an owner hangs on the generator, with the lock that guards it.
struct ZGeneratorWorkBuffer {
  ZLock lock;
  ZAlignedFloats buffer;
};

// A band-limited copy of the table an owner keeps; Update marks it stale.
struct ZTableConsumer {
  uint8_t upToDate = 0;
};

// Whether editors show the playback position in a shape; one for the whole process,
// read and written by every generator's presets.
extern std::atomic<uint8_t> g_showHighlightPosition;

class ZSignalGenerator : public ZPresetable, public ZEventReceiver {
 public:
  static constexpr int32_t kShapeMode = 0;
  static constexpr int32_t kHarmonicsMode = 1;

  ZSignalGenerator();
  ~ZSignalGenerator() override;

  // Defaults for the mode, the shape part, the settings blocks and the analysis
  // state, and a new Seed; with apply, commits and updates.
  void Reset(bool apply);
  void CommitSettings();
  // Renders the active settings into the table and posts tableUpdated.
  void Update();
  // The pending settings into a caller's 8192 floats, without lock or commit.
  void RenderPending(float* table);
  // In shape mode: the table's harmonics become the pending and active ones.
  void ConvertToHarmonics();
  // Throws "The specified sample is empty."; resamples the buffer in place to 8192.
  void SetCustomSample(ZSampleBuffer& sample);
  void ClearCustomSample();
  void OnPresetLoaded();
  // Posts the change event once until it is delivered; not without receivers.
  void PostChange();

  void RenderShape(float* out, ZShapeSettings& settings, bool commit);
  void GenerateHarmonics(ZHarmonicsSettings& settings);
  void SynthesizeHarmonics(float* out, const ZHarmonicsSettings& settings, bool commit);
  // The table's first 256 harmonics; then harmonics mode, committed and updated.
  void AnalyzeTable(const float* table, float* magnitudes, float* phases);
  // The analysis sample's pitch and averaged period (audio/sample_pitch.h) into
  // analysedPeriod, the sample harmonics, the message and sampleAvailable.
  void AnalyzeSample();
  // Empties the work-buffer array: entries destroyed unless kept (then the caller's),
  // storage freed with freeStorage.
  void ClearWorkBuffers(bool keepEntries, bool freeStorage);

  // --- presets (siggen/signal_generator_preset.cpp) -----------------------------------
  // The whole preset item. Reading resets first, then commits and updates; a read
  // that throws leaves the generator as it was and passes the exception on.
  void SerializeSettings(const ZSerializer& serializer);
  // The blocks windows also store alone; each commits its settings block when done
  // and, like SerializeSettings, changes nothing when its read throws.
  void SerializeShapeOperations(const ZSerializer& serializer);
  void SerializeSpectrum(const ZSerializer& serializer);
  void SerializeHarmonicsGenerator(const ZSerializer& serializer);
  bool SavePreset(ZDataItem& preset, int32_t index, void* parentControl, bool quick,
                  const ZString& name) override;
  bool LoadPreset(ZDataItem& preset, void* parentControl) override;
  // Harmonics mode only: fresh generator parameters, their spectrum, committed.
  void Randomize() override;
  // Below 0.9999999999: each parameter moves by up to amount; otherwise fresh values
  // and a new Seed. Pending parameters only.
  void RandomizeHarmonicsSettings(double amount);

  const float* Table() const { return table_ + 1; }
  float* Table() { return table_ + 1; }

  // --- state (the editor and the preset code read and write it) --------------------
  double scaleRatio = 1;      // second / first scale
  double scaledLength = 8192; // first / second scale x 8192
  double morphFraction = 0;   // weight of the upper basic shape in the last render
  double scaleFirst = 1, scaleSecond = 1;
  uint8_t normalize = 1;
  uint8_t invert = 0;
  uint8_t changed = 0;
  ZLockable* lock = nullptr;
  ZReadWriteLock ownLock;
  ZGaussianSmoother smoother{1.0};
  ZLock smoothingLock;
  ZShapePart shape;
  ZShapeSettings activeShape, pendingShape;
  int32_t harmonicCount = 32;
  int64_t seed = 0;
  double samplePosition = 0.2;
  double sampleAveraging = 1.0;
  int32_t detectionMode = 2;
  ZString sampleFilePath;
  uint8_t sampleAvailable = 0;
  ZSampleBuffer analysisSample;
  ZSampleBuffer analysedPeriod;
  float sampleMagnitudes[kHarmonicCount] = {};
  float samplePhases[kHarmonicCount] = {};
  ZString analysisMessage;
  ZHarmonicsSettings activeHarmonics, pendingHarmonics;
  ZGraphEditorView view;  // the editor's zoom
  ZPresetManager presets;
  ZEvent24 changeEvent;
  ZEvent24 tableUpdated;
  // {0, sender, 0, step} after a step's value or shape type was edited.
  ZEvent32 stepValueEvent;
  ZEvent32 stepShapeEvent;
  // One per setting, raised with the editing control's argument by the controls that
  // edit it, for a host that embeds the generator.
  ZEvent24 shapePositionEvent, envelopeDepthEvent, stepDepthEvent, smoothnessEvent, phaseEvent, invertEvent,
      customSampleDepthEvent, skewEvent, fullSkewEvent, halveEvent, postAddEvent, postScaleEvent;
  // The harmonics generator's parameters, in its order.
  ZEvent24 harmonicityEvent, slopeEvent, fullnessEvent, fundamentalMinimumEvent, sampleRatioEvent, sharpenEvent,
      noiseEvent, cleanEvent, compressEvent, harmonizeEvent;
  // {0, layer, 0, harmonic} after a bar of the level or phase graph was edited.
  ZEvent32B magnitudesEvent, phasesEvent;
  // {0, window, 0, row} after a harmonic row's level or phase was edited.
  ZEvent32 harmonicLevelEvent, harmonicPhaseEvent;
  int32_t mode = kShapeMode;
  uint8_t useAlternateShapeSet = 0;  // the hard rectangle
  uint8_t interpolateShapeChanges = 1;
  double highlightPosition = -1;
  uint8_t interpolate10 = 1;
  uint8_t assignable = 1;
  uint8_t reRenderNeeded = 0;
  uint8_t regenerateHarmonics = 0;
  ZPtrArray<ZTableConsumer> consumers;  // owned
  int32_t significantHarmonics = INT32_MAX;
  float spectrum[kShapePoints] = {};
  uint8_t keepSpectrum = 0;
  ZPtrArray<ZGeneratorWorkBuffer> workBuffers;

 private:
  // Reset without the analysis buffers, which a failed read must keep.
  void ResetSettings();
  void SerializeSettingsIn(const ZSerializer& serializer);
  void SerializeShapeOperationsIn(const ZSerializer& serializer);
  void SerializeSpectrumIn(const ZSerializer& serializer);
  void SerializeHarmonicsGeneratorIn(const ZSerializer& serializer);
  void SerializeSteps(const ZSerializer& serializer);

  float table_[kShapePoints + 3] = {};  // guard, 8192 values, two guards
};
