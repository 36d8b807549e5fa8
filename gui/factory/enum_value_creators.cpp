// The creators of the enumeration keys: one ZEnumValue class per key, over the name
// table that the definition readers of the same attribute use.
#include "gui/content/name_tables.h"
#include "gui/factory/creators_p.h"
#include "gui/window/definition_names.h"
#include "param/param_state.h"
#include "param/param_value.h"
#include "text/keyword_table.h"

namespace {

// Serves each enumeration key with the same code: V alone carries the name table, and the creator
// keeps nothing but its key. V needs a default constructor and must derive from ZParamValue for
// the returned pointer to convert.
template <class V>
class ZEnumValueCreator final : public ZValueCreator {
 public:
  using ZValueCreator::ZValueCreator;
  std::unique_ptr<ZParamValue> Create(ZDataItem& node) override {
    auto v = std::make_unique<V>();
    ZDataItemParamAttributes attributes(node);
    // The attribute reader is a local over the node and is gone when Create returns. If reading
    // throws, the unique_ptr deletes the half-read value.
    v->ReadDefinition(attributes);
    return v;
  }
};

template <class V>
std::unique_ptr<ZValueCreator> Enum(const char* key) {
  return std::make_unique<ZEnumValueCreator<V>>(key);
}

}  // namespace

namespace kv::gui_internal {

// The index counts within the enumerations of kDefinitionKeys, in their order there: "language" is
// case 7, at position 47 + 16 + 7 = 70 of the whole table. The index alone picks the class and the
// key is only passed on, so reordering either list without the other would give a key another's
// names.
std::unique_ptr<ZValueCreator> MakeEnumValueCreator(int32_t index, const char* key) {
  switch (index) {
    case 0:
      return Enum<ZEnumValue<138, StdIconNames, 0>>(key);
    case 1:
      return Enum<ZEnumValue<5, StdBitmapNames, 0>>(key);
    case 2:
      return Enum<ZEnumValue<16, StdCursorNames, 0>>(key);
    case 3:
      return Enum<ZEnumValue<8, FontNames, 0>>(key);
    case 4:
      return Enum<ZEnumValue<5, StdColorNames, 1>>(key);
    case 5:
      return Enum<ZEnumValue<3, HorizontalAlignNames, 1>>(key);
    case 6:
      return Enum<ZEnumValue<3, VerticalAlignNames, 1>>(key);
    case 7:
      return Enum<ZEnumValue<142, LanguageNames, 31>>(key);
    case 8:
      return Enum<ZEnumValue<241, CountryNames, 0>>(key);
    case 9:
      return Enum<ZEnumValue<7, ThreadPriorityNames, 3>>(key);
    case 10:
      return Enum<ZEnumValue<25, ControlTypeNames, 2>>(key);
    case 11:
      return Enum<ZEnumValue<4, CaptionTypeNames, 0>>(key);
    case 12:
      return Enum<ZEnumValue<5, ModalValueNames, 0>>(key);
    case 13:
      return Enum<ZEnumValue<3, CheckStateNames, 0>>(key);
    default:
      return nullptr;
  }
}

}  // namespace kv::gui_internal
