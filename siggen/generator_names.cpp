/*
 * Defines the two tables that pair mode numbers with names.
 */
#include "siggen/generator_names.h"

KV_KEYWORD_TABLE(GeneratorModeNames, 2, "Normal", "Harmonics")
KV_KEYWORD_TABLE(DetectionModeNames, 3, "Quick", "Accurate by detection", "Accurate by pitch")
