// ZSubItemIndex: the sub-items of one name of a parent, by the value of one
// attribute, for joins of long lists. FindSubItemWithAttribute and
// GetOrAddSubItemWithAttribute walk the list on every call; the index walks it
// once and gives the same answers: the first such sub-item, in order, whose
// attribute compares equal (ZVariant::Compare) to the value.
//
//   ZSubItemIndex states(settings, ZString("item"), ZHashedKey("name"));
//   for (...) ZDataItem* state = states.GetOrAdd(ZVariant(name));
//
// Pitfalls:
//  - Holds plain pointers: while it is used, the indexed sub-items must not be
//    deleted, renamed or have that attribute changed except through GetOrAdd.
//  - Only text values are looked up by hash; others walk the list as the item does.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "data/data_item.h"

class ZSubItemIndex {
 public:
  ZSubItemIndex(ZDataItem& parent, const ZString& name, const ZHashedKey& key);

  ZDataItem* Find(const ZVariant& value);
  // As Find; when none matches, a new sub-item with the attribute is appended.
  ZDataItem* GetOrAdd(const ZVariant& value);

 private:
  static uint64_t HashOf(const ZString& text);
  void Insert(ZDataItem* item);

  ZDataItem& parent_;
  ZString name_;
  ZHashedKey key_;
  std::unordered_map<uint64_t, std::vector<ZDataItem*>> byHash_;
};

namespace kv::data_internal {
// Sub-items whose attribute the lookups by attribute value compared, in this
// process: tests show with it that a join of two long lists stays linear.
int64_t AttributeLookupVisits();
void CountAttributeLookupVisits(int64_t n);
}  // namespace kv::data_internal
