// The signal generator's static shape tables: 17 basic shapes of one period (8192
// floats; 16 named ones to morph between, and the hard rectangle) and 37 step shapes
// (1024 floats) that shape the steps of a step sequence. Built once, then read-only.
//
//   BuildShapeTables();                        // the first generator does this
//   const float* sine = BasicShape(kShapeSine);
//   ZString text = FormatShapeMixText(5.25);   // "75% Sine, 25% Harmonics"
#pragma once

#include <cstdint>

#include "core/string.h"

struct ZShapePart;
struct ZShapeSettings;

constexpr int32_t kShapePoints = 8192;
constexpr int32_t kBasicShapeCount = 16;  // the named ones
constexpr int32_t kHardRectangleShape = 16;
constexpr int32_t kStepShapePoints = 1024;
constexpr int32_t kStepShapeCount = 37;
constexpr int32_t kMaxSteps = 32;

// Named morph positions of the editor's shape buttons.
constexpr double kShapeTriangle = 1;
constexpr double kShapeSine = 5;
constexpr double kShapeRectangle = 11;
constexpr double kShapeSaw = 13;

// Computes every table; later calls return at once. Safe from any thread.
void BuildShapeTables();
// Basic shape 0..16 and step shape 0..36; an index outside reads shape 0 (the tables are
// built on first use).
const float* BasicShape(int32_t index);
const float* StepShape(int32_t type);
const char* BasicShapeName(int32_t index);
const char* StepShapeName(int32_t type);

// The text that names a morph position: one shape's name, or "75% Sine, 25% Harmonics".
ZString FormatShapeMixText(double position);
// Lets the shape values of definitions show that text (param/param_value.h).
void RegisterShapeMixText();

struct ZStepSequence {
  // Fills out (8192 floats) from the start with the shape part's steps at depth: each
  // step a run of its level, or of its step shape scaled by the level.
  static void Render(const ZShapePart& part, const ZShapeSettings& settings, float* out, double depth);
};
