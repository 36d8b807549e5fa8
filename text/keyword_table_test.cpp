#include "text/keyword_table.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

ZString W(const char* utf8) {
  return ZString::FromUtf8(utf8);
}

// Every keyword finds its own position, narrow or wide, whatever its case.
template <int N>
void ExpectRoundTrip(ZKeywordTable<N>& table) {
  for (int32_t i = 0; i < N; ++i) {
    ZString narrow = table.Keyword(i);
    EXPECT_EQ(table.Find(narrow), i) << table.Keyword(i);
    std::string upper = narrow.ToUtf8();
    for (char& c : upper) c = static_cast<char>(toupper(c));
    EXPECT_EQ(table.Find(W(upper.c_str())), i) << upper;
  }
}

// The first `named` keywords round-trip (the rest have no name).
template <int N>
void ExpectRoundTripNamed(ZKeywordTable<N>& table, int32_t named) {
  for (int32_t i = 0; i < named; ++i) {
    ZString narrow = table.Keyword(i);
    EXPECT_EQ(table.Find(narrow), i) << table.Keyword(i);
    std::string upper = narrow.ToUtf8();
    for (char& c : upper) c = static_cast<char>(toupper(c));
    EXPECT_EQ(table.Find(W(upper.c_str())), i) << upper;
  }
}

template <int N>
int32_t PrefixOf(ZKeywordTable<N>& table) {
  table.Find(ZString("x"));  // the first lookup builds the table
  return table.PrefixLength();
}

TEST(ZKeywordTableTest, PrefixLengthsOfTheLists) {
  EXPECT_EQ(PrefixOf(EnvelopeSegmentTypeNames()), 8);
  EXPECT_EQ(PrefixOf(StyleMetricNames()), 10);
  EXPECT_EQ(PrefixOf(GradientTypeNames()), 13);
  // Length 7 would separate corner0..corner3, but its score is not below length 2's.
  EXPECT_EQ(PrefixOf(CornerTargetNames()), 2);
  EXPECT_EQ(PrefixOf(VerticalAlignNames()), 2);
  EXPECT_EQ(PrefixOf(FontNames()), 6);
  EXPECT_EQ(PrefixOf(EnvelopeModeNames()), 1);
  EXPECT_EQ(PrefixOf(GeneratorModeNames()), 1);
  EXPECT_EQ(PrefixOf(DetectionModeNames()), 1);
  EXPECT_EQ(PrefixOf(HorizontalAlignNames()), 1);
  EXPECT_EQ(PrefixOf(ThreadPriorityNames()), 1);
  EXPECT_EQ(PrefixOf(CheckStateNames()), 1);
  EXPECT_EQ(PrefixOf(ColorizationAlgorithmNames()), 1);
  EXPECT_EQ(PrefixOf(EnvelopeSmoothingTypeNames()), 1);
}

TEST(ZKeywordTableTest, FindsIgnoringCaseAndAccents) {
  EXPECT_EQ(FontNames().Find(ZString("BOLD")), 1);
  EXPECT_EQ(FontNames().Find(W("Large3")), 6);
  EXPECT_EQ(ThreadPriorityNames().Find(ZString("lowest")), 1);
  EXPECT_EQ(ThreadPriorityNames().Find(ZString("Low")), 2);
  EXPECT_EQ(ThreadPriorityNames().Find(ZString("Lower")), -1);
  EXPECT_EQ(ThreadPriorityNames().Find(ZString("")), -1);
  EXPECT_EQ(ThreadPriorityNames().Find(ZString("Highest and more")), -1);
  EXPECT_EQ(EnvelopeSmoothingTypeNames().Find(ZString("mode 2")), 1);
  EXPECT_EQ(EnvelopeSmoothingTypeNames().Find(ZString("mode 3")), -1);
  EXPECT_EQ(CheckStateNames().Find(W("GRAYÉD")), 2);  // accents fold
  EXPECT_EQ(CheckStateNames().Find(ZString("gray\xe9"
                                           "d")),
            2);  // narrow Latin-1 too
  EXPECT_EQ(HorizontalAlignNames().Find(ZShortString("center")), 1);
  EXPECT_EQ(VerticalAlignNames().Find(ZTinyString("top")), 0);
}

TEST(ZKeywordTableTest, EveryKeywordRoundTrips) {
  ExpectRoundTrip(EnvelopeSegmentTypeNames());
  ExpectRoundTrip(StyleMetricNames());
  ExpectRoundTrip(GradientTypeNames());
  ExpectRoundTrip(CornerTargetNames());
  ExpectRoundTrip(FontNames());
  ExpectRoundTrip(DetectionModeNames());
  ExpectRoundTrip(ColorizationAlgorithmNames());
}

TEST(ZKeywordTableTest, ConcurrentFirstLookups) {
  static const char* const kWords[8] = {"corner0", "corner1", "corner2", "corner3",
                                        "left",    "top",     "right",   "bottom"};
  for (int round = 0; round < 20; ++round) {
    ZKeywordTable<8> table(kWords);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 50; ++i) {
          int k = (t + i) % 8;
          if (table.Find(ZString(kWords[k])) != k) ++wrong;
        }
      });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
  }
}

// --- the enumeration name tables ---------------------------------------------------

template <int N>
std::vector<int32_t> Array(const int32_t* a) {
  return std::vector<int32_t>(a, a + N);
}

TEST(EnumNameTables, HashedLengthsOfTheTables) {
  EXPECT_EQ(PrefixOf(StdIconNames()), 8);
  EXPECT_EQ(PrefixOf(LanguageNames()), 9);
  EXPECT_EQ(PrefixOf(CountryNames()), 10);
  EXPECT_EQ(PrefixOf(AlignmentNames()), 8);
  EXPECT_EQ(PrefixOf(CornerTypeNames()), 8);
  EXPECT_EQ(PrefixOf(FillModeNames()), 3);
  EXPECT_EQ(PrefixOf(StdBitmapNames()), 2);
  EXPECT_EQ(PrefixOf(StdColorNames()), 2);
  EXPECT_EQ(PrefixOf(ModalValueNames()), 2);
}

TEST(EnumNameTables, ChainsOfTheSmallTables) {
  struct Case {
    ZKeywordTable<5>& table;
    std::vector<int32_t> slots, next;
  } cases[] = {
      {StdBitmapNames(), {2, 4, 0, 3, 1}, {5, 5, 5, 1, 0}},
      {ModalValueNames(), {4, 2, 3, 1, 0}, {5, 5, 5, 5, 0}},
      {FillModeNames(), {0, 1, 3, 4, 2}, {5, 3, 5, 5, 2}},
  };
  for (Case& k : cases) {
    k.table.Find(ZString("x"));
    EXPECT_EQ(Array<5>(k.table.Slots()), k.slots) << k.table.Keyword(0);
    EXPECT_EQ(Array<5>(k.table.NextSlots()), k.next) << k.table.Keyword(0);
  }
}

// Every name by the hashed lookup and by the scan, in any letter case.
template <int N>
void ExpectEveryName(ZKeywordTable<N>& table, int32_t unnamed = N) {
  ExpectRoundTripNamed(table, unnamed);
  for (int32_t i = 0; i < unnamed; ++i) EXPECT_EQ(table.FindLinear(ZString(table.Keyword(i))), i);
  EXPECT_EQ(table.Find(ZString("")), -1);
  EXPECT_EQ(table.FindLinear(ZString("")), -1);
}

TEST(EnumNameTables, EveryNameIsFoundAndNothingElse) {
  ExpectEveryName(StdBitmapNames());
  ExpectEveryName(StdColorNames());
  ExpectEveryName(ModalValueNames());
  ExpectEveryName(FillModeNames());
  ExpectEveryName(AlignmentNames());
  ExpectEveryName(CornerTypeNames());
  ExpectEveryName(StdCursorNames(), 14);
  ExpectEveryName(StdIconNames());
  ExpectEveryName(LanguageNames());
  ExpectEveryName(CountryNames());
  EXPECT_EQ(StdIconNames().Find(ZString("LeFt")), 0);
  EXPECT_EQ(StdIconNames().Find(ZString(" left")), -1);
  EXPECT_EQ(StdIconNames().Find(ZString("left ")), -1);
  EXPECT_EQ(StdIconNames().Find(ZString("leftthinx")), -1);  // its first 8 characters match "leftthin"
  EXPECT_EQ(StdIconNames().Find(ZString("stepsequencer")), 137);
  EXPECT_EQ(AlignmentNames().Find(ZString("yyy")), 3);
  EXPECT_EQ(AlignmentNames().Find(ZString("XXX")), 7);
  EXPECT_EQ(CornerTypeNames().Find(ZString("Round left & right line")), 5);
  EXPECT_EQ(LanguageNames().Find(ZString("Nynorsk")), 141);
  EXPECT_EQ(LanguageNames().Find(ZString("default")), 0);
  EXPECT_EQ(CountryNames().Find(ZString("default")), 0);
  EXPECT_EQ(CountryNames().Find(ZString("Zimbabwe")), 240);
  // The two cursor entries without a name are empty texts, never null.
  for (int32_t i : {14, 15}) {
    ASSERT_NE(StdCursorNames().Keyword(i), nullptr);
    EXPECT_STREQ(StdCursorNames().Keyword(i), "");
  }
  EXPECT_EQ(StdCursorNames().Find(ZString("hollow")), 13);
}

}  // namespace
