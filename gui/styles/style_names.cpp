#include "gui/styles/style_names_p.h"

#include <new>

#include "core/exception.h"
#include "graphics/core/bitmap.h"

namespace kv::gui_internal {

namespace {
const char* const kInversions[4] = {"Not inverted", "Inverted", "By the parent", "Automatic"};
const char* const kControlTypes[25] = {
    "empty",   "nobackground", "window",    "panel",      "control",    "display",  "editor",
    "static",  "button",       "captionbutton", "checkbox", "tracker",  "vtracker", "rotator",
    "knob",    "hscrollbar",   "vscrollbar", "edit",      "switcher",   "value",    "selector",
    "progressbar", "tabset",   "menu",      "menubar"};
}  // namespace

ZKeywordTable<4>& InversionNames() {
  static ZKeywordTable<4> table(kInversions);
  return table;
}

ZKeywordTable<25>& ControlTypeNames() {
  static ZKeywordTable<25> table(kControlTypes);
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
