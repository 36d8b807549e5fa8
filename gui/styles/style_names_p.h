// The name tables and guards the style readers share.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "text/keyword_table.h"

class ZBitmap;

namespace kv::gui_internal {

ZKeywordTable<4>& InversionNames();

// The most pixels a bitmap of a style may be scaled to: a style file is outside
// input, and an absurd factor must fail the build, not take the memory.
constexpr int64_t kMaxStyleBitmapPixels = int64_t(1) << 24;
// ResizeTo under that guard; throws "Style bitmap is too large." beyond it.
void ResizeStyleBitmap(ZBitmap& bitmap, int32_t width, int32_t height, int32_t filter);

}  // namespace kv::gui_internal
