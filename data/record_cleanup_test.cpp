/*
 * Checks both modes of ZAttributeList::Clear: unlinking, after which the test still holds intact
 * nodes it can link again, and freeing, after which the list must be empty yet usable.
 */
#include <gtest/gtest.h>

#include <vector>

#include "data/data_item.h"

namespace {

ZAttributeNode* Node(const char* key, const ZVariant& value) {
  ZAttributeNode* n = ZAttributePool::Allocate();
  n->key.Assign(ZString::FromUtf8(key));
  n->value.Assign(value);
  return n;
}

TEST(AttributeListClear, UnlinkOnlyLeavesTheNodesToTheirOwner) {
  ZAttributeList list;
  std::vector<ZAttributeNode*> nodes = {
      Node("a", ZVariant(int32_t(1))),
      Node("b", ZVariant(ZString::FromUtf8("text that lives on the heap, beyond the inline room"))),
      Node("c", ZVariant(2.5))};
  for (ZAttributeNode* n : nodes) list.Append(n);
  list.Clear(true);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
  for (ZAttributeNode* n : nodes) {
    EXPECT_EQ(n->previous, nullptr);
    EXPECT_EQ(n->next, nullptr);
  }
  // Reading a long text after the clear shows that the node's value was left alone, not just its
  // links reset.
  EXPECT_EQ(nodes[1]->value.AsString(),
            ZString::FromUtf8("text that lives on the heap, beyond the inline room"));
  // Whoever owns them can link them into another list.
  ZAttributeList other;
  for (ZAttributeNode* n : nodes) other.Append(n);
  // The key was stored as "b", so this match also relies on the lookup ignoring case.
  EXPECT_EQ(other.Find(ZHashedKey(ZString("B"))), nodes[1]);
}

TEST(AttributeListClear, FreesKeysValuesAndBuffers) {
  // The leak check of the test build sees anything the clear forgets.
  ZAttributeList list;
  const uint8_t bytes[300] = {1, 2, 3};
  ZVariant buffer;
  buffer.SetBuffer(bytes, sizeof bytes, false);
  list.Append(Node("a long key name beyond the short string's inline room", buffer));
  list.Append(
      Node("t", ZVariant(ZString::FromUtf8("another text long enough to need a heap buffer of its own"))));
  list.Clear(false);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.First(), nullptr);
  list.Append(Node("again", ZVariant(int32_t(3))));
  EXPECT_EQ(list.Count(), 1);
  // A single node must be both ends, which would fail if the clear had left an old first or last
  // pointer behind.
  EXPECT_EQ(list.First(), list.Last());
}

}  // namespace
