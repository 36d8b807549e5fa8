/*
 * Defines the four name lists behind the attribute readers. A name's zero-based place in its list
 * is the number it stands for, so reordering a list or inserting a name changes the meaning of
 * existing style sheets.
 */
#include "gui/styles/image_names.h"

// The count must equal the number of names and the ZKeywordTable size declared in the header.
KV_KEYWORD_TABLE(ColorizationAlgorithmNames, 3, "Full brightness", "Linear brightness",
                 "Brightness only saturated")
KV_KEYWORD_TABLE(GradientTypeNames, 8, "Vertical", "Vertical inverted", "Vertical double",
                 "Vertical double inverted", "Horizontal", "Horizontal inverted", "Horizontal double",
                 "Horizontal double inverted")
KV_KEYWORD_TABLE(FillModeNames, 5, "Stretch", "HPattern", "VPattern", "Pattern", "Disabled")
KV_KEYWORD_TABLE(CornerTypeNames, 11, "Normal", "Round", "Round exterior", "Round left line",
                 "Round right line", "Round left & right line", "Round top line", "Round bottom line",
                 "Round top & bottom line", "Triangle", "Triangle exterior")
