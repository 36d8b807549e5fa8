/*
 * Checks the data tree through its public interface: attribute keys and caches, subitem lookups
 * and walks, copying, sorting, moving, byte values and teardown. Most tests build a small tree on
 * the stack, change it, and compare names or attribute texts joined into one string, so that a
 * wrong order shows as well as a wrong member. Errors are compared by their full message text.
 * Roots on the stack free their subtrees when they go out of scope, so pointers to subitems are
 * good only until then or until the item is deleted.
 */
#include "data/data_item.h"

#include <gtest/gtest.h>

#include <string>

#include "core/exception.h"
#include "io/memory_stream.h"
#include "text/buffered_io.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;
ZHashedKey K(const char* s) {
  return ZHashedKey(U(s));
}

// Joins the names of the direct subitems with commas, following the next links only; the links
// backwards need checks of their own.
std::string Names(const ZDataItem& item) {
  std::string out;
  for (ZDataItem* c = item.FirstSubItem(); c != nullptr; c = c->Next()) {
    if (!out.empty()) out += ',';
    out += c->Name().ToUtf8();
  }
  return out;
}

// Runs fn and returns the text of the ZException it throws. The fixed text at the end makes a call
// that wrongly succeeds fail the comparison; an exception of another type passes through to the
// test framework.
std::string Message(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ZException& e) {
    return e.message.ToUtf8();
  }
  return "(no exception)";
}

TEST(DataItemTest, KeyHashAndCase) {
  // Pins the hash to a fixed number, so that a change to the hash function fails here.
  EXPECT_EQ(ZHashedKey::FromLiteral("GPUEnabled").hash, 0xAF8D829Bu);
  ZDataItem item("R");
  item.SetAttribute(K("Name"), ZVariant("a"));
  item.SetAttribute(K("NAME"), ZVariant("b"));
  item.SetAttribute(K("Other"), ZVariant("c"));
  item.SetAttribute(K("name"), ZVariant("d"));
  // Name, NAME and name are one key, so four calls leave two attributes.
  EXPECT_EQ(item.Attributes().Count(), 2);
  // Replacing keeps the attribute's place; the first key's text stays.
  EXPECT_EQ(item.Attributes().First()->key.text.ToUtf8(), "Name");
  EXPECT_EQ(item.Attributes().First()->value.AsString().ToUtf8(), "d");
  // Only ASCII case is ignored: an accented capital is another key, though it
  // shares the hash.
  ASSERT_EQ(K("Öl").hash, K("öl").hash);
  item.SetAttribute(K("Öl"), ZVariant("e"));
  item.SetAttribute(K("öl"), ZVariant("f"));
  EXPECT_EQ(item.Attributes().Count(), 4);
  EXPECT_EQ(item.GetAttributeText(K("Öl"), U("")).ToUtf8(), "e");
  // Accents count in attribute keys, whereas subitem names ignore them.
  EXPECT_FALSE(item.HasAttribute(K("Ol")));
}

TEST(DataItemTest, AttributeCacheAndErrors) {
  ZDataItem item("R");
  item.SetAttribute(K("A"), ZVariant(int32_t(7)));
  ASSERT_TRUE(item.HasAttribute(K("a")));
  EXPECT_EQ(item.GetCachedAttribute().AsInt(), 7);
  // A failed lookup also empties the cache that the successful one before it had filled.
  EXPECT_FALSE(item.HasAttribute(K("B")));
  EXPECT_EQ(Message([&] { item.GetCachedAttribute(); }),
            "There is no attribute in the cache. Previous call to HasAttribute probably did not succeed.");
  EXPECT_EQ(Message([&] { item.GetRequiredAttribute(K("Missing")); }),
            "Could not find required attribute (Missing).");
  EXPECT_EQ(item.GetAttributeText(K("Missing"), U("def")).ToUtf8(), "def");
  EXPECT_EQ(item.GetAttributeText(K("A"), U("def")).ToUtf8(), "7");
  // Fills the cache again, so that the error below can only come from the removal.
  ASSERT_TRUE(item.HasAttribute(K("A")));
  item.RemoveAttribute(K("A"));
  EXPECT_EQ(Message([&] { item.GetCachedAttribute(); }),
            "There is no attribute in the cache. Previous call to HasAttribute probably did not succeed.");
}

// The readers with a default: a missing key gives the default, a present one its
// value as the variant reads it (a 64-bit value past 32 bits is still a flag).
TEST(DataItemTest, AttributeReadersWithDefaults) {
  ZDataItem item("R");
  item.SetAttribute(K("Big"), ZVariant(int64_t(1) << 32));
  item.SetAttribute(K("Zero"), ZVariant(int32_t(0)));
  item.SetAttribute(K("Text"), ZVariant(U("12")));
  EXPECT_EQ(item.GetAttributeInt(K("Missing"), -3), -3);
  EXPECT_EQ(item.GetAttributeInt64(K("Missing"), -4), -4);
  EXPECT_TRUE(item.GetAttributeFlag(K("Missing"), true));
  EXPECT_FALSE(item.GetAttributeFlag(K("Missing"), false));
  EXPECT_EQ(item.GetAttributeInt64(K("big"), 0), int64_t(1) << 32);
  EXPECT_EQ(item.GetAttributeInt(K("Big"), 5), 0) << "AsInt keeps the low 32 bits";
  EXPECT_TRUE(item.GetAttributeFlag(K("Big"), false));
  EXPECT_FALSE(item.GetAttributeFlag(K("Zero"), true));
  EXPECT_EQ(item.GetAttributeInt(K("Text"), 0), 12);
  EXPECT_TRUE(item.GetAttributeFlag(K("Text"), false));
  // OrEmpty hands back the very item it was given, not a copy.
  EXPECT_EQ(&ZDataItem::OrEmpty(&item), &item);
  EXPECT_EQ(ZDataItem::OrEmpty(nullptr).GetAttributeInt(K("Big"), 9), 9);
}

TEST(DataItemTest, SubItemLookups) {
  ZDataItem root("R");
  ZDataItem* a = root.AddSubItem(U("Über"));
  ZDataItem* b = root.AddSubItem(U("Item"));
  b->SetAttribute(K("id"), ZVariant(int32_t(5)));
  ZDataItem* c = root.AddSubItem(U("Item"));
  c->SetAttribute(K("id"), ZVariant("6"));
  c->Value().SetText(U("v"));
  EXPECT_EQ(root.FindSubItem(U("uber")), a);
  // The attribute holds the text "6" and the value sought is the integer 6; they match across
  // types, as do 5 and "5" on the next line.
  EXPECT_EQ(root.FindSubItemWithAttribute(U("item"), K("ID"), ZVariant(int32_t(6))), c);
  EXPECT_EQ(root.FindSubItemWithAttribute(U("item"), K("ID"), ZVariant("5")), b);
  EXPECT_EQ(root.FindSubItemWithValue(U("Item"), U("v")), c);
  // No Item has id 7, so a new one is appended, which puts it right after c.
  EXPECT_EQ(root.GetOrAddSubItemWithAttribute(U("Item"), K("id"), ZVariant(int32_t(7)))->Previous(), c);
  EXPECT_EQ(root.GetOrAddSubItemWithValue(U("Item"), U("w"))->Value().AsString().ToUtf8(), "w");
  // Three were added by hand, and each of the two GetOrAdd calls above found no match and added
  // one.
  EXPECT_EQ(root.SubItemCount(), 5);
  EXPECT_EQ(Message([&] { root.GetRequiredSubItem(U("None")); }), "Could not find required subitem (None).");
  ASSERT_TRUE(root.HasSubItem(U("item")));
  // Two or more subitems match; the cache holds the first in list order.
  EXPECT_EQ(root.GetCachedSubItem(), b);
  // Deleting the cached subitem must empty the cache, which would otherwise point at a freed item.
  root.DeleteSubItem(b);
  EXPECT_EQ(Message([&] { root.GetCachedSubItem(); }),
            "There is no subitem in the cache. Previous call to HasSubItem probably did not succeed.");
  // Removes every match, not just the first: c and the two items added by the GetOrAdd calls all
  // go.
  root.RemoveSubItems(U("ITEM"));
  EXPECT_EQ(Names(root), "Über");
}

TEST(DataItemTest, RecursiveSearchCountAndIterators) {
  ZDataItem root("R");
  ZDataItem* b = root.AddSubItem(U("B"));
  b->AddSubItem(U("C"))->AddSubItem(U("X"));
  root.AddSubItem(U("D"))->AddSubItem(U("X"));
  root.AddSubItem(U("X"));
  EXPECT_EQ(root.CountSubItemsRecursive(U("x")), 3);
  ZPtrArray<ZDataItem> found;
  root.CollectSubItemsRecursive(U("X"), found);
  ASSERT_EQ(found.Count(), 3);
  // Matches come depth first: the X under B and C, then the one under D, then the root's own.
  EXPECT_EQ(found[0]->Parent()->Name().ToUtf8(), "C");
  EXPECT_EQ(found[2]->Parent(), &root);
  // The search covers only what lies below an item, so C does not count itself; the same holds for
  // the root further down.
  EXPECT_EQ(b->FirstSubItem()->CountSubItemsRecursive(U("C")), 0);
  ASSERT_TRUE(root.HasSubItemRecursive(U("X")));
  EXPECT_EQ(root.GetCachedSubItem()->Parent()->Name().ToUtf8(), "C");
  EXPECT_FALSE(root.HasSubItemRecursive(U("R")));

  std::string order;
  ZTreeIterator it;
  it.Begin(root);
  while (it.Next()) order += it.Current()->Name().ToUtf8();
  // Unlike the searches, this walk starts with the item itself, and each parent comes before its
  // subtree.
  EXPECT_EQ(order, "RBCXDXX");

  ZDataItem pre("P");
  pre.AddSubItem(U("Osc1"));
  pre.AddSubItem(U("Env"));
  pre.AddSubItem(U("osc2"));
  ZSubItemIterator si;
  // The name given here serves as the prefix; its case is ignored, so Osc1 and osc2 match while
  // Env is skipped.
  si.BeginNamed(pre, U("OSC"));
  order.clear();
  while (si.NextWithPrefix()) order += si.Current()->Name().ToUtf8();
  EXPECT_EQ(order, "Osc1osc2");
}

TEST(DataItemTest, CopyMergeAndClear) {
  ZDataItem src("S");
  src.SetAttribute(K("k"), ZVariant("1"));
  src.AddSubItem(U("A"))->AddSubItem(U("Deep"))->Value().SetInt32(9);
  src.AddSubItem(U("A"));
  ZDataItem dst("T");
  dst.SetAttribute(K("K"), ZVariant("0"));
  dst.SetAttribute(K("own"), ZVariant("x"));
  dst.AddSubItem(U("A"));
  dst.MergeFrom(src);
  // Merging appends copies of the source's subitems even where names are equal: one A plus two
  // gives three.
  EXPECT_EQ(Names(dst), "A,A,A");
  // The source's k overwrites K, since both are one key, and own stays.
  EXPECT_EQ(dst.Attributes().Count(), 2);
  EXPECT_EQ(dst.GetAttributeText(K("k"), ZString()).ToUtf8(), "1");

  ZDataItem copy;
  copy.Assign(src);
  EXPECT_EQ(copy.Name().ToUtf8(), "S");
  EXPECT_EQ(copy.FirstSubItem()->FirstSubItem()->Value().AsInt(), 9);
  EXPECT_NE(copy.FirstSubItem(), src.FirstSubItem());
  EXPECT_EQ(copy.FirstSubItem()->Parent(), &copy);

  // Copying an item's subitems into itself doubles them once.
  copy.CopySubItems(copy);
  // The copying has to stop at the subitems present when it began; if it followed the list as it
  // grew, it would go on copying its own copies.
  EXPECT_EQ(Names(copy), "A,A,A,A");

  copy.flags = 0xFF;
  copy.Clear();
  EXPECT_EQ(copy.Name().ToUtf8(), "S");
  EXPECT_EQ(copy.SubItemCount(), 0);
  EXPECT_EQ(copy.Attributes().Count(), 0);
  // Only the two low bits are cleared: 0xFF becomes 0xFC.
  EXPECT_EQ(copy.flags, 0xFC);
}

TEST(DataItemTest, SortIsStableWithMissingKeysFirst) {
  ZDataItem root("R");
  const char* values[] = {"b", nullptr, "A", "é", "a", nullptr, "E"};
  int i = 0;
  for (const char* v : values) {
    ZDataItem* c = root.AddSubItem(ZString::FromUtf8(std::to_string(i++)));
    if (v) c->SetAttribute(K("n"), ZVariant(U(v)));
  }
  root.SortSubItems(K("N"));
  // The items without the attribute (1, 5) sort as empty text and come first, then A and a (2, 4),
  // b (0), and é and E (3, 6). Equal texts keep the order in which they were added.
  EXPECT_EQ(Names(root), "1,5,2,4,0,3,6");
  // Sorting relinks the list, so its last pointer and the head's previous link must be brought up
  // to date too.
  EXPECT_EQ(root.LastSubItem()->Name().ToUtf8(), "6");
  EXPECT_EQ(root.FirstSubItem()->Previous(), nullptr);
}

TEST(DataItemTest, GroupByNameAndMoveSubItem) {
  ZDataItem root("R");
  for (const char* n : {"preset", "Directory", "preset", "directory"}) root.AddSubItem(ZString(n));
  int i = 0;
  for (ZDataItem* c = root.FirstSubItem(); c; c = c->Next()) c->SetAttribute(K("i"), ZVariant(int32_t(i++)));
  // Reads the list in both directions, so a next link that disagrees with its previous link shows
  // in the text.
  auto order = [&] {
    std::string out;
    for (ZDataItem* c = root.FirstSubItem(); c; c = c->Next()) out += c->GetAttributeText(K("i"), ZString()).ToUtf8();
    for (ZDataItem* c = root.LastSubItem(); c; c = c->Previous()) out += c->GetAttributeText(K("i"), ZString()).ToUtf8();
    return out;
  };
  root.GroupSubItemsByName();
  EXPECT_EQ(order(), "13022031");  // forwards, then backwards: the links agree
  // Each case starts from the order the case before it left. The target position counts after the
  // item was taken out: from 1302, moving 0 to 2 leaves 302 and then gives 3012.
  struct Case {
    int32_t from, to;
    const char* after;
  } cases[] = {
      {0, 2, "30122103"}, {3, 0, "23011032"}, {1, -5, "32011023"}, {0, 99, "20133102"}, {3, 3, "20133102"},
      {4, 0, "20133102"}, {-1, 0, "20133102"},
  };
  for (const Case& c : cases) {
    root.MoveSubItem(c.from, c.to);
    EXPECT_EQ(order(), c.after) << c.from << " to " << c.to;
    EXPECT_EQ(root.SubItemCount(), 4);
  }
}

TEST(DataItemTest, ReadValueBufferExactModes) {
  ZDataItem item("R");
  const char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  item.SetValueBuffer(bytes, 8, false);
  unsigned char block[16];
  // The filler tells bytes that were never written (0xAA) from bytes set to zero.
  std::memset(block, 0xAA, sizeof block);
  // The modes are passed as numbers: 2 zeroes the rest of the block, 1 leaves it as it was, 0
  // refuses a value shorter than the block.
  EXPECT_EQ(item.ReadValueBufferExact(block, 16, true, 2), 8);
  EXPECT_EQ(block[7], 8);
  EXPECT_EQ(block[8], 0);
  std::memset(block, 0xAA, sizeof block);
  EXPECT_EQ(item.ReadValueBufferExact(block, 16, true, 1), 8);
  EXPECT_EQ(block[8], 0xAA);
  EXPECT_EQ(Message([&] { item.ReadValueBufferExact(block, 16, true, 0); }),
            "Value doesn't have correct format.");
  // Strict mode objects only to a value that is too short; a longer one is cut to the block, here
  // the first 4 of 8 bytes.
  EXPECT_EQ(item.ReadValueBufferExact(block, 4, true, 0), 4);
  item.Value().SetText(U("zz"));  // bad hex: swallowed except in strict mode
  EXPECT_EQ(item.ReadValueBufferExact(block, 16, true, 1), 0);
  // The 4-byte read had left 1 here, so the 0 shows that a swallowed failure clears this byte even
  // in the mode that keeps the rest.
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(Message([&] { item.ReadValueBufferExact(block, 16, true, 0); }),
            "Invalid character to be converted to a number.");
}

TEST(DataItemTest, DeepTreesAreFreedAndCopiedWithoutRecursion) {
  ZDataItem root("R");
  ZDataItem* p = &root;
  // Each item becomes the only child of the one before, a chain far deeper than kMaxTreeDepth,
  // which binds the readers and the XML writer but not trees built in memory.
  for (int i = 0; i < 200000; ++i) p = p->AddSubItem(U("n"));
  ZDataItem copy;
  copy.Assign(root);
  EXPECT_EQ(copy.CountSubItemsRecursive(U("n")), 200000);
  // Both go out of scope here: the destructor must not recurse per level.
}

TEST(DataItemTest, DeleteDetachedAndHeapItems) {
  ZDataItem root("R");
  ZDataItem* kept = root.AddSubItem(U("K"));
  kept->AddSubItem(U("child"));
  root.DeleteSubItem(kept, true);
  EXPECT_EQ(root.SubItemCount(), 0);
  EXPECT_EQ(kept->Parent(), nullptr);
  kept->Delete();  // a detached pooled item goes back to the pool, not the heap
  // Made with new, so Delete must hand it back to the heap, while its subitem x goes to the pool.
  ZDataItem* heap = new ZDataItem("H");
  heap->AddSubItem(U("x"));
  heap->Delete();
}

// Counts its deletions, to see which attachments a teardown frees.
class CountedObject : public ZAttachedObject {
 public:
  explicit CountedObject(int& deleted) : deleted_(deleted) {}
  // Runs for deleted and for stack objects alike, so the moment at which the count is read
  // matters.
  ~CountedObject() override { ++deleted_; }

 private:
  int& deleted_;
};

TEST(DataItemTest, TeardownFreesOwnedAttachmentsAndTextsAtEveryDepth) {
  int deleted = 0;
  // Lives on the stack, so a teardown that deleted it would be an error. Its own destructor runs
  // after the count is checked and adds nothing to the 12.
  CountedObject notOwned(deleted);
  {
    ZDataItem root("R");
    ZDataItem* p = &root;
    const std::string longText(300, 'x');
    for (int depth = 0; depth < 4; ++depth) {
      // Goes one level down each round, so the attachments and long texts sit at four different
      // depths.
      p = p->AddSubItem(U("level"));
      p->AddSubItem(U("leaf"))->Value().SetText(ZString::FromLatin1(longText.c_str()));
      p->SetAttribute(K("key with a name longer than the inline room"), ZVariant(ZString::FromLatin1(longText.c_str())));
      // Owned objects on the item, its attribute list and its subitem list, and
      // one that is only lent.
      for (ZAttachmentSlot* slot : {&p->attachment, &p->Attributes().attachment, &p->SubItems().attachment}) {
        slot->tag = ZAttachmentSlot::kHoldsObject;
        slot->object = new CountedObject(deleted);
        slot->owns = true;
      }
      // The owns flag keeps its default of false, which is what marks the object as lent.
      ZAttachmentSlot lent;
      lent.tag = ZAttachmentSlot::kHoldsObject;
      lent.object = &notOwned;
      // The leaf was added before the next level, so it is the first subitem.
      p->FirstSubItem()->attachment = lent;
    }
  }
  // Four levels with three owned objects each; the lent object, set on four leaves, must not
  // count.
  EXPECT_EQ(deleted, 12);
}

TEST(DataItemTest, SubItemsMadeFromRuns) {
  ZDataItem root("R");
  const std::u16string wide = u"\u00e9l\u00e9ment";
  const std::string narrow(70, 'n');
  ZDataItem* a = root.AddSubItemUtf16(wide.data(), static_cast<int32_t>(wide.size()));
  ZDataItem* b = root.AddSubItemLatin1(narrow.data(), static_cast<int32_t>(narrow.size()));
  // The byte E9 is one character, é, and takes two bytes once the name is read back as UTF-8.
  ZDataItem* c = root.AddSubItemLatin1("caf\xe9", 4);
  EXPECT_EQ(root.SubItemCount(), 3);
  EXPECT_EQ(a->Name().ToUtf8(), "\u00e9l\u00e9ment");
  EXPECT_EQ(b->Name().ToUtf8(), narrow);
  EXPECT_EQ(c->Name().ToUtf8(), "caf\u00e9");
  EXPECT_EQ(b->Previous(), a);
  EXPECT_EQ(root.LastSubItem(), c);
  EXPECT_EQ(c->Parent(), &root);
  b->Delete();
  // Delete on a subitem unlinks it first, so its neighbours a and c are joined.
  EXPECT_EQ(a->Next(), c);
}

TEST(DataItemTest, ZbxNames) {
  ZMemoryStream s;
  {
    // With a buffer of 8 bytes, the first two names take 3 and 2 and stay pending. The third needs
    // 17, so the 5 pending bytes must reach the stream before it to keep the order.
    ZBufferedWriter w(s, 8);
    WriteStringToZbxBuffer(ZString("ab"), w, true);                   // narrow, fits
    WriteStringToZbxBuffer(ZString::FromUtf8("\xC3\xA9"), w, false);  // UTF-16 as UTF-8
    WriteStringToZbxBuffer(ZString("longer than eight"), w, false);   // goes to the stream
  }
  // The length is given because the text holds a zero byte: 3 + 2 + 17 = 22.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Data()), size_t(s.GetSize())),
            std::string("ab\0\xC3\xA9longer than eight", 22));
}

}  // namespace
