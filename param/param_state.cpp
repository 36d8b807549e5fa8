/*
 * Forwards parameter reads and writes to a ZDataItem's attributes; reading takes two steps, a
 * keyed HasAttribute and then a getter without a key.
 */
#include "param/param_state.h"

#include "data/data_item.h"

bool ZDataItemParamAttributes::HasAttribute(const ZHashedKey& key) {
  return item_.HasAttribute(key);
}

// Reads whichever attribute the item has cached, so another lookup in between can change the
// result.
ZString ZDataItemParamAttributes::GetText() const {
  return item_.GetCachedAttribute().AsString();
}

int32_t ZDataItemParamAttributes::GetInt() const {
  return item_.GetCachedAttribute().AsInt();
}

int64_t ZDataItemParamAttributes::GetInt64() const {
  return item_.GetCachedAttribute().AsInt64();
}

double ZDataItemParamAttributes::GetDouble() const {
  return item_.GetCachedAttribute().AsDouble();
}

void ZDataItemParamAttributes::SetText(const ZHashedKey& key, const ZString& text) {
  item_.SetAttribute(key, ZVariant(text));
}
