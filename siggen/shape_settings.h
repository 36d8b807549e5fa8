// The settings a signal generator renders from: ZShapeSettings, the block that is edited
// as a pending copy and committed, and ZShapePart, the shape data that pending and
// active settings share (the drawn shape, the custom sample, the steps, the transforms).
#pragma once

#include <cstdint>

#include "envelope/envelope.h"
#include "siggen/shape_tables.h"

struct ZShapeSettings {
  double position = kShapeSine;  // morph position between basic shapes, 0..15
  double envelopeDepth = 0;      // weight of the drawn shape
  double stepDepth = 0;          // weight of the step sequence
  double smoothness = 0;
  double customSampleDepth = 0;
  double phase = 0;  // rotation, a fraction of the period
  double skew = 0;
  double fullSkew = 0;
  double halve = 0;
  double harmonics[7] = {};       // levels of the copies at 2..8 times the frequency
  double harmonicPhases[7] = {};  // their phases, fractions of the period
  double stepValues[kMaxSteps];
  uint8_t postEnable = 0;
  uint8_t postWrap = 0;
  double postScale = 1;
  double postAdd = 0;

  ZShapeSettings() {
    for (int32_t i = 0; i < kMaxSteps; ++i) stepValues[i] = (i % 2) ? -1 : 1;
  }
};

struct ZShapePart {
  ZEnvelope customShape;  // "Envelope" in presets
  uint8_t customSamplePresent = 0;
  float customSample[kShapePoints] = {};
  int32_t stepItemCount = 8;
  int32_t stepTypes[kMaxSteps] = {};  // step shapes; 0 is the plain level
  uint8_t stepBaseLowest = 1;
  int32_t stepQuantization = 1;
  double fundamental = 1;  // level of the table itself beside added harmonics
  uint8_t transformEnable = 0;
  uint8_t amplitudeTransformEnable = 0;
  ZEnvelope transform;           // the line from (0, 0) to (1, 1)
  ZEnvelope amplitudeTransform;  // ranges from -1: the line from (-1, -1) to (1, 1)

  ZShapePart() { ResetToDefaults(); }
  void ResetToDefaults();
};
