/*
 * Fills maps with pooled items, each holding a long attribute text and two nested subitems, then
 * clears them with and without keeping the entries.
 */
#include "data/data_item_map.h"

#include <gtest/gtest.h>

#include <string>

namespace {

ZString Name(int i) {
  return ZString::FromUtf8("Registered item " + std::to_string(i));
}

ZDataItem* MakeItem(int i) {
  ZDataItem* item = ZDataItem::NewPooled(Name(i));
  item->SetAttribute(ZHashedKey(ZString("path")), ZVariant(ZString::FromUtf8(std::string(100, 'p'))));
  item->AddSubItem(ZString("Child"))->AddSubItem(ZString("Grandchild"));
  return item;
}

// What the clears leave behind the leak check of the test build reports.
TEST(DataItemMap, FreeingReturnsEveryItem) {
  ZDataItemMap map;
  for (int i = 0; i < 50; ++i) map.Insert(Name(i), MakeItem(i));
  ZDataItem* found = map.Find(Name(7));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Name(), Name(7));
  map.FreeBuckets();
  EXPECT_EQ(map.BucketCount(), 0);
  EXPECT_EQ(map.Find(Name(7)), nullptr);
  // The table is gone by now, so these inserts also show that the map can build a new one.
  for (int i = 0; i < 5; ++i) map.Insert(Name(i), MakeItem(i));
  // The destructor frees what is left.
}

TEST(DataItemMap, KeptEntriesStayWithWhoeverTookThem) {
  ZDataItemMap map;
  ZDataItem* a = MakeItem(1);
  map.Insert(Name(1), a);
  map.Clear(true, false);
  EXPECT_EQ(map.Find(Name(1)), nullptr);
  EXPECT_EQ(a->SubItemCount(), 1);  // still alive
  // The map forgot this item without deleting it, so the test must free it, or it would leak.
  a->Delete();
  map.Insert(Name(2), MakeItem(2));
  map.Clear(false, false);
  EXPECT_EQ(map.Find(Name(2)), nullptr);
}

}  // namespace
