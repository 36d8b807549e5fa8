/*
 * Pins down the behaviour of the growable arrays and of string splitting and joining, one
 * GoogleTest case per rule. The helpers at the top build arrays from UTF-8 literals and turn them
 * back into plain strings, so a whole array is compared in one expectation. Three kinds of
 * evidence recur: Capacity shows when storage grows, shrinks or moves inline, RefCount shows who
 * holds a string's text, and counters of live objects show which pointers an array deleted.
 * Expected capacities follow from the exact order of the calls before them, so inserting a call in
 * a test can change later numbers.
 */
#include "core/array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/number_text.h"

namespace {

ZString Wide(const char* utf8) {
  return ZString::FromUtf8(utf8);
}
// The temporary std::string lives until the full expression ends, long enough for FromLatin1 to
// read it. A count of 0 gives an empty text.
ZString Repeat(char c, int n) {
  return ZString::FromLatin1(std::string(n, c).c_str());
}
// Converts to std::string so that GoogleTest can compare whole arrays and print both sides when
// they differ.
std::vector<std::string> Texts(const ZStringArray& a) {
  std::vector<std::string> out;
  for (const ZString& s : a) out.push_back(s.ToUtf8());
  return out;
}
// Adds one text at a time, so the capacity follows the growth rule: three texts leave a capacity
// of 4, nine leave 16. Several tests depend on this.
ZStringArray Make(std::initializer_list<const char*> texts) {
  ZStringArray a;
  for (const char* t : texts) a.Add(Wide(t));
  return a;
}

// --- ZStringArray: growth, shrinking, copies ------------------------------------

TEST(ZStringArrayGrowth, CapacityRule) {
  // n is the number of elements asked for, r the smallest power of two that holds them; 0 stays 0,
  // so an empty array needs no storage.
  struct Case {
    int32_t n, r;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {9, 16}, {1025, 2048}};
  for (const Case& c : cases) EXPECT_EQ(kv::core_internal::CapacityFor(c.n), c.r) << c.n;
  // Past the largest 32-bit power of two the rule is out of memory, not a wrap.
  EXPECT_EQ(kv::core_internal::CapacityFor(kv::core_internal::kMaxCapacity), kv::core_internal::kMaxCapacity);
  EXPECT_THROW(kv::core_internal::CapacityFor(kv::core_internal::kMaxCapacity + 1), std::bad_alloc);
  EXPECT_THROW(kv::core_internal::CapacityFor(0x7fffffff), std::bad_alloc);

  ZStringArray a;
  std::vector<int32_t> caps;
  for (int i = 0; i < 9; ++i) {
    // The lengths run 0, 10, 20 up to 80, so relocation is tested on an empty text as well as on
    // longer ones.
    a.Add(Repeat('a' + i, i * 10));
    caps.push_back(a.Capacity());
  }
  EXPECT_EQ(caps, (std::vector<int32_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i], Repeat('a' + i, i * 10)) << i;  // survived relocation
}

TEST(ZStringArrayGrowth, AddReturnsTheArgumentAndSharesHeapText) {
  ZString longText = Repeat('x', 100);
  ZStringArray a;
  // Add hands back the caller's object, not the stored element, hence the comparison of addresses.
  EXPECT_EQ(&a.Add(longText), &longText);
  // One reference belongs to longText and one to the element; Free gives the second one back.
  EXPECT_EQ(longText.RefCount(), 2);
  a.Free();
  EXPECT_EQ(longText.RefCount(), 1);
}

TEST(ZStringArrayGrowth, AddingOwnElementWhileFull) {
  ZStringArray a = Make({"first", "second"});
  ASSERT_EQ(a.Capacity(), a.Count());
  // Two elements fill a capacity of 2, so this Add must move the storage while its argument lies
  // inside it.
  const ZString& added = a.Add(a[0]);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"first", "second", "first"}));
  EXPECT_EQ(added.ToUtf8(), "first");  // still valid after the storage moved
}

TEST(ZStringArrayGrowth, RemoveAtAndShrink) {
  ZStringArray a;
  for (int i = 0; i < 16; ++i) a.Add(IntToString(i));
  ASSERT_EQ(a.Capacity(), 16);
  // The last argument asks for the storage to be fitted after the removal. Indices just outside
  // 0..15 are ignored.
  a.RemoveAt(-1, false, true);
  a.RemoveAt(16, false, true);
  EXPECT_EQ(a.Count(), 16);
  while (a.Count() > 5) a.RemoveAt(0, false, true);
  EXPECT_EQ(a.Capacity(), 16);  // 16 / 4 is below 5
  a.RemoveAt(0, false, true);
  // With four elements left, 16 / 4 is no longer below the count, so the storage is cut to 4.
  // Twelve removals from the front leave the texts 12 to 15.
  EXPECT_EQ(a.Capacity(), 4);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"12", "13", "14", "15"}));
  a.RemoveAt(1, false, false);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"12", "14", "15"}));
  EXPECT_EQ(a.Capacity(), 4);

  ZStringArray one = Make({"only"});
  // Removing the last element with fitting on releases the storage altogether, so begin() becomes
  // null.
  one.RemoveAt(0, false, true);
  EXPECT_EQ(one.Capacity(), 0);
  EXPECT_EQ(one.begin(), nullptr);
}

TEST(ZStringArrayGrowth, RemoveAtKeepStringLeavesTheTextToTheCaller) {
  ZString longText = Repeat('k', 80);
  ZStringArray a;
  a.Add(longText);
  a.Add(Wide("b"));
  // Raw bytes with the size and alignment of a ZString: no constructor or destructor runs on them
  // by itself, so the test decides when the reference ends.
  alignas(ZString) unsigned char taken[sizeof(ZString)];
  // Copies the handle without raising the count. Until RemoveAt drops the slot, two copies of the
  // handle stand for one reference.
  std::memcpy(taken, static_cast<void*>(&a[0]), sizeof(ZString));
  // The second argument keeps the element's destructor from running. If it ran, the count would
  // fall to 1 here and the bytes in taken would release the same reference again.
  a.RemoveAt(0, true, false);
  EXPECT_EQ(longText.RefCount(), 2);  // the reference moved to the caller
  // The reference now belongs to the raw bytes, so it has to be given up by an explicit destructor
  // call.
  reinterpret_cast<ZString*>(taken)->~ZString();
  EXPECT_EQ(longText.RefCount(), 1);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"b"}));
}

TEST(ZStringArrayCopies, CopyAssignAppendAll) {
  struct Case {
    int n, capacity;
  } cases[] = {{0, 0}, {2, 2}, {3, 4}, {5, 8}};
  for (const Case& c : cases) {
    ZString text = Repeat('c', 70);
    ZStringArray a;
    for (int i = 0; i < c.n; ++i) a.Add(text);
    ZStringArray copy(a);
    EXPECT_EQ(copy.Capacity(), c.capacity) << c.n;
    EXPECT_EQ(copy.Count(), c.n);
    // For n = 3 that is 7: the local text, three elements in a and three in the copy.
    EXPECT_EQ(text.RefCount(), 1 + 2 * c.n);  // all share one heap text
  }

  ZStringArray big = Make({"a", "b", "c", "d", "e", "f", "g", "h", "i"});
  ASSERT_EQ(big.Capacity(), 16);
  ZStringArray empty;
  // Assigning an empty array gives the storage back instead of keeping room for 16.
  big.Assign(empty);
  EXPECT_EQ(big.Count(), 0);
  EXPECT_EQ(big.Capacity(), 0);

  ZStringArray three = Make({"x", "y", "z"});
  ASSERT_EQ(three.Capacity(), 4);
  EXPECT_EQ(three.AppendAll(Make({"p", "q"})), 2);
  EXPECT_EQ(three.Capacity(), 8);
  EXPECT_EQ(Texts(three), (std::vector<std::string>{"x", "y", "z", "p", "q"}));

  // Source and target are the same array, and 10 elements do not fit in 8, so the storage being
  // read is also the one that must grow. The old count of 5 bounds the copy.
  three.AppendAll(three);
  EXPECT_EQ(three.Count(), 10);
  EXPECT_EQ(three[9].ToUtf8(), "q");
  // Self-assignment must not release the elements before copying them.
  three.Assign(three);
  EXPECT_EQ(three.Count(), 10);

  ZStringArray target = Make({"old1", "old2", "old3", "old4", "old5"});
  target = Make({"new"});
  EXPECT_EQ(Texts(target), (std::vector<std::string>{"new"}));
  // The capacity is fitted to the new content; the room for the five old elements is not kept.
  EXPECT_EQ(target.Capacity(), 1);
}

TEST(ZStringArrayLookup, IndexOfNoCase) {
  // Lookup ignores accents as well as case, so CAFE finds the second element. The whole text must
  // match: neither the shorter "bet" nor the longer "betas" finds "beta".
  ZStringArray a = Make({"Alpha", "caf\xC3\xA9", "beta"});
  EXPECT_EQ(a.IndexOfNoCase("ALPHA"), 0);
  EXPECT_EQ(a.IndexOfNoCase("CAFE"), 1);
  EXPECT_EQ(a.IndexOfNoCase("bet"), -1);
  EXPECT_EQ(a.IndexOfNoCase("betas"), -1);
  EXPECT_EQ(ZStringArray().IndexOfNoCase("x"), -1);
}

// --- sorting ---------------------------------------------------------------------

TEST(ZStringArraySort, StableIgnoringCaseAndAccents) {
  ZStringArray a = Make({"file", "File", "f", "\xC3\xA9", "d", "FILE", "z", "E"});
  a.Sort();
  // The accented e and "E" rank as equal and keep their input order, as do the three spellings of
  // "file".
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"d", "\xC3\xA9", "E", "f", "file", "File", "FILE", "z"}));
}

// Texts of equal length compare as 0, so "ccc" has to stay ahead of "aaa" in the result below.
int32_t ByLength(const ZString& a, const ZString& b) {
  return a.Length() - b.Length();
}

TEST(ZStringArraySort, SortWithAndLargeArraysStayStable) {
  ZStringArray a = Make({"ccc", "a", "bb", "b", "aaa"});
  a.SortWith(ByLength);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"a", "b", "bb", "ccc", "aaa"}));

  // Above the stack scratch: keys repeat so that stability shows.
  for (int n : {1599, 1600, 5000}) {
    ZStringArray big;
    for (int i = 0; i < n; ++i) {
      // 97 distinct keys, each coming back every 97 elements. Element 0 becomes "0b100000" and
      // element 97 "0B100097".
      ZString s = IntToString((i * 7919) % 97);
      s.Append(Wide(i % 2 ? "B" : "b"));
      s.Append(IntToString(100000 + i));  // original order, hidden from the compare below
      big.Add(s);
    }
    // Three characters cover the key and the letter. After a one-digit key they also take in the
    // leading 1 of the number, which is the same for every element up to 5000.
    big.SortWith([](const ZString& x, const ZString& y) { return x.CompareRangeNoCase(0, y, 0, 3); });
    for (int i = 1; i < n; ++i) {
      int32_t c = big[i - 1].CompareRangeNoCase(0, big[i], 0, 3);
      ASSERT_LE(c, 0) << n << " at " << i;
      if (c == 0) {
        // Elements with equal keys differ from the fourth character on only by their number, whose
        // digits have a fixed width, so text order there is insertion order.
        ASSERT_LT(big[i - 1].CompareRangeNoCase(3, big[i], 3), 0) << n << " at " << i;
      }
    }
  }
  ZStringArray none, single = Make({"s"});
  none.Sort();
  single.Sort();
  EXPECT_EQ(Texts(single), (std::vector<std::string>{"s"}));
}

struct Keyed {
  int32_t key;
  int32_t order;
};

TEST(ZPtrArraySort, SortByKeyIsStable) {
  // The extreme keys would overflow a comparison done by subtraction and end up in the wrong
  // place. The repeated 5 and -1 show stability.
  std::vector<Keyed> records = {{5, 0}, {-1, 1}, {0, 2}, {5, 3}, {-1, 4}, {INT32_MIN, 5}, {INT32_MAX, 6}};
  ZPtrArray<Keyed> a;
  // The array stores addresses into the vector, so records must not grow or shrink while the array
  // is in use.
  for (Keyed& r : records) a.Add(&r);
  a.SortByKey();
  std::vector<int32_t> order;
  for (Keyed* r : a) order.push_back(r->order);
  EXPECT_EQ(order, (std::vector<int32_t>{5, 1, 4, 2, 0, 3, 6}));
}

// --- Join -------------------------------------------------------------------------

int32_t NoCase(const ZString& a, const ZString& b) { return a.CompareRangeNoCase(0, b, 0, 0x7fffffff); }

TEST(ZStringArrayInsert, InsertAtClampsAndTakesItsOwnElements) {
  ZStringArray a = Make({"b", "d"});
  // InsertAt returns the index really used: -5 becomes 0, and 99 becomes 4, the count at that
  // moment.
  EXPECT_EQ(a.InsertAt(1, Wide("c")), 1);
  EXPECT_EQ(a.InsertAt(-5, Wide("a")), 0);
  EXPECT_EQ(a.InsertAt(99, Wide("e")), 4);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(a.Capacity(), 8);
  // An element of the array itself, while the insert grows and shifts the storage.
  ZStringArray full = Make({"x", "y", "z", "w"});
  ASSERT_EQ(full.Count(), full.Capacity());
  // After the shift slot 3 holds "z", so the value has to be secured first; reading the argument
  // late would put "z" in front.
  full.InsertAt(0, full[3]);
  EXPECT_EQ(Texts(full), (std::vector<std::string>{"w", "x", "y", "z", "w"}));
}

TEST(ZStringArrayInsert, InsertSortedKeepsTheOrderAndPutsEqualsAfter) {
  // Below eight elements a scan, above a binary search: both give the same places.
  for (int32_t size : {0, 3, 7, 8, 20}) {
    SCOPED_TRACE(size);
    ZStringArray a;
    // Builds k100, k102, k104 and so on, leaving gaps so that "k101" falls between two elements.
    for (int32_t i = 0; i < size; ++i) a.Add(Wide(("k" + std::to_string(100 + 2 * i)).c_str()));
    // "K100" equals "k100" when case is ignored and must land behind it. The word "last" stands
    // for the final element, whose text depends on size.
    const struct {
      const char* text;
      std::string after;  // the element before the inserted one ("" at the start)
    } cases[] = {{"a", ""}, {"K100", "k100"}, {"k101", "k100"}, {"zz", "last"}};
    for (const auto& c : cases) {
      ZStringArray b = a;
      const int32_t at = b.InsertSorted(Wide(c.text), &NoCase);
      ASSERT_EQ(b.Count(), size + 1);
      EXPECT_EQ(b[at].ToUtf8(), c.text);
      for (int32_t i = 1; i < b.Count(); ++i) EXPECT_LE(NoCase(b[i - 1], b[i]), 0) << c.text << " at " << i;
      // An empty array has no neighbour to check, and a[size - 1] would be index -1.
      if (size == 0) continue;
      const std::string before = at == 0 ? "" : b[at - 1].ToUtf8();
      EXPECT_EQ(before, c.after == "last" ? a[size - 1].ToUtf8() : c.after) << c.text;
    }
  }
}

// Both bounds are inclusive, so the answer lies between lo and hi + 1. Searching 2..3 for "f"
// gives 4 although the array goes on, and the empty range 1..0 gives lo.
TEST(ZStringArrayInsert, FindInsertPositionBetweenTwoIndices) {
  const ZStringArray a = Make({"a", "c", "c", "e", "g"});
  const struct {
    int32_t lo, hi;
    const char* text;
    // Chooses the side of an equal run: for "c" the place is 1 before the run and 3 after it.
    bool afterEqual;
    int32_t want;
  } cases[] = {
      {0, 4, "0", false, 0}, {0, 4, "z", true, 5},  {0, 4, "c", false, 1}, {0, 4, "c", true, 3},
      {0, 4, "d", false, 3}, {0, 4, "d", true, 3},  {2, 3, "a", true, 2},  {2, 3, "f", false, 4},
      {1, 0, "c", true, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(a.FindInsertPosition(c.lo, c.hi, &NoCase, Wide(c.text), c.afterEqual), c.want)
        << c.text << " in " << c.lo << ".." << c.hi << (c.afterEqual ? " after" : " before");
}

TEST(ZStringArrayJoin, Cases) {
  EXPECT_EQ(ZStringArray().Join(",").Length(), 0);
  ZStringArray one = Make({"single"});
  EXPECT_EQ(one.Join(", ").ToUtf8(), "single");
  // Empty elements still count: two of them are joined by one separator.
  EXPECT_EQ(Make({"", ""}).Join(",").ToUtf8(), ",");
  ZStringArray mixed;
  mixed.Add("caf\xE9");  // a narrow literal, read as Latin-1
  mixed.Add(Wide("\xE2\x82\xAC"));
  // The separator is a narrow literal too, so its single byte becomes two in UTF-8. The result
  // combines narrow and wide pieces.
  EXPECT_EQ(mixed.Join("\xB7").ToUtf8(), "caf\xC3\xA9\xC2\xB7\xE2\x82\xAC");

  ZStringArray many;
  for (int i = 0; i < 1000; ++i) many.Add(ZString::FromLatin1(std::string(1, char('a' + i % 26)).c_str()));
  ZString joined = many.Join("--");
  // 1000 letters plus 999 separators of two characters each.
  ASSERT_EQ(joined.Length(), 2998);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(joined[i * 3], char16_t('a' + i % 26)) << i;
    // The last letter is at index 2997 and has no separator behind it.
    if (i < 999) {
      ASSERT_EQ(joined[i * 3 + 1], u'-');
    }
  }
}

// --- Split --------------------------------------------------------------------------

TEST(ZStringSplit, Pieces) {
  // The third argument of Split replaces empty pieces, which makes them visible here. A separator
  // closes the piece before it but opens none at the end of the text, so "a," gives one piece and
  // "a,," two.
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a,,b", {"a", "<e>", "b"}},
      {",a", {"<e>", "a"}},
      {"a,", {"a"}},
      {"a,,", {"a", "<e>"}},
      {",", {"<e>"}},
  };
  for (const Case& c : cases) {
    // Pieces are appended: what the output array held before must still be in front.
    ZStringArray out = Make({"kept"});
    Wide(c.text).Split(u',', out, "<e>");
    std::vector<std::string> want = {"kept"};
    want.insert(want.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(Texts(out), want) << c.text;
  }
  ZStringArray out;
  ZString("x;y").Split(u';', out, "");  // narrow text
  EXPECT_EQ(Texts(out), (std::vector<std::string>{"x", "y"}));
  // Split does not empty its output, so the previous pieces have to go first.
  out.Free();
  ZShortString("p.q").Split(u'.', out, "");
  EXPECT_EQ(Texts(out), (std::vector<std::string>{"p", "q"}));
}

TEST(ZStringSplit, ByStringIgnoresCaseAndEndsWithoutEmptyPiece) {
  struct Case {
    const char* text;
    const char* separator;
    std::vector<std::string> pieces;
  } cases[] = {
      {"", "--", {}},
      {"a--b", "--", {"a", "b"}},
      {"a----b", "--", {"a", "", "b"}},
      {"--a", "--", {"", "a"}},
      {"a--", "--", {"a"}},
      {"oneANDtwoandthree", "and", {"one", "two", "three"}},
      {"no separator", "|", {"no separator"}},
      {"abc", "", {"abc"}},  // an empty separator must not loop
  };
  for (const Case& c : cases) {
    ZStringArray out = Make({"kept"});
    // Separators match regardless of case, and empty pieces in front or in the middle are kept as
    // empty texts.
    Wide(c.text).SplitByString(Wide(c.separator), out);
    std::vector<std::string> want = {"kept"};
    want.insert(want.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(Texts(out), want) << c.text << " / " << c.separator;
  }
}

// --- ZPtrArray ownership ---------------------------------------------------------------

struct Counted {
  // Raises a counter that lives in the test and the destructor lowers it, so the counter tells how
  // many objects have not been deleted yet.
  explicit Counted(int* alive) : alive(alive) { ++*alive; }
  virtual ~Counted() { --*alive; }
  int* alive;
};

TEST(ZPtrArrayOwnership, SetCountClearDeleteAll) {
  int alive = 0;
  ZPtrArray<Counted> a;
  for (int i = 0; i < 9; ++i) a.Add(new Counted(&alive));
  a.Add(nullptr);
  ASSERT_EQ(a.Capacity(), 16);

  a.SetCount(20, false);  // above the count: nothing
  EXPECT_EQ(a.Count(), 10);
  // Deletes the five objects and the null pointer from index 4 on. Four elements are a quarter of
  // 16, so the storage shrinks too.
  a.SetCount(4, false);
  EXPECT_EQ(alive, 4);
  EXPECT_EQ(a.Capacity(), 4);

  Counted* kept = a[3];
  // With true the pointer is dropped but its object lives on, so the test has to delete it.
  a.SetCount(3, true);
  EXPECT_EQ(alive, 4);
  delete kept;

  // Saves the addresses first; after Clear this vector is the only way to reach the three objects.
  std::vector<Counted*> detached(a.begin(), a.end());
  a.Clear(true, false);  // detach only, keep storage
  EXPECT_EQ(alive, 3);
  for (Counted* p : detached) EXPECT_EQ(*p->alive, 3);
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.Capacity(), 4);
  for (int i = 0; i < 3; ++i) a.Add(new Counted(&alive));
  EXPECT_EQ(alive, 6);
  // Deletes just the three newer objects; the detached ones are no longer the array's concern.
  a.Clear(false, true);
  EXPECT_EQ(alive, 3);
  EXPECT_EQ(a.Capacity(), 0);
  for (Counted* p : detached) delete p;
  EXPECT_EQ(alive, 0);

  for (int i = 0; i < 3; ++i) a.Add(new Counted(&alive));
  // A null element must not upset DeleteAll.
  a.Add(nullptr);
  a.DeleteAll();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.Capacity(), 0);
  a.SetCount(-1, false);
  EXPECT_EQ(a.Count(), 0);
}

struct ThreeStrings {
  ZString a, b, c;
};

TEST(ZPtrArrayOwnership, ClearReleasesRecordsOfStrings) {
  ZString shared = Repeat('s', 90);
  ZPtrArray<ThreeStrings> a;
  for (int i = 0; i < 3; ++i) a.Add(new ThreeStrings{shared, shared, Wide("x")});
  // Three records with two references each, plus the local one. Clear gets back to 1 only if each
  // record is deleted through its real type, so that its string destructors run.
  EXPECT_EQ(shared.RefCount(), 7);
  a.Clear(false, false);
  EXPECT_EQ(shared.RefCount(), 1);
  EXPECT_EQ(a.Capacity(), 4);
}

// --- ZPointerListModel ----------------------------------------------------------------

struct Item {
  Item(char n, int* alive) : name(n), alive(alive) { ++*alive; }
  virtual ~Item() { --*alive; }
  char name;
  int* alive;
};

TEST(ZPointerListModel, MoveItemAndOwnership) {
  struct Case {
    int32_t from, to;
    // An index outside the list is clamped: {1, 99} moves b to the end, {99, -1} moves d to the
    // front.
    const char* order;
  } cases[] = {{0, 3, "bcda"}, {3, 0, "dabc"},  {1, 99, "acdb"},
               {2, 2, "abcd"}, {-5, 1, "bacd"}, {99, -1, "dabc"}};
  int alive = 0;
  for (const Case& c : cases) {
    auto* array = new ZPtrArray<Item>;
    for (char n : std::string("abcd")) array->Add(new Item(n, &alive));
    {
      // With true the model deletes the items and the array itself, which is why the array comes
      // from new and the inner block ends before the counter is read.
      ZPointerListModel<Item> model(array, true);
      // The return value is the target as requested, even when it was clamped for the move, as
      // with 99 or -1.
      EXPECT_EQ(model.MoveItem(c.from, c.to), c.to);
      std::string order;
      for (Item* it : *array) order += it->name;
      EXPECT_EQ(order, c.order) << c.from << " -> " << c.to;
    }
    EXPECT_EQ(alive, 0);  // the owner deleted items and array
  }

  ZPtrArray<Item> mine;
  mine.Add(new Item('m', &alive));
  { ZPointerListModel<Item> model(&mine, false); }
  EXPECT_EQ(alive, 1);
  // A model created with false leaves everything alone, and the array does not delete its items on
  // destruction, so the test does it here.
  mine.DeleteAll();
}

// --- small-buffer and aligned arrays ------------------------------------------------------

TEST(ZInlineArrays, SetCapacityMovesBetweenInlineAndHeap) {
  int v[10];
  ZInlinePtrArray<int> a;
  for (int i = 0; i < 4; ++i) a.Add(&v[i]);
  EXPECT_TRUE(a.IsInline());
  EXPECT_EQ(a.Capacity(), 4);
  // An explicit capacity is taken as is, 9 and not 16. It exceeds the eight inline slots, so the
  // content moves to the heap.
  a.SetCapacity(9);
  EXPECT_FALSE(a.IsInline());
  EXPECT_EQ(a.Capacity(), 9);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a.Items()) % 32, 0u);
  for (int i = 4; i < 9; ++i) a.Add(&v[i]);
  // Cuts the ninth element off and returns the other eight to the inline slots.
  a.SetCapacity(8);
  EXPECT_TRUE(a.IsInline());
  EXPECT_EQ(a.Count(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], &v[i]);
  a.Add(&v[9]);  // 8 inline, then the heap
  EXPECT_EQ(a.Capacity(), 16);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], &v[i]);
  EXPECT_EQ(a[8], &v[9]);
  a.SetCapacity(20);  // heap to larger heap keeps content
  EXPECT_EQ(a[8], &v[9]);
  a.SetCapacity(0);
  EXPECT_EQ(a.Capacity(), 0);
  EXPECT_EQ(a.Items(), nullptr);
}

struct Rec {
  int32_t x;
  float y;
};

TEST(ZInlineArrays, Resize) {
  ZInlineArray32<Rec> a;
  for (int i = 0; i < 40; ++i) a.Add({i, i * 0.5f});
  ASSERT_EQ(a.Capacity(), 64);
  // Resize on this type only shortens: 41 is above the count of 40, so nothing changes.
  a.Resize(41);
  EXPECT_EQ(a.Count(), 40);
  EXPECT_EQ(a.Capacity(), 64);
  a.Resize(33);  // 64 / 4 is below 33: stays
  EXPECT_EQ(a.Capacity(), 64);
  a.Resize(10);  // inline again
  EXPECT_TRUE(a.IsInline());
  EXPECT_EQ(a.Capacity(), 10);
  EXPECT_EQ(a[9].x, 9);
  // A negative size acts like 0 and gives up the storage.
  a.Resize(-3);
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.Capacity(), 0);
  EXPECT_EQ(a.Items(), nullptr);

  ZInlineArray<Rec> one;  // one inline element, plain heap after that
  one.Add({1, 1});
  EXPECT_TRUE(one.IsInline());
  one.Add({2, 2});
  one.Add({3, 3});
  EXPECT_EQ(one.Capacity(), 4);
  EXPECT_EQ(one[2].x, 3);
  // Shrinking to one element brings it back from the heap into the inline slot.
  one.Resize(1);
  EXPECT_TRUE(one.IsInline());
  EXPECT_EQ(one[0].x, 1);
}

TEST(ZInlineArrays, StepThenDoubleGrowthAndTruncateCases) {
  struct P {
    int32_t x, y;
  };
  ZAlignedInlineArray32<P> a;
  for (int i = 0; i < 32; ++i) {
    a.Add({i, -i});
    ASSERT_EQ(a.Capacity(), i + 1);  // one element at a time while inline
  }
  a.Add({32, -32});
  EXPECT_EQ(a.Capacity(), 64);  // smallest power of two above 32
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a.Items()) % 32, 0u);
  for (int i = 33; i < 100; ++i) a.Add({i, -i});
  EXPECT_EQ(a.Capacity(), 128);
  a.Resize(40);  // 40 > 128 / 4: storage stays
  EXPECT_EQ(a.Count(), 40);
  EXPECT_EQ(a.Capacity(), 128);
  a.Resize(30);  // back inline, exact count
  EXPECT_EQ(a.Capacity(), 30);
  EXPECT_TRUE(a.IsInline());
  EXPECT_EQ(a[29].y, -29);

  ZInlineArray64<P> b;
  b.SetCapacity(256);
  for (int i = 0; i < 200; ++i) b.Add({i, i});
  // 70 is above 256 / 4 = 64, so the heap block stays. The next call asks for 60, which fits the
  // inline slots.
  b.Resize(70);
  EXPECT_EQ(b.Capacity(), 256);
  b.Resize(60);
  EXPECT_EQ(b.Capacity(), 60);
  EXPECT_TRUE(b.IsInline());
  EXPECT_EQ(b[59].x, 59);

  ZAlignedInlineArray32<P> c;  // whole old inline capacity moves to the heap
  c.SetCapacity(5);
  c.Add({7, 7});
  c.SetCapacity(33);
  EXPECT_FALSE(c.IsInline());
  EXPECT_EQ(c[0].x, 7);
  c.Resize(-5);
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(c.Capacity(), 0);
  EXPECT_EQ(c.Items(), nullptr);
}

TEST(ZPtrArrayEdit, RemoveAtAndInsertAt) {
  struct Item {
    explicit Item(int* c) : alive(c) { ++*alive; }
    ~Item() { --*alive; }
    int* alive;
  };
  int alive = 0;
  ZPtrArray<Item> a;
  for (int i = 0; i < 9; ++i) a.Add(new Item(&alive));
  ASSERT_EQ(a.Capacity(), 16);
  a.RemoveAt(-1, false, true);
  a.RemoveAt(9, false, true);
  EXPECT_EQ(a.Count(), 9);
  a.RemoveAt(8, false, true);  // 8 of 16 in use: no shrink
  EXPECT_EQ(a.Count(), 8);
  EXPECT_EQ(a.Capacity(), 16);
  EXPECT_EQ(alive, 8);
  while (a.Count() > 4) a.RemoveAt(0, false, true);
  // The capacity stayed 16 at seven, six and five elements and fell once, on reaching four.
  EXPECT_EQ(a.Capacity(), 4);
  Item* kept = a[0];
  a.RemoveAt(0, true, false);  // kept: the caller owns it now
  EXPECT_EQ(alive, 4);
  EXPECT_EQ(a.Count(), 3);
  delete kept;

  Item* x = new Item(&alive);
  EXPECT_EQ(a.InsertAt(-3, x), 0);
  EXPECT_EQ(a[0], x);
  Item* y = new Item(&alive);
  // Four elements are present now, so 99 is clamped to 4, and the fifth element doubles the
  // capacity to 8.
  EXPECT_EQ(a.InsertAt(99, y), 4);
  EXPECT_EQ(a[4], y);
  EXPECT_EQ(a.Count(), 5);
  EXPECT_EQ(a.Capacity(), 8);
  Item* z = new Item(&alive);
  EXPECT_EQ(a.InsertAt(2, z), 2);
  EXPECT_EQ(a[2], z);
  EXPECT_EQ(a[0], x);
  // The insertion at 2 pushed y from index 4 to 5.
  EXPECT_EQ(a[5], y);
  while (a.Count() > 0) a.RemoveAt(a.Count() - 1, false, true);
  EXPECT_EQ(a.Capacity(), 0);
  EXPECT_EQ(alive, 0);
}

// A layout's list of controls: pointers it does not own, shrunk as they leave.
TEST(ZPtrArrayEdit, RemoveAtFitsTheStorageAsItEmpties) {
  // These integers live on the stack, so every removal below passes true to keep the array from
  // deleting them.
  int slots[16] = {};
  ZPtrArray<int> a;
  for (int& s : slots) a.Add(&s);
  ASSERT_EQ(a.Capacity(), 16);
  a.RemoveAt(-1, true, true);
  a.RemoveAt(16, true, true);
  EXPECT_EQ(a.Count(), 16);
  EXPECT_EQ(a[15], &slots[15]);
  struct Step {
    int32_t down_to, capacity;
  } steps[] = {{5, 16}, {4, 4}, {1, 1}, {0, 0}};
  for (const Step& k : steps) {
    while (a.Count() > k.down_to) a.RemoveAt(0, true, true);
    EXPECT_EQ(a.Capacity(), k.capacity) << k.down_to;
    // Removal from the front leaves the highest slot last. With nothing left there is no index to
    // read.
    if (k.down_to > 0) EXPECT_EQ(a[k.down_to - 1], &slots[15]);
  }
  EXPECT_EQ(a.begin(), nullptr);  // freed
}

// The one-inline array holds exactly its size, growing as well as shrinking.
TEST(ZInlineArrays, ResizeOfTheOneInlineArrayGrowsAndShrinks) {
  struct Rec32 {
    int32_t v[8];
  };
  static_assert(sizeof(Rec32) == 32);
  ZInlineArray<Rec32> a;
  for (int i = 1; i <= 3; ++i) a.Add({{i, i, i, i, i, i, i, i}});
  ASSERT_FALSE(a.IsInline());
  a.Resize(1);
  EXPECT_TRUE(a.IsInline());
  EXPECT_EQ(a.Count(), 1);
  EXPECT_EQ(a[0].v[7], 1);
  // Unlike the 32-element kind, this array also grows its count on Resize. The added elements are
  // not checked for a value, so the test writes a[2] before reading it back.
  a.Resize(3);
  EXPECT_FALSE(a.IsInline());
  EXPECT_EQ(a.Count(), 3);
  EXPECT_EQ(a.Capacity(), 3);
  EXPECT_EQ(a[0].v[0], 1);
  a[2].v[0] = 9;
  a.Resize(5);  // from the heap: reallocated, the elements kept
  EXPECT_EQ(a.Capacity(), 5);
  EXPECT_EQ(a[2].v[0], 9);
  a.Resize(0);
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.Items(), nullptr);
  a.Resize(2);  // from nothing straight to the heap
  EXPECT_EQ(a.Count(), 2);
  EXPECT_FALSE(a.IsInline());
}

TEST(ZAlignedArrayTest, AddKeepsAlignmentAndFree) {
  ZAlignedArray<double> a;
  for (int i = 0; i < 100; ++i) {
    a.Add(i);
    // Checked after each Add because a growth step gets a new block, which must be aligned again.
    ASSERT_EQ(reinterpret_cast<uintptr_t>(a.Items()) % 32, 0u);
  }
  EXPECT_EQ(a.Capacity(), 128);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a[i], i);
  a.Add(a[5]);  // own element while growing is not full here; still must copy right
  EXPECT_EQ(a[100], 5);
  a.Free();
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.Capacity(), 0);
  // Freeing an array that is already empty is allowed.
  a.Free();
}

}  // namespace
