/*
 * Builds one parent whose "item" sub-items hold text, integer and floating-point attributes, then
 * checks that the index returns the same pointer for each wanted value as FindSubItemWithAttribute
 * does on that parent. Afterwards it lets the index append an item and checks that parent and
 * index agree on it.
 */
#include "data/sub_item_index.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Whatever the stored kind and form of the attribute, the index answers as the walk.
TEST(SubItemIndex, AnswersAsTheWalkDoes) {
  ZDataItem parent("P");
  const ZHashedKey key("name");
  std::vector<ZVariant> stored;
  stored.emplace_back("Caf\xe9");
  // The explicit length keeps the trailing NUL in the stored text, which a lookup of "x" must
  // still match.
  stored.emplace_back(ZString::FromUtf16(u"x\0", 2));
  stored.emplace_back(int32_t(5));
  stored.emplace_back(2.5);
  stored.emplace_back("E");
  stored.emplace_back("e");
  for (const ZVariant& v : stored) parent.AddSubItem(ZString("item"))->SetAttribute(key, v);
  // Edge cases of name and attribute: another name, the same name in capitals, and an item without
  // the attribute.
  parent.AddSubItem(ZString("other"))->SetAttribute(key, ZVariant("z"));
  parent.AddSubItem(ZString("ITEM"))->SetAttribute(key, ZVariant("y"));
  parent.AddSubItem(ZString("item"));

  ZSubItemIndex index(parent, ZString("item"), key);
  std::vector<ZVariant> wanted;
  for (const char* text : {"Cafe", "Caf\xe9", "x", "5", "2.5", "e", "E", "z", "y", "w", ""}) wanted.emplace_back(text);
  wanted.emplace_back(ZString::FromUtf16(u"Cafe\0\0", 6));
  wanted.emplace_back(int32_t(5));
  for (const ZVariant& value : wanted) {
    SCOPED_TRACE(value.AsString().ToUtf8());
    EXPECT_EQ(index.Find(value), parent.FindSubItemWithAttribute(ZString("item"), key, value));
  }

  // Two nulls would satisfy the loop above, so these lines pin real hits.
  EXPECT_EQ(index.Find(ZVariant("Cafe")), parent.FirstSubItem());
  EXPECT_EQ(index.Find(ZVariant("x")), parent.FirstSubItem()->Next());
  EXPECT_NE(index.Find(ZVariant("5")), nullptr);

  // An added item is found by the next lookup, and only one is added.
  const int32_t before = parent.SubItemCount();
  ZDataItem* added = index.GetOrAdd(ZVariant("new"));
  EXPECT_EQ(parent.LastSubItem(), added);
  EXPECT_EQ(index.GetOrAdd(ZVariant("new")), added);
  EXPECT_EQ(index.GetOrAdd(ZVariant("e")), parent.FindSubItemWithAttribute(ZString("item"), key, ZVariant("e")));
  EXPECT_EQ(parent.SubItemCount(), before + 1);
}

}  // namespace
