// The signal generator's preset encoding rules, shared by the generator's blocks and
// the editors that store parts of them alone: indexed arrays of settings and the
// current-preset record.
//
//   SerializeDoubleArray(s, values, 8, ZString("Item"), 0, 1.0);   // Item0 .. Item7
//
// Elements are read from a subitem of the element's name ("value", the older form),
// else from the attribute, else the default; they are always written as attributes.
// A legacy subitem without "value" throws the data tree's missing-attribute exception.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "envelope/serializer.h"
#include "presets/preset_manager.h"

// Written when at least 1e-10 from the default.
void SerializeDoubleArray(const ZSerializer& serializer, double* values, int32_t count, const ZString& prefix,
                          int32_t first, double defaultValue);
// Written when not the default; a text or value outside 32 bits reads as the default.
void SerializeIntArray(const ZSerializer& serializer, int32_t* values, int32_t count, const ZString& prefix,
                       int32_t first, int32_t defaultValue);
// Every element written; a missing one reads as 0.
void SerializeFloatArray(const ZSerializer& serializer, float* values, int32_t count, const ZString& prefix,
                         int32_t first);
// All 32 written; a missing one reads as 0.
void SerializeDoubleArray32(const ZSerializer& serializer, double* values, const ZString& prefix, int32_t first);

// "CurrentPresetID" (written when not empty); reading takes "CurrentPresetName" when
// present, else the ID's part after its last "~".
void SerializeCurrentPreset(const ZSerializer& serializer, ZPresetManager::CurrentPreset& current);
