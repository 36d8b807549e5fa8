#include "manager/helpers/run_context.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "io/file.h"
#include "io/file_stream.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(RunLogTest, EveryLineCarriesTheStampAndEndsWithCrLf) {
  kvtest::TempDir dir;
  ZRunLog log;
  log.Write(ZString("before the log is open"));  // dropped, no failure
  ZFile::CreateInsideFolder(log.Stream(), ZString::FromUtf8(dir.str()), ZString("log.txt"));
  log.Write(ZString(""));
  log.Write(ZString("\nSTARTING DOWNLOAD FOR ITEM x"));
  log.Write(ZString::FromUtf8("  info : Größe"));
  log.Close();
  log.Write(ZString("after the log is closed"));
  const std::string text = dir.Read("log.txt");
  const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  const std::regex expected(stamp + "\r\n" + stamp + "\nSTARTING DOWNLOAD FOR ITEM x\r\n" + stamp +
                            "  info : Größe\r\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

// The run's code is the gravest noted, whatever the order: a failure's 1 is never
// turned into the offline 2; a cause is named once, and one that merely contains, or
// is contained in, an earlier one is a cause of its own.
TEST(RunFailureTest, TheGravestCodeStaysAndEachCauseIsNamedOnce) {
  const struct {
    std::vector<int32_t> codes;
    int32_t result;
  } orders[] = {
      {{kExitFailure, kExitOffline}, kExitFailure}, {{kExitOffline, kExitFailure}, kExitFailure},
      {{kExitOffline, kExitOffline}, kExitOffline}, {{kExitFailure, kExitRunError, kExitOffline}, kExitRunError},
      {{kExitHelp, kExitOffline}, kExitHelp},
  };
  for (const auto& order : orders) {
    ZRunContext run;
    for (const int32_t code : order.codes) NoteRunFailure(run, ZString(), code);
    EXPECT_EQ(run.exitCode.load(), order.result) << order.codes.front();
    EXPECT_TRUE(run.failureCause.IsEmpty());
  }
  ZRunContext run;
  for (const char* cause : {"Addon Vintage Kit was given up.", "Addon Vintage Kit was given up. No room.",
                            "Addon Vintage Kit was given up.", "Kit was given up.", "No room."})
    NoteRunFailure(run, ZString(cause));
  EXPECT_EQ(run.failureCause.ToUtf8(),
            "Addon Vintage Kit was given up.\nAddon Vintage Kit was given up. No room.\nKit was given up.\nNo room.");
  EXPECT_EQ(run.exitCode.load(), kExitFailure);
}

}  // namespace
