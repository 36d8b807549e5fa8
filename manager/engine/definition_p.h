// Reading and writing the attributes of component definitions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/string.h"
#include "data/data_item.h"
#include "data/variant.h"

namespace kv::engine_internal {

inline ZString Required(const ZDataItem& item, const char* key) {
  return item.GetRequiredAttribute(ZHashedKey(key)).AsString();
}
// The flag is stored as an 8-bit integer of 1 or 0, a different variant type from the one SetInt32
// writes.
inline void SetFlag8(ZDataItem& item, const char* key, bool on) {
  ZVariant v;
  v.SetInt8(on ? 1 : 0);
  item.SetAttribute(ZHashedKey(key), v);
}
inline void SetInt32(ZDataItem& item, const char* key, int32_t value) {
  item.SetAttribute(ZHashedKey(key), ZVariant(value));
}
inline void SetText(ZDataItem& item, const char* key, const ZString& text) {
  item.SetAttribute(ZHashedKey(key), ZVariant(text));
}
// The search yields a position, so a match at the very start is 0 and must count as found; only a
// negative result means absent.
inline bool Contains(const ZString& text, const char* part) {
  return text.FindNoCase(ZString(part)) >= 0;
}
inline bool Is(const ZString& text, const char* other) {
  return text.EqualsNoCase(ZString(other));
}
// An empty list gives an empty string.
inline ZString Concat(std::initializer_list<ZString> parts) {
  ZString out;
  for (const ZString& p : parts) out.Append(p);
  return out;
}

// Takes the full signed 64-bit range: Num(-5) gives "-5".
inline ZString Num(int64_t n) {
  return ZString::FromUtf8(std::to_string(n));
}

}  // namespace kv::engine_internal
