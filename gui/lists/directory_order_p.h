// The order of folder names over names folded once (accents, ASCII case), so that a
// sort folds each name once instead of at every comparison.
#pragma once

#include <cstdint>
#include <string>

#include "core/string.h"

namespace kv::gui_internal {

// Appends the folded characters of the name.
void AppendFoldedName(const ZString& name, std::u16string& out);
// Digit runs by value, the rest by folded character; 0 when equal so far.
int32_t CompareFoldedNames(const char16_t* a, int32_t n, const char16_t* b, int32_t m);
// Whether a name read from disk is well-formed UTF-8 (its decoding names that entry).
bool IsUtf8Name(const std::string& name);

}  // namespace kv::gui_internal
