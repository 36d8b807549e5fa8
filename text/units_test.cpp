#include "text/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/string_helpers.h"

namespace {

using kvtest::Utf8;

TEST(Units, ByteSizesStepAtTheirThresholds) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 B"},
      {2047, "2047 B"},
      {2048, "2 kB"},
      {2097151, "2047 kB"},
      {2097152, "2 MB"},
      {2147483647, "2047 MB"},
      {2147483648LL, "2 GB"},
      {-5, "-5 B"},
      {INT64_MAX, "8589934591 GB"},
  };
  for (auto& [n, text] : cases) EXPECT_EQ(Utf8(FormatByteSize(n)), text) << n;
}

TEST(Units, DurationsDropTheLowerUnits) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 min, 0 sec"},         {59, "0 min, 59 sec"},
      {3599, "59 min, 59 sec"},    {3600, "1 hours, 0 min"},
      {86399, "23 hours, 59 min"}, {86400, "1 days, 0 hours"},
      {90061, "1 days, 1 hours"},  {172800 + 3599, "2 days, 0 hours"},
  };
  for (auto& [s, text] : cases) EXPECT_EQ(Utf8(FormatDuration(s)), text) << s;
}

TEST(Units, TimesInMilliseconds) {
  const std::pair<double, const char*> time[] = {
      {0, "0 ms"},       {5e-11, "0 ms"},  {0.00005, "0.050 ms"}, {0.0005, "0.50 ms"},
      {0.005, "5.0 ms"}, {1.5, "1500 ms"}, {-0.005, "-5.0 ms"},   {0.0125, "12 ms"},
  };
  for (auto& [t, text] : time) EXPECT_EQ(Utf8(FormatTimeValue(t)), text) << t;
  struct {
    int32_t ms;
    bool allow;
    const char* text;
  } ms[] = {
      {0, true, "0 s"},       {0, false, "0 s"},      {2000, true, "2 s"},
      {1500, true, "1500ms"}, {1500, false, "1,5"},   {1050, false, "1,05"},
      {1005, false, "1,005"}, {-2000, false, "-2 s"}, {-1500, false, "-1,5"},
      {-500, false, "-0,5"},  {999, false, "0,999"},  {INT32_MIN, false, "-2147483,648"},
  };
  for (auto& c : ms) EXPECT_EQ(Utf8(FormatMilliseconds(c.ms, c.allow)), c.text) << c.ms << " " << c.allow;
}

TEST(Units, PercentAndDecibels) {
  const std::pair<double, const char*> percent[] = {
      {0.005, "0.50%"}, {0.5, "50.0%"}, {1, "100.0%"}, {-0.25, "-25.0%"}, {0, "0.00%"}};
  for (auto& [f, text] : percent) EXPECT_EQ(Utf8(FormatPercent(f)), text) << f;
  const std::pair<double, const char*> db[] = {{0.5, "-6.02 dB"}, {0.1, "-20.0 dB"},  {1, "0.00 dB"},
                                               {2, "6.02 dB"},    {10, "20.0 dB"},    {0, "silence"},
                                               {-1, "silence"},   {1e-11, "silence"}, {NAN, "silence"}};
  for (auto& [g, text] : db) EXPECT_EQ(Utf8(FormatDecibels(g)), text) << g;
}

TEST(Units, FrequenciesWriteAndReadBack) {
  const std::pair<double, const char*> cases[] = {
      {0, "0 Hz"},          {5e-6, "0 Hz"},      {0.5, "0.5000 Hz"},  {0.99996, "1.000 Hz"},
      {5, "5.000 Hz"},      {50, "50.00 Hz"},    {440, "440.0 Hz"},   {999.96, "1000 Hz"},
      {9999.6, "10.0 kHz"}, {22050, "22.1 kHz"}, {-440, "-440.0 Hz"}, {-0.5, "-0.5000 Hz"},
  };
  for (auto& [f, text] : cases) {
    EXPECT_EQ(Utf8(FormatFrequency(f)), text) << f;
    // What is written reads back to the value within its printed precision.
    double back = ParseFrequency(FormatFrequency(f));
    EXPECT_NEAR(back, f, std::fabs(f) * 0.003 + 1e-5) << text;
  }
  const std::pair<const char*, double> parse[] = {{"1,5 kHz", 1500}, {"1.5KHZ", 1500}, {"440 Hz", 440},
                                                  {"", 0},           {"nan kHz", 0},   {"12.5", 12.5}};
  for (auto& [text, v] : parse) EXPECT_EQ(ParseFrequency(ZString::FromUtf8(text)), v) << text;
}

TEST(Units, NoteNamesPanAndPhase) {
  const std::pair<double, const char*> notes[] = {
      {440, "A4 (0 cents)"}, {445, "A4 (+20 cents)"}, {261.63, "C4 (0 cents)"}, {0.5, "B-2 (0 cents)"},
      {0, "B-2 (0 cents)"},  {27.5, "A0 (0 cents)"},  {430, "A4 (-40 cents)"},  {8.1758, "C-1 (0 cents)"},
  };
  for (auto& [f, text] : notes) EXPECT_EQ(Utf8(FormatNoteName(f)), text) << f;
  const std::pair<double, const char*> pan[] = {
      {1e-11, "center"}, {0, "center"}, {1, "100% right"}, {-0.5, "50% left"}, {0.125, "12% right"}};
  for (auto& [p, text] : pan) EXPECT_EQ(Utf8(FormatPan(p)), text) << p;
  const std::pair<double, const char*> phase[] = {{0, "0\u00b0 (0%)"},
                                                  {0.25, "90\u00b0 (25.0%)"},
                                                  {-0.5, "-180\u00b0 (-50.0%)"},
                                                  {1, "360\u00b0 (100.0%)"}};
  for (auto& [p, text] : phase) EXPECT_EQ(Utf8(FormatPhase(p)), text) << p;
}

}  // namespace
