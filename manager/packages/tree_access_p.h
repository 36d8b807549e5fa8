// Attribute reading with defaults, as the package records read their nodes.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/string.h"
#include "data/data_item.h"
#include "data/variant.h"

namespace kv::packages_internal {

inline int32_t IntAttribute(const ZDataItem* node, const char* key, int32_t fallback) {
  if (node == nullptr) return fallback;
  const ZVariant* v = node->FindAttribute(ZHashedString(key));
  return v ? v->AsInt() : fallback;
}

inline bool HasAttribute(const ZDataItem* node, const char* key) {
  return node != nullptr && node->FindAttribute(ZHashedString(key)) != nullptr;
}

inline ZString TextAttribute(const ZDataItem* node, const char* key, const ZString& fallback) {
  if (node == nullptr) return fallback;
  const ZVariant* v = node->FindAttribute(ZHashedString(key));
  return v ? v->AsString() : fallback;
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
