// Queries, changes and tree deletion of ZFile in real temporary folders.
#include "io/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>
#include <string>

#include "core/array.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/exception.h"
#include "io/file_mounts_p.h"
#include "io/file_stream.h"
#include "io/file_testing.h"
#include "io/stream.h"
#include "io/unique_fd.h"
#include "tests/support/dates.h"
#include "tests/support/stream_helpers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;


// Runs fn and returns the text of its ZException, checking the code on the way. The default 0 is
// the code of ZFile's own errors; callers pass 256 or 257 where a stream's failure comes through.
// When nothing is thrown the failure is recorded and the empty result matches none of the expected
// texts.
template <typename Fn>
std::string ThrownMessage(Fn&& fn, int32_t code = 0) {
  try {
    fn();
  } catch (const ZException& e) {
    EXPECT_EQ(e.code, code);
    return WithoutLabelMarks(e.message).ToUtf8();
  }
  ADD_FAILURE() << "no ZException thrown";
  return "";
}

// lstat looks at the entry itself, so a dangling link counts as present; stat would follow it and
// report nothing there.
bool Present(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

using kvtest::BytesSource;
using kvtest::FailingSource;

// ---- Queries ------------------------------------------------------------------

TEST(FileQueries, ExistsAndIsDirectoryOverEntryKinds) {
  kvtest::TempDir dir;
  dir.Write("file.txt", "x");
  mkdir((dir / "folder").c_str(), 0755);
  symlink((dir / "folder").c_str(), (dir / "dirlink").c_str());
  symlink((dir / "file.txt").c_str(), (dir / "filelink").c_str());
  symlink((dir / "gone").c_str(), (dir / "dangling").c_str());
  // In each row pathExists is true when exists or isDir is, and dirExists equals isDir. A link
  // counts as what it leads to, a dangling one as a file, and the empty path as a folder.
  struct Case {
    std::string path;
    bool exists, isDir, pathExists, dirExists;
  } cases[] = {
      {dir / "file.txt", true, false, true, false},
      {dir / "folder", false, true, true, true},
      {dir / "dirlink", false, true, true, true},
      {dir / "filelink", true, false, true, false},
      {dir / "dangling", true, false, true, false},
      {dir / "missing", false, false, false, false},
      {"", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ZFile::Exists(U(c.path)), c.exists);
    EXPECT_EQ(ZFile::IsDirectory(U(c.path)), c.isDir);
    EXPECT_EQ(ZFile::PathExists(U(c.path)), c.pathExists);
    EXPECT_EQ(ZFile::DirectoryExists(U(c.path)), c.dirExists);
  }
  EXPECT_FALSE(ZFile::IsRemovableOrRemoteDrive(U(dir.str())));
}

TEST(FileQueries, HiddenEntriesAreDotNames) {
  kvtest::TempDir dir;
  dir.Write(".hidden", "");
  dir.Write("plain", "");
  EXPECT_TRUE(ZFile::IsHiddenEntry(U(dir.str()), U(".hidden")));
  // An empty entry name counts as hidden although it has no dot.
  EXPECT_TRUE(ZFile::IsHiddenEntry(U(dir.str()), ZString()));
  EXPECT_FALSE(ZFile::IsHiddenEntry(U(dir.str()), U("plain")));
  EXPECT_FALSE(ZFile::IsHiddenEntry(U("/"), U(".hidden")));  // the top of a listing
}

TEST(FileQueries, FileSize) {
  kvtest::TempDir dir;
  dir.Write("empty", "");
  dir.Write("big", std::string(70000, 'b'));
  // -1 keeps "no plain file here" apart from the 0 of an empty file. A folder gets -1 too,
  // although the system reports a size for it.
  EXPECT_EQ(ZFile::GetFileSize(U(dir / "missing")), -1);
  EXPECT_EQ(ZFile::GetFileSize(U(dir / "empty")), 0);
  EXPECT_EQ(ZFile::GetFileSize(U(dir / "big")), 70000);
  EXPECT_EQ(ZFile::GetFileSize(U(dir.str())), -1);
}

// What is no plain file is sized as nothing and refused for reading at once (a link is
// what it leads to: one to a plain file is sized and read as that file); neither
// waits for a FIFO's writer (a helper opens each FIFO for writing without waiting, which
// succeeds only while a reader has it open: a wait ends so rather than hanging, and while
// sizing, which never opens, it is noted; the read's own open is a moment's, not a wait).
TEST(FileQueries, SpecialFilesAreNeitherSizedNorReadAndNeverWaitedOn) {
  kvtest::TempDir dir;
  dir.Write("small", "0123456789");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink((dir / "fifo").c_str(), (dir / "tofifo").c_str()), 0);
  ASSERT_EQ(symlink((dir / "small").c_str(), (dir / "tosmall").c_str()), 0);
  // The helper thread reads and writes these while the test runs, so they are atomic.
  std::atomic<bool> done{false}, sizing{false};
  std::atomic<int> waitedOn{0};
  std::thread writer([&] {
    while (!done) {
      // Opening a FIFO for writing with O_NONBLOCK fails while nobody has it open for reading, so
      // success proves there is a reader. It also completes that reader's open, which frees one
      // that was blocked.
      const int fd = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        if (sizing) ++waitedOn;
        ::close(fd);
      }
      ::usleep(200);
    }
  });
  const struct {
    const char* name;
    int64_t size;
    bool readable;
  } cases[] = {{"small", 10, true}, {"tosmall", 10, true}, {"fifo", -1, false}, {"tofifo", -1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sizing = true;
    EXPECT_EQ(ZFile::GetFileSize(U(dir / c.name)), c.size);
    sizing = false;
    if (c.readable) {
      EXPECT_EQ(ZFileStream(U(dir / c.name), ZFileStream::ModeRead).GetSize(), 10);
    } else {
      // The text quotes the path as given, so for tofifo it names the link and not the FIFO behind
      // it. The slash binds tighter than the plus, so the path is joined before the quotes are
      // added.
      EXPECT_EQ(ThrownMessage([&] { ZFileStream in(U(dir / c.name), ZFileStream::ModeRead); }, 257),
                "\"" + dir / c.name + "\" is not a file.");
    }
  }
  // The loop above uses EXPECT checks, which go on after a failure and so still reach this point.
  // The thread refers to locals of this frame and must be joined before they go; destroying a
  // std::thread that is still joinable ends the process.
  done = true;
  writer.join();
  EXPECT_EQ(waitedOn, 0);
}

using kvtest::MakeDate;

TEST(FileQueries, FileTimesInUtcWithDaysPastMonthEnd) {
  kvtest::TempDir dir;
  dir.Write("f", "x");
  ZString f = U(dir / "f");
  // Holds a date to set and the day and month expected back. A day past the month's end is cut to
  // the last day and does not roll over: 31 February gives 29 in 2024 and 28 in 2023, and 31 April
  // gives 30 April.
  struct Case {
    ZDateTime set;
    int day, month;
  } cases[] = {{MakeDate(2024, 2, 31, 12, 30, 45, 123), 29, 2},
               {MakeDate(2023, 2, 31, 0, 0, 1, 123), 28, 2},
               {MakeDate(2024, 5, 7, 9, 5, 3, 123), 7, 5},
               {MakeDate(2024, 4, 31, 23, 59, 59, 123), 30, 4}};
  for (const Case& c : cases) {
    ZDateTime access = MakeDate(2001, 1, 2, 3, 4, 5, 123);
    ZFile::SetFileTime(f, nullptr, &c.set, &access);
    ZDateTime created, written, accessed;
    ZFile::GetFileTime(f, &created, &written, &accessed);
    EXPECT_EQ(written.year, c.set.year);
    EXPECT_EQ(written.month, c.month);
    EXPECT_EQ(written.day, c.day);
    EXPECT_EQ(written.hour, c.set.hour);
    EXPECT_EQ(written.minute, c.set.minute);
    EXPECT_EQ(written.second, c.set.second);
    // The dates are made with a last part of 123, yet the time read back holds whole seconds only.
    EXPECT_EQ(written.microseconds, 0);
    EXPECT_EQ(accessed.year, 2001);
    EXPECT_EQ(accessed.second, 5);
  }
  // An absent time stays as it was.
  ZDateTime before;
  // A null pointer means that time is not wanted.
  ZFile::GetFileTime(f, nullptr, &before, nullptr);
  ZDateTime access = MakeDate(2010, 1, 1, 0, 0, 0, 123);
  // The loop left the written time at 30 April 2024. If the access time of 2010 spilled over into
  // it, the year below would differ.
  ZFile::SetFileTime(f, nullptr, nullptr, &access);
  ZDateTime after;
  ZFile::GetFileTime(f, nullptr, &after, nullptr);
  EXPECT_EQ(after.day, before.day);
  EXPECT_EQ(after.year, before.year);
}

TEST(FileQueries, FileTimeFailures) {
  kvtest::TempDir dir;
  std::string missing = dir / "missing";
  ZDateTime t;
  // The two spaces before the quoted path belong to the text, which is compared exactly.
  EXPECT_EQ(ThrownMessage([&] { ZFile::GetFileTime(U(missing), &t, nullptr, nullptr); }),
            "Cannot retrieve file time of  \"" + missing + "\". No such file or directory");
  EXPECT_EQ(ThrownMessage([&] { ZFile::SetFileTime(U(missing), nullptr, &t, nullptr); }),
            "Cannot change file time for \"" + missing + "\". No such file or directory");
  dir.Write("f", "x");
  // Unlike a day that is too high, month 13 is not cut to fit. It fails with a message of its own,
  // in which the path stands without quotes.
  ZDateTime bad = MakeDate(2024, 13, 1, 0, 0, 0, 123);
  EXPECT_EQ(ThrownMessage([&] { ZFile::SetFileTime(U(dir / "f"), nullptr, &bad, nullptr); }),
            "Could not set system times to " + (dir / "f") + ". Invalid argument");
}

TEST(FileQueries, VolumesAnswerAtMountPointsOnly) {
  kvtest::TempDir dir;
  ZVolumeInfo root = ZFile::GetVolumeInfo(U("/"));
  EXPECT_EQ(root.path.ToUtf8(), "/");
  EXPECT_FALSE(root.fileSystem.IsEmpty());
  EXPECT_NE(root.driveType, kDriveUnknown);
  EXPECT_GT(root.totalBytes, 0u);
  EXPECT_LE(root.freeBytes, root.totalBytes);

  // A folder that is no mount point still gets its path back, with a slash added, but no kind,
  // label, file system or sizes. This relies on the temporary folder not being a mount point
  // itself.
  ZVolumeInfo below = ZFile::GetVolumeInfo(U(dir.str()));
  EXPECT_EQ(below.path.ToUtf8(), dir.str() + "/");
  EXPECT_EQ(below.driveType, kDriveUnknown);
  EXPECT_TRUE(below.label.IsEmpty());
  EXPECT_TRUE(below.fileSystem.IsEmpty());
  EXPECT_EQ(below.totalBytes, 0u);

  // The empty path stays empty; a slash added here would turn it into the root.
  ZVolumeInfo none = ZFile::GetVolumeInfo(ZString());
  EXPECT_TRUE(none.path.IsEmpty());
  EXPECT_EQ(none.driveType, kDriveUnknown);

  ZStringArray drives;
  ZFile::GetDriveList(drives);
  bool hasRoot = false;
  for (int32_t i = 0; i < drives.Count(); ++i) {
    std::string d = drives[i].ToUtf8();
    hasRoot |= d == "/";
    EXPECT_TRUE(d == "/" || d.back() != '/') << d;
    // rfind with position 0 looks only at the start of the text, so a result other than 0 means
    // the path does not begin with /proc.
    EXPECT_NE(d.rfind("/proc", 0), 0u) << d;
  }
  EXPECT_TRUE(hasRoot);
}

TEST(FileQueries, MountTableKinds) {
  kvtest::TempDir dir;
  // These lines have the layout of /proc/self/mountinfo: the fifth field is the mount point, and
  // the file system's type follows the lone dash. Fields are separated by spaces, so a space
  // within a path is written as the octal escape \040.
  dir.Write("mountinfo",
            "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
            "23 22 0:5 / /proc rw - proc proc rw\n"
            "24 22 0:40 / /mnt/my\\040share rw - cifs //srv/share rw\n"
            "25 22 0:41 / /srv/nfs rw - nfs4 srv:/x rw\n"
            "26 22 11:0 / /media/cd rw - iso9660 /dev/sr0 ro\n"
            "27 22 0:42 / /tmp rw - tmpfs tmpfs rw\n"
            "28 22 0:43 / /tmp rw - ext4 /dev/sdb1 rw\n");
  auto mounts = kv::io_internal::ReadMounts((dir / "mountinfo").c_str());
  ASSERT_EQ(mounts.size(), 6u);  // /tmp mounted over counts once
  EXPECT_EQ(mounts[2].mountPoint, "/mnt/my share");
  // One kind for each mount in order: ext4 is fixed, proc has no kind, cifs and nfs4 are remote,
  // iso9660 is optical, and the last is the ext4 that covers /tmp.
  int32_t expected[] = {kDriveFixed, kDriveUnknown, kDriveRemote, kDriveRemote, kDriveOptical, kDriveFixed};
  for (size_t i = 0; i < mounts.size(); ++i)
    EXPECT_EQ(kv::io_internal::DriveTypeOf(mounts[i]), expected[i]) << mounts[i].mountPoint;
  // Of the two lines for /tmp the later one wins, since a later mount hides the earlier one from
  // path lookups.
  EXPECT_EQ(mounts[5].fsType, "ext4");
}

TEST(FileQueries, PathHelpers) {
  EXPECT_EQ(ZFile::ToWindowsSeparators(U("a/b/c")).ToUtf8(), "a\\b\\c");
  // Everything after the last slash of the first path is replaced by the second argument.
  EXPECT_EQ(PathInSameFolder(U("/x/y/file.txt"), U("other.txt")).ToUtf8(), "/x/y/other.txt");
  kvtest::TempDir dir;
  char before[4096];
  // The current folder belongs to the whole process, so it is saved here and put back at the end.
  // Otherwise later tests would start in a temporary folder that may be gone.
  ASSERT_TRUE(getcwd(before, sizeof before));
  ZFile::SetCurrentDirectory(U(dir.str()));
  dir.Write("here.txt", "1");
  EXPECT_TRUE(ZFile::Exists(U("here.txt")));
  ZFile::SetCurrentDirectory(U(dir / "missing"));  // not reported
  // The relative name still resolves, so the failed change left the current folder as it was.
  EXPECT_TRUE(ZFile::Exists(U("here.txt")));
  ASSERT_EQ(chdir(before), 0);
}

// ---- Changes ------------------------------------------------------------------

TEST(FileChanges, DeleteFile) {
  kvtest::TempDir dir;
  dir.Write("ro.txt", "x");
  // Removing a file needs write permission on its folder, not on the file, so 0444 does not stop
  // the deletion.
  chmod((dir / "ro.txt").c_str(), 0444);
  ZFile::DeleteFile(U(dir / "ro.txt"));
  EXPECT_FALSE(Present(dir / "ro.txt"));
  EXPECT_EQ(ThrownMessage([&] { ZFile::DeleteFile(U(dir / "ro.txt")); }),
            "Could not delete file \"" + (dir / "ro.txt") + "\". No such file or directory");
  mkdir((dir / "d").c_str(), 0755);
  EXPECT_EQ(ThrownMessage([&] { ZFile::DeleteFile(U(dir / "d")); }),
            "Could not delete file \"" + (dir / "d") + "\". Is a directory");
}

TEST(FileChanges, CreatePath) {
  kvtest::TempDir dir;
  // The result tells whether a folder was made: true for a new one, false for one already there.
  // Other obstacles throw.
  EXPECT_FALSE(ZFile::CreatePath(U(dir.str())));
  EXPECT_TRUE(ZFile::CreatePath(U(dir / "new")));
  EXPECT_FALSE(ZFile::CreatePath(U(dir / "new")));
  // CreatePath makes one level only, so a missing parent is an error; CreatePathRecursive below
  // makes a, b and c in one call.
  EXPECT_EQ(ThrownMessage([&] { ZFile::CreatePath(U(dir / "no/parent")); }),
            "Could not create path \"" + (dir / "no/parent") + "\". No such file or directory");
  dir.Write("file", "");
  // The system answers "exists" for folders and files alike, but only a folder may turn that into
  // a plain false. A file of that name means the wanted folder is not there.
  EXPECT_EQ(ThrownMessage([&] { ZFile::CreatePath(U(dir / "file")); }),
            "Could not create path \"" + (dir / "file") + "\". File exists");
  EXPECT_TRUE(ZFile::CreatePathRecursive(U(dir / "a/b/c")));
  EXPECT_TRUE(ZFile::DirectoryExists(U(dir / "a/b/c")));
  EXPECT_FALSE(ZFile::CreatePathRecursive(U(dir / "a/b/c")));
  // A plain file stands where a parent folder is needed, so the recursive form cannot get past it.
  EXPECT_THROW(ZFile::CreatePathRecursive(U(dir / "file/sub")), ZException);
}

TEST(FileChanges, RenameNeverReplaces) {
  kvtest::TempDir dir;
  dir.Write("a.txt", "A");
  dir.Write("b.txt", "B");
  // The system's plain rename would replace b.txt without a word, so the refusal has to be
  // arranged by RenameFile. Both contents are compared afterwards to show that neither file was
  // touched.
  EXPECT_EQ(ThrownMessage([&] { ZFile::RenameFile(U(dir / "a.txt"), U(dir / "b.txt"), false); }),
            "Could not rename file \"" + (dir / "a.txt") + "\" to \"" + (dir / "b.txt") + "\". File exists");
  EXPECT_EQ(dir.Read("a.txt"), "A");
  EXPECT_EQ(dir.Read("b.txt"), "B");
  // Only the very same text is skipped: names differing in case or accents are
  // other names here.
  ZFile::RenameFile(U(dir / "a.txt"), U(dir / "a.txt"), true);
  EXPECT_EQ(dir.Read("a.txt"), "A");
  ZFile::RenameFile(U(dir / "a.txt"), U(dir / "A.txt"), true);
  EXPECT_EQ(dir.Read("A.txt"), "A");
  ZFile::RenameFile(U(dir / "A.txt"), U(dir / "R\xC3\xA9sum\xC3\xA9.txt"), true);
  EXPECT_EQ(dir.Read("R\xC3\xA9sum\xC3\xA9.txt"), "A");
  mkdir((dir / "d").c_str(), 0755);
  dir.Write("d/in", "i");
  // A folder is renamed as a whole, with its content.
  ZFile::RenameFile(U(dir / "d"), U(dir / "e"), false);
  EXPECT_EQ(dir.Read("e/in"), "i");
  EXPECT_THROW(ZFile::RenameFile(U(dir / "missing"), U(dir / "x"), false), ZException);
}

TEST(FileChanges, RenameMovesFilesAcrossVolumes) {
  kvtest::TempDir dir;
  // /dev/shm is its own tmpfs on most machines.
  struct stat a, b;
  // A rename cannot cross file systems, so the move has to copy the bytes and then delete the
  // source. The device numbers tell whether /dev/shm really is another one.
  if (stat("/dev/shm", &b) != 0 || stat(dir.str().c_str(), &a) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second volume";
  dir.Write("f.txt", "payload");
  // The first entry is the access time and the second the modification time. Both lie years back,
  // so a copy that merely got the current time would be noticed.
  struct timespec old[2] = {{1000000000, 0}, {1200000000, 0}};
  utimensat(AT_FDCWD, (dir / "f.txt").c_str(), old, 0);
  // The process number keeps test runs that overlap from using the same name in the shared folder.
  std::string other = "/dev/shm/kv_rename_" + std::to_string(getpid());
  ZFile::RenameFile(U(dir / "f.txt"), U(other), false);
  struct stat moved;
  ASSERT_EQ(stat(other.c_str(), &moved), 0);
  EXPECT_EQ(moved.st_mtim.tv_sec, 1200000000);
  EXPECT_FALSE(Present(dir / "f.txt"));
  std::ifstream in(other);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "payload");
  dir.Write("g.txt", "second");
  // The target exists by now. The rule against replacing holds for a move between volumes as well,
  // and the refused source must still be there afterwards.
  EXPECT_THROW(ZFile::RenameFile(U(dir / "g.txt"), U(other), false), ZException);
  EXPECT_EQ(dir.Read("g.txt"), "second");
  // This file lies outside the temporary folder, so the test has to remove it itself.
  unlink(other.c_str());
}

TEST(FileChanges, RemoveDirectory) {
  kvtest::TempDir dir;
  // Mode 0555 on the folder itself does not matter for an empty one: its parent's permission
  // decides whether the entry can go.
  mkdir((dir / "empty").c_str(), 0555);
  ZFile::RemoveDirectory(U(dir / "empty"));
  EXPECT_FALSE(Present(dir / "empty"));
  dir.Write("full/x", "x");
  chmod((dir / "full").c_str(), 0555);
  EXPECT_EQ(ThrownMessage([&] { ZFile::RemoveDirectory(U(dir / "full")); }),
            "Could not remove directory \"" + (dir / "full") + "\". Directory not empty");
  struct stat st;
  stat((dir / "full").c_str(), &st);
  // A failed removal must leave the permissions as they were, so any write permission granted for
  // the attempt has to be taken back.
  EXPECT_EQ(st.st_mode & 0777, 0555u);
  chmod((dir / "full").c_str(), 0755);
  symlink((dir / "full").c_str(), (dir / "link").c_str());
  // The system refuses to remove a link as if it were a folder, so the link has to be unlinked;
  // the folder it names keeps its file.
  ZFile::RemoveDirectory(U(dir / "link"));
  EXPECT_FALSE(Present(dir / "link"));
  EXPECT_EQ(dir.Read("full/x"), "x");
}

TEST(FileChanges, CopyFileSizes) {
  kvtest::TempDir dir;
  // The sizes cover empty, one byte, both sides of 65536, and several blocks with a remainder:
  // 300001 = 4 * 65536 + 37857. A copy loop that works in blocks goes wrong at such edges first.
  for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{300001}}) {
    std::string data(size, '\0');
    // Neighbouring bytes differ, so a lost or shifted byte shows in the comparison, which a file
    // of equal bytes would reveal only by its length.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 31 + 7);
    dir.Write("src", data);
    dir.Write("dst", "old content that is longer than some sources");
    ZFile::CopyFile(U(dir / "src"), U(dir / "dst"));
    EXPECT_EQ(dir.Read("dst"), data) << size;
  }
  mkdir((dir / "folder").c_str(), 0755);
  // src still holds the 300001 bytes of the last round. The copy takes the source's own name
  // inside the folder.
  ZFile::CopyFileToFolder(U(dir / "src"), U(dir / "folder"));
  EXPECT_EQ(dir.Read("folder/src").size(), 300001u);
  // Kernel files report no size but have content.
  ZFile::CopyFile(U("/proc/self/mountinfo"), U(dir / "mounts"));
  // The root mount's line contains " / ". An empty copy would mean that the reported size of 0 was
  // believed instead of reading until the end.
  EXPECT_NE(dir.Read("mounts").find(" / "), std::string::npos);
  EXPECT_THROW(ZFile::CopyFile(U(dir / "missing"), U(dir / "dst2")), ZException);
  // A missing source must not leave an empty target behind.
  EXPECT_FALSE(Present(dir / "dst2"));
}

// Writes fail beyond a file-size limit; a child takes the limit so the test
// process keeps its own. Works without root, unlike a full disk.
TEST(FileChanges, FailedWritesLeaveNoPartialFile) {
  kvtest::TempDir dir;
  dir.Write("big", std::string(300000, 'n'));
  dir.Write("settings.xml", "old");
  // Both writes want 300000 bytes and are stopped at 100000. The child returns the number of
  // failures that carried the expected text, so 2 means both calls threw and named the right
  // cause.
  EXPECT_EQ(ExitCodeUnderFileSizeLimit(100000, [&] {
              int failures = 0;
              try {
                ZFile::CopyFile(U(dir / "big"), U(dir / "copy"));
              } catch (const ZException& e) {
                // The comparison adds 1 when the text is found and 0 otherwise, so an exception
                // with another cause leaves the total short.
                failures += WithoutLabelMarks(e.message).ToUtf8().find("File too large") != std::string::npos;
              }
              try {
                BytesSource src(std::string(300000, 'w'));
                ZFile::SaveStreamSafely(U(dir / "settings.xml"), src);
              } catch (const ZException& e) {
                failures += WithoutLabelMarks(e.message).ToUtf8().find("File too large") != std::string::npos;
              }
              return failures;
            }),
            2);
  // The child has ended by now, so what is left on the disk is what the two calls left after their
  // own cleaning up.
  EXPECT_FALSE(Present(dir / "copy"));
  EXPECT_EQ(dir.Read("settings.xml"), "old");
  EXPECT_FALSE(Present(dir / "settings.xml.kiverno.~tmp"));
}

// A fake clock whose pause lets the other holder go after a number of pauses.
class ReleasingClock : public ZFakeClock {
 public:
  // Keeps a reference to the holder, so the descriptor object must outlive the clock; the test
  // declares it first.
  ReleasingClock(ZUniqueFd& holder, int pauses) : holder_(holder), pauses_(pauses) {}
  void SleepMs(int64_t ms) override {
    // The base class counts the pause before the lock is let go, so the pause that frees the lock
    // is included in SleptMs().
    ZFakeClock::SleepMs(ms);
    // The count reaches 0 once, at pause number "pauses", and the holder then gives up its
    // descriptor and the lock with it. Further pauses make the count negative and do nothing.
    if (--pauses_ == 0) holder_.reset(-1);
  }

 private:
  ZUniqueFd& holder_;
  int pauses_;
};

TEST(FileSharedLock, TriesAgainWhileAnotherHolderKeepsTheExclusiveLock) {
  kvtest::TempDir dir;
  dir.Write("package", "bytes");
  const ZString path = U(dir / "package");
  // An flock lock belongs to the open file, not to the process, so a second open() in this process
  // conflicts with it just as another program would. LOCK_NB makes a refused lock fail instead of
  // hanging the test.
  auto holder = [&](int operation) {
    ZUniqueFd fd(open((dir / "package").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(flock(fd.get(), operation | LOCK_NB), 0);
    return fd;
  };
  {
    ZUniqueFd writer = holder(LOCK_EX);
    // The clock is not handed to the call; while it exists it takes over the pauses, so the test
    // does not really wait.
    ZFakeClock clock;
    EXPECT_EQ(ZFile::OpenSharedLocked(path, 10, 200), -1);
    // Ten tries have nine pauses between them, as none follows the last: 9 * 200 = 1800 ms.
    EXPECT_EQ(clock.SleptMs(), 9 * 200);
  }
  {
    ZUniqueFd writer = holder(LOCK_EX);
    ReleasingClock clock(writer, 3);
    // The result is a bare descriptor that the caller must close; the wrapper does so at the end
    // of the block, which also drops the shared lock.
    ZUniqueFd fd(ZFile::OpenSharedLocked(path, 10, 200));
    ASSERT_GE(fd.get(), 0);
    // Tries one to three fail and each is followed by a pause. The third pause frees the lock and
    // the fourth try gets it: 600 ms.
    EXPECT_EQ(clock.SleptMs(), 3 * 200);
    char c = 0;
    EXPECT_EQ(read(fd.get(), &c, 1), 1);
    // Held, the shared lock keeps the next writer out.
    ZUniqueFd next(open((dir / "package").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_NE(flock(next.get(), LOCK_EX | LOCK_NB), 0);
  }
  {
    // Shared locks get along with each other, so the first try succeeds and no pause is counted.
    ZUniqueFd reader = holder(LOCK_SH);
    ZFakeClock clock;
    ZUniqueFd fd(ZFile::OpenSharedLocked(path, 10, 200));
    EXPECT_GE(fd.get(), 0);
    EXPECT_EQ(clock.SleptMs(), 0);
  }
  ZFakeClock clock;
  // A missing file is tried again like a locked one: three tries with two pauses make 100 ms, and
  // then -1.
  EXPECT_EQ(ZFile::OpenSharedLocked(U(dir / "missing"), 3, 50), -1);
  EXPECT_EQ(clock.SleptMs(), 2 * 50);
}

TEST(FileChanges, FullDiskIsAnError) {
  kvtest::TempDir dir;
  std::string mnt = dir / "small";
  SmallTmpfs disk(mnt, "128k");
  if (!disk.mounted()) GTEST_SKIP() << "needs root and a mountable tmpfs";
  dir.Write("big", std::string(1 << 20, 'b'));
  std::string settings = mnt + "/settings.xml";
  { std::ofstream(settings) << "old"; }
  // Code 256 is the one a failed stream write carries, so the stream's error comes through
  // CopyFile unchanged.
  EXPECT_NE(
      ThrownMessage([&] { ZFile::CopyFile(U(dir / "big"), U(mnt + "/copy")); }, 256).find("No space left"),
      std::string::npos);
  EXPECT_FALSE(Present(mnt + "/copy"));
  BytesSource src(std::string(1 << 20, 'n'));
  // The disk fills up while the new content is being written. The old settings survive only
  // because those bytes go to a temporary beside them, which takes over the name once it is
  // complete.
  EXPECT_THROW(ZFile::SaveStreamSafely(U(settings), src), ZException);
  std::ifstream in(settings);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "old");
  EXPECT_FALSE(Present(settings + ".kiverno.~tmp"));
}

TEST(FileChanges, SaveStreamSafely) {
  kvtest::TempDir dir;
  BytesSource fresh("first");
  ZFile::SaveStreamSafely(U(dir / "s.xml"), fresh);
  EXPECT_EQ(dir.Read("s.xml"), "first");
  // A temporary left by a crash is replaced; a private file stays private.
  dir.Write("s.xml.kiverno.~tmp", "stale leftover");
  chmod((dir / "s.xml").c_str(), 0600);
  // This source starts at position 4, and saving takes what is left from there, so 456789 is
  // stored and not all ten digits.
  BytesSource middle("0123456789", 4);
  ZFile::SaveStreamSafely(U(dir / "s.xml"), middle);
  EXPECT_EQ(dir.Read("s.xml"), "456789");
  EXPECT_FALSE(Present(dir / "s.xml.kiverno.~tmp"));
  struct stat st;
  stat((dir / "s.xml").c_str(), &st);
  // The saved content arrives as a new file under the old name, so the old mode has to be carried
  // over to it; default permissions could let others read it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  FailingSource failing;
  // Here the source fails and not the disk; the outcome must be the same, with the old content
  // kept and the temporary removed.
  EXPECT_THROW(ZFile::SaveStreamSafely(U(dir / "s.xml"), failing), ZException);
  EXPECT_EQ(dir.Read("s.xml"), "456789");
  EXPECT_FALSE(Present(dir / "s.xml.kiverno.~tmp"));

  // A target that cannot be replaced keeps its content and leaves no temporary.
  dir.Write("folder/inner", "i");
  BytesSource over("x");
  // A folder cannot be replaced by a file, so the call fails and the folder keeps what is in it.
  EXPECT_THROW(ZFile::SaveStreamSafely(U(dir / "folder"), over), ZException);
  EXPECT_EQ(dir.Read("folder/inner"), "i");
  EXPECT_FALSE(Present(dir / "folder.kiverno.~tmp"));
}

// The safe writer never turns a FIFO, a folder or a link to a device into a plain
// file: it refuses them and leaves them as they are; a link to nothing is replaced.
TEST(FileChanges, SaveStreamSafelyRefusesSpecialFiles) {
  kvtest::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
  ASSERT_EQ(symlink("/dev/null", (dir / "null").c_str()), 0);
  ASSERT_EQ(symlink((dir / "fifo").c_str(), (dir / "tofifo").c_str()), 0);
  // The last two names are links, to a device and to the FIFO. What they lead to decides, so
  // looking at the link alone would not be enough to refuse them.
  for (const char* name : {"fifo", "folder", "null", "tofifo"}) {
    SCOPED_TRACE(name);
    BytesSource over("x");
    // The text is that of a stream refusing to open such a path, but the code is 0 here instead of
    // 257.
    const std::string message = ThrownMessage([&] { ZFile::SaveStreamSafely(U(dir / name), over); });
    EXPECT_EQ(message, "\"" + dir / name + "\" is not a file.");
    EXPECT_FALSE(Present(dir / name + ".kiverno.~tmp"));
  }
  struct stat st;
  ASSERT_EQ(lstat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // lstat shows that the link itself is still a link, and the stat below that its target is still
  // a character device, which a test running as root could have replaced.
  ASSERT_EQ(lstat((dir / "null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  BytesSource fresh("new");
  ZFile::SaveStreamSafely(U(dir / "dangling"), fresh);
  EXPECT_EQ(dir.Read("dangling"), "new");
}

// ---- Tree deletion ------------------------------------------------------------

TEST(TreeDeletion, DeletesEverythingBelowButNoLinkTarget) {
  kvtest::TempDir dir;
  dir.Write("outside/keep.txt", "keep");
  dir.Write("tree/a.txt", "a");
  dir.Write("tree/.hidden", "h");
  dir.Write("tree/sub/deeper/ro.txt", "r");
  chmod((dir / "tree/sub/deeper/ro.txt").c_str(), 0444);
  // An ordinary user cannot remove entries from a folder with mode 0555, so the deletion has to
  // grant itself write permission there first.
  chmod((dir / "tree/sub/deeper").c_str(), 0555);
  // One link to a folder and one to a file lead out of the tree, and a third leads nowhere.
  // Following the first would delete keep.txt.
  symlink((dir / "outside").c_str(), (dir / "tree/sub/dirlink").c_str());
  symlink((dir / "outside/keep.txt").c_str(), (dir / "tree/filelink").c_str());
  symlink("/nonexistent", (dir / "tree/dangling").c_str());
  ZFile::DeleteDirectoryTree(U(dir / "tree"));
  EXPECT_FALSE(Present(dir / "tree"));
  EXPECT_EQ(dir.Read("outside/keep.txt"), "keep");

  // The path itself a link: the link goes, the folder it names stays whole.
  for (const char* spelling : {"toplink", "toplink/", "toplink//"}) {
    // Each round makes the link again, because the round before deleted it.
    symlink((dir / "outside").c_str(), (dir / "toplink").c_str());
    // A slash at the end makes the system follow the link, so "toplink/" would mean the folder
    // outside. The slashes have to come off before the path is examined.
    ZFile::DeleteTreeRecursive(U(dir / spelling));
    EXPECT_FALSE(Present(dir / "toplink")) << spelling;
    EXPECT_EQ(dir.Read("outside/keep.txt"), "keep") << spelling;
  }
}

TEST(TreeDeletion, FilesEmptyPathsAndMissingPaths) {
  kvtest::TempDir dir;
  // The queries treat the empty path as an existing folder, but deletion must not act on that. The
  // test passes here when nothing is thrown.
  ZFile::DeleteDirectoryTree(ZString());
  dir.Write("single.part", "x");
  ZFile::DeleteTreeRecursive(U(dir / "single.part"));
  EXPECT_FALSE(Present(dir / "single.part"));
  // Nothing at the path shows whether a file or a folder was meant, and the message for files is
  // used.
  EXPECT_EQ(ThrownMessage([&] { ZFile::DeleteTreeRecursive(U(dir / "missing")); }),
            "Could not delete file \"" + (dir / "missing") + "\". No such file or directory");
}

// Links that cannot be removed fail with the message of what they name.
TEST(TreeDeletion, LinkThatCannotGoFailsAsWhatItNames) {
  kvtest::TempDir dir;
  std::string mnt = dir / "small";
  SmallTmpfs disk(mnt, "64k");
  if (!disk.mounted()) GTEST_SKIP() << "needs root and a mountable tmpfs";
  dir.Write("outside/keep.txt", "keep");
  mkdir((mnt + "/tree").c_str(), 0755);
  symlink((dir / "outside").c_str(), (mnt + "/tree/dirlink").c_str());
  symlink((dir / "outside").c_str(), (mnt + "/toplink").c_str());
  symlink((dir / "outside/keep.txt").c_str(), (mnt + "/filelink").c_str());
  // The entries have to be made before this step. Once the file system is read-only each removal
  // fails, even for root.
  ASSERT_EQ(std::system(("mount -o remount,ro '" + mnt + "'").c_str()), 0);
  // Pairs a path with its expected message. For the tree the message names dirlink, the entry
  // where the deletion stopped. The wording follows the link's target: "remove directory" for a
  // link to a folder, "delete file" for a link to a file.
  struct Case {
    std::string path, message;
  } cases[] = {
      {mnt + "/toplink", "Could not remove directory \"" + mnt + "/toplink\". Read-only file system"},
      {mnt + "/tree", "Could not remove directory \"" + mnt + "/tree/dirlink\". Read-only file system"},
      {mnt + "/filelink", "Could not delete file \"" + mnt + "/filelink\". Read-only file system"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ThrownMessage([&] { ZFile::DeleteTreeRecursive(U(c.path)); }), c.message);
  EXPECT_EQ(dir.Read("outside/keep.txt"), "keep");
}

// A file system mounted inside the tree is left alone, as a link's target is.
TEST(TreeDeletion, NeverEntersAFileSystemMountedInside) {
  kvtest::TempDir dir;
  dir.Write("tree/a.txt", "a");
  SmallTmpfs disk(dir / "tree/mnt", "64k");
  if (!disk.mounted()) GTEST_SKIP() << "needs root and a mountable tmpfs";
  { std::ofstream(dir / "tree/mnt/keep.txt") << "keep"; }
  // The system will not remove a folder on which something is mounted and answers that it is busy.
  // The error has to come from that attempt, made without emptying the folder first.
  EXPECT_EQ(ThrownMessage([&] { ZFile::DeleteTreeRecursive(U(dir / "tree")); }),
            "Could not remove directory \"" + (dir / "tree/mnt") + "\". Device or resource busy");
  EXPECT_EQ(dir.Read("tree/mnt/keep.txt"), "keep");

  // A bind mount shares the device of the tree around it.
  dir.Write("outside/keep.txt", "keep");
  dir.Write("tree2/a.txt", "a");
  mkdir((dir / "tree2/bind").c_str(), 0755);
  ASSERT_EQ(std::system(("mount --bind '" + (dir / "outside") + "' '" + (dir / "tree2/bind") + "'").c_str()),
            0);
  // The destructor unmounts even when a check below fails. Locals go in reverse order, so this
  // happens before dir is destroyed and its folder cleared.
  struct Unmount {
    std::string at;
    ~Unmount() { (void)std::system(("umount -l '" + at + "'").c_str()); }
  } unmount{dir / "tree2/bind"};
  // Comparing device numbers does not reveal this mount, so the deletion needs another way to
  // notice it, or it would go on into the outside folder.
  EXPECT_THROW(ZFile::DeleteTreeRecursive(U(dir / "tree2")), ZException);
  EXPECT_EQ(dir.Read("outside/keep.txt"), "keep");
}

TEST(TreeDeletion, StopsWhereRemovalFails) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores permissions";
  kvtest::TempDir dir;
  dir.Write("tree/locked/x", "x");
  chmod((dir / "tree").c_str(), 0555);  // locked cannot be unlinked from tree
  chmod((dir / "tree/locked").c_str(), 0755);
  // The tree's own permission is set aside; only its parent decides.
  chmod(dir.str().c_str(), 0555);
  // Everything inside the tree may be deletable, but removing the tree's own entry needs write
  // permission on dir, which 0555 withholds.
  EXPECT_THROW(ZFile::DeleteTreeRecursive(U(dir / "tree")), ZException);
  // Gives the permission back so that the temporary folder can be removed when the test ends.
  chmod(dir.str().c_str(), 0755);
}

}  // namespace
