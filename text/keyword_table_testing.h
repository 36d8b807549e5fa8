// Checks of a keyword table for the tests of the libraries that keep one.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "text/keyword_table.h"

namespace kvtest {

// The first `named` keywords find their own position, narrow or wide, whatever their
// case (the rest have no name).
template <int N>
void ExpectRoundTripNamed(ZKeywordTable<N>& table, int32_t named) {
  for (int32_t i = 0; i < named; ++i) {
    ZString narrow = table.Keyword(i);
    EXPECT_EQ(table.Find(narrow), i) << table.Keyword(i);
    std::string upper = narrow.ToUtf8();
    for (char& c : upper) c = static_cast<char>(toupper(c));
    EXPECT_EQ(table.Find(ZString::FromUtf8(upper.c_str())), i) << upper;
  }
}

template <int N>
void ExpectRoundTrip(ZKeywordTable<N>& table) {
  ExpectRoundTripNamed(table, N);
}

// The hashed prefix length the table chose.
template <int N>
int32_t PrefixOf(ZKeywordTable<N>& table) {
  table.Find(ZString("x"));  // the first lookup builds the table
  return table.PrefixLength();
}

template <int N>
std::vector<int32_t> Array(const int32_t* a) {
  return std::vector<int32_t>(a, a + N);
}

// Every name by the hashed lookup and by the scan, in any letter case; the empty
// text finds nothing.
template <int N>
void ExpectEveryName(ZKeywordTable<N>& table, int32_t unnamed = N) {
  ExpectRoundTripNamed(table, unnamed);
  for (int32_t i = 0; i < unnamed; ++i) EXPECT_EQ(table.FindLinear(ZString(table.Keyword(i))), i);
  EXPECT_EQ(table.Find(ZString("")), -1);
  EXPECT_EQ(table.FindLinear(ZString("")), -1);
}

// The built chains of a five-name table: the keyword in each slot and the next slot.
inline void ExpectChains(ZKeywordTable<5>& table, const std::vector<int32_t>& slots,
                         const std::vector<int32_t>& next) {
  table.Find(ZString("x"));
  EXPECT_EQ(Array<5>(table.Slots()), slots) << table.Keyword(0);
  EXPECT_EQ(Array<5>(table.NextSlots()), next) << table.Keyword(0);
}

}  // namespace kvtest
