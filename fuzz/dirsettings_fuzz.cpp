// A folder settings file on arbitrary bytes, in any stored tree form: the bounded
// load never throws, and a font index it gives is one of the eight names or -1.
#include <cstdint>
#include <cstdlib>

#include "data/data_item.h"
#include "gui/lists/directory_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZDataItem tree;
  ZDirectorySettings s;
  if (LoadBoundedTreeBytes(data, static_cast<int64_t>(size), tree, kMaxDirectorySettingsSize,
                           kMaxDirectorySettingsInflated))
    ApplyDirectorySettings(tree, s);
  if (s.fontIndex < -1 || s.fontIndex > 7 || s.priority < -1 || s.priority > 1) std::abort();
  return 0;
}
