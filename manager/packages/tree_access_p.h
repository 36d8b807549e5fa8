// Small helpers of the package records: whether a node has an attribute, texts
// joined, a flag as the one-byte value the state documents store.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/string.h"
#include "data/data_item.h"
#include "data/variant.h"

namespace kv::packages_internal {

inline bool HasAttribute(const ZDataItem* node, const char* key) {
  return node != nullptr && node->FindAttribute(ZHashedKey(key)) != nullptr;
}

inline ZString Concat(std::initializer_list<ZString> parts) {
  ZString out;
  for (const ZString& p : parts) out.Append(p);
  return out;
}

inline ZVariant Int8(bool flag) {
  ZVariant v;
  v.SetInt8(flag ? 1 : 0);
  return v;
}

}  // namespace kv::packages_internal
