#include "core/compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/array.h"

namespace {

ZString Wide(const char* utf8) {
  return ZString::FromUtf8(utf8);
}

int Sign(int32_t v) {
  return (v > 0) - (v < 0);
}

// Runs every member of a family over the narrow and wide forms of a and b
// (narrow only where the text fits Latin-1) and checks they agree.
template <class AA, class AW, class WA, class WW>
int32_t AllForms(AA aa, AW aw, WA wa, WW ww, const char* a8, const char* b8, int32_t limit) {
  ZString a = Wide(a8), b = Wide(b8);
  std::u16string wa16 = a.ToU16(), wb16 = b.ToU16();
  int32_t r = ww(wa16.c_str(), wb16.c_str(), limit);
  auto latin1 = [](const std::u16string& s, std::string& out) {
    for (char16_t c : s) {
      if (c > 0xFF) return false;
      out += static_cast<char>(c);
    }
    return true;
  };
  std::string na, nb;
  bool hasA = latin1(wa16, na), hasB = latin1(wb16, nb);
  if (hasA) {
    EXPECT_EQ(aw(na.c_str(), wb16.c_str(), limit), r) << a8 << " / " << b8;
  }
  if (hasB) {
    EXPECT_EQ(wa(wa16.c_str(), nb.c_str(), limit), r) << a8 << " / " << b8;
  }
  if (hasA && hasB) {
    EXPECT_EQ(aa(na.c_str(), nb.c_str(), limit), r) << a8 << " / " << b8;
  }
  return r;
}

int32_t NoCase(const char* a, const char* b, int32_t limit = 0x7fffffff) {
  return AllForms(CompareNoCaseAA, CompareNoCaseAW, CompareNoCaseWA, CompareNoCaseWW, a, b, limit);
}
int32_t NoAccent(const char* a, const char* b, int32_t limit = 0x7fffffff) {
  return AllForms(CompareNoAccentAA, CompareNoAccentAW, CompareNoAccentWA, CompareNoAccentWW, a, b, limit);
}
int32_t Natural(const char* a, const char* b, int32_t limit = 0x7fffffff) {
  return AllForms(CompareNaturalAA, CompareNaturalAW, CompareNaturalWA, CompareNaturalWW, a, b, limit);
}

TEST(CompareFamilies, NoCaseAndNoAccent) {
  struct Case {
    const char* a;
    const char* b;
    int32_t limit;
    int noCase, noAccent;  // signs
  } cases[] = {
      {"\xC3\x9Cn\xC3\xAF"
       "code",
       "UNICODE", 0x7fffffff, 0, 1},
      {"caf\xC3\xA9", "cafe", 0x7fffffff, 0, 0},
      {"\xC3\x89t\xC3\xA9", "ete", 0x7fffffff, 0, -1},
      {"abcX", "abcY", 3, 0, 0},
      {"abcX", "abcY", 4, -1, -1},
      {"abc", "abcd", 0x7fffffff, -1, -1},
      {"abcd", "abc", 0x7fffffff, 1, 1},
      {"", "", 0x7fffffff, 0, 0},
      {"x", "y", 0, 0, 0},
      {"\xCE\x91", "\xCE\xB1", 0x7fffffff, -1, -1},    // Greek capitals keep their case
      {"\xC7\xBC", "\xC3\xA6", 0x7fffffff, -1, -1},    // AE with acute folds to AE, not ae
      {"\xE2\x89\xA0", "=", 0x7fffffff, 0, 0},         // NOT EQUAL TO folds to "="
      {"\xE1\xBE\x82", "\xCE\xB1", 0x7fffffff, 0, 0},  // recursive Greek decomposition
      {"\xC3\x9F", "ss", 0x7fffffff, 1, 1},            // sharp s has no decomposition
      {"[", "a", 0x7fffffff, -1, -1},                  // "[" sorts after "A" but before "a"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(NoCase(c.a, c.b, c.limit)), c.noCase) << c.a << " / " << c.b;
    EXPECT_EQ(Sign(NoAccent(c.a, c.b, c.limit)), c.noAccent) << c.a << " / " << c.b;
  }
  // The result is the difference of the folded pair, as unsigned 16-bit values.
  EXPECT_EQ(NoCase("a", "B"), 'a' - 'b');
  EXPECT_EQ(NoAccent("a", "B"), 'a' - 'B');
  EXPECT_EQ(CompareNoCaseWW(u"\xFFFF", u"a", 1), 0xFFFF - 'a');
}

TEST(CompareFamilies, Natural) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"a 2", "a 10", -1},
      {"a 10 b", "a 10 c", -1},
      {"10", "010", 0},
      {"x", "x 1", -1},
      {"9", "10", -1},
      {"Track 9", "Track 10", -1},
      {"Track10", "Track9", -1},  // digits inside a word compare as characters
      {"007", "7", 0},
      {"7", "7 ", -1},
      {"7a", "7", 1},
      {"-5", "3", -1},
      {"-5", "-3", -1},
      {"-0", "0", 0},
      {"+5", "5", 0},
      {"File 2.txt", "file 10.txt", -1},
      {"\xC3\xA9t\xC3\xA9 9", "ETE 10", -1},
      {"a\t2", "a\t10", -1},
      {"10 x", "10x", 0},  // one space after a number is skipped, then x meets x
      // Long digit runs order by value without overflowing.
      {"99999999999999999999", "100000000000000000000", -1},
      {"123456789012345678901234567890", "123456789012345678901234567891", -1},
      {"00000000000000000000000000000000001", "1", 0},
      {"-99999999999999999999", "-100000000000000000000", 1},
      {"18446744073709551616", "9223372036854775807", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(Natural(c.a, c.b)), c.sign) << c.a << " / " << c.b;
    EXPECT_EQ(Sign(Natural(c.b, c.a)), -c.sign) << c.b << " / " << c.a;
  }
  EXPECT_EQ(Natural("abcX", "abcY", 3), 0);
}

TEST(CompareFamilies, NaturalSortsAListing) {
  ZStringArray a;
  for (const char* t : {"Track 10", "track 9", "Track 1", "Album", "Track 010b", "Track 10a"}) a.Add(Wide(t));
  a.SortWith(CompareNatural);
  std::vector<std::string> got;
  for (const ZString& s : a) got.push_back(s.ToUtf8());
  EXPECT_EQ(got,
            (std::vector<std::string>{"Album", "Track 1", "track 9", "Track 10", "Track 10a", "Track 010b"}));
}

TEST(CompareVersionsTest, Table) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  } cases[] = {
      {"1.0.10", "1.0.9", true},
      {"1.0.9", "1.0.10", false},
      {"1.0", "1.0", false},
      {"V1.5", "v1.5", false},
      {"1.10", "1.9", true},
      {"2.0beta", "2.0", false},
      {"2.0", "2.0beta", false},
      {"1.02", "1.2", false},
      {"1.2", "1.02", false},
      {"2", "1.9.9", true},
      {"1.-1", "1.0", false},
      {"1.0", "1.-1", true},
      // Extra parts count, a missing part being 0.
      {"1.2.1", "1.2", true},
      {"1.2", "1.2.1", false},
      {"1.2.0", "1.2", false},
      {"1.2", "1.2.0", false},
      {"1.2.0.1", "1.2", true},
      {"1..1", "1", true},
      {"1", "", true},
      {"", "1", false},
      // Overlong parts saturate instead of wrapping.
      {"1.99999999999999999999", "1.2", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersions(ZString(c.a), ZString(c.b)), c.newer) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareVersions(Wide(c.a), ZShortString(c.b)), c.newer) << c.a << " vs " << c.b << " (wide)";
  }
}

}  // namespace
