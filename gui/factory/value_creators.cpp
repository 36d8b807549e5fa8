// The creators of the value keys: each makes its value class with the settings of
// its key, then lets the value read the node.
#include <cmath>

#include "param/param_state.h"
#include "gui/factory/creators_p.h"
#include "param/param_value.h"

namespace {

using MakeValue = std::unique_ptr<ZParamValue> (*)();

// The maker is a template argument, so the settings of a key are part of the creator's type and
// the object stores no function pointer for them.
template <MakeValue Make>
class ZTypedValueCreator final : public ZValueCreator {
 public:
  using ZValueCreator::ZValueCreator;
  // The value starts with the maker's settings, and reading the node afterwards lets its
  // attributes replace them. The order matters: a definition without a range keeps the one set
  // here.
  std::unique_ptr<ZParamValue> Create(ZDataItem& node) override {
    std::unique_ptr<ZParamValue> v = Make();
    ZDataItemParamAttributes attributes(node);
    v->ReadDefinition(attributes);
    return v;
  }
};

template <class V>
std::unique_ptr<ZParamValue> Plain() {
  return std::make_unique<V>();
}

// The arguments are the starting value, the minimum and the maximum: 5 within 0 to 15.
std::unique_ptr<ZParamValue> SignalShape() {
  return std::make_unique<ZSignalShapeValue>(5.0, 0.0, 15.0);
}
std::unique_ptr<ZParamValue> Frequency() {
  return std::make_unique<ZFrequencyValue>();
}
// The value and range are base-10 logarithms: 440, 20 and 20000 in that order. The linear variant
// below takes plain numbers instead.
std::unique_ptr<ZParamValue> FrequencyLog() {
  return std::make_unique<ZLogFrequencyParamValue>(2.6434526764861874, 1.3010299956639813, 4.301029995663981);
}
std::unique_ptr<ZParamValue> FrequencyLinear() {
  return std::make_unique<ZFrequencyLinearValue>(1000.0, 20.0, 20000.0);
}
std::unique_ptr<ZParamValue> Volume() {
  return std::make_unique<ZVolumeValue>(1.0, 0.0, 1.0);
}
std::unique_ptr<ZParamValue> Panorama() {
  auto v = std::make_unique<ZPanoramaValue>(0.0, -1.0, 1.0);
  // A position between 0 and 1, not a value: 0.5 is where the value 0 lies in -1 to 1.
  v->centre = 0.5;
  return v;
}
std::unique_ptr<ZParamValue> Pitch() {
  return std::make_unique<ZPitchValue>(nullptr, -12.0, 12.0);
}
std::unique_ptr<ZParamValue> TimeMs() {
  return std::make_unique<ZTimeParamValue>(1.0, 0.0, 1.0);
}

template <MakeValue Make>
std::unique_ptr<ZValueCreator> Typed(const char* key) {
  return std::make_unique<ZTypedValueCreator<Make>>(key);
}

}  // namespace

namespace kv::gui_internal {

// The index counts from the first value key, which follows the element keys in the table, so the
// cases must stay in the table's order. The key is looked up before the switch, so an index for an
// enum creator needs a table entry too.
std::unique_ptr<ZValueCreator> MakeStandardValueCreator(int32_t index) {
  const char* key = kDefinitionKeys[kElementKeyCount + index];
  switch (index) {
    case 0:
    case 1:
      return Typed<Plain<ZIntParamValue>>(key);
    case 2:
      return Typed<Plain<ZInt64Value>>(key);
    case 3:
      return Typed<Plain<ZInt16Value>>(key);
    case 4:
      return Typed<Plain<ZFloatValue>>(key);
    case 5:
      return Typed<Plain<ZDoubleParamValue>>(key);
    case 6:
      return Typed<Plain<ZStepDoubleValue>>(key);
    case 7:
      return Typed<Plain<ZPercentParamValue>>(key);
    case 8:
      return Typed<SignalShape>(key);
    case 9:
      return Typed<Frequency>(key);
    case 10:
      return Typed<FrequencyLog>(key);
    case 11:
      return Typed<FrequencyLinear>(key);
    case 12:
      return Typed<Volume>(key);
    case 13:
      return Typed<Panorama>(key);
    case 14:
      return Typed<Pitch>(key);
    case 15:
      return Typed<TimeMs>(key);
    default:
      // Enum creators count from 0 again: index 16 becomes 0.
      return MakeEnumValueCreator(index - 16, key);
  }
}

}  // namespace kv::gui_internal
