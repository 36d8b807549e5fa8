/*
 * Holds what style readers share: the inversion keywords, a size guard for scaling, and the text
 * that tells where an error arose. Context is built from the inside out, with the element path put
 * in first and the file name in front of it.
 */
#include "gui/styles/style_names_p.h"

#include <new>

#include "core/exception.h"
#include "data/data_item.h"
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
  // The product is taken in 64 bits, since 65536 x 65536 would not fit in 32. Exactly 4096 x 4096
  // still passes.
  if (int64_t(width) * int64_t(height) > kMaxStyleBitmapPixels)
    ZException::Throw(ZString("Style bitmap is too large."));
  try {
    bitmap.ResizeTo(width, height, filter);
  } catch (const std::bad_alloc&) {
    ZException::Throw(ZString("Style bitmap is too large."));
  }
}

namespace {
const ZString kElementMark("element ");

ZString Joined(const ZString& first, const ZString& rest) {
  ZString out(first);
  if (!rest.IsEmpty()) out.Append(ZString(", ")).Append(rest);
  return out;
}
}  // namespace

void NameElement(ZException& e, const ZDataItem& node) {
  // Enclosing elements catch the same exception again on its way out; the mark at the start keeps
  // the innermost path.
  if (e.context.Find(kElementMark) == 0 || node.Parent() == nullptr) return;
  ZString path = node.Name();
  for (const ZDataItem* up = node.Parent(); up && up->Parent(); up = up->Parent()) {
    ZString outer = up->Name();
    outer.Append(ZString("/")).Append(path);
    path = outer;
  }
  ZString named(kElementMark);
  named.Append(path);
  e.context = Joined(named, e.context);
}

void NameStyleFile(ZException& e, const ZString& file) { e.context = Joined(file, e.context); }

}  // namespace kv::gui_internal
