/*
 * Checks on a real file which parts of an identity stay and which may change, and that its text
 * form reads back unchanged. The first test follows one inode through writing, renaming and a
 * reset of its times, and takes a new identity after each step, so the steps build on each other.
 * The second works on text alone and needs no file.
 */
#include "io/file_identity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "io/unique_fd.h"
#include "tests/support/temp_dir.h"

namespace {

using kv::io::FileIdentity;

TEST(FileIdentity, TellsTheMadeFileFromOneThatTookItsPlace) {
  kvtest::TempDir dir;
  ZUniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(folder.get(), 0);
  ZUniqueFd file(::openat(folder.get(), "made", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  ASSERT_GE(file.get(), 0);
  ASSERT_EQ(::write(file.get(), "abc", 3), 3);
  const std::optional<FileIdentity> made = kv::io::IdentityOf(file.get());
  ASSERT_TRUE(made);
  // Reached by descriptor or by name, the file must give the same identity, change time included;
  // this holds because nothing touches the file in between.
  EXPECT_EQ(kv::io::IdentityAt(folder.get(), "made"), made);

  // A rename keeps the inode but may move the change time.
  ASSERT_EQ(::renameat(folder.get(), "made", folder.get(), "named"), 0);
  const std::optional<FileIdentity> named = kv::io::IdentityAt(folder.get(), "named");
  ASSERT_TRUE(named);
  EXPECT_TRUE(named->SameInode(*made));

  // Times set back as an archive restores them do not set back the change time.
  const struct timespec times[2] = {{1, 0}, {1, 0}};
  ASSERT_EQ(::utimensat(folder.get(), "named", times, 0), 0);
  const std::optional<FileIdentity> touched = kv::io::IdentityAt(folder.get(), "named");
  ASSERT_TRUE(touched);
  EXPECT_TRUE(touched->SameInode(*named));
  // Both settable times are now at second 1, and the change time must not have followed them.
  EXPECT_NE(touched->ctimeSec, 1u);

  EXPECT_FALSE(kv::io::IdentityAt(folder.get(), "missing"));
  EXPECT_EQ(errno, ENOENT);
}

TEST(FileIdentity, TextRoundTripsAndRefusesWhatIsNotANumber) {
  // The first value has its top bit set and the last is the largest nanosecond count accepted, so
  // the upper ends are tried.
  const FileIdentity id{0xfedcba9876543210u, 12, 300000, 1767225600, 999999999};
  std::vector<std::string> fields = {"N", "x"};
  for (const std::string& f : kv::io::IdentityText(id)) fields.push_back(f);
  // Starts at 2, past the two unrelated fields in front, as within a longer record.
  EXPECT_EQ(kv::io::ParseIdentityText(fields, 2), id);

  const std::vector<std::vector<std::string>> refused = {
      {"1", "2", "3", "4"},                        // short
      {"1", "2", "3", "4", "1000000000"},          // nanoseconds out of range
      {"1", "-2", "3", "4", "5"},                  // sign
      {"1", "2", "3", "", "5"},                    // empty
      {"1", "2", "18446744073709551616", "4", "5"},  // past 64 bits
      {"1", "2", "3 ", "4", "5"},
  };
  for (const auto& f : refused) EXPECT_FALSE(kv::io::ParseIdentityText(f, 0)) << ::testing::PrintToString(f);
}

}  // namespace
