/*
 * Checks file listing against a small folder tree that SetUp builds in a temporary directory: a
 * single level, the drive level behind an empty path, the recursive walk and the choice of file
 * type icons. List drains a ZFileList into sorted records and Names folds those into one string,
 * so that a whole listing is compared at once. Two tests change HOME, which the whole process
 * shares, and put it back at their end. The last test needs no files and checks the search in a
 * sorted string array.
 */
#include "io/file_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/exception.h"
#include "core/file_filter.h"
#include "io/file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;


struct Listed {
  std::string name;
  bool folder, fullPath, standard;
};

std::vector<Listed> List(const std::string& path, bool folders, bool files,
                         const ZFileNameFilter* filter = nullptr) {
  ZFileList list;
  ZFile::GetFileList(list, U(path), folders, files, filter);
  std::vector<Listed> out;
  ZFileListEntry e;
  while (ZFile::NextFileListEntry(list, e)) {
    out.push_back({e.name.ToUtf8(), e.folder, e.fullPath, e.standardFolder});
    // Starts the next round with a fresh entry, so that no flag of the previous one can show up in
    // the next record.
    e = ZFileListEntry();
  }
  EXPECT_EQ(list.find, nullptr);  // closed as soon as the last entry went out
  // Sorted by name, because the expected strings need a fixed order and a directory is read in no
  // particular one.
  std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
  return out;
}

// A folder gets "/" and a blank, a file just the blank, so a non-empty result ends in a blank and
// the expected strings do too.
std::string Names(const std::vector<Listed>& v) {
  std::string s;
  for (const Listed& l : v) s += l.name + (l.folder ? "/ " : " ");
  return s;
}

class RefuseAll : public ZFileNameFilter {
 public:
  bool Accept(const ZString&) const override { return false; }
};

class FileListing : public testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("top/a.wav", "");
    dir_.Write("top/.hidden", "");
    dir_.Write("top/sub/b.txt", "");
    dir_.Write("top/sub/deeper/c.WAV", "");
    dir_.Write("outside/o.txt", "");
    mkdir((dir_ / "top/empty").c_str(), 0755);
    // A link to a folder outside the tree: its target holds o.txt, which must not turn up in a
    // recursive listing of top.
    symlink((dir_ / "outside").c_str(), (dir_ / "top/away").c_str());
    // Leads from top/sub back to top, so a walk that followed it would go round in circles.
    symlink("..", (dir_ / "top/sub/loop").c_str());
  }
  kvtest::TempDir dir_;
};

TEST_F(FileListing, FolderLevel) {
  EXPECT_EQ(Names(List(dir_ / "top", true, true)), ".hidden a.wav away/ empty/ sub/ ");
  EXPECT_EQ(Names(List(dir_ / "top", false, true)), ".hidden a.wav ");
  RefuseAll none;
  // The name filter weighs on files alone: both files are gone, while the folders and the folder
  // link stay.
  EXPECT_EQ(Names(List(dir_ / "top", true, true, &none)), "away/ empty/ sub/ ");
  EXPECT_EQ(Names(List(dir_ / "top/empty", true, true)), "");
  // A path that does not exist and a path that is a file must both be refused.
  for (const char* bad : {"missing", "top/a.wav"}) {
    ZFileList list;
    try {
      ZFile::GetFileList(list, U(dir_ / bad), true, true, nullptr);
      ADD_FAILURE() << bad;
    } catch (const ZException& e) {
      // rfind with position 0 finds the text at the very start or not at all, so this compares the
      // beginning and leaves the system's own error text after it open.
      EXPECT_EQ(
          WithoutLabelMarks(e.message).ToUtf8().rfind("Could not access path \"" + (dir_ / bad) + "\" to get file list. ", 0),
          0u)
          << WithoutLabelMarks(e.message).ToUtf8();
    }
  }
}

TEST_F(FileListing, DrivesThenStandardFolders) {
  std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  const char* oldConfig = getenv("XDG_CONFIG_HOME");
  // Copied before setenv below, which may invalidate the pointer from getenv. Afterwards oldConfig
  // serves just to tell an unset variable from an empty one.
  std::string oldConfigValue = oldConfig ? oldConfig : "";
  setenv("HOME", (dir_ / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir_ / "home/.config").c_str(), 1);
  ZFileList list;
  ZFile::GetFileList(list, ZString(), true, true, nullptr);
  ZFileListEntry e;
  std::vector<std::string> drives, standard;
  while (ZFile::NextFileListEntry(list, e)) {
    EXPECT_TRUE(e.folder);
    if (e.standardFolder) {
      EXPECT_TRUE(e.fullPath);
      standard.push_back(e.name.ToUtf8());
    } else {
      // Fails as soon as a drive arrives after a standard folder, which pins the order of the two
      // groups.
      EXPECT_TRUE(standard.empty()) << "drives come first";
      drives.push_back(e.name.ToUtf8());
    }
  }
  EXPECT_NE(std::find(drives.begin(), drives.end(), "/"), drives.end());
  std::vector<std::string> expected = {dir_ / "home", dir_ / "home/Desktop", dir_ / "home/Documents",
                                       dir_ / "home/Downloads"};
  EXPECT_EQ(standard, expected);
  // Drives and standard folders are folders, so asking for files alone leaves nothing at this
  // level.
  EXPECT_TRUE(List("", false, true).empty());
  setenv("HOME", oldHome.c_str(), 1);
  if (oldConfig)
    setenv("XDG_CONFIG_HOME", oldConfigValue.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(FileListing, RecursedListsRelativePathsAndNeverFollowsFolderLinks) {
  auto recursed = [&](bool folders, bool files, const ZFileNameFilter* filter,
                      const ZFileNameFilter* folderFilter) {
    ZStringArray out;
    ZFile::GetFileListRecursed(folders, files, U(dir_ / "top"), ZString(), true, out, filter, folderFilter);
    // A set, because the order of the walk is not part of what is tested.
    std::set<std::string> s;
    for (int32_t i = 0; i < out.Count(); ++i) s.insert(out[i].ToUtf8());
    return s;
  };
  EXPECT_EQ(recursed(false, true, nullptr, nullptr),
            (std::set<std::string>{".hidden", "a.wav", "sub/b.txt", "sub/deeper/c.WAV"}));
  // The links away and sub/loop are listed as entries of their own, but nothing below them is.
  EXPECT_EQ(recursed(true, true, nullptr, nullptr),
            (std::set<std::string>{".hidden", "a.wav", "away", "empty", "sub", "sub/b.txt", "sub/deeper",
                                   "sub/deeper/c.WAV", "sub/loop"}));
  ZFileFilterList audio;
  audio.Add("Audio files", "wav");
  // The name filter does not stop the descent: c.WAV is found two folders down, and its extension
  // matches in capitals.
  EXPECT_EQ(recursed(false, true, &audio, nullptr), (std::set<std::string>{"a.wav", "sub/deeper/c.WAV"}));
  RefuseAll none;
  // Even the files directly in top are missing, so the folder filter also decides about the start
  // folder.
  EXPECT_TRUE(recursed(true, true, nullptr, &none).empty());
  // A missing start ends quietly with nothing.
  ZStringArray out;
  ZFile::GetFileListRecursed(true, true, U(dir_ / "missing"), U("pre"), true, out, nullptr, nullptr);
  EXPECT_EQ(out.Count(), 0);
  // Without recursion deeper/c.WAV stays out, and the given prefix is joined to the name: "pre"
  // and "b.txt" give "pre/b.txt".
  ZFile::GetFileListRecursed(false, true, U(dir_ / "top/sub"), U("pre"), false, out, nullptr, nullptr);
  ASSERT_EQ(out.Count(), 1);
  EXPECT_EQ(out[0].ToUtf8(), "pre/b.txt");
}

// Hands out addresses of its own members as icons, so a test can tell by pointer which icon was
// chosen. The kind is the index into builtIn, which must stay larger than the highest kind in use.
class FakeIcons : public ZFileTypeIconSource {
 public:
  void* FolderPicture(const ZString& file) override {
    lastPicture = file.ToUtf8();
    return &pictures;
  }
  void* BuiltInIcon(ZFileTypeIcon kind) override { return &builtIn[int(kind)]; }
  std::string lastPicture;
  char pictures = 0;
  char builtIn[9] = {};
};

TEST_F(FileListing, FileTypeIcons) {
  {
    // The inner block ends this override before the next one is set up.
    ZSlot<ZFileTypeIconSource>::Override none(g_fileTypeIconSlot, nullptr);
    EXPECT_EQ(ZFile::GetFileTypeIcon(U(dir_ / "top/a.wav")), nullptr);
  }
  FakeIcons icons;
  ZSlot<ZFileTypeIconSource>::Override use(g_fileTypeIconSlot, &icons);
  std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  // Makes top the home folder, so that it is classed as kHome while top/sub remains a plain
  // folder.
  setenv("HOME", (dir_ / "top").c_str(), 1);
  struct Case {
    std::string path;
    ZFileTypeIcon kind;
  } cases[] = {
      {dir_ / "top/a.wav", ZFileTypeIcon::kAudio}, {dir_ / "top/sub/deeper/c.WAV", ZFileTypeIcon::kAudio},
      {dir_ / "x.jpeg", ZFileTypeIcon::kImage},    {dir_ / "readme.PDF", ZFileTypeIcon::kText},
      {dir_ / "README", ZFileTypeIcon::kOther},    {dir_ / "top", ZFileTypeIcon::kHome},
      {dir_ / "top/sub", ZFileTypeIcon::kFolder}};
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyFileTypeIcon(U(c.path), nullptr), c.kind) << c.path;
    EXPECT_EQ(ZFile::GetFileTypeIcon(U(c.path)), &icons.builtIn[int(c.kind)]);
  }
  dir_.Write("outside/.directoryicon", "png");
  mkdir((dir_ / "outside/inner").c_str(), 0755);
  // inner has no picture of its own and must get the one of the folder above it.
  for (const char* p : {"outside", "outside/inner"}) {
    EXPECT_EQ(ZFile::GetFileTypeIcon(U(dir_ / p)), &icons.pictures);
    EXPECT_EQ(icons.lastPicture, dir_ / "outside/.directoryicon");
  }
  setenv("HOME", oldHome.c_str(), 1);
}

}  // namespace

namespace {

TEST(FindSortedNoCase, SearchesTheRangeIgnoringCaseAndAccents) {
  ZStringArray a;
  for (const char* s : {"Mp3", "aiff", "wav", "flac", "\xC3\xA9t\xC3\xA9"}) a.Add(U(s));
  // The search relies on this order; the indexes in the cases below refer to it.
  a.Sort();  // aiff été flac Mp3 wav
  struct Case {
    int32_t first, last;
    const char* text;
    // Both bounds are inclusive. "wav" sits at 4 and is not found in 0 to 2, -5 to 99 is cut to
    // the array, 2 to 1 is empty, and "aif" fails because a mere prefix is no match.
    int32_t index;
  } cases[] = {
      {0, 4, "WAV", 4},  {0, 4, "mp3", 3},   {0, 4, "ETE", 1},    {0, 4, "aif", -1},
      {0, 2, "wav", -1}, {3, 4, "aiff", -1}, {-5, 99, "aiff", 0}, {2, 1, "flac", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindSortedNoCase(a, c.first, c.last, U(c.text)), c.index) << c.text << " " << c.first;
  EXPECT_EQ(FindSortedNoCase(ZStringArray(), 0, 0, U("x")), -1);
}

}  // namespace
