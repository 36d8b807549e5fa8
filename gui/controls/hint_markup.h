// The page of a hint window in rich-text markup: a bold title beside an optional
// standard icon, with the explanation below it at half opacity.
#pragma once

#include <cstdint>

#include "core/string.h"

// The title is plain text (escaped here); the text is markup, inserted as it is.
// icon: a standard icon index, or -1 for an empty icon cell of the same width.
ZString FormatHintMarkup(const ZString& title, const ZString& text, int32_t icon, bool extraBold);
