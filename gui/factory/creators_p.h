// The creators this library itself registers.
#pragma once

#include <memory>

#include "gui/factory/element_registry.h"

namespace kv::gui_internal {

// The maker of this library's creator of element key `index` (0..46), or null.
ZMakeElementCreator StandardElementMaker(int32_t index);
// The creator of value key `index` (0..29), or null.
std::unique_ptr<ZValueCreator> MakeStandardValueCreator(int32_t index);
// The creator of enumeration key `index` (0..13), or null.
std::unique_ptr<ZValueCreator> MakeEnumValueCreator(int32_t index, const char* key);

}  // namespace kv::gui_internal
