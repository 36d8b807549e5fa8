// GUI definitions from files: a document either fails to read (ZException) or is
// built onto a window, measured and arranged at a few sizes and written back as a
// structure document; whatever it holds, nothing crashes, hangs or leaks.
#include <cstdint>
#include <string>

#include "core/exception.h"
#include "data/data_item.h"
#include "gui/factory/definition.h"
#include "gui/window/control.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZDataItem root;
  try {
    ReadDefinitionText(std::string(reinterpret_cast<const char*>(data), size), ZString("fuzz.xml"), root);
  } catch (const ZException&) {
    return 0;
  }
  ZControl placeholder(ZControl::kPlaceholder);
  auto* window = new ZControl(&placeholder, ZString("fuzz"));
  try {
    BuildDefinition(*window, root);
  } catch (const ZException&) {
    // What was built stays; it is measured and deleted like the rest.
  }
  for (ZPoint size : {ZPoint{0, 0}, ZPoint{1, 1}, ZPoint{640, 480}}) {
    try {
      window->autoSize = size.x == 0;
      window->placement.size = size;
      window->RelayoutWindow();
      ZDataItem doc("ControlStructure");
      window->WriteStructure(doc);
    } catch (const ZException&) {
    }
  }
  delete window;
  return 0;
}
