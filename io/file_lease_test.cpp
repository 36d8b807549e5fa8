#include "io/file_lease.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "io/unique_fd.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Another process doing something to the file: a shell, waited for to its exit.
void Shell(const std::string& script, const std::string& file) {
  ASSERT_EQ(kvtest::RunProgram({"/bin/sh", "-c", script, "sh", file}), 0) << script;
}

class FileLeaseTest : public ::testing::Test {
 protected:
  // A file written afresh through a descriptor under a write lease, as a download writes
  // it; false where the file system gives no leases.
  bool Written(const std::string& bytes) {
    writer_.reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (writer_.get() < 0 || !TakeWriteLease(writer_.get())) return false;
    return ::write(writer_.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  bool HandedOver(ZReadLease& lease) {
    return lease.TakeOver(path_, writer_.get(), [this] {
      writer_.reset(-1);
      return true;
    });
  }
  int OpenAtPath() { return ::open(path_.c_str(), O_RDONLY | O_CLOEXEC); }

  kvtest::TempDir dir_;
  std::string path_ = dir_ / "package.pkgm";
  ZUniqueFd writer_;
};

TEST_F(FileLeaseTest, AnUntouchedFileIsCoveredUntilAnotherProcessChangesIt) {
  const std::string bytes(100000, 'a');
  struct Case {
    const char* name;
    const char* script;  // after the hand-over; empty: none
    bool covered;
  } cases[] = {
      {"untouched", "", true},
      {"read by another process", "cat \"$1\" > /dev/null", true},
      // The same size, another byte, within the same second.
      {"overwritten in place", "printf b | dd of=\"$1\" bs=1 seek=500 conv=notrunc status=none", false},
      {"opened for writing, nothing written", ": >> \"$1\"", false},
      {"cut and written again", "head -c 100000 /dev/zero | tr '\\0' a > \"$1\"", false},
      {"replaced by a rename", "cp \"$1\" \"$1.new\" && mv \"$1.new\" \"$1\"", false},
      // truncate(2), which opens nothing.
      {"cut by path", "python3 -c 'import os, sys; os.truncate(sys.argv[1], 100000)' \"$1\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!Written(bytes)) GTEST_SKIP() << "no leases on this file system";
    ZReadLease lease;
    ASSERT_TRUE(HandedOver(lease));
    EXPECT_TRUE(lease.Holds());
    // The writer is not held for the lease-break time: the shell comes back.
    if (*c.script) Shell(c.script, path_);
    ZUniqueFd now(OpenAtPath());
    EXPECT_EQ(lease.Covers(now.get(), static_cast<int64_t>(bytes.size())), c.covered);
    EXPECT_FALSE(lease.Covers(now.get(), static_cast<int64_t>(bytes.size()) + 1)) << "another size";
    lease.Release();
    EXPECT_FALSE(lease.Covers(now.get(), static_cast<int64_t>(bytes.size())));
  }
}

// What happens to the file while it is written, or between the two leases, leaves no
// proof; a read lease never comes from a file another process holds open for writing.
TEST_F(FileLeaseTest, AnOpenWhileTheFileIsWrittenLeavesNoProof) {
  struct Case {
    const char* name;
    const char* script;
  } cases[] = {
      {"overwritten while written", "printf b | dd of=\"$1\" bs=1 seek=5 conv=notrunc status=none"},
      {"only read while written", "cat \"$1\" > /dev/null"},
      {"cut by path while written", "python3 -c 'import os, sys; os.truncate(sys.argv[1], 0)' \"$1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!Written(std::string(1000, 'a'))) GTEST_SKIP() << "no leases on this file system";
    Shell(c.script, path_);
    ZReadLease lease;
    EXPECT_FALSE(HandedOver(lease));
    EXPECT_EQ(writer_.get(), -1) << "the writer is closed in every case";
    EXPECT_FALSE(lease.Holds());
  }

  ASSERT_TRUE(Written(std::string(1000, 'a')));
  ZUniqueFd otherWriter(::open(path_.c_str(), O_WRONLY | O_CLOEXEC));  // breaks the write lease
  ZReadLease lease;
  EXPECT_FALSE(HandedOver(lease));

  // A writer that was there before the download: no write lease at all.
  writer_.reset(::open(path_.c_str(), O_RDWR | O_CLOEXEC));
  EXPECT_FALSE(TakeWriteLease(writer_.get()));
}

TEST_F(FileLeaseTest, AFileRenamedAwayBeforeTheHandOverIsNotTheOneAtThePath) {
  if (!Written(std::string(1000, 'a'))) GTEST_SKIP() << "no leases on this file system";
  // A rename breaks no lease; the hand-over opens the path and finds another file there.
  fs::rename(path_, path_ + ".old");
  { std::FILE* f = std::fopen(path_.c_str(), "wb"); ASSERT_NE(f, nullptr); std::fputs("other", f); std::fclose(f); }
  ZReadLease lease;
  EXPECT_FALSE(HandedOver(lease));
}

}  // namespace

namespace {

// Leases stand for proof only where every writer breaks them: on an overlay a change in
// its upper folder breaks nothing, so no lease is taken there.
TEST(FileLeaseFileSystems, OnlyLocalFileSystemsWhoseLeasesSeeEveryWriter) {
  const struct {
    int64_t type;
    bool sees;
  } rows[] = {{0xEF53, true},      {0x58465342, true}, {0x9123683E, true}, {0x01021994, true},
              {0x794C7630, false} /* overlayfs */,  {0x65735546, false} /* FUSE */,
              {0x6969, false} /* NFS */,            {0xFF534D42, false} /* CIFS */};
  for (const auto& row : rows) EXPECT_EQ(LeasesSeeEveryWriter(row.type), row.sees) << std::hex << row.type;

  kvtest::TempDir dir;
  for (const char* f : {"lower", "upper", "work", "merged"}) fs::create_directories(dir / f);
  const std::string options = "lowerdir=" + (dir / "lower") + ",upperdir=" + (dir / "upper") + ",workdir=" + (dir / "work");
  if (geteuid() != 0 ||
      kvtest::RunProgram({"/bin/mount", "-t", "overlay", "overlay", "-o", options, dir / "merged"}) != 0)
    GTEST_SKIP() << "mounting an overlay needs root";
  struct Unmount {
    std::string at;
    ~Unmount() { kvtest::RunProgram({"/bin/umount", "-l", at}); }
  } unmount{dir / "merged"};
  ZUniqueFd fd(::open((dir / "merged/package.pkgm").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_GE(fd.get(), 0);
  EXPECT_FALSE(TakeWriteLease(fd.get()));
}

}  // namespace
