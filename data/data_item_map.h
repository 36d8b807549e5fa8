// ZDataItemMap: data items by name (case- and accent-insensitive keys), as the
// library's registries keep them. The map owns its items: clearing it, unless the
// entries are kept, returns each item to the data-item pool.
//
//   ZDataItemMap registry;
//   registry.Insert(name, ZDataItem::NewPooled(name));
//   ZDataItem* item = registry.Find(name);
//
// Pitfall: items must be roots (made with ZDataItem::NewPooled or new), never
// subitems of another tree.
#pragma once

#include "core/hash_map.h"
#include "data/data_item.h"

class ZDataItemMap : public ZHashMapT<kv::core_internal::StringKeys, ZDataItem*, true> {
  using Base = ZHashMapT<kv::core_internal::StringKeys, ZDataItem*, true>;

 public:
  // The base never deletes: pooled items go back to their pool instead.
  ZDataItemMap() : Base(false) {}
  ~ZDataItemMap() { FreeBuckets(); }

  // keepEntries: the items stay alive for whoever took them over; freeTable: the
  // bucket table goes too.
  void Clear(bool keepEntries, bool freeTable);
  void FreeBuckets() { Clear(false, true); }
};
