/*
 * Checks the system queries against the real machine where the result depends on it, and against
 * fixed names and levels elsewhere. The report test passes chosen levels to the overload, so its
 * expected texts do not depend on the processor. The error test makes a system call fail to set
 * errno.
 */
#include "core/system_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/cpu.h"

namespace {

TEST(SystemInfoTest, ProcessorCountAndLevels) {
  EXPECT_GE(GetProcessorCount(), 1);
  int32_t level = DetectInstructionSetLevel();
  EXPECT_EQ(level, kvplatform::DetectInstructionSetLevel());
  EXPECT_EQ(GetUsableInstructionSetLevel(), std::max(0, std::min(8, level - 1)));
#if defined(__x86_64__)
  EXPECT_GE(level, 2);  // every x86-64 processor has SSE2
  EXPECT_FALSE(IsRunningOnArm());
#endif
}

// Apart from case and accents a name has to match whole: "AVX-512" and "SSE4.1" give 0 because the
// table spells them without punctuation.
TEST(SystemInfoTest, InstructionSetFromName) {
  struct Case {
    const char* name;
    int32_t level;
  } cases[] = {{"SSE2", 1}, {"sse3", 2},   {"SSSE3", 3},   {"SSE41", 4}, {"Sse42", 5}, {"AVX", 6},
               {"avx2", 7}, {"AVX512", 8}, {"AVX-512", 0}, {"", 0},      {"SSE4.1", 0}};
  for (const Case& c : cases) EXPECT_EQ(InstructionSetFromName(ZString(c.name)), c.level) << c.name;
  EXPECT_EQ(InstructionSetFromName(ZString::FromUtf8("ÀVX2")), 7);  // accents ignored
}

TEST(SystemInfoTest, ReportMarksEverySetBelowTheDetectedLevel) {
  ZString all = BuildInstructionSetReport(9);
  std::string text = all.ToUtf8();
  EXPECT_EQ(text.rfind("Instruction set support:\n<p>SSE2: <cgreen>yes (not fully used)</cgreen>\n<p>", 0),
            0u);
  EXPECT_EQ(text.find("<cred>"), std::string::npos);
  EXPECT_NE(text.find("AVX512: <cgreen>yes (not fully used)</cgreen>\n<p>"), std::string::npos);

  // Level 8 is the boundary: 8 > 7 marks AVX2, while 8 > 8 fails for AVX512.
  std::string eight = BuildInstructionSetReport(8).ToUtf8();
  EXPECT_NE(eight.find("AVX2: <cgreen>yes (not fully used)</cgreen>\n<p>AVX512: <cred>no</cred>\n<p>"),
            std::string::npos);
  std::string none = BuildInstructionSetReport(0).ToUtf8();
  EXPECT_EQ(none.find("yes"), std::string::npos);
  EXPECT_EQ(BuildInstructionSetReport().ToUtf8(),
            BuildInstructionSetReport(DetectInstructionSetLevel()).ToUtf8());
}

TEST(SystemInfoTest, LastErrorTextIsOneTrimmedLine) {
  ASSERT_EQ(open("/nonexistent/kiverno-missing", O_RDONLY), -1);
  // Read directly after the failed open, since a later library call may change errno.
  ZString text = GetLastErrorText();
  EXPECT_FALSE(text.IsEmpty());
  EXPECT_GT(text[0], 32);
  EXPECT_GT(text[text.Length() - 1], 32);
  EXPECT_TRUE(text == GetErrorText(ENOENT));
  // An unknown number still yields text, either the system's own or the fallback sentence.
  EXPECT_FALSE(GetErrorText(123456).IsEmpty());
}

}  // namespace
