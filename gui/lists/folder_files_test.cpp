// The folder settings file, the folder name rules and the favourites file, on real
// temporary folders.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "data/data_item.h"
#include "data/load_save.h"
#include "data/standard_folders.h"
#include "gui/lists/directory_operations.h"
#include "gui/lists/directory_settings.h"
#include "gui/lists/favourite_paths.h"
#include "core/path.h"
#include "core/exception.h"
#include "io/file.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/temp_dir.h"

namespace {

ZString U(const std::string& s) { return ZString::FromUtf8(s); }

// The font word becomes an index without regard to case: "BOLD" gives 1 and "Large3" gives 6. An
// unknown or empty word gives 0, while a missing attribute leaves -1, so "no font named" stays
// distinct from "font not known".
TEST(DirectorySettings, FontAndPriorityFromTheStoredForms) {
  kvtest::TempDir dir;
  struct Case {
    const char* xml;
    int32_t font, priority;
  } cases[] = {
      {"<Dir font=\"BOLD\"/>", 1, -1},
      {"<Dir font=\"Large3\" priority=\"1\"/>", 6, 1},
      {"<Dir font=\"heavy\"/>", 0, -1},
      {"<Dir font=\"\" priority=\"0\"/>", 0, 0},
      {"<Dir other=\"x\"/>", -1, -1},
  };
  for (const Case& c : cases) {
    dir.Write("f/.dirsettings", c.xml);
    // A new object for each case, because attributes missing from the file leave their fields
    // untouched.
    ZDirectorySettings s;
    EXPECT_TRUE(ReadDirectorySettings(U(dir / "f"), s)) << c.xml;
    EXPECT_EQ(s.fontIndex, c.font) << c.xml;
    EXPECT_EQ(s.priority, c.priority) << c.xml;
  }
  // The packed form says the same.
  ZDataItem tree("Dir");
  tree.SetAttribute(ZHashedKey("font"), ZVariant("italic"));
  tree.SetAttribute(ZHashedKey("priority"), ZVariant(int32_t{1}));
  // Replaces the XML at the same path, so the reader has to recognise the packed form from the
  // content.
  SaveToFile(tree, U(dir / "f/.dirsettings"), true);
  ZDirectorySettings s;
  EXPECT_TRUE(ReadDirectorySettings(U(dir / "f"), s));
  EXPECT_EQ(s.fontIndex, 2);
  EXPECT_EQ(s.priority, 1);
}

TEST(DirectorySettings, BrokenHugeOrExpandingFilesLeaveTheDefaults) {
  kvtest::TempDir dir;
  ZDirectorySettings none;
  EXPECT_FALSE(ReadDirectorySettings(U(dir / "missing"), none));
  auto expectDefaults = [&](const char* what) {
    ZDirectorySettings s;
    EXPECT_FALSE(ReadDirectorySettings(U(dir / "f"), s)) << what;
    EXPECT_EQ(s.fontIndex, -1) << what;
    EXPECT_EQ(s.priority, -1) << what;
  };
  // The font attribute is already complete when the text breaks off. A reader that kept partial
  // results would report 1 instead of -1.
  dir.Write("f/.dirsettings", "<Dir font=\"bold\"");
  expectDefaults("cut XML");
  dir.Write("f/.dirsettings", "just words");
  expectDefaults("no tree");
  // The XML is well formed and only its size is wrong: 70000 bytes of padding alone exceed 65536.
  dir.Write("f/.dirsettings", "<Dir font=\"bold\" pad=\"" + std::string(70000, 'x') + "\"/>");
  expectDefaults("over 64 KiB");
  // A small packed file whose tree inflates far past the bound.
  ZDataItem bomb("Dir");
  bomb.SetAttribute(ZHashedKey("font"), ZVariant("bold"));
  // 4 << 20 is 4194304 equal letters, which pack into very little.
  bomb.SetAttribute(ZHashedKey("pad"), ZVariant(ZString::FromUtf8(std::string(4 << 20, 'a'))));
  SaveToFile(bomb, U(dir / "f/.dirsettings"), true);
  // Shows that the file passes the limit on its stored size, so the refusal must come from the
  // bound on the inflated data.
  ASSERT_LT(ZFile::GetFileSize(U(dir / "f/.dirsettings")), kMaxDirectorySettingsSize);
  expectDefaults("inflates past the bound");
  // A folder in place of the file.
  ::mkdir((dir / "g").c_str(), 0755);
  ::mkdir((dir / "g/.dirsettings").c_str(), 0755);
  ZDirectorySettings s;
  EXPECT_FALSE(ReadDirectorySettings(U(dir / "g"), s));
  // A FIFO is refused without waiting for a writer, a link to a device without reading it.
  ::mkdir((dir / "p").c_str(), 0755);
  ASSERT_EQ(::mkfifo((dir / "p/.dirsettings").c_str(), 0600), 0);
  EXPECT_FALSE(ReadDirectorySettings(U(dir / "p"), s));
  ::mkdir((dir / "z").c_str(), 0755);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "z/.dirsettings").c_str()), 0);
  EXPECT_FALSE(ReadDirectorySettings(U(dir / "z"), s));
  // The same object went through the reads of the folder, the FIFO and the device link, so this
  // one check covers all three.
  EXPECT_EQ(s.fontIndex, -1);
}

// A leading dot and inner spaces are allowed. The empty name, a dot at the end, a tab, and the
// separators and special characters in the table are refused.
TEST(DirectoryNames, TheRenameRule) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {{"plain", true}, {"with space", true}, {"b10", true}, {".hidden", true}, {"", false},
               {".", false},    {"..", false},        {"x.", false}, {"a|b", false},      {"a/b", false},
               {"a\\b", false}, {"a:b", false},       {"a*b", false}, {"a?b", false},     {"a<b", false},
               {"a>b", false},  {"a\"b", false},      {"a\tb", false}};
  for (const Case& c : cases) EXPECT_EQ(IsValidDirectoryName(U(c.name)), c.valid) << c.name;
  // Blanks and tabs at the ends are cut before a name is judged, so only a tab inside the name
  // makes it invalid.
  EXPECT_EQ(TrimDirectoryName(U("  new \t")).ToUtf8(), "new");
  // The name is the message's data, drawn as given in the box's capitals.
  EXPECT_EQ(InvalidDirectoryNameMessage(U("x.")).ToUtf8(),
            "\"" + MarkLabelData(U("x.")).ToUtf8() + "\" is not a valid directory name.");
}

// One typed text may name several levels, and each must be a proper name: "a//b" has an empty one
// and is refused. Blanks around the whole text and a single slash at its end are dropped, so "a/"
// gives "/p/a".
TEST(DirectoryNames, CreatePathsStayBelowTheParent) {
  struct Case {
    const char* typed;
    const char* path;  // null: refused
  } cases[] = {{"a", "/p/a"},        {" a/b ", "/p/a/b"}, {"a/b/c", "/p/a/b/c"}, {"../x", nullptr},
               {"a/../../x", nullptr}, {"/etc", nullptr},  {"a//b", nullptr},     {"a/.", nullptr},
               {"", nullptr},          {"a/", "/p/a"},    {"x.", nullptr}};
  for (const Case& c : cases) {
    ZString path;
    bool ok = MakeCreatePath(U("/p"), U(c.typed), path);
    EXPECT_EQ(ok, c.path != nullptr) << c.typed;
    // c.path is tested again because EXPECT_EQ carries on after a failure, and a null pointer must
    // not reach the comparison.
    if (ok && c.path) {
      EXPECT_EQ(path.ToUtf8(), c.path) << c.typed;
    }
  }
}

// Runs of digits compare as numbers: in "x2y10" and "x2y9" the 2s tie, then 10 against 9 gives 1.
// Leading zeros, case and accents do not count, so different names can compare equal, and a caller
// that needs identity must break the tie itself.
TEST(DirectoryNames, OrderOfNames) {
  struct Case {
    const char* a;
    const char* b;
    int32_t sign;
  } cases[] = {{"b9", "b10", -1}, {"A", "b9", -1}, {"a", "B", -1}, {"x2y10", "x2y9", 1}, {"007", "7", 0},
               {"b", "b1", -1}, {"\xc3\xa9t\xc3\xa9", "ete", 0}, {"Track 9", "Track 10", -1}, {"a", "a", 0}};
  for (const Case& c : cases) {
    int32_t r = CompareDirectoryNames(U(c.a), U(c.b));
    // Reduces any result to -1, 0 or 1: a value of 5 gives 1 - 0 = 1 and -3 gives 0 - 1 = -1. The
    // test thus depends on the sign alone.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
}

TEST(DirectoryNames, ProtectedFolders) {
  kvtest::IsolatedFolders folders;
  ZFile::CreatePathRecursive(GetStandardFolder(kFolderDocuments));
  EXPECT_TRUE(IsProtectedDirectoryPath(U("/")));
  EXPECT_TRUE(IsProtectedDirectoryPath(GetStandardFolder(kFolderProfile)));
  EXPECT_TRUE(IsProtectedDirectoryPath(GetStandardFolder(kFolderDocuments)));
  EXPECT_TRUE(IsProtectedDirectoryPath(GetStandardFolder(kFolderDownloads)));
  EXPECT_TRUE(IsProtectedDirectoryPath(GetStandardFolder(kFolderDesktop)));
  ZStringArray drives;
  ZFile::GetDriveList(drives);
  for (const ZString& d : drives) EXPECT_TRUE(IsProtectedDirectoryPath(d)) << d.ToUtf8();
  // Protection covers the standard folder itself, not the folders below it.
  EXPECT_FALSE(IsProtectedDirectoryPath(JoinPath(GetStandardFolder(kFolderDocuments), ZString("a"))));
  // The short-path rule of another system does not apply: "/ab" is an ordinary folder.
  EXPECT_FALSE(IsProtectedDirectoryPath(U("/ab")));
}

TEST(DirectoryNames, TheDeleteQuestionShowsTheNameLiterally) {
  std::string q = DeleteDirectoryQuestion(U("a<b&c")).ToUtf8();
  // The expected text fixes the order of the two steps: the name is escaped for markup first and
  // marked as label data second.
  EXPECT_NE(q.find("<cred>" + MarkLabelData(U("a&lt;b&amp;c")).ToUtf8() + "</cred>"), std::string::npos) << q;
}

TEST(FavouritePaths, AddListRemove) {
  kvtest::IsolatedFolders folders;
  ZString file = FavouritePathsFile();
  // Plays the part of the last menu's list. It changes only through ReadFavouritePaths, so the
  // first three adds are all checked against an empty list.
  ZStringArray shown;
  ReadFavouritePaths(shown);
  EXPECT_TRUE(shown.IsEmpty());
  // Reading alone must not create the file.
  EXPECT_FALSE(ZFile::Exists(file));
  EXPECT_TRUE(AddFavouritePath(U("/music/b10"), shown));
  EXPECT_TRUE(ZFile::Exists(file));
  EXPECT_TRUE(AddFavouritePath(U("/music/b9"), shown));
  EXPECT_TRUE(AddFavouritePath(U("/Music/A"), shown));
  ReadFavouritePaths(shown);
  ASSERT_EQ(shown.Count(), 3);
  EXPECT_EQ(shown[0].ToUtf8(), "/Music/A");  // natural order, case folded
  EXPECT_EQ(shown[1].ToUtf8(), "/music/b9");
  EXPECT_EQ(shown[2].ToUtf8(), "/music/b10");
  // Refused only against the shown paths, compared exactly.
  EXPECT_FALSE(AddFavouritePath(U("/music/b9"), shown));
  EXPECT_TRUE(AddFavouritePath(U("/MUSIC/b9"), shown));
  EXPECT_TRUE(RemoveFavouritePath(U("/music/b9")));
  // Removal looks in the file and not in `shown`, which still holds this path, so the second call
  // finds nothing.
  EXPECT_FALSE(RemoveFavouritePath(U("/music/b9")));
  ReadFavouritePaths(shown);
  // Three entries, plus "/MUSIC/b9", minus "/music/b9", makes three again.
  EXPECT_EQ(shown.Count(), 3);
  const std::string x = MarkLabelData(U("/x")).ToUtf8();
  EXPECT_EQ(FavouriteAlreadyPresentMessage(U("/x")).ToUtf8(), "Directory '" + x + "' already is in the Favourites.");
  EXPECT_EQ(FavouriteNotPresentMessage(U("/x")).ToUtf8(), "Directory '" + x + "' is not present in the Favourites.");
  EXPECT_EQ(FavouriteMissingQuestion(U("/x")).ToUtf8(),
            "Directory '" + x + "' doesn't exist. Do you want to remove it from the favourites?");
}

TEST(FavouritePaths, AnUnreadableFileIsNeverReplaced) {
  kvtest::IsolatedFolders folders;
  ZString file = FavouritePathsFile();
  ZFile::CreatePathRecursive(ExtractFilePath(file));
  // The root element is never closed, so the whole file fails to load although one path in it
  // could be made out.
  const std::string broken = "<FavouritePaths><Path>/kept</Path>";
  {
    FILE* f = std::fopen(file.ToUtf8().c_str(), "wb");
    std::fwrite(broken.data(), 1, broken.size(), f);
    std::fclose(f);
  }
  ZStringArray shown;
  ReadFavouritePaths(shown);
  EXPECT_TRUE(shown.IsEmpty());
  EXPECT_THROW(AddFavouritePath(U("/new"), shown), ZException);
  EXPECT_THROW(RemoveFavouritePath(U("/kept")), ZException);
  FILE* f = std::fopen(file.ToUtf8().c_str(), "rb");
  // Much larger than the 34 bytes written above, so text appended to the file would show up in the
  // comparison too.
  char buffer[256] = {};
  size_t n = std::fread(buffer, 1, sizeof buffer, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buffer, n), broken);
}

// What the list writes it reads back: at the reader's limit the next add is refused
// and the file stays as it was.
TEST(FavouritePaths, TheListStopsWhereTheReaderStops) {
  kvtest::IsolatedFolders folders;
  ZStringArray shown;
  const std::string long_name(1000, 'd');
  int32_t added = 0;
  std::string last;
  // An entry takes a little over 1000 bytes of XML, so the limit of 65536 is reached after about
  // sixty rounds. The break skips the increment, which leaves `added` as the number of entries
  // stored.
  for (;; ++added) {
    const std::string path = "/music/" + std::to_string(added) + long_name;
    try {
      AddFavouritePath(U(path), shown);
    } catch (const ZException& e) {
      last = e.message.ToUtf8();
      break;
    }
    // Turns a missing limit into a failed test instead of an endless loop.
    ASSERT_LT(added, 1000) << "never refused";
  }
  EXPECT_EQ(last, "The favourites list is full. Remove a favourite before adding another.");
  const ZString file = FavouritePathsFile();
  EXPECT_LE(ZFile::GetFileSize(file), kMaxFavouritesSize);
  // The refused entry would have needed about 1020 bytes, so the file must already be within 1100
  // of the limit. This shows that the list is not cut off early.
  EXPECT_GT(ZFile::GetFileSize(file) + 1100, kMaxFavouritesSize);
  ReadFavouritePaths(shown);
  EXPECT_EQ(shown.Count(), added);
  EXPECT_TRUE(RemoveFavouritePath(U("/music/0" + long_name)));
  // Fits because the removal freed a long entry; one out and one in leaves the count at `added`.
  EXPECT_TRUE(AddFavouritePath(U("/music/again"), shown));
  ReadFavouritePaths(shown);
  EXPECT_EQ(shown.Count(), added);
}

TEST(FavouritePaths, AFifoIsNeitherWaitedForNorReplaced) {
  kvtest::IsolatedFolders folders;
  const ZString file = FavouritePathsFile();
  ZFile::CreatePathRecursive(ExtractFilePath(file));
  ASSERT_EQ(::mkfifo(file.ToUtf8().c_str(), 0600), 0);
  ZStringArray shown;
  // A plain blocking open would hang here until a writer came, so returning at all is part of what
  // is tested.
  ReadFavouritePaths(shown);
  EXPECT_TRUE(shown.IsEmpty());
  EXPECT_THROW(AddFavouritePath(U("/new"), shown), ZException);
  struct stat st;
  // lstat looks at the entry itself; a list saved over it would show up as a regular file.
  ASSERT_EQ(::lstat(file.ToUtf8().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(FavouritePaths, PackedFilesLoadToo) {
  kvtest::IsolatedFolders folders;
  ZDataItem tree("FavouritePaths");
  tree.AddSubItem(ZString("Path"))->Value() = ZVariant("/packed");
  ZString file = FavouritePathsFile();
  ZFile::CreatePathRecursive(ExtractFilePath(file));
  // The module's own saves write XML, so the packed file has to be made by hand here.
  SaveToFile(tree, file, true);
  ZStringArray shown;
  ReadFavouritePaths(shown);
  ASSERT_EQ(shown.Count(), 1);
  EXPECT_EQ(shown[0].ToUtf8(), "/packed");
}

}  // namespace
