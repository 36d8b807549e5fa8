#include "core/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/exception.h"
#include "tests/support/dates.h"

namespace {

using kvtest::MakeDate;

TEST(DateTime, CountsDaysByTheProlepticGregorianCalendar) {
  EXPECT_EQ(MakeDate(1, 1, 1).ToMicroseconds(), 0);
  EXPECT_EQ(MakeDate(1, 1, 1).ToSeconds(), 0);
  EXPECT_EQ(MakeDate(2000, 3, 1).DayNumber() - MakeDate(2000, 1, 1).DayNumber(), 60);
  EXPECT_EQ(MakeDate(1900, 3, 1).DayNumber() - MakeDate(1900, 1, 1).DayNumber(), 59);
  EXPECT_EQ(MakeDate(2024, 0, 5).DayNumber(), MakeDate(2024, 1, 5).DayNumber());
  EXPECT_EQ(MakeDate(2024, 13, 5).DayNumber(), MakeDate(2024, 12, 5).DayNumber());
  // 1970-01-01 lies 719162 days after 0001-01-01.
  EXPECT_EQ(MakeDate(1970, 1, 1).DayNumber(), 719162);
  EXPECT_EQ(MakeDate(2024, 5, 7, 9, 5, 3, 250000).ToMicroseconds(),
            MakeDate(2024, 5, 7).DayNumber() * 86400000000LL + (9 * 3600 + 5 * 60 + 3) * 1000000LL + 250000);
  EXPECT_EQ(MakeDate(2024, 5, 7, 9, 5, 3, 999999).ToSeconds(), MakeDate(2024, 5, 7).DayNumber() * 86400 + 32703);
}

TEST(DateTime, ComparesByMicroseconds) {
  EXPECT_EQ(MakeDate(2024, 1, 1, 0, 0, 0, 1).Compare(MakeDate(2024, 1, 1)), 1);
  EXPECT_EQ(MakeDate(2023, 12, 31, 23, 59, 59, 999999).Compare(MakeDate(2024, 1, 1)), -1);
  EXPECT_EQ(MakeDate(2024, 0, 1).Compare(MakeDate(2024, 1, 1)), 0);
}

TEST(DateTime, WritesItsTextForms) {
  ZDateTime t = MakeDate(2024, 5, 7, 9, 5, 3, 250000);
  EXPECT_EQ(t.ToText().ToUtf8(), "2024-05-07 09:05:03");
  EXPECT_EQ(t.TimeToText(true).ToUtf8(), "09:05:03.250000");
  EXPECT_EQ(MakeDate(1, 1, 1, 0, 0, 0, 5).TimeToText(true).ToUtf8(), "00:00:00.5");
  EXPECT_EQ(MakeDate(-5, 1, 2).DateToText().ToUtf8(), "-0005-01-02");
  EXPECT_EQ(MakeDate(12345, 11, 30).DateToText().ToUtf8(), "12345-11-30");
}

TEST(DateTime, TextFormsReadBack) {
  const ZDateTime values[] = {MakeDate(2024, 5, 7, 9, 5, 3), MakeDate(1, 1, 1), MakeDate(9999, 12, 31, 23, 59, 59),
                              MakeDate(1980, 2, 29, 12, 0, 1)};
  for (const ZDateTime& v : values) {
    ZDateTime back;
    back.Parse(v.ToText());
    EXPECT_EQ(back.Compare(v), 0) << v.ToText().ToUtf8();
    ZDateTime time;
    ZDateTime withFraction = v;
    withFraction.microseconds = 5;
    time.ParseTime(withFraction.TimeToText(true));
    EXPECT_EQ(time.microseconds, 5);
    EXPECT_EQ(time.TimeToText(false).ToUtf8(), v.TimeToText(false).ToUtf8());
  }
}

TEST(DateTime, ReadsPartialAndMalformedTextsAsTheScannerDoes) {
  struct Case {
    const char* text;
    const char* expected;  // ToText with fraction appended
  } cases[] = {
      {"  2024-05-07 09:05:03 \r\n", "2024-05-07 09:05:03.0"},
      {"2024-05-07 09:05", "2024-05-07 09:05:00.0"},
      {"2024 9", "2024-01-01 09:00:00.0"},
      {"2024-xx-07 ab:12:13.5", "2024-00-01 00:00:00.0"},  // a field without digits ends the reading
      {"2024-05-07 9:5:3.000120", "2024-05-07 09:05:03.120"},
      {"2024-05-07 -1:300:7", "2024-05-07 00:255:07.0"},  // bytes saturate
      {"99999-05-07 1:2:3.99999999999", "32767-05-07 01:02:03.2147483647"},
      {"2024-05-07 10:11:12.13 extra", "2024-05-07 10:11:12.13"},
  };
  for (const Case& c : cases) {
    ZDateTime t = MakeDate(1, 2, 3, 4, 5, 6, 7);
    t.Parse(ZString::FromUtf8(c.text));
    ZString text = t.ToText();
    text.Append(".");
    text.Append(ZString::FromUtf8(std::to_string(t.microseconds)));
    EXPECT_EQ(text.ToUtf8(), c.expected) << c.text;
  }
}

TEST(DateTime, ParseWithoutABlankThrowsAndLeavesTheDefaults) {
  for (const char* text : {"2024-05-07", "  2024-05-07\t", ""}) {
    ZDateTime t = MakeDate(2000, 2, 2, 2, 2, 2, 2);
    try {
      t.Parse(ZString::FromUtf8(text));
      ADD_FAILURE() << text;
    } catch (const ZException& e) {
      EXPECT_EQ(e.message.ToUtf8(), "Invalid datetime format.");
      EXPECT_EQ(e.code, 0);
    }
    EXPECT_EQ(t.Compare(MakeDate(1980, 1, 1)), 0);
  }
}

class FixedClock : public ::testing::Test {
 protected:
  // 2024-05-07 09:05:03.250 UTC.
  static int64_t At() { return 1715072703250LL; }
  static int64_t BeforeEpoch() { return -1; }
  void SetUp() override { previous_ = ZDateTime::SetClock(&At); }
  void TearDown() override { ZDateTime::SetClock(previous_); }
  ZDateTime::Clock previous_ = nullptr;
};

TEST_F(FixedClock, NowReadsTheReplaceableClock) {
  ZDateTime now = ZDateTime::NowUtc();
  EXPECT_EQ(now.TimeToText(true).ToUtf8(), "09:05:03.250000");
  EXPECT_EQ(now.DateToText().ToUtf8(), "2024-05-07");
  ZDateTime::SetClock(&BeforeEpoch);
  EXPECT_EQ(ZDateTime::NowUtc().TimeToText(true).ToUtf8(), "23:59:59.999000");
  EXPECT_EQ(ZDateTime::NowUtc().DateToText().ToUtf8(), "1969-12-31");
}

TEST_F(FixedClock, LocalTimeFollowsTheZone) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "UTC-2", 1);
  tzset();
  EXPECT_EQ(ZDateTime::NowLocal().ToText().ToUtf8(), "2024-05-07 11:05:03");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(DateTime, TheSystemClockIsUsedByDefault) {
  ZDateTime a = ZDateTime::NowUtc();
  EXPECT_GE(a.year, 2024);
  EXPECT_EQ(a.microseconds % 1000, 0);
}

}  // namespace
