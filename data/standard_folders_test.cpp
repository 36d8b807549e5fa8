/*
 * Runs the folder operations against a temporary tree whose machine, data, home, tmp and cache
 * folders take the place of the system's. The tests compare the returned paths, and what is then
 * found on disk, with paths built by In. Because the folders are resolved once, a test that
 * changes the environment midway must reset them before the change shows.
 */
#include "data/standard_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/array.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using kvtest::U;

class StandardFoldersTest : public testing::Test {
 protected:
  std::string Folder(int32_t kind) { return GetStandardFolder(kind).ToUtf8(); }
  std::string In(const std::string& name) { return dir_ / name; }

  kvtest::IsolatedFolders isolated_;
  // Bound to a member of isolated_, so it must be declared after it: members are initialized in
  // the order of their declaration.
  kvtest::TempDir& dir_ = isolated_.dir;
};

TEST_F(StandardFoldersTest, KindsFollowTheEnvironment) {
  EXPECT_EQ(Folder(kFolderGlobalData), In("machine/Vantrosk"));
  EXPECT_EQ(Folder(kFolderUserData), In("data/Vantrosk"));
  EXPECT_EQ(Folder(kFolderGlobalLibrary), In("machine/Vantrosk/LIB"));
  EXPECT_EQ(Folder(kFolderProfile), In("home"));
  EXPECT_EQ(Folder(kFolderDownloads), In("home/Downloads"));
  EXPECT_EQ(Folder(kFolderCommonDocuments), Folder(kFolderDocuments));
  EXPECT_EQ(Folder(kFolderTemp), In("tmp"));
  EXPECT_EQ(Folder(kFolderUserCache), In("cache/Vantrosk"));
  // The count is the first value past the last kind, so it checks the upper bound of the range
  // test.
  EXPECT_EQ(Folder(kStandardFolderCount), "");
  // Several kinds have been resolved by now, yet the folder must not exist until its own kind is
  // requested.
  EXPECT_FALSE(fs::exists(In("data/Vantrosk/!temp")));
  EXPECT_EQ(Folder(kFolderUserTemp), In("data/Vantrosk/!temp"));
  EXPECT_TRUE(fs::is_directory(In("data/Vantrosk/!temp")));
  // Resolved once: a changed environment is not seen.
  setenv("TMPDIR", "/elsewhere", 1);
  EXPECT_EQ(Folder(kFolderTemp), In("tmp"));
  // Without XDG_CACHE_HOME the cache is ~/.cache.
  unsetenv("XDG_CACHE_HOME");
  // Without the reset the cached cache/Vantrosk would be answered again.
  ResetStandardFoldersForTesting();
  EXPECT_EQ(Folder(kFolderUserCache), In("home/.cache/Vantrosk"));
}

TEST_F(StandardFoldersTest, UserAndGlobalDataPaths) {
  // The fallback is tried first, because the later call without it creates the user folder, after
  // which the fallback is no longer taken.
  EXPECT_EQ(ZModuleDataPaths::GetDataPath_User(U("Pack"), true).ToUtf8(), In("machine/Vantrosk/Pack"));
  EXPECT_FALSE(fs::exists(In("data/Vantrosk/Pack")));
  EXPECT_TRUE(fs::is_directory(In("machine/Vantrosk/Pack")));
  EXPECT_EQ(ZModuleDataPaths::GetDataPath_User(U("Pack"), false).ToUtf8(), In("data/Vantrosk/Pack"));
  EXPECT_TRUE(fs::is_directory(In("data/Vantrosk/Pack")));
  EXPECT_EQ(ZModuleDataPaths::GetExistingGlobalDataPath(U("None")).ToUtf8(), "");
  EXPECT_FALSE(fs::exists(In("machine/Vantrosk/None")));

  // No global copy: the user path is answered and stays missing.
  EXPECT_EQ(ZModuleDataPaths::GetDataPath_File_User(U("a.xml"), true).ToUtf8(), In("data/Vantrosk/a.xml"));
  // The copy from the missing global file fails inside Swallow, so only the path comes back.
  EXPECT_FALSE(fs::exists(In("data/Vantrosk/a.xml")));
  dir_.Write("machine/Vantrosk/a.xml", "global");
  // The same call now finds a global file to copy; its effect is checked on disk.
  ZModuleDataPaths::GetDataPath_File_User(U("a.xml"), true);
  EXPECT_EQ(dir_.Read("data/Vantrosk/a.xml"), "global");
  dir_.Write("machine/Vantrosk/Mod/b.xml", "mod");
  // The Mod folder exists only in the global root so far, so the call has to create the user's one
  // before copying.
  EXPECT_EQ(ZModuleDataPaths::GetDataPath_File_UserEx(U("Mod"), U("b.xml"), true).ToUtf8(),
            In("data/Vantrosk/Mod/b.xml"));
  EXPECT_EQ(dir_.Read("data/Vantrosk/Mod/b.xml"), "mod");
}

TEST_F(StandardFoldersTest, InstallLogsLiveInTheUserDataFolder) {
  EXPECT_EQ(GetInstallLogPath().ToUtf8(), In("data/Vantrosk/InstalledProducts"));
  EXPECT_TRUE(fs::is_directory(In("data/Vantrosk/InstalledProducts")));
}

TEST_F(StandardFoldersTest, SeedingCopiesOnlyOverAnEmptyUserFolder) {
  dir_.Write("machine/Vantrosk/Presets/x.txt", "new");
  dir_.Write("machine/Vantrosk/Presets/sub/y.txt", "deep");
  dir_.Write("machine/Vantrosk/Presets/cache.dat", "global cache");
  dir_.Write("data/Vantrosk/Presets/cache.dat", "user cache");
  // The two names are known whatever their case.
  dir_.Write("data/Vantrosk/Presets/FAVOURITES.XML", "fav");
  // Both files in the user folder are among the ignored names, so it counts as having no content
  // and the whole global tree is copied.
  ZModuleDataPaths::GetDataPath_UserSeeded(U("Presets"));
  EXPECT_EQ(dir_.Read("data/Vantrosk/Presets/sub/y.txt"), "deep");
  // Seeding writes over a file that is already there.
  EXPECT_EQ(dir_.Read("data/Vantrosk/Presets/cache.dat"), "global cache");

  dir_.Write("machine/Vantrosk/Other/x.txt", "global");
  dir_.Write("data/Vantrosk/Other/mine.txt", "mine");
  ZModuleDataPaths::GetDataPath_UserSeeded(U("Other"));
  // mine.txt is content of the user's own, so nothing from the global folder is mixed in.
  EXPECT_FALSE(fs::exists(In("data/Vantrosk/Other/x.txt")));
}

TEST_F(StandardFoldersTest, ListPathNamesRelativeToTheBase) {
  dir_.Write("t/b.txt", "");
  dir_.Write("t/a/c.txt", "");
  dir_.Write("t/skip/d.txt", "");
  ZStringArray list;
  // The empty braces leave the file filter unset, which lets every file pass. The folder filter
  // sees absolute paths, the starting folder's too, so the temporary root must not contain "skip".
  ListPath(true, true, ZString(), U(In("t")), true, list, {},
           [](const ZString& p) { return p.Find(ZString("skip")) < 0; });
  std::string joined;
  for (int32_t i = 0; i < list.Count(); ++i) joined += list[i].ToUtf8() + ";";
  // The rejected folder is missing along with d.txt, and "a" sorts before the longer "a/c.txt".
  EXPECT_EQ(joined, "a;a/c.txt;b.txt;");
  ZStringArray one;
  // The path is a file here, so it is listed itself, named from the base.
  ListPath(false, true, U(In("t")), U(In("t/a/c.txt")), false, one);
  ASSERT_EQ(one.Count(), 1);
  EXPECT_EQ(one[0].ToUtf8(), "a/c.txt");
}

// Links to the folder itself or to one above are entered once: the walk ends, and a
// link to a folder outside the walk is still listed through.
TEST_F(StandardFoldersTest, ListPathEntersEachRealFolderOnce) {
  dir_.Write("t/a/c.txt", "");
  dir_.Write("outside/o.txt", "");
  // Both this link and t/a/up resolve to t, whose device and inode were recorded when the walk
  // began.
  fs::create_directory_symlink(".", In("t/self"));
  fs::create_directory_symlink("..", In("t/a/up"));
  fs::create_directory_symlink(In("outside"), In("t/linked"));
  ZStringArray list;
  ListPath(false, true, ZString(), U(In("t")), true, list);
  std::string joined;
  for (int32_t i = 0; i < list.Count(); ++i) joined += list[i].ToUtf8() + ";";
  // Folders are not listed, so the links' own names are absent; o.txt appears under the link
  // through which it was reached.
  EXPECT_EQ(joined, "a/c.txt;linked/o.txt;");
}

}  // namespace
