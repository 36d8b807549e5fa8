// The names that definitions, styles and markup give the content's fonts, alignments,
// style metrics, standard bitmaps, colours and icons.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "text/keyword_table.h"

ZKeywordTable<8>& FontNames();
ZKeywordTable<3>& HorizontalAlignNames();
ZKeywordTable<3>& VerticalAlignNames();
ZKeywordTable<50>& StyleMetricNames();
ZKeywordTable<5>& StdBitmapNames();
ZKeywordTable<5>& StdColorNames();
// An alignment is its horizontal part (0 centre, 1 left, 2 right) plus four times its
// vertical part (0 centre, 1 top, 2 bottom); 3 and 7 are placeholders.
ZKeywordTable<11>& AlignmentNames();
ZKeywordTable<138>& StdIconNames();

// The 138 names of the built-in icon list ("" outside it).
ZString GetIconName(int32_t index);
constexpr int32_t kIconNameCount = 138;

// One table row of a menu or list: the icon cell (empty for -1) and the escaped
// text, bold when asked.
ZString FormatIconRowMarkup(const ZString& text, int32_t iconIndex, bool bold);
