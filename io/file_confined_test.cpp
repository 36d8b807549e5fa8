// Confined operations against links, "..", absolute names and mounts, under
// both walks (openat2 and one openat per component).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/exception.h"
#include "io/file.h"
#include "io/file_confined_p.h"
#include "io/file_stream.h"
#include "io/file_testing.h"
#include "tests/support/temp_dir.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;


// lstat looks at the entry itself, so a link counts as present even when its target is gone, and a
// deleted link counts as absent while its target lives on.
bool Present(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Turns the outcome of a call into one string, so that a table row can hold either a message or
// the marker for no exception. An exception of another type passes through and fails the test.
template <typename Fn>
std::string ThrownMessage(Fn&& fn) {
  try {
    fn();
  } catch (const ZException& e) {
    EXPECT_EQ(e.code, 0);
    return WithoutLabelMarks(e.message).ToUtf8();
  }
  return "(nothing thrown)";
}

// The parameter picks the walk: true forces one openat per component, false uses openat2 if the
// kernel has it. The confined folder is data; outside is its sibling, so an operation that escaped
// would show up in secret.txt or as a new entry there.
class Confined : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    kv::io_internal::UseComponentWalkForTesting(GetParam());
    dir_.Write("outside/secret.txt", "secret");
    dir_.Write("data/a.txt", "a");
    dir_.Write("data/sub/file.txt", "f");
    symlink((dir_ / "outside").c_str(), (dir_ / "data/linkdir").c_str());
    symlink((dir_ / "outside/secret.txt").c_str(), (dir_ / "data/link.txt").c_str());
    symlink("../outside", (dir_ / "data/sub/up").c_str());
    folder_ = dir_ / "data";
  }
  // The switch belongs to no fixture object, so a true left behind would carry over to tests that
  // run later in the same process.
  void TearDown() override { kv::io_internal::UseComponentWalkForTesting(false); }

  std::string In(const std::string& rel) const { return folder_ + "/" + rel; }
  // The tail depends on the operation: deleting and renaming end with "Left as it is.", creating
  // with "Not created."
  std::string Elsewhere(const std::string& rel, const char* tail) const {
    return "\"" + In(rel) + "\" is not in \"" + folder_ + "\", a link leads elsewhere. " + tail;
  }

  kvtest::TempDir dir_;
  std::string folder_;
};

// The rows run in order on one tree, so a row sees what earlier ones removed: a.txt is gone after
// the first. A missing name is no error for a delete, an invalid one is.
TEST_P(Confined, DeleteLinkCases) {
  struct Case {
    std::string rel;
    std::string message;  // empty: no exception
    std::string gone;     // a path that must have disappeared
  } cases[] = {
      {"a.txt", "", In("a.txt")},
      {"link.txt", "", In("link.txt")},  // the link goes, not its target
      {"linkdir/secret.txt", Elsewhere("linkdir/secret.txt", "Left as it is."), ""},
      {"sub/up/secret.txt", Elsewhere("sub/up/secret.txt", "Left as it is."), ""},
      {"sub\\up\\secret.txt", Elsewhere("sub\\up\\secret.txt", "Left as it is."), ""},
      {"../outside/secret.txt", "Invalid relative path \"../outside/secret.txt\".", ""},
      {"sub/../../outside/secret.txt", "Invalid relative path \"sub/../../outside/secret.txt\".", ""},
      {"/etc/hostname", "Invalid relative path \"/etc/hostname\".", ""},
      {"\\etc", "Invalid relative path \"\\etc\".", ""},
      {"c:x", "Invalid relative path \"c:x\".", ""},
      {"", "Invalid relative path \"\".", ""},
      {"missing.txt", "", ""},
      {"nofolder/missing.txt", "", ""},
      {"a.txt/below", "", ""},
      {"sub", "Could not delete \"" + In("sub") + "\". Directory not empty", ""},
      {"sub\\file.txt", "", In("sub/file.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    std::string got = ThrownMessage([&] { ZFile::DeleteInsideFolder(U(folder_), U(c.rel)); });
    EXPECT_EQ(got, c.message.empty() ? "(nothing thrown)" : c.message);
    if (!c.gone.empty()) {
      EXPECT_FALSE(Present(c.gone));
    }
    EXPECT_EQ(dir_.Read("outside/secret.txt"), "secret");
  }
  // A missing folder is treated like a missing file: an exception here would leave the test body
  // and fail it.
  ZFile::DeleteInsideFolder(U(dir_ / "no-such-folder"), U("x"));
  EXPECT_TRUE(Present(In("linkdir")));
  // linkdir/secret.txt was refused above, yet linkdir itself may go: a link is refused on the way
  // to the last component, not as the last one.
  ZFile::DeleteInsideFolder(U(folder_), U("linkdir"));
  EXPECT_FALSE(Present(In("linkdir")));
  EXPECT_EQ(dir_.Read("outside/secret.txt"), "secret");
}

TEST_P(Confined, RenameCases) {
  dir_.Write("data/b.txt", "b");
  ZFile::RenameInsideFolder(U(folder_), U("sub/file.txt"), U("renamed.txt"));
  EXPECT_EQ(dir_.Read("data/sub/renamed.txt"), "f");
  struct Case {
    std::string rel, newName, message;
  } cases[] = {
      {"a.txt", "x/y", "Invalid file name \"x/y\"."},
      {"a.txt", "x\\y", "Invalid file name \"x\\y\"."},
      {"a.txt", "..", "Invalid file name \"..\"."},
      {"a.txt", "", "Invalid file name \"\"."},
      {"a.txt", "b.txt", "Could not rename \"" + In("a.txt") + "\" to \"b.txt\". File exists"},
      {"missing.txt", "m.txt", "Could not rename \"" + In("missing.txt") + "\", it does not exist."},
      {"linkdir/secret.txt", "stolen.txt", Elsewhere("linkdir/secret.txt", "Left as it is.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel + " -> " + c.newName);
    EXPECT_EQ(ThrownMessage([&] { ZFile::RenameInsideFolder(U(folder_), U(c.rel), U(c.newName)); }),
              c.message);
  }
  EXPECT_EQ(dir_.Read("data/a.txt"), "a");
  // Still "b": the clash was refused without replacing the target, as a plain rename would have
  // done.
  EXPECT_EQ(dir_.Read("data/b.txt"), "b");
  EXPECT_EQ(dir_.Read("outside/secret.txt"), "secret");
  // A link is renamed itself.
  ZFile::RenameInsideFolder(U(folder_), U("link.txt"), U("link2.txt"));
  // readlink adds no terminator, so the zeroed buffer and the byte held back supply it. On a plain
  // file it returns -1, so a positive length proves that link2.txt is still a link.
  char target[4096] = {};
  EXPECT_GT(readlink(In("link2.txt").c_str(), target, sizeof target - 1), 0);
}

// A plain file with one name is emptied and reused, which the unchanged inode number shows. A file
// with a second name, a link or an empty folder is taken away and a new file made in its place.
TEST_P(Confined, CreateReusesPlainFilesAndReplacesTheRest) {
  // Longer than the three bytes written next, so leftover text would show if the file were not
  // emptied.
  dir_.Write("data/log.txt", "previous run");
  struct stat before, after;
  stat(In("log.txt").c_str(), &before);
  {
    ZFileStream s;
    ZFile::CreateInsideFolder(s, U(folder_), U("log.txt"));
    EXPECT_EQ(s.GetName().ToUtf8(), In("log.txt"));  // messages quote it
    s.Write("new", 3);
  }
  stat(In("log.txt").c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(dir_.Read("data/log.txt"), "new");

  // A hard-linked file, a link and an empty folder are replaced by a new file.
  link(In("log.txt").c_str(), (dir_ / "outside/hardlink.txt").c_str());
  mkdir(In("emptydir").c_str(), 0755);
  for (const char* rel : {"log.txt", "link.txt", "emptydir"}) {
    SCOPED_TRACE(rel);
    ZFileStream s;
    ZFile::CreateInsideFolder(s, U(folder_), U(rel));
    s.Write("fresh", 5);
    s.Close();
    EXPECT_EQ(dir_.Read(std::string("data/") + rel), "fresh");
  }
  // Had log.txt been reused despite its second name, this name would read "fresh" too.
  EXPECT_EQ(dir_.Read("outside/hardlink.txt"), "new");
  EXPECT_EQ(dir_.Read("outside/secret.txt"), "secret");

  ZFileStream s;
  EXPECT_EQ(ThrownMessage([&] { ZFile::CreateInsideFolder(s, U(folder_), U("linkdir/planted.txt")); }),
            Elsewhere("linkdir/planted.txt", "Not created."));
  EXPECT_FALSE(Present(dir_ / "outside/planted.txt"));
  // What stands at the name is deleted first, so for a folder with entries the message is that of
  // the failed delete.
  EXPECT_EQ(ThrownMessage([&] { ZFile::CreateInsideFolder(s, U(folder_), U("sub")); }),
            "Could not delete \"" + In("sub") + "\". Directory not empty");
  EXPECT_EQ(ThrownMessage([&] { ZFile::CreateInsideFolder(s, U(dir_ / "gone"), U("log.txt")); }),
            "Folder \"" + (dir_ / "gone") + "\" does not exist.");
  EXPECT_FALSE(s.IsOpen());
}

// Both separators and a "." component are accepted, while a ".." component makes the whole path
// invalid.
TEST_P(Confined, CreatePathMakesTheMissingFoldersAndNoneThroughALink) {
  ZFile::CreatePathInsideFolder(U(folder_), U("new/./deeper\\last"));
  EXPECT_TRUE(IsDirectory(In("new/deeper/last")));
  ZFile::CreatePathInsideFolder(U(folder_), U("new/deeper"));  // already there
  ZFile::CreatePathInsideFolder(U(folder_), U("sub/more"));
  EXPECT_TRUE(IsDirectory(In("sub/more")));

  // The message names the component where the walk stopped, not the whole request: for
  // linkdir/planted it quotes linkdir, for a.txt/x it quotes a.txt.
  struct Case {
    const char* rel;
    std::string message;
  } cases[] = {
      {"linkdir/planted", Elsewhere("linkdir", "Not created.")},
      {"sub/up/planted", Elsewhere("sub/up", "Not created.")},
      {"a.txt/x", "Could not create path \"" + In("a.txt") + "\". File exists"},
      {"../planted", "Invalid relative path \"../planted\"."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ThrownMessage([&] { ZFile::CreatePathInsideFolder(U(folder_), U(c.rel)); }), c.message) << c.rel;
  EXPECT_FALSE(Present(dir_ / "outside/planted"));
  EXPECT_FALSE(Present(dir_ / "planted"));
  EXPECT_EQ(ThrownMessage([&] { ZFile::CreatePathInsideFolder(U(dir_ / "gone"), U("x")); }),
            "Folder \"" + (dir_ / "gone") + "\" does not exist.");
}

// Resolving gives two paths: joined keeps the caller's spelling, backslash included, while
// expected can be compared with the real path of the opened descriptor.
TEST_P(Confined, OpenAndResolve) {
  ZString joined, expected;
  ASSERT_TRUE(ZFile::ResolveInsideFolder(U(folder_), U("sub\\file.txt"), &joined, &expected));
  EXPECT_EQ(joined.ToUtf8(), folder_ + "/sub\\file.txt");
  struct stat info;
  int fd = ZFile::OpenInsideFolder(U(folder_), U("sub/file.txt"), O_RDONLY, &info);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(info.st_size, 1);
  EXPECT_TRUE(ZFile::FinalPathsEqual(ZFile::GetFinalPath(fd), expected));
  close(fd);
  EXPECT_FALSE(ZFile::ResolveInsideFolder(U(dir_ / "gone"), U("x"), &joined, &expected));
  // A missing file gives -1, whereas a link as the last component throws, so callers must be ready
  // for both.
  EXPECT_EQ(ZFile::OpenInsideFolder(U(folder_), U("missing"), O_RDONLY, nullptr), -1);
  EXPECT_FALSE(ZFile::FinalPathsEqual(ZString(), ZString()));
  // The folder itself may be reached through a link.
  symlink(folder_.c_str(), (dir_ / "datalink").c_str());
  fd = ZFile::OpenInsideFolder(U(dir_ / "datalink"), U("a.txt"), O_RDONLY, nullptr);
  EXPECT_GE(fd, 0);
  close(fd);
  // A link as the last component is never followed into its target.
  EXPECT_THROW(ZFile::OpenInsideFolder(U(folder_), U("link.txt"), O_RDONLY, nullptr), ZException);
}

// Runs only where the process may mount. A skip covers the bind mount below as well, since it
// leaves the whole test.
TEST_P(Confined, MountInsideTheFolderLeadsElsewhere) {
  SmallTmpfs mount(In("mnt"), "64k");
  if (!mount.mounted()) GTEST_SKIP() << "needs root and a mountable tmpfs";
  int fd = open(In("mnt/x").c_str(), O_CREAT | O_WRONLY, 0644);
  close(fd);
  EXPECT_EQ(ThrownMessage([&] { ZFile::DeleteInsideFolder(U(folder_), U("mnt/x")); }),
            Elsewhere("mnt/x", "Left as it is."));
  EXPECT_TRUE(Present(In("mnt/x")));
  EXPECT_EQ(ThrownMessage([&] { ZFile::CreatePathInsideFolder(U(folder_), U("mnt/newdir")); }),
            Elsewhere("mnt/newdir", "Not created."));
  EXPECT_FALSE(Present(In("mnt/newdir")));

  // A bind mount keeps the device of the folder around it.
  mkdir(In("bind").c_str(), 0755);
  ASSERT_EQ(std::system(("mount --bind '" + (dir_ / "outside") + "' '" + In("bind") + "'").c_str()), 0);
  // Declared once the mount has succeeded, so it undoes only a mount that exists. Its destructor
  // also runs when the test body ends early, and before the fixture's dir_ goes: a folder that is
  // still a mount point cannot be removed.
  struct Unmount {
    std::string at;
    ~Unmount() { (void)std::system(("umount -l '" + at + "'").c_str()); }
  } unmount{In("bind")};
  EXPECT_EQ(ThrownMessage([&] { ZFile::DeleteInsideFolder(U(folder_), U("bind/secret.txt")); }),
            Elsewhere("bind/secret.txt", "Left as it is."));
  EXPECT_EQ(dir_.Read("outside/secret.txt"), "secret");
}

// Each test runs twice, for example as Walks/Confined.RenameCases/Openat2 and
// Walks/Confined.RenameCases/PerComponent. On a kernel without openat2 both runs take the
// component walk.
INSTANTIATE_TEST_SUITE_P(Walks, Confined, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                           return i.param ? "PerComponent" : "Openat2";
                         });

}  // namespace
