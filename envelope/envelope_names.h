// The names the envelope's presets and definitions give its curvature modes
// (ZEnvelopeCurve), smoothing types and drawing modes.
#pragma once

#include "text/keyword_table.h"

ZKeywordTable<13>& EnvelopeSegmentTypeNames();
ZKeywordTable<2>& EnvelopeSmoothingTypeNames();
ZKeywordTable<3>& EnvelopeModeNames();
