#include "gui/styles/style_names_p.h"

#include <new>

#include "core/exception.h"
#include "graphics/core/bitmap.h"

namespace kv::gui_internal {

namespace {
const char* const kInversions[4] = {"Not inverted", "Inverted", "By the parent", "Automatic"};
}  // namespace

ZKeywordTable<4>& InversionNames() {
  static ZKeywordTable<4> table(kInversions);
  return table;
}

void ResizeStyleBitmap(ZBitmap& bitmap, int32_t width, int32_t height, int32_t filter) {
  if (int64_t(width) * int64_t(height) > kMaxStyleBitmapPixels)
    ZException::Throw(ZString("Style bitmap is too large."));
  try {
    bitmap.ResizeTo(width, height, filter);
  } catch (const std::bad_alloc&) {
    ZException::Throw(ZString("Style bitmap is too large."));
  }
}

}  // namespace kv::gui_internal
