#include "manager/helpers/run_context.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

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

}  // namespace
