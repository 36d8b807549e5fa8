// Value nodes of definitions and their stored state: every "value" node that names
// a value key makes a value, which is then driven through its operations and a
// store and load of its state. Nothing crashes, and reads stay within the value's
// range or list.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/exception.h"
#include "data/data_item.h"
#include "param/param_state.h"
#include "gui/factory/definition.h"
#include "gui/factory/element_registry.h"
#include "param/param_value.h"

namespace {

void Drive(ZParamValue& v, ZDataItem& node) {
  ZDataItemParamAttributes state(node);
  v.SerializeState(0, state);
  // An inverted integer range counts max - min + 1 steps, below 0.
  const int32_t steps = std::max(v.GetStepCount(), 1);
  for (double p : {-1.0, 0.0, 0.25, 0.5, 1.0, 2.0, std::nan("")}) {
    v.SetPosition(p);
    (void)v.FormatPosition(p);
    (void)v.GetPositionContent(p);
    const double at = v.GetPosition();
    if (at < 0 || at > 1) std::abort();
  }
  for (int32_t n : {1, -1, 7, -1000000, 2147483647}) {
    v.StepBy(n, n & 63);
    v.Nudge(n);
  }
  for (int32_t i : {-5, 0, 1, steps - 1, steps, 1 << 30}) {
    v.SetStep(i);
    (void)v.GetStepContent(i);
    (void)v.GetDisplayText();
  }
  const ZString text = v.GetText();
  v.ParseDisplayText(text);
  (void)v.ParsePosition(v.GetDisplayText());
  v.SetText(text);
  v.SerializeState(kParamStore, state);
  v.SerializeState(0, state);
  (void)v.GetContent();
  v.Clamp();
  if (!(v.GetPosition() >= 0 && v.GetPosition() <= 1)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZDataItem root;
  try {
    ReadDefinitionText(std::string(reinterpret_cast<const char*>(data), size), ZString("fuzz.xml"), root);
  } catch (const ZException&) {
    return 0;
  }
  ZElementRegistry& registry = EnsureElementRegistry();
  for (ZDataItem* node = &root; node != nullptr; node = node == &root ? root.FirstSubItem() : node->Next()) {
    std::unique_ptr<ZParamValue> v;
    try {
      v = registry.CreateValue(*node);
    } catch (const ZException&) {
      continue;  // no "type"
    }
    if (v) Drive(*v, *node);
  }
  return 0;
}
