#include "core/hash_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;

TEST(HashMapTest, EmptyMapFindsNothing) {
  ZHashMap map;
  EXPECT_FALSE(map.Contains("abc"));
  EXPECT_EQ(map.Find("abc"), nullptr);
  EXPECT_EQ(map.BucketCount(), 0);
}

TEST(HashMapTest, SizingRulesStopAtThe32BitLimit) {
  EXPECT_EQ(kv::core_internal::CapacityFor(1 << 30), 1 << 30);
  EXPECT_EQ(kv::core_internal::NextPowerAbove((1 << 30) - 1), 1 << 30);
  EXPECT_THROW(kv::core_internal::CapacityFor((1 << 30) + 1), std::bad_alloc);
  EXPECT_THROW(kv::core_internal::NextPowerAbove(1 << 30), std::bad_alloc);
}

TEST(HashMapTest, BucketsOfKnownKeys) {
  ZHashMap map;
  map.Insert("abc", 1);
  EXPECT_EQ(map.BucketCount(), 32);
  EXPECT_EQ(map.Mask(), 31);
  EXPECT_EQ(ZKeyHash(ZString("abc")), 3977453403u);
  EXPECT_EQ(map.BucketIndex("abc"), 27);
  EXPECT_EQ(map.BucketIndex("ABC"), 27);
  EXPECT_EQ(map.BucketIndex(""), 0);
  EXPECT_TRUE(map.Contains("ABC"));
  ASSERT_NE(map.Find("aBc"), nullptr);
  EXPECT_EQ(*map.Find("aBc"), 1);

  ZInt64Map<std::string> objects;
  objects.Insert(1000, new std::string("x"));
  EXPECT_EQ(objects.BucketIndex(1000), 15);
}

TEST(HashMapTest, KeyHashAndOrderAreThoseOfTheStrings) {
  const char* texts[] = {"",       "abc",    "ABC", "Café", "CAFE",  "résumé",
                         "Zürich", "zurich", "aÀb", "~{",   "Straße"};
  for (const char* a : texts) {
    ZString x = U(a);
    EXPECT_EQ(kv::core_internal::StringKeys::Hash(x), ZKeyHash(x)) << a;
    EXPECT_EQ(kv::core_internal::StringKeys::Hash(ZString::FromLatin1(x.ToUtf8().c_str())),
              ZKeyHash(ZString::FromLatin1(x.ToUtf8().c_str())));
    for (const char* b : texts) {
      ZString y = U(b);
      int32_t want = x.CompareRangeNoCase(0, y, 0);
      int32_t got = kv::core_internal::StringKeys::Compare(x, y);
      EXPECT_EQ((got > 0) - (got < 0), (want > 0) - (want < 0)) << a << " / " << b;
    }
  }
  ZString literal = "Zurich";
  EXPECT_EQ(kv::core_internal::StringKeys::Compare(literal, U("zürich")), 0);
  // A zero character inside a key is a character: the hash reads it, so must the order.
  ZString a = U("a"), aZero = ZString::FromUtf16(u"a\0", 2);
  EXPECT_LT(kv::core_internal::StringKeys::Compare(a, aZero), 0);
  EXPECT_GT(kv::core_internal::StringKeys::Compare(aZero, a), 0);
  ZHashMap map;
  map.Insert(a, 1);
  map.Insert(aZero, 2);
  EXPECT_TRUE(map.Contains(aZero));
  EXPECT_TRUE(map.Contains(a));
}

TEST(HashMapTest, CharactersEqualUnderTheKeyOrderHashAlike) {
  // Finds trust the key hash to send keys that the key order takes for equal to
  // one place. Units are equal under the order when they fold alike, so each class
  // is named by its folded unit; every member must hash as the first one seen.
  std::vector<int64_t> classHash(0x10000, -1);
  for (uint32_t c = 0; c < 0x10000; ++c) {
    const char16_t unit = static_cast<char16_t>(c);
    const uint32_t h = kv::core_internal::StringKeys::Hash(ZString::FromUtf16(&unit, 1));
    int64_t& first = classHash[kv::core_internal::FoldKeyChar(unit)];
    if (first < 0) first = h;
    ASSERT_EQ(h, first) << std::hex << c;
  }
}

TEST(HashMapTest, TheFindHashFoldsAsTheKeyOrderInEveryStorageForm) {
  // Each unit in every lane of a four-unit step and in the tail, against a key of
  // its folded unit, in both storage forms of a text.
  std::vector<int64_t> classHash;
  for (int32_t at : {0, 1, 3, 4, 6}) {
    for (uint32_t c = 0; c < 0x10000; c += (c < 0x300 ? 1 : 7)) {
      std::u16string text(7, u'k');
      text[size_t(at)] = static_cast<char16_t>(c);
      std::u16string folded = text;
      folded[size_t(at)] = kv::core_internal::FoldKeyChar(static_cast<char16_t>(c));
      const ZString wide = ZString::FromUtf16(text.data(), 7);
      const uint32_t h = kv::core_internal::StringKeys::FindHash(wide);
      ASSERT_EQ(h, kv::core_internal::StringKeys::FindHash(ZString::FromUtf16(folded.data(), 7)))
          << std::hex << c << " at " << at;
      if (c > 0 && c < 0x100) {  // a literal keeps its bytes
        std::string bytes(7, 'k');
        bytes[size_t(at)] = char(c);
        ASSERT_EQ(h, kv::core_internal::StringKeys::FindHash(ZString(bytes.c_str()))) << std::hex << c;
      }
    }
  }
  ZHashMap map;
  for (const char* k : {"PluginName_1", "PluginName_12", "PluginName_123", "Plug\xe9", "a"})
    map.Insert(ZString::FromLatin1(k), 1);
  for (const char* k : {"pluginname_1", "PLUGINNAME_12", "pluginName_123", "PLUG\xc9", "A"}) {
    EXPECT_TRUE(map.Contains(ZString::FromLatin1(k))) << k;
    EXPECT_TRUE(map.Contains(ZString(k))) << k;
  }
  EXPECT_FALSE(map.Contains("PluginName_1234"));
  EXPECT_FALSE(map.Contains("PluginName_"));
}

TEST(HashMapTest, LongKeysOrderAlikeInEveryStorageForm) {
  // Differences after long equal runs, inside and past a run of four or eight units,
  // and case or accent differences that must not end the comparison. Byte texts: a
  // literal keeps them as they are, FromLatin1 widens them.
  const char* texts[] = {"PluginName_123456",    "pluginname_123456",    "PluginName_123457",
                         "PluginName_12345",     "PLUGINNAME_1234567",   "PluginNam\xe9_123456",
                         "PluginNam\xc9_123456", "PluginName_12345\x7f", "PluginNamf"};
  for (const char* a : texts) {
    for (const char* b : texts) {
      ZString wa = ZString::FromLatin1(a), wb = ZString::FromLatin1(b);
      ZString na = a, nb = b;
      int32_t want = wa.CompareRangeNoCase(0, wb, 0);
      want = (want > 0) - (want < 0);
      for (auto [x, y] : {std::pair{&wa, &wb}, {&na, &nb}, {&wa, &nb}, {&na, &wb}}) {
        int32_t got = kv::core_internal::StringKeys::Compare(*x, *y);
        EXPECT_EQ((got > 0) - (got < 0), want) << a << " / " << b;
      }
    }
  }
}

TEST(HashMapTest, AccentedKeysFollowTheKeyHash) {
  // Keys equal under the key order hash alike, so they are found both ways.
  ZHashMap map;
  map.Insert(U("Café"), 1);
  map.Insert(U("résumé"), 2);
  EXPECT_TRUE(map.Contains("Cafe"));
  EXPECT_TRUE(map.Contains("RESUME"));
  EXPECT_FALSE(map.Contains("resum"));
}

TEST(HashMapTest, FindWithAKnownHashAgreesWithFind) {
  ZStringMap map;
  const char* keys[] = {"Alpha", "\xc3\x9c" "ber", "GPUEnabled", "x", "Key With Spaces", "a_rather_long_key_past_the_inline_room"};
  for (const char* k : keys) map.Insert(U(k), U(k));
  // Wide and narrow forms, other case, accents folded, and keys that are absent.
  for (const char* k : {"alpha", "uber", "UBER", "gpuenabled", "X", "key with spaces",
                        "A_RATHER_LONG_KEY_PAST_THE_INLINE_ROOM", "beta", ""}) {
    for (const ZString& key : {U(k), ZString(k)}) {
      SCOPED_TRACE(k);
      EXPECT_EQ(map.Find(key, ZKeyHash(key)), map.Find(key));
      EXPECT_EQ(map.Contains(key, ZKeyHash(key)), map.Contains(key));
    }
  }
  EXPECT_NE(map.Find(ZString("uber"), ZKeyHash(ZString("uber"))), nullptr);
  EXPECT_EQ(map.Find(ZString("beta"), ZKeyHash(ZString("beta"))), nullptr);
}

TEST(HashMapTest, BucketStaysSortedWhateverTheInsertOrder) {
  // Keys of one bucket: find them by their bucket index.
  std::vector<ZString> sameBucket;
  ZHashMap probe;
  probe.Insert("seed", 0);
  for (int i = 0; sameBucket.size() < 20; ++i) {
    ZString k = ZString::FromUtf8("key" + std::to_string(i));
    if (probe.BucketIndex(k) == 5) sameBucket.push_back(k);
  }
  auto sorted = sameBucket;
  std::sort(sorted.begin(), sorted.end(),
            [](const ZString& a, const ZString& b) { return a.CompareRangeNoCase(0, b, 0) < 0; });

  for (bool descending : {true, false}) {
    ZHashMap map;
    for (int i = 0; i < 20; ++i) map.Insert(sorted[descending ? 19 - i : i], static_cast<uint8_t>(i));
    const auto& bucket = map.BucketAt(5);
    ASSERT_EQ(bucket.Count(), 20);
    EXPECT_TRUE(bucket.OnHeap());
    EXPECT_EQ(bucket.Capacity(), 32);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(bucket.At(i).key == sorted[i]) << i;
    for (const ZString& k : sorted) EXPECT_TRUE(map.Contains(k));
  }
  // Middle inserts into a long bucket land in order too.
  ZHashMap mixed;
  for (int i : {10, 0, 19, 5, 15, 1, 18, 2, 17, 3, 16, 4, 14, 6, 13, 7, 12, 8, 11, 9})
    mixed.Insert(sorted[i], static_cast<uint8_t>(i));
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(mixed.BucketAt(5).At(i).key == sorted[i]) << i;
    EXPECT_EQ(*mixed.Find(sorted[i]), i);
  }
}

// The same traits under another name: a map without the order index, searched and
// filled by halving alone, against which the indexed one must agree exactly.
struct PlainStringKeys : kv::core_internal::StringKeys {};

// Index in the key's bucket of the entry whose value v points at, -1 for none.
template <typename Map>
int IndexOfValue(const Map& map, const ZString& k, const uint8_t* v) {
  if (!v) return -1;
  const auto& bucket = map.BucketAt(map.BucketIndex(k));
  for (int i = 0; i < bucket.Count(); ++i)
    if (&bucket.At(i).value == v) return i;
  return -2;  // not an entry of the key's bucket at all
}

TEST(HashMapTest, FindsAgreeWithPlainHalving) {
  // Keys that share long runs, differ only past them, by case or accent, stop inside
  // the shared run, repeat, or leave the run so that it shrinks; empty, long enough
  // for the heap, narrow literals (a Latin-1 byte among them) beside wide texts.
  // Among few, some and many other keys, so that buckets are short, middling and long.
  std::vector<ZString> specials;
  const std::string longKey = "Long_" + std::string(70, 'k');
  const std::string longUpper = "LONG_" + std::string(70, 'K');
  for (const char* k : {"PluginName_", "PluginName", "Plugin", "pluginname_12", "PLUGINNAME_12", "PluginNäme_12",
                        "PluginName_12\xc3\xa9", "PluginName_12e", "A", "zzz", "", "PluginName_1", "PluginName_1",
                        "PluginName_1\xe4\xb8\xad" "2", "PluginName_1\xe4\xb8\xad" "1", "PluginName_1\xe4\xb8\xae" "0",
                        "PluginName_1\xcf\xbf" "9", "Caf\xc3\xa9", "CAFE", longKey.c_str(), longUpper.c_str()})
    for (int copies = 0; copies < 3; ++copies) specials.push_back(U(k));
  specials.push_back(ZString::FromUtf16(u"PluginName_\0\0", 13));
  specials.push_back(ZString("PluginName_42"));  // narrow literals among wide texts
  specials.push_back(ZString("caf\xe9"));
  specials.push_back(ZString("once"));
  std::vector<ZString> extraProbes;
  for (const char* k : {"PluginName_99999", "pluginname_", "PLUGIN", "PluginName_12E", "PluginName_12\xc3\x88",
                        "PluginNam", "Q", "PluginName_\xc3\xa9", "caf\xc3\x89", "ONCE", "onc\xc3\xa9",
                        "Long_", "missing"})
    extraProbes.push_back(U(k));
  extraProbes.push_back(U(longKey.substr(0, 60).c_str()));

  for (int others : {0, 300, 3000}) {
    std::vector<ZString> keys = specials;
    for (int i = 0; i < others; ++i) keys.push_back(ZString::FromUtf8("PluginName_" + std::to_string(i * 7919 % 5003)));
    std::vector<ZString> probes = keys;
    probes.insert(probes.end(), extraProbes.begin(), extraProbes.end());
    for (int order = 0; order < 3; ++order) {
      SCOPED_TRACE(testing::Message() << others << " others, order " << order);
      std::vector<ZString> sequence = keys;
      if (order == 1) std::shuffle(sequence.begin(), sequence.end(), std::mt19937(3));
      if (order == 2)
        std::sort(sequence.begin(), sequence.end(),
                  [](const ZString& a, const ZString& b) { return a.CompareRangeNoCase(0, b, 0) > 0; });
      ZHashMap indexed;
      ZHashMapT<PlainStringKeys, uint8_t> plain;
      for (size_t i = 0; i < sequence.size(); ++i) {
        indexed.Insert(sequence[i], static_cast<uint8_t>(i));
        plain.Insert(sequence[i], static_cast<uint8_t>(i));
      }
      for (int b = 0; b < 32; ++b) {
        const auto& x = indexed.BucketAt(b);
        const auto& y = plain.BucketAt(b);
        ASSERT_EQ(x.Count(), y.Count()) << b;
        EXPECT_EQ(x.Capacity(), y.Capacity()) << b;
        EXPECT_EQ(x.OnHeap(), y.OnHeap()) << b;
        for (int i = 0; i < x.Count(); ++i) {
          ASSERT_TRUE(x.At(i).key == y.At(i).key) << b << " " << i;
          ASSERT_EQ(x.At(i).value, y.At(i).value) << b << " " << i;
        }
      }
      for (const ZString& k : probes) {
        // The same entry of the bucket, also among repeated keys.
        const uint8_t* found = indexed.Find(k);
        ASSERT_EQ(IndexOfValue(indexed, k, found), IndexOfValue(plain, k, plain.Find(k))) << k.ToUtf8();
        EXPECT_EQ(indexed.Find(k, ZKeyHash(k)), found);
        EXPECT_EQ(indexed.Contains(k), found != nullptr);
      }
    }
  }
}

// 400 keys, each its own value, in a map of 32 buckets.
std::vector<ZString> FourHundredKeys(ZStringMap& map) {
  std::vector<ZString> keys;
  for (int i = 0; i < 400; ++i) keys.push_back(ZString::FromUtf8("key" + std::to_string(i)));
  for (const ZString& k : keys) map.Insert(k, k);
  return keys;
}

TEST(HashMapTest, ShrunkenTableFindsWhatItKept) {
  ZStringMap map;
  const std::vector<ZString> keys = FourHundredKeys(map);
  map.SetBucketCount(4);
  int kept = 0;
  for (const ZString& k : keys) {
    const bool stays = (ZKeyHash(k) & 31) < 4;
    const ZString* found = map.Find(k);
    ASSERT_EQ(found != nullptr, stays) << k.ToUtf8();
    if (found) {
      EXPECT_TRUE(*found == k);
    }
    kept += stays;
  }
  EXPECT_GT(kept, 0);
  // New keys go by the new mask and are found beside the kept ones.
  map.Insert("late", "L");
  ASSERT_NE(map.Find("LATE"), nullptr);
  EXPECT_TRUE(*map.Find("LATE") == ZString("L"));
}

TEST(HashMapTest, GrownTableFindsOnlyWhatItsNewMaskNames) {
  ZStringMap map;
  const std::vector<ZString> keys = FourHundredKeys(map);
  // The entries stay where they are: a key whose bucket moves under the wider mask
  // is no longer found, as the halving search of its new bucket says.
  map.SetBucketCount(64);
  ASSERT_EQ(map.BucketCount(), 64);
  int kept = 0;
  for (const ZString& k : keys) {
    const uint32_t h = ZKeyHash(k);
    const bool stays = (h & 63) == (h & 31);
    ASSERT_EQ(map.Find(k) != nullptr, stays) << k.ToUtf8();
    ASSERT_EQ(map.Contains(k, h), stays) << k.ToUtf8();
    kept += stays;
  }
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 400);
}

TEST(HashMapTest, SmallBucketsStayInside) {
  ZHashMap map;
  std::vector<ZString> keys;
  map.Insert("seed", 0);
  for (int i = 0; keys.size() < 5; ++i) {
    ZString k = ZString::FromUtf8("k" + std::to_string(i));
    if (map.BucketIndex(k) == 9) keys.push_back(k);
  }
  ZHashMap m;
  for (int i = 0; i < 4; ++i) m.Insert(keys[i], 1);
  EXPECT_FALSE(m.BucketAt(9).OnHeap());
  EXPECT_EQ(m.BucketAt(9).Capacity(), 4);
  m.Insert(keys[4], 1);
  EXPECT_TRUE(m.BucketAt(9).OnHeap());
  EXPECT_EQ(m.BucketAt(9).Capacity(), 8);
}

TEST(HashMapTest, DuplicateKeysMakeTwoEntriesAndClearStartsAgain) {
  ZHashMap map;
  map.Insert("dup", 1);
  map.Insert("DUP", 2);
  EXPECT_EQ(map.EntryCount(), 2);
  EXPECT_EQ(map.BucketAt(map.BucketIndex("dup")).Count(), 2);
  EXPECT_EQ(*map.Find("dup"), 2);  // a small bucket puts the newer one first

  map.Clear(false, true);
  EXPECT_FALSE(map.Contains("dup"));
  EXPECT_EQ(map.BucketCount(), 0);
  EXPECT_EQ(map.TableCapacity(), 0);
  EXPECT_EQ(map.EntryCount(), 2);  // clear keeps the count of inserts
  map.Insert("other", 3);
  EXPECT_EQ(map.BucketCount(), 32);
  EXPECT_FALSE(map.Contains("dup"));
}

TEST(HashMapTest, SetBucketCountRoundsAndShrinks) {
  ZStringMap map;
  map.SetBucketCount(20);
  EXPECT_EQ(map.BucketCount(), 32);
  EXPECT_EQ(map.Mask(), 31);
  map.SetBucketCount(2);
  EXPECT_EQ(map.BucketCount(), 2);
  EXPECT_EQ(map.Mask(), 1);
  EXPECT_EQ(map.TableCapacity(), 2);
  map.SetBucketCount(0);
  EXPECT_EQ(map.TableCapacity(), 0);
}

TEST(HashMapTest, StringMapOwnsItsTexts) {
  ZStringMap map;
  ZString long_value = ZString::FromUtf8(std::string(100, 'v'));
  map.Insert("key", long_value);
  EXPECT_EQ(long_value.RefCount(), 2);  // shared, not copied
  const ZString* found = map.Find("KEY");
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(*found == long_value);
  map.Free();
  EXPECT_EQ(long_value.RefCount(), 1);
}

struct Tracked {
  explicit Tracked(int* alive) : alive(alive) { ++*alive; }
  virtual ~Tracked() { --*alive; }
  int* alive;
};

TEST(HashMapTest, ObjectMapsDeleteWhatTheyOwn) {
  int alive = 0;
  {
    ZObjectHashMap<Tracked> owning;
    owning.Insert("a", new Tracked(&alive));
    owning.Insert("b", new Tracked(&alive));
    EXPECT_EQ(owning.Find("A")->alive, &alive);
    EXPECT_EQ(owning.Find("c"), nullptr);
  }
  EXPECT_EQ(alive, 0);

  Tracked kept(&alive);
  {
    ZObjectHashMap<Tracked> pointing(false);
    pointing.Insert("k", &kept);
  }
  EXPECT_EQ(alive, 1);

  ZInt64Map<Tracked> icons;
  Tracked* icon = new Tracked(&alive);
  icons.Insert(-5, icon);
  icons.Clear(true, false);  // keep entries: the object survives
  EXPECT_EQ(alive, 2);
  delete icon;
  icons.Insert(-5, new Tracked(&alive));
  EXPECT_EQ(icons.Find(-5)->alive, &alive);
  icons.Free();
  EXPECT_EQ(alive, 1);

  ZIntMap<Tracked> graph;
  graph.Insert(7, &kept);
  EXPECT_EQ(graph.Find(7), &kept);
  graph.Free();
  EXPECT_EQ(alive, 1);
}

TEST(HashMapTest, CharMapOrdersNumerically) {
  ZCharMap map;
  // 0x41 and 0x61 share bucket 1; 0xFF41 too.
  for (uint16_t c : {0xFF41, 0x61, 0x41, 0x21}) map.Insert(c, static_cast<uint8_t>(c & 0xFF));
  const auto& b = map.BucketAt(1);
  ASSERT_EQ(b.Count(), 4);
  EXPECT_EQ(b.At(0).key, 0x21);
  EXPECT_EQ(b.At(3).key, 0xFF41);
  EXPECT_EQ(*map.Find(0x61), 0x61);
  EXPECT_EQ(map.Find(0x81), nullptr);
}

}  // namespace
