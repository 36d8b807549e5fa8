// A preset name from a presets file (or the exchange) turned into plain text for a
// question: whatever the bytes, it ends without a throw and never longer than the
// input (entities are decoded last, so "&lt;br&gt;" may stand as a tag afterwards).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/string.h"
#include "gui/presetgui/presets_window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZString text = ZString::FromUtf8(std::string(reinterpret_cast<const char*>(data), size));
  const int32_t before = text.Length();
  MarkupToPlainText(text);
  if (text.Length() > before) std::abort();
  return 0;
}
