// The name lookups of the content reader and the markup: each gives the default
// (0) for an empty or unknown name.
#pragma once

#include <cstdint>

#include "core/string.h"

namespace kv::gui_internal {
int32_t StdIconIndex(const ZString& name);
int32_t StdBitmapIndex(const ZString& name);
int32_t StdColourIndex(const ZString& name);
// The content's eleven alignment names ("center,center" ... "right,bottom").
int32_t ContentAlignmentIndex(const ZString& name);
int32_t StdFontIndex(const ZString& name);
int32_t StyleMetricIndex(const ZString& name);
// 0 left, 1 centre, 2 right; -1 when unknown.
int32_t HorizontalAlignIndex(const ZString& name);
int32_t VerticalAlignIndex(const ZString& name);
}  // namespace kv::gui_internal
