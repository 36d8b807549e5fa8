// The name tables and guards the style readers share.
#pragma once

#include <cstdint>

#include "core/exception.h"
#include "core/string.h"
#include "text/keyword_table.h"

class ZBitmap;
class ZDataItem;

namespace kv::gui_internal {

ZKeywordTable<4>& InversionNames();

// The most pixels a bitmap of a style may be scaled to: a style file is outside
// input, and an absurd factor must fail the build, not take the memory.
constexpr int64_t kMaxStyleBitmapPixels = int64_t(1) << 24;
// All pictures one style loads together, however often a definition names them.
constexpr int64_t kMaxStyleTotalPixels = int64_t(1) << 25;
// ResizeTo under that guard; throws "Style bitmap is too large." beyond it.
void ResizeStyleBitmap(ZBitmap& bitmap, int32_t width, int32_t height, int32_t filter);

// A packed definition has no lines, so an error found while reading it names the
// element it came from, by its path below the definition's root ("element
// window/image/normal/image"); the innermost element that failed is the one named.
void NameElement(ZException& e, const ZDataItem& node);
template <class Read>
void ReadElement(const ZDataItem& node, Read&& read) {
  try {
    read();
  } catch (ZException& e) {
    NameElement(e, node);
    throw;
  }
}
// Puts the style file in front of what the context already names (a line, an element).
void NameStyleFile(ZException& e, const ZString& file);

}  // namespace kv::gui_internal
