#include "core/number_text.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <limits>
#include <string>

namespace {

std::string U8(const ZString& s) {
  return s.ToUtf8();
}

TEST(IntToString, Table) {
  struct Case {
    int64_t value;
    int radix, width;
    char16_t fill;
    const char* text;
  } cases[] = {
      {0, 10, 0, u' ', "0"},
      {255, 16, 0, u' ', "FF"},
      {-255, 16, 0, u' ', "-FF"},
      {12345, 10, 2, u' ', "12345"},  // digits never cut
      {7, 10, 2, u'0', "07"},
      {-5, 10, 3, u'0', "-005"},  // the sign is not counted by the width
      {-5, 10, 3, u' ', "-  5"},
      {5, 10, -1, u'0', "5"},
      {10, 2, 0, u' ', "1010"},
      {35, 36, 0, u' ', "35"},  // an impossible radix writes decimal instead of dividing by nonsense
      {INT64_MAX, 10, 0, u' ', "9223372036854775807"},
      {INT64_MIN, 10, 0, u' ', "-9223372036854775808"},
      {INT64_MIN, 16, 0, u' ', "-8000000000000000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(U8(IntToString(c.value, static_cast<int8_t>(c.radix), static_cast<int8_t>(c.width), c.fill)),
              c.text)
        << c.value << " radix " << c.radix;
}

TEST(IntToString, StorageFollowsLength) {
  ZString ones = IntToString(INT64_MAX, 2);
  EXPECT_EQ(U8(ones), std::string(63, '1'));
  EXPECT_EQ(ones.Form(), 2);
  EXPECT_EQ(ones.HeapCapacity(), 256);  // 2 * 63 + 10 = 136, next power of two
  EXPECT_EQ(IntToString(42).Form(), 1);
  // Widths up to the largest the type holds, and 64 binary digits with a sign.
  EXPECT_EQ(U8(IntToString(1, 10, 127, u'0')), std::string(126, '0') + "1");
  EXPECT_EQ(U8(IntToString(INT64_MIN, 2, 0, u' ')), "-1" + std::string(63, '0'));
}

TEST(DoubleToString, Table) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {3.14159, 2, "3.14"},
      {2.5, 0, "2"},
      {1.5, 0, "2"},
      {3.5, 0, "4"},
      {-2.5, 0, "-2"},
      {-0.4, 0, "0"},  // never "-0"
      {-0.0000004, 3, "0.000"},
      {-0.0004, 3, "-0.000"},
      {-0.0, 2, "0.00"},
      {0.5, 10, "0.5"},
      {1.0 / 3.0, 10, "0.3333333333"},
      {1e20, 10, "1e+20"},
      {1234567.0, 4, "1234567.0000"},
      {0.125, 2, "0.12"},  // the exact binary value decides, halves to even
      {0.0000004, 10, "4e-07"},
      {std::numeric_limits<double>::quiet_NaN(), 0, "0"},
      {std::numeric_limits<double>::infinity(), 0, "0"},
      {-std::numeric_limits<double>::infinity(), 0, "0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(U8(DoubleToString(c.value, static_cast<uint8_t>(c.decimals))), c.text)
        << c.value << " with " << c.decimals;
}

TEST(DoubleToString, ZeroDecimalsBeyond32Bits) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {3000000000.0, "3000000000"},
      {-3000000000.0, "-3000000000"},
      {4294967296.5, "4294967296"},
      {9007199254740993.0, "9007199254740992"},  // nearest double
      {-9223372036854775808.0, "-9223372036854775808"},
      {1e20, "100000000000000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(U8(DoubleToString(c.value, 0)), c.text) << c.value;
}

TEST(DoubleToString, ZeroDecimalsFollowTheRoundingMode) {
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  std::string up = U8(DoubleToString(2.1, 0));
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(up, "3");
}

TEST(DoubleToString, LongTextsGoToTheHeap) {
  ZString big = DoubleToString(1e300, 9);
  EXPECT_EQ(big.Length(), 301 + 1 + 9);
  EXPECT_EQ(big.Form(), 2);
  EXPECT_EQ(big[0], u'1');
  EXPECT_EQ(big[301], u'.');
}

TEST(CompareNumberWithSuffix, Table) {
  struct Case {
    ZString a, b;
    int result;
  } cases[] = {
      {"10", "9", 1},
      {"2", "2a", -1},
      {"2b", "2a", 1},
      {"2ab", "2ac", 0},
      {"007", "7", 0},
      {"abc", "", 1},
      {"", "", 0},
      {"", "0", 0},
      {"3", "3", 0},
      {ZString::FromUtf8("2\xC3\xA9"), "2a", -1},  // suffixes compare as signed bytes
      {ZString::FromUtf8("2a"), ZString::FromLatin1("2a"), 0},
      // Runs beyond 32 bits order by size instead of wrapping around.
      {"4294967296", "1", 1},
      {"99999999999999999999999", "1", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareNumberWithSuffix(c.a, c.b), c.result) << U8(c.a) << " vs " << U8(c.b);
    EXPECT_EQ(CompareNumberWithSuffix(c.b, c.a), -c.result) << U8(c.b) << " vs " << U8(c.a);
  }
}

}  // namespace
