// The names style sheets give an image element's colourisation, gradient, fill mode
// and corner types.
#pragma once

#include "text/keyword_table.h"

ZKeywordTable<3>& ColorizationAlgorithmNames();
ZKeywordTable<8>& GradientTypeNames();
ZKeywordTable<5>& FillModeNames();
ZKeywordTable<11>& CornerTypeNames();
