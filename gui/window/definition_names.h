// The names definitions give corner targets, check states, modal results, cursors,
// the kinds of control a style paints, and caption sizes.
#pragma once

#include "text/keyword_table.h"

ZKeywordTable<8>& CornerTargetNames();
ZKeywordTable<3>& CheckStateNames();
ZKeywordTable<5>& ModalValueNames();
// Entries 14 and 15 are empty texts, which no lookup matches.
ZKeywordTable<16>& StdCursorNames();
ZKeywordTable<25>& ControlTypeNames();
ZKeywordTable<4>& CaptionTypeNames();
