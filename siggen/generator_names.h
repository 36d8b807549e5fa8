// The names of the generator's modes (ZSignalGenerator::mode) and of its sample
// analysis's pitch detection modes.
#pragma once

#include "text/keyword_table.h"

ZKeywordTable<2>& GeneratorModeNames();
ZKeywordTable<3>& DetectionModeNames();
