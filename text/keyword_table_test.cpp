/*
 * Looks up names in the shared enumeration tables and in small local ones, checking positions,
 * case and accent folding, misses and chosen prefix lengths. One test lets eight threads race for
 * the first lookup of a fresh table.
 */
#include "text/keyword_table.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "text/keyword_table_testing.h"

namespace {

using namespace kvtest;

ZString W(const char* utf8) {
  return ZString::FromUtf8(utf8);
}

TEST(ZKeywordTableTest, PrefixLengthsOfTheLists) {
  EXPECT_EQ(PrefixOf(ThreadPriorityNames()), 1);
}

TEST(ZKeywordTableTest, FindsIgnoringCaseAndAccents) {
  EXPECT_EQ(ThreadPriorityNames().Find(ZString("lowest")), 1);
  EXPECT_EQ(ThreadPriorityNames().Find(ZString("Low")), 2);
  // Only one letter is hashed here, so "Lower" starts in the chain of "Lowest" and "Low" and is
  // rejected by its length.
  EXPECT_EQ(ThreadPriorityNames().Find(ZString("Lower")), -1);
  EXPECT_EQ(ThreadPriorityNames().Find(ZString("")), -1);
  EXPECT_EQ(ThreadPriorityNames().Find(ZString("Highest and more")), -1);
  static const char* const kStates[3] = {"off", "on", "grayed"};
  ZKeywordTable<3> states(kStates);
  // This list also hashes one letter, so É does not affect the start slot and only the comparison
  // has to fold it.
  EXPECT_EQ(states.Find(W("GRAYÉD")), 2);  // accents fold
  // The literal is split because "\xe9d" would read the d as a third hex digit.
  EXPECT_EQ(states.Find(ZString("gray\xe9"
                                "d")),
            2);  // narrow Latin-1 too
  EXPECT_EQ(ThreadPriorityNames().Find(ZShortString("normal")), 3);
  EXPECT_EQ(ThreadPriorityNames().Find(ZTinyString("Idle")), 0);
}

TEST(ZKeywordTableTest, EveryKeywordRoundTrips) { ExpectRoundTrip(ThreadPriorityNames()); }

TEST(ZKeywordTableTest, ConcurrentFirstLookups) {
  static const char* const kWords[8] = {"corner0", "corner1", "corner2", "corner3",
                                        "left",    "top",     "right",   "bottom"};
  for (int round = 0; round < 20; ++round) {
    // A new table each round gives the threads an unbuilt one to race for; a shared static table
    // is built only once.
    ZKeywordTable<8> table(kWords);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 50; ++i) {
          // Each thread starts at a different keyword.
          int k = (t + i) % 8;
          if (table.Find(ZString(kWords[k])) != k) ++wrong;
        }
      });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
  }
}

// --- the enumeration name tables ---------------------------------------------------

TEST(EnumNameTables, HashedLengthsOfTheTables) {
  // Editing a list can change these lengths, since they follow from how its names collide.
  EXPECT_EQ(PrefixOf(LanguageNames()), 9);
  EXPECT_EQ(PrefixOf(CountryNames()), 10);
}

TEST(EnumNameTables, EveryNameIsFoundAndNothingElse) {
  ExpectEveryName(ThreadPriorityNames());
  ExpectEveryName(LanguageNames());
  ExpectEveryName(CountryNames());
  EXPECT_EQ(LanguageNames().Find(ZString("Nynorsk")), 141);
  EXPECT_EQ(LanguageNames().Find(ZString("default")), 0);
  EXPECT_EQ(CountryNames().Find(ZString("default")), 0);
  EXPECT_EQ(CountryNames().Find(ZString("Zimbabwe")), 240);
}

}  // namespace
