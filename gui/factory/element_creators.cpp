#include "gui/factory/creators_p.h"

namespace kv::gui_internal {

ZMakeElementCreator StandardElementMaker(int32_t index) {
  (void)index;
  return nullptr;
}

}  // namespace kv::gui_internal

void ZElementCreator::FinishControl(ZControl* control, ZDataItem& node, bool addToLayout) {
  (void)control;
  (void)node;
  (void)addToLayout;
}
