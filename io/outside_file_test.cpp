// Files from outside read whole: special files are refused at once, without waiting
// for a FIFO's writer, and no file is read past its limit.
#include "io/outside_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/exception.h"
#include "tests/support/temp_dir.h"

namespace {

// Turns the outcome into text, so that success and the various refusals fit in one table column.
// The caller's vector is passed through to let it check what is left there. Links are refused by
// default.
std::string Read(const std::string& path, int64_t limit, std::vector<uint8_t>& bytes) {
  try {
    ReadOutsideFile(ZString::FromUtf8(path), limit, bytes);
  } catch (const ZException& e) {
    return WithoutLabelMarks(e.message).ToUtf8();
  }
  return "ok";
}

TEST(OutsideFile, TakesOnlyRegularFilesWithinTheLimit) {
  kvtest::TempDir dir;
  dir.Write("small", "0123456789");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
  ASSERT_EQ(symlink((dir / "fifo").c_str(), (dir / "tofifo").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
  ASSERT_EQ(symlink((dir / "small").c_str(), (dir / "tosmall").c_str()), 0);
  struct Case {
    std::string name;
    int64_t limit;
    std::string result;
  };
  // The 10 bytes of "small" pass with limit 10 and fail with 9, so the limit itself is allowed.
  // "fifo" and "folder" can be opened and fall at the check for a regular file, while the three
  // links fall at the open; "tosmall" shows that even a link to an acceptable file is refused.
  const Case cases[] = {
      {"small", 10, "ok"},
      {"small", 9, "\"" + dir / "small" + "\" is larger than 9 bytes."},
      {"fifo", 1 << 20, "\"" + dir / "fifo" + "\" is not a file."},
      {"tofifo", 1 << 20, "\"" + dir / "tofifo" + "\" is not a file."},
      {"zero", 1 << 20, "\"" + dir / "zero" + "\" is not a file."},
      {"folder", 1 << 20, "\"" + dir / "folder" + "\" is not a file."},
      {"tosmall", 1 << 20, "\"" + dir / "tosmall" + "\" is not a file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled beforehand, so the test sees that old contents are gone after a refusal too.
    std::vector<uint8_t> bytes{1, 2, 3};
    EXPECT_EQ(Read(dir / c.name, c.limit, bytes), c.result);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.result == "ok" ? "0123456789" : "");
  }
  std::vector<uint8_t> bytes;
  // rfind with position 0 tests just the beginning; the system's error text that follows is not
  // compared.
  EXPECT_EQ(Read(dir / "missing", 10, bytes).rfind("File \"" + dir / "missing" + "\" could not be opened.", 0), 0u);
  dir.Write("empty", "");
  // With limit 0 the buffer still has one byte, whose read reports the end, and 0 is not above the
  // limit.
  EXPECT_EQ(Read(dir / "empty", 0, bytes), "ok");
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
