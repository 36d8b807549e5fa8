#include "gui/factory/creators_p.h"

namespace kv::gui_internal {

std::unique_ptr<ZValueCreator> MakeEnumValueCreator(int32_t index, const char* key) {
  (void)index;
  (void)key;
  return nullptr;
}

}  // namespace kv::gui_internal
