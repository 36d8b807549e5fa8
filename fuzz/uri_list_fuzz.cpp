// The drop's uri-list parser on arbitrary bytes: every name it gives is absolute.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gui/window/x11/uri_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const ZString& name : kv::gui_internal::ParseUriList(text))
    if (name.Length() == 0 || name[0] != u'/') std::abort();
  return 0;
}
