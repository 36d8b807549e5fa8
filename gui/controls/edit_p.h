#pragma once

#include <cstdint>

#include "core/string.h"

class ZFont;

namespace kv::gui_internal {
// The edit's wrap point: ZFont::FindLineBreak's answer from advances looked up once
// per character code.
int32_t EditLineBreak(const ZFont& font, const ZString& text, int32_t maxWidth);
}  // namespace kv::gui_internal
