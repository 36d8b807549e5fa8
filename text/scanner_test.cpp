/*
 * Checks the pattern scanner and the number readers and writers beside it, mostly with tables of
 * texts and expected values. The Ints helper chains GetInt calls over variables preset to -99, so
 * a row can tell a field read as 0 from one that was never written. Later tests cover saturation,
 * fields without digits and the number texts. The last test gives the same texts to ZDateTime and
 * to the scanner, so a change to either reader shows here.
 */
#include "text/scanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/exception.h"
#include "core/number_text.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;


// Reads every field with GetInt, each variable preset to -99 so that a getter
// that does nothing shows.
std::vector<int32_t> Ints(const char* pattern, const char* text, int count) {
  ZScanner s(U(pattern), U(text));
  std::vector<int32_t> out(count, -99);
  for (int32_t& v : out) s.GetInt(v);
  return out;
}

using V = std::vector<int32_t>;

// Getters go by index, not by place in the pattern: "{1}-{0}" on "5-7" puts 5 in field 1 and 7 in
// field 0, so the reads give 7, then 5. In "ab:12" the first field writes 0 and stops the scanner,
// which leaves the second at -99. A lone "-" also gives 0 but counts as consumed, so "-:12" goes
// on to 12.
TEST(Scanner, CapturesFieldsBetweenDelimiters) {
  struct Case {
    const char* pattern;
    const char* text;
    V expected;
  } cases[] = {
      {"{0}x{1}", "12x34", {12, 34}},
      {"{0:02}:{1:02}:{2:02}.{3}", "05:07:09.120", {5, 7, 9, 120}},
      {"{0}", "", {-99}},
      {"{0} {1}", "12   34", {12, 34}},
      {"{0}", "12 34", {12, -99}},
      {"a{0}", "b12", {-99}},
      {"{1}-{0}", "5-7", {7, 5}},
      {"{0}:{1}", "ab:12", {0, -99}},
      {"{0}:{1}", "-:12", {0, 12}},
      {"{0x}", "ff", {255}},
      {"{0x}", "-1A", {-26}},
      {"{0x}", "FFFFFFFF", {-1}},
      {"{0},{1}", "3,4,5", {3, 4}},
      {"{{{0}}}", "{8}", {8}},
      {"[{0}]", "[8}", {8}},  // the field runs to the end; "]" never matches
      {"{0}\t{1}", "1 \t 2", {1, 2}},
      {"{0} {1}", "1   ", {1, -99}},
      {"{0}x{1}", "12y34", {12, -99}},  // the first field runs to the end
      {"{40}{0}", "5", {0, -99}},       // field 40 takes the text and is dropped: field 0 is empty
      {"{0}+{1}", "+5+6", {0, -99}},    // "+" is not a sign for the integer getters
  };
  for (const auto& c : cases)
    EXPECT_EQ(Ints(c.pattern, c.text, static_cast<int>(c.expected.size())), c.expected)
        << c.pattern << " on " << c.text;
}

TEST(Scanner, IntegersSaturateAtTheirTargetWidth) {
  int64_t i64 = 0;
  int32_t i32 = 0;
  int16_t i16 = 0;
  uint8_t u8 = 7;
  ZScanner(U("{0};{1};{2};{3}"), U("99999999999999999999;-99999999999;40000;300"))
      .GetInt64(i64)
      .GetInt(i32)
      .GetShort(i16)
      .GetByte(u8);
  EXPECT_EQ(i64, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(i32, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(i16, 32767);
  EXPECT_EQ(u8, 255);
  // Both middle fields go into i32, so the check below sees the second: hexadecimal -80000000 is
  // exactly the int32_t minimum. u8 still holds 255 from the scan above, so the expected 0 shows
  // that -4 was clamped and written.
  ZScanner(U("{0};{1x};{2x};{3}"), U("-9223372036854775808;FFFFFFFFFFFF;-80000000;-4"))
      .GetInt64(i64)
      .GetInt(i32)
      .GetInt(i32)
      .GetByte(u8);
  EXPECT_EQ(i64, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(u8, 0);
  EXPECT_EQ(i32, std::numeric_limits<int32_t>::min());
  ZScanner(U("{0x}"), U("FFFFFFFFFFFFFFFFFFFF")).GetInt(i32);
  EXPECT_EQ(i32, -1);  // more hex digits than the width hold: all bits set
}

TEST(Scanner, Int64AndDoublesGoOnPastAFieldWithoutDigits) {
  int64_t a = -1, b = -1;
  ZScanner(U("{0}:{1}"), U("ab:12")).GetInt64(a).GetInt64(b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 12);
  double d = -1, e = -1;
  float f = -1;
  // 1e39 fits a double but lies above the largest float, about 3.4e38, so GetFloat gives that
  // maximum and not infinity.
  ZScanner(U("{0};{1};{2}"), U("x;2,5e3;1e39")).GetDouble(d).GetDouble(e).GetFloat(f);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(e, 2500.0);
  EXPECT_EQ(f, std::numeric_limits<float>::max());
  // Past the fields reached, getters leave their variables alone.
  double untouched = 42;
  ZScanner(U("{0};{1}"), U("1")).GetDouble(d).GetDouble(untouched);
  EXPECT_EQ(untouched, 42);
}

// The throw comes from the constructor, before any getter is called.
TEST(Scanner, AnUnterminatedPlaceholderThrows) {
  EXPECT_THROW(ZScanner(U("{0}:{1"), U("1:2")), ZException);
}

// The first comma or point is the decimal point and a second one ends the number, so "1,234.5"
// reads as 1.234. "1e" keeps its 1 although the exponent has no digits, and "0x1A" gives 0 because
// reading ends at the x.
TEST(NumberText, ToDoubleAcceptsACommaAndRefusesWhatIsNoNumber) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"3,5", 3.5},    {"3.5", 3.5},    {"1,234.5", 1.234},
      {"", 0},         {"2,5e3", 2500}, {"  \t-7.25kg", -7.25},
      {"+4", 4},       {".5", 0.5},     {"5.", 5},
      {"1e", 1},       {"nan", 0},      {"-inf", 0},
      {"infinity", 0}, {"1e999", 0},    {"-1e999", 0},
      {"--5", 0},      {"+-5", 0},      {"abc", 0},
      {"0x1A", 0},     {"1e-5000", 0},  {"12\xc3\xa9", 12},
  };
  for (const auto& c : cases) EXPECT_EQ(ToDouble(U(c.text)), c.expected) << c.text;
}

TEST(NumberText, HexDigitsAndIntegerDigits) {
  EXPECT_EQ(HexDigitValue('7'), 7);
  EXPECT_EQ(HexDigitValue('b'), 11);
  EXPECT_EQ(HexDigitValue('F'), 15);
  for (char16_t c : {u'g', u'G', u' ', u'\u0660'}) {
    // Caught by hand and not with EXPECT_THROW, so that the message can be compared; ADD_FAILURE
    // reports a character that was accepted.
    try {
      HexDigitValue(c);
      ADD_FAILURE() << static_cast<int>(c);
    } catch (const ZException& e) {
      EXPECT_EQ(e.message.ToUtf8(), "Invalid character to be converted to a number.");
    }
  }
  EXPECT_EQ(WriteIntegerDigits(255, 16, 4, '0').ToUtf8(), "00FF");
  EXPECT_EQ(WriteIntegerDigits(0, 10, 0, ' ').ToUtf8(), "0");
  EXPECT_EQ(WriteIntegerDigits(12345, 10, 2, '0').ToUtf8(), "12345");
  // Width pads but never cuts, so all 64 binary digits come out although widths are held to 62.
  EXPECT_EQ(WriteIntegerDigits(~0ull, 2, 0, ' ').ToUtf8(), std::string(64, '1'));
  EXPECT_EQ(WriteIntegerDigits(5, 10, 99, '0').Length(), 62);
  EXPECT_EQ(WriteIntegerDigits(5, 0, 0, ' ').ToUtf8(), "5");  // a radix out of range is 10
  // The sign is not counted in the width: the digits are filled to 005 and the minus goes in front
  // of the fill.
  EXPECT_EQ(IntToText(-5, 10, 3, '0').ToUtf8(), "-005");
  EXPECT_EQ(IntToText(-5, 10, 3, ' ').ToUtf8(), "-  5");
  EXPECT_EQ(IntToText(std::numeric_limits<int64_t>::min(), 10, 0, ' ').ToUtf8(), "-9223372036854775808");
}

// The values include NaN, infinity and small negatives that round to zero. The 44 at the end is
// the 41 digits of 1e40, the point and two decimals.
TEST(NumberText, ShortStringTwinsWriteWhatTheStringWritersWrite) {
  const double values[] = {3.14159,    2.5,     -2.5,    3e9,  NAN,      -INFINITY,
                           -0.0000004, -0.0004, 1.0 / 3, 1e20, 1234567.0};
  for (double v : values)
    for (int decimals : {0, 1, 2, 4, 9, 10, 17, 99})
      EXPECT_EQ(DoubleToText(v, static_cast<uint8_t>(decimals)).ToUtf8(),
                DoubleToString(v, static_cast<uint8_t>(decimals)).ToUtf8())
          << v << " " << decimals;
  const int64_t ints[] = {
      0, 7, -5, 255, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
  for (int64_t v : ints)
    for (int radix : {2, 10, 16})
      for (int width : {0, 3, 62})
        for (char16_t fill : {u' ', u'0'})
          EXPECT_EQ(IntToText(v, radix, static_cast<int8_t>(width), fill).ToUtf8(),
                    IntToString(v, static_cast<int8_t>(radix), static_cast<int8_t>(width), fill).ToUtf8());
  // A long text leaves the short string's inline room.
  EXPECT_EQ(DoubleToText(1e40, 2).Length(), 44);
}

TEST(NumberText, CharacterCleanUps) {
  ZString s = U("a,b,,c");
  EXPECT_EQ(ReplaceAllChars(s, ',', '.'), 3);
  EXPECT_EQ(s.ToUtf8(), "a.b..c");
  ZString empty;
  EXPECT_EQ(ReplaceAllChars(empty, 'a', 'b'), 0);
  ZString literal = "xyz";
  EXPECT_EQ(ReplaceAllChars(literal, 'q', 'b'), 0);
  // Carriage return lies in the removed range, so "\r\n" shrinks to a line feed; 0x1F is the upper
  // edge of that range.
  ZString lines = U("one\r\ntwo\tthree\x01\x1f");
  RemoveControlChars(lines);
  EXPECT_EQ(lines.ToUtf8(), "one\ntwo\tthree");
}

// The date and time text forms are read in core without the scanner; both must
// read every text alike.
TEST(Scanner, ReadsDateAndTimeTextsAsTheDateTimeDoes) {
  const char* times[] = {"05:07:09.120",
                         "5:7",
                         "",
                         "ab:12",
                         "1:-:3.4",
                         "23:59:59.999999 x",
                         "300:-4:70000.-5",
                         "12:30:",
                         "1 2",
                         ":5",
                         "7:08:09.0000000000000000009"};
  for (const char* t : times) {
    int32_t h = 0, m = 0, s = 0, us = 0;
    uint8_t hb = 0, mb = 0, sb = 0;
    // Hour, minute and second go through GetByte, so "300:-4:70000.-5" clamps them to 255, 0 and
    // 255 while the last field keeps -5. That field is a plain integer and not a fraction: ".120"
    // means 120.
    ZScanner(U("{0:02}:{1:02}:{2:02}.{3}"), U(t)).GetByte(hb).GetByte(mb).GetByte(sb).GetInt(us);
    h = hb, m = mb, s = sb;
    ZDateTime d;
    d.ParseTime(U(t));
    EXPECT_EQ(V({d.hour, d.minute, d.second, d.microseconds}), V({h, m, s, us})) << t;
  }
  const char* dates[] = {"2024-03-09", "2024", "-5-1-1", "1999-x-3", "70000-300-2", "2024-03-09T10"};
  for (const char* t : dates) {
    // The presets stand for date parts the text leaves out: "2024" must give month 1 and day 1
    // from both readers.
    int16_t y = 1980;
    uint8_t mo = 1, da = 1;
    ZScanner(U("{0:04}-{1:02}-{2:02}"), U(t)).GetShort(y).GetByte(mo).GetByte(da);
    ZDateTime d;
    d.ParseDate(U(t));
    EXPECT_EQ(V({d.year, d.month, d.day}), V({y, mo, da})) << t;
  }
}

}  // namespace
