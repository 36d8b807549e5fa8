/*
 * Tests the term searcher, the search-box filter and the input filters. The searcher is checked
 * twice: by a table of chosen edge cases, and against a plain position-by-position scan on random
 * texts, which guards the shift table. The filter tests cover how empty pieces and spaces in the
 * filter text are treated. The input filter test checks characters, keyboard bits and lookup by
 * name.
 */
#include "text/search_filter.h"
#include "tests/support/string_helpers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using kvtest::U;


TEST(TextSearcher, FindsFoldedTextInEitherStorageForm) {
  struct Case {
    const char* pattern;
    bool caseSensitive;
    const char* text;
    int32_t start;
    int32_t expected;
  } cases[] = {
      {"cafe", false, "Caf\xc3\xa9", 0, 0},
      {"cafe", false, "un CAF\xc3\x89!", 0, 3},
      {"\xc3\xa9", false, "e", 0, 0},
      {"Cafe", true, "cafe", 0, -1},
      {"Cafe", true, "Caf\xc3\xa9", 0, 0},
      {"abc", false, "ab", 0, -1},
      {"", false, "xyz", 2, 2},
      {"", false, "xyz", 4, -1},
      {"ab", false, "abab", 1, 2},
      {"ab", false, "abab", 3, -1},
      {"needle", false, "haystack with a NEEDLE in it", 0, 16},
      {"a", false, "bbbbbbba", -5, 7},
      // U+0161 and "a" share the low byte 0x61: the shift is shorter, never wrong.
      {"xa", false, "\xc5\xa1xa", 0, 1},
  };
  for (const Case& c : cases) {
    ZTextSearcher s(U(c.pattern), c.caseSensitive);
    EXPECT_EQ(s.Find(U(c.text), c.start), c.expected) << c.pattern << " in " << c.text;
  }
  // A narrow literal reads its bytes as Latin-1.
  ZString literal = "xx Caf\xe9 yy";
  EXPECT_EQ(ZTextSearcher(U("CAFE"), false).Find(literal, 0), 3);
}

TEST(TextSearcher, AgreesWithAPlainScan) {
  // The fixed seed makes each run produce the same texts, so a failing round can be repeated.
  std::mt19937 rng(7);
  // U+0161 and "a" share the low byte 0x61 and so one entry of the shift table; the small alphabet
  // makes such collisions and partial matches frequent.
  const char16_t alphabet[] = {u'a', u'b', u'A', u'\u00e1', u'\u0161', u'\u0061', u' '};
  for (int round = 0; round < 3000; ++round) {
    std::u16string text, pattern;
    for (int i = rng() % 30; i > 0; --i) text += alphabet[rng() % std::size(alphabet)];
    for (int i = 1 + rng() % 3; i > 0; --i) pattern += alphabet[rng() % std::size(alphabet)];
    // Written apart from the searcher's own folding and limited to this alphabet, so that the
    // expected result does not depend on the code under test.
    auto fold = [](char16_t c) {
      if (c == u'\u00e1') c = u'a';
      if (c == u'\u0161') c = u's';
      return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c;
    };
    int32_t expected = -1;
    // Adding to i instead of subtracting the sizes avoids unsigned wrap-around when the pattern is
    // longer than the text; the loop then never runs and -1 stands.
    for (size_t i = 0; i + pattern.size() <= text.size() && expected < 0; ++i) {
      size_t k = 0;
      while (k < pattern.size() && fold(text[i + k]) == fold(pattern[k])) ++k;
      if (k == pattern.size()) expected = static_cast<int32_t>(i);
    }
    ZTextSearcher s(ZString::FromUtf16(pattern), false);
    ASSERT_EQ(s.Find(ZString::FromUtf16(text), 0), expected);
  }
}

// Spaces belong to the terms: "a & b" asks for "a " and " b", which "a  b" contains and "a&b" does
// not. In "a&&b" the empty middle term occurs in every text, so a and b alone decide.
TEST(SearchFilter, AlternativesOfTermsThatMustAllOccur) {
  struct Case {
    const char* filter;
    const char* text;
    bool matches;
  } cases[] = {
      {"bass&soft|lead", "Soft Bass 2", true},
      {"bass&soft|lead", "bass only", false},
      {"bass&soft|lead", "LEAD synth", true},
      {"a&b|c", "b a", true},
      {"a&b|c", "a", false},
      {"a&b|c", "xcx", true},
      {"a|", "bab", true},
      {"a|", "xyz", false},
      {"|a", "xyz", false},
      {"|", "anything", true},
      {"", "anything", true},
      {"a&&b", "ab", true},
      {"a&&b", "a", false},
      {"a & b", "a&b", false},
      {"a & b", "a  b", true},
      {"a&", "a", true},
      {"caf\xc3\xa9", "CAFE", true},
      {"longer than text", "long", false},
  };
  // One filter serves all rows, so each SetText must fully replace the groups of the row before.
  ZSearchFilter f;
  for (const Case& c : cases) {
    f.SetText(U(c.filter));
    EXPECT_EQ(f.Matches(U(c.text)), c.matches) << c.filter << " on " << c.text;
  }
  // The pieces are "", "a", "" and "b&c"; the empty ones make no group, which leaves two.
  f.SetText(U("|a||b&c|"));
  EXPECT_EQ(f.GroupCount(), 2);
  f.Clear(true, false);
  EXPECT_EQ(f.GroupCount(), 0);
  // Without groups the filter lets every text through, as an empty search box does.
  EXPECT_TRUE(f.Matches(U("x")));
}

TEST(InputFilter, AcceptsItsCharactersAndNamesItsKeyboard) {
  struct Case {
    const ZInputFilter& filter;
    const char16_t* accepted;
    const char16_t* refused;
    uint8_t kind;
  } cases[] = {
      {ZInputFilterAny, u"aZ9 -.,\u00e9\u4e00", u"", 23},
      {ZInputFilterAlphanumeric, u"09AZaz", u" -.,_\u00e9", 3},
      {ZInputFilterInteger, u"-12-3", u"+.,a ", 2},
      {ZInputFilterFloat, u"0123456789,-.", u"+eE a", 6},
  };
  for (const Case& c : cases) {
    for (const char16_t* p = c.accepted; *p; ++p) EXPECT_TRUE(c.filter.Accepts(*p)) << static_cast<int>(*p);
    for (const char16_t* p = c.refused; *p; ++p) EXPECT_FALSE(c.filter.Accepts(*p)) << static_cast<int>(*p);
    // Every expected kind is nonzero, so a filter that writes nothing fails the check.
    uint8_t kind = 0;
    c.filter.GetKeyboardKind(kind);
    EXPECT_EQ(kind, c.kind);
  }
  // Addresses are compared because the lookup must return the shared instance; an unknown or empty
  // name falls back to the filter that accepts everything.
  EXPECT_EQ(&InputFilterForName(U("INT")), &ZInputFilterInteger);
  EXPECT_EQ(&InputFilterForName(U("Float")), &ZInputFilterFloat);
  EXPECT_EQ(&InputFilterForName(U("alpha")), &ZInputFilterAny);
  EXPECT_EQ(&InputFilterForName(U("")), &ZInputFilterAny);
}

}  // namespace
