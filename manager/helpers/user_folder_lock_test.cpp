/*
 * Checks the folder lock across processes: a forked child takes the lock, the parent plants
 * something at the lock file's name and tries a Take of its own, then the child exits and the
 * parent takes the lock. A real second process is needed because Take shares a lock its own
 * process already holds.
 */
#include "manager/helpers/user_folder_lock.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Another process holds the folder's lock until it is told to let go.
class OtherHolder {
 public:
  // Returns once the child has reported over the ready pipe; if a pipe or the fork fails, holds()
  // stays false.
  explicit OtherHolder(const std::string& folder) {
    int ready[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(done[1]);
      ZUserFolderLock lock;
      const char held = lock.Take(ZString::FromUtf8(folder), false) && lock.Locked() ? 'y' : 'n';
      (void)!::write(ready[1], &held, 1);
      // Blocks until the parent closes its end of the pipe; the exit then drops the lock with the
      // descriptors.
      char c;
      (void)!::read(done[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    done_ = done[1];
    char held = 0;
    holds_ = ::read(ready[0], &held, 1) == 1 && held == 'y';
    ::close(ready[0]);
  }
  // Close first, then wait: the child leaves its read only at the end of the pipe, so the other
  // order would hang.
  ~OtherHolder() {
    if (done_ >= 0) ::close(done_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool holds() const { return holds_; }

 private:
  pid_t pid_ = -1;
  int done_ = -1;
  bool holds_ = false;
};

// Whatever stands at the lock file's name, put there while another run holds the lock,
// a second run is kept out, and takes the lock once the first lets go.
TEST(UserFolderLock, NothingAtTheLockFilesNameLetsASecondRunIn) {
  struct Row {
    const char* name;
    std::function<void(const fs::path& lockFile, const kvtest::TempDir& dir)> plant;
  } rows[] = {
      {"a plain file", [](const fs::path& f, const kvtest::TempDir&) { std::ofstream(f.string()) << ""; }},
      {"a folder", [](const fs::path& f, const kvtest::TempDir&) { fs::create_directory(f); }},
      {"a link", [](const fs::path& f, const kvtest::TempDir& d) {
         fs::create_symlink(d / "elsewhere.lock", f);
       }},
      {"a FIFO", [](const fs::path& f, const kvtest::TempDir&) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kvtest::TempDir dir;
    const fs::path data = dir / "data";
    fs::create_directories(data);
    const ZString folder = ZString::FromUtf8(data.string());
    {
      OtherHolder other(data.string());
      ASSERT_TRUE(other.holds());
      std::error_code ec;
      fs::remove_all(data / ZUserFolderLock::kFileName, ec);
      row.plant(data / ZUserFolderLock::kFileName, dir);
      ZUserFolderLock second;
      EXPECT_FALSE(second.Take(folder, false));
    }
    ZUserFolderLock after;
    EXPECT_TRUE(after.Take(folder, false));
    // Take also succeeds for a folder it cannot open, so Locked() is what proves a real lock.
    EXPECT_TRUE(after.Locked());
  }
}

}  // namespace
