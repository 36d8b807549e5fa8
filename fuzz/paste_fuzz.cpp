// Pasting arbitrary clipboard bytes as text and then as a data item: the text rules
// and every stored form of an item (ZBX, XML, the '$' text), with the paste's
// inflate limit.
#include <cstddef>
#include <cstdint>

#include "core/exception.h"
#include "data/data_item.h"
#include "gui/window/clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the clipboard format the rest came in.
  ZString text = data[0] & 1 ? ClipboardTextFromUnicode(data + 1, size - 1) : ClipboardTextFrom8Bit(data + 1, size - 1);
  ZDataItem item("Pasted");
  try {
    LoadDataItemFromClipboardText(item, text);
  } catch (const ZException&) {
  }
  return 0;
}
