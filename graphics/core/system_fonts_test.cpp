#include "graphics/core/system_fonts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/exception.h"
#include "core/path.h"
#include "data/data_file.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "graphics/core/font_testing.h"
#include "platform/font_folders.h"
#include "tests/support/isolated_folders.h"

namespace {

namespace fs = std::filesystem;
using kv::graphics_internal::SystemFontFoldersListed;
using kv::graphics_internal::SystemFontScanCount;

std::string Describe(const char* name, bool bold, bool italic, bool anyStyle) {
  ZFontDescriptor d;
  try {
    GetSystemFontDescriptor(ZString(name), bold, italic, anyStyle, d);
  } catch (const ZException& e) {
    return "error: " + e.message.ToUtf8();
  }
  return fs::path(d.path.ToUtf8()).filename().string() + " " + d.faceName.ToUtf8() + (d.bold ? " B" : "") +
         (d.italic ? " I" : "");
}

ZString UserFile(const char* name) {
  return JoinPath(GetStandardFolder(kFolderUserCache), ZString(name));
}

class SystemFontsTest : public ::testing::Test {
 protected:
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
};

TEST(SystemFontKey, LettersAndDigitsThenStyle) {
  EXPECT_EQ(SystemFontRequestKey(ZString("Segoe UI"), true, false).ToUtf8(), "SegoeUIB0");
  EXPECT_EQ(SystemFontRequestKey(ZString("segoe ui"), true, false).ToUtf8(), "segoeuiB0");
  EXPECT_EQ(SystemFontRequestKey(ZString("A-b_c 9\t"), false, true).ToUtf8(), "Abc90I");
}

TEST_F(SystemFontsTest, LookupsByNameAndStyle) {
  struct Case {
    const char* name;
    bool bold, italic, anyStyle;
    std::string expected;
  };
  const Case cases[] = {
      {"DejaVu Sans", false, false, false, "DejaVuSans.ttf DejaVu Sans"},
      {"dejavu sans", true, false, false, "DejaVuSans-Bold.ttf DejaVu Sans B"},
      {"DejaVu Sans", false, true, false, "DejaVuSans-Oblique.ttf DejaVu Sans I"},
      // A face whose style is neither plain, italic nor bold has a name of its own.
      {"DejaVu Sans ExtraLight", false, false, false, "DejaVuSans-ExtraLight.ttf DejaVu Sans ExtraLight"},
      {"DejaVu Sans ExtraLight", true, false, false,
       "error: Font DejaVu Sans ExtraLight was not found in the system with correct styles."},
      {"DejaVu Sans ExtraLight", true, false, true, "DejaVuSans-ExtraLight.ttf DejaVu Sans ExtraLight"},
      // Answers come from the request cache, whose key leaves anyStyle out.
      {"DejaVu Sans ExtraLight", true, false, false, "DejaVuSans-ExtraLight.ttf DejaVu Sans ExtraLight B"},
      // Bold italic is missing: the plain face comes first in the sort.
      {"DejaVu Sans", true, true, true, "DejaVuSans.ttf DejaVu Sans"},
      {"No Such Family", false, false, true, "error: Font No Such Family was not found in the system."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(c.name, c.bold, c.italic, c.anyStyle), c.expected) << c.name << c.bold << c.italic;
  // The list is sorted by name, then plain before italic, then plain before bold.
  const ZPtrArray<ZFontDescriptor>& list = SystemFontList();
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list[0]->path.ToUtf8(), fonts.Folder() + "/DejaVuSans.ttf");
  EXPECT_EQ(list[1]->path.ToUtf8(), fonts.Folder() + "/DejaVuSans-Bold.ttf");
  EXPECT_EQ(list[2]->path.ToUtf8(), fonts.Folder() + "/DejaVuSans-Oblique.ttf");
  EXPECT_EQ(list[3]->faceName.ToUtf8(), "DejaVu Sans ExtraLight");
}

TEST_F(SystemFontsTest, UnknownFamiliesScanOnce) {
  const int32_t before = SystemFontScanCount();
  EXPECT_EQ(Describe("Nothing One", false, false, true),
            "error: Font Nothing One was not found in the system.");
  EXPECT_EQ(Describe("Nothing Two", false, false, true),
            "error: Font Nothing Two was not found in the system.");
  EXPECT_EQ(SystemFontScanCount(), before + 1);
}

TEST_F(SystemFontsTest, SecondRunAnswersFromTheCacheWithoutScanning) {
  EXPECT_FALSE(fs::exists(UserFile("SystemFonts11.cache").ToUtf8()));
  const int32_t before = SystemFontScanCount();
  EXPECT_EQ(Describe("DejaVu Sans", true, false, true), "DejaVuSans-Bold.ttf DejaVu Sans B");
  EXPECT_EQ(SystemFontScanCount(), before + 1);
  ZDataItem all, answers;
  LoadDataTreeFromFile(all, UserFile("SystemFonts11all.cache"));
  LoadDataTreeFromFile(answers, UserFile("SystemFonts11.cache"));
  // The caches are the cache folder's: the data folder holds none.
  EXPECT_FALSE(fs::exists(folders.dir / "data/Vantrosk/SystemFonts11.cache"));
  EXPECT_FALSE(fs::exists(folders.dir / "data/Vantrosk/SystemFonts11all.cache"));
  EXPECT_EQ(all.Name().ToUtf8(), "ZSystemFontCacheAll");
  EXPECT_EQ(all.SubItemCount(), 4);
  EXPECT_EQ(answers.GetAttributeText(ZHashedKey("DejaVuSansB0"), ZString()).ToUtf8(),
            fonts.Folder() + "/DejaVuSans-Bold.ttf");

  ZTestFonts::Restart();
  EXPECT_EQ(Describe("dejavu sans", true, false, true),
            "DejaVuSans-Bold.ttf dejavu sans B");  // the key ignores case
  EXPECT_EQ(SystemFontScanCount(), before + 1);
  EXPECT_EQ(SystemFontList().Count(), 0);

  // A new run scans again for a request the cache lacks, reading known files from
  // the list cache: a changed entry there shows it was not reopened.
  ZDataItem* first = all.FirstSubItem();
  first->SetAttribute(ZHashedKey("Face"), ZVariant(ZString("Renamed Face")));
  all.SaveToFile(UserFile("SystemFonts11all.cache"), true);
  ZTestFonts::Restart();
  const std::string firstFile =
      fs::path(first->GetAttributeText(ZHashedKey("Path"), ZString()).ToUtf8()).filename();
  EXPECT_EQ(Describe("Renamed Face", false, false, true).rfind(firstFile, 0), 0u);
}

TEST_F(SystemFontsTest, ScansFollowTheFolders) {
  EXPECT_EQ(Describe("DejaVu Sans", false, false, true), "DejaVuSans.ttf DejaVu Sans");
  // Gone: dropped from the list cache; new: added to it; refused by FreeType: left out.
  fs::remove(fonts.Folder() + "/DejaVuSans-ExtraLight.ttf");
  fonts.Add("DejaVuSansMono.ttf", "sub/DejaVuSansMono.ttf");
  {
    std::ofstream junk(fonts.Folder() + "/junk.otf");
    junk << "not a font";
  }
  ZTestFonts::Restart();
  EXPECT_EQ(Describe("DejaVu Sans Mono", false, false, false), "DejaVuSansMono.ttf DejaVu Sans Mono");
  ZDataItem all;
  LoadDataTreeFromFile(all, UserFile("SystemFonts11all.cache"));
  std::string paths;
  for (ZDataItem* i = all.FirstSubItem(); i; i = i->Next())
    paths +=
        fs::path(i->GetAttributeText(ZHashedKey("Path"), ZString()).ToUtf8()).filename().string() + " ";
  EXPECT_EQ(paths, "DejaVuSans-Bold.ttf DejaVuSans-Oblique.ttf DejaVuSans.ttf DejaVuSansMono.ttf ");
  // The global data folder's "Fonts" is scanned too.
  const std::string global = ZModuleDataPaths::GetDataPath_Global(ZString("Fonts")).ToUtf8();
  fs::copy_file(std::string(kDejaVuFolder) + "/DejaVuSerif.ttf", global + "/DejaVuSerif.ttf");
  ZTestFonts::Restart();
  EXPECT_EQ(Describe("DejaVu Serif", false, false, false), "DejaVuSerif.ttf DejaVu Serif");
}

TEST_F(SystemFontsTest, ACachedFileThatIsGoneIsFoundAgain) {
  fs::remove(fonts.Folder() + "/DejaVuSans-Bold.ttf");
  const std::string moved = fonts.Add("DejaVuSans-Bold.ttf", "old/DejaVuSans-Bold.ttf");
  {
    ZFont font;
    font.SelectSystemFont({ZString("DejaVu Sans"), true, false, false, 12, 0});
    EXPECT_EQ(font.face->path.ToUtf8(), moved);
  }
  ZTestFonts::Restart();
  fs::remove(moved);
  const std::string now = fonts.Add("DejaVuSans-Bold.ttf", "new/DejaVuSans-Bold.ttf");
  ZFont font;
  font.SelectSystemFont({ZString("DejaVu Sans"), true, false, false, 12, 0});
  ASSERT_NE(font.face, nullptr);
  EXPECT_EQ(font.face->path.ToUtf8(), now);
  ZDataItem answers;
  LoadDataTreeFromFile(answers, UserFile("SystemFonts11.cache"));
  EXPECT_EQ(answers.GetAttributeText(ZHashedKey("DejaVuSansB0"), ZString()).ToUtf8(), now);
}

// A user without caches starts from the data folder's: this user's own from before the
// caches moved, else the machine's; each is taken as it is (no scan) and left in place.
TEST_F(SystemFontsTest, AUserWithoutCachesStartsFromTheDataFoldersOnes) {
  const ZString mine = ZModuleDataPaths::GetDataPath_User(ZString(), false);
  const ZString machine = ZModuleDataPaths::GetDataPath_Global(ZString());
  struct Case {
    const char* name;
    bool own, machines;
    const char* answer;
  } cases[] = {{"the user's own", true, false, "DejaVuSans.ttf"},
               {"the machine's", false, true, "DejaVuSans-Oblique.ttf"},
               {"both: the user's own", true, true, "DejaVuSans.ttf"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(GetStandardFolder(kFolderUserCache).ToUtf8());
    ZTestFonts::Restart();
    for (const auto& [folder, used, file] : {std::tuple{mine, c.own, "DejaVuSans.ttf"},
                                             std::tuple{machine, c.machines, "DejaVuSans-Oblique.ttf"}}) {
      const ZString answers = JoinPath(folder, ZString("SystemFonts11.cache"));
      const ZString all = JoinPath(folder, ZString("SystemFonts11all.cache"));
      fs::remove(answers.ToUtf8());
      fs::remove(all.ToUtf8());
      if (!used) continue;
      fs::create_directories(folder.ToUtf8());
      ZDataItem doc("ZSystemFontCache");
      doc.SetAttribute(ZHashedKey("DejaVuSansB0"), ZVariant(ZString::FromUtf8(fonts.Folder() + "/" + file)));
      doc.SaveToFile(answers, true);
      ZDataItem list("ZSystemFontCacheAll");
      ZDataItem* font = list.AddSubItem(ZString("Font"));
      font->SetAttribute(ZHashedKey("Path"), ZVariant(ZString::FromUtf8(fonts.Folder() + "/" + file)));
      font->SetAttribute(ZHashedKey("Face"), ZVariant(ZString("Seeded Face")));
      list.SaveToFile(all, true);
    }
    const int32_t before = SystemFontScanCount();
    EXPECT_EQ(Describe("DejaVu Sans", true, false, true), std::string(c.answer) + " DejaVu Sans B");
    EXPECT_EQ(SystemFontScanCount(), before) << "the seeded answer was not used";
    EXPECT_EQ(Describe("Seeded Face", false, false, true), std::string(c.answer) + " Seeded Face");
    EXPECT_EQ(SystemFontScanCount(), before + 1);
    for (const char* name : {"SystemFonts11.cache", "SystemFonts11all.cache"}) {
      EXPECT_TRUE(fs::exists(UserFile(name).ToUtf8())) << name;
      if (c.own) EXPECT_TRUE(fs::exists(JoinPath(mine, ZString(name)).ToUtf8())) << name;
      if (c.machines) EXPECT_TRUE(fs::exists(JoinPath(machine, ZString(name)).ToUtf8())) << name;
    }
  }
}

// A cache folder the environment names in bytes that are not UTF-8 keeps no cache: the
// fonts are found all the same, and nothing is written under another name.
TEST_F(SystemFontsTest, ACacheFolderNotNamedInUtf8KeepsNoCache) {
  const std::string odd = folders.dir / "cache-\xff";
  setenv("XDG_CACHE_HOME", odd.c_str(), 1);
  ResetStandardFoldersForTesting();
  ZTestFonts::Restart();
  EXPECT_TRUE(GetStandardFolder(kFolderUserCache).IsEmpty());
  const int32_t before = SystemFontScanCount();
  EXPECT_EQ(Describe("DejaVu Sans", true, false, true), "DejaVuSans-Bold.ttf DejaVu Sans B");
  EXPECT_EQ(Describe("DejaVu Sans", false, false, true), "DejaVuSans.ttf DejaVu Sans");
  EXPECT_EQ(SystemFontScanCount(), before + 1);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folders.dir.path()))
    EXPECT_EQ(e.path().filename().string().find("SystemFonts11"), std::string::npos) << e.path();
  EXPECT_FALSE(fs::exists(odd));
  EXPECT_FALSE(fs::exists("SystemFonts11.cache"));
}

// The list as the lookups see it: path, face name and style, in order.
std::vector<std::string> ListedFonts() {
  std::vector<std::string> out;
  for (int32_t i = 0; i < SystemFontList().Count(); ++i) {
    const ZFontDescriptor& d = *SystemFontList()[i];
    out.push_back(d.path.ToUtf8() + " | " + d.faceName.ToUtf8() + (d.bold ? " B" : "") + (d.italic ? " I" : ""));
  }
  return out;
}

// The first start of a user reads the system's fontconfig caches, not the font files, and
// lists what reading every file of the folders lists.
TEST(SystemFontsFontconfig, AFreshUserListsFromTheSystemCachesWhatTheScanLists) {
  kvtest::IsolatedFolders folders;
  std::vector<kvplatform::CachedFontFace> faces;
  std::vector<std::string> below;
  if (!kvplatform::ReadFontconfigFolderCache("/usr/share/fonts", faces, below))
    GTEST_SKIP() << "fontconfig has no current cache of /usr/share/fonts here";
  const std::vector<std::string> system = kvplatform::SystemFontFolders();
  ZFont::InitLibrary();
  int32_t listed = SystemFontFoldersListed();
  ZFont::ReScanSystemFontsWrap();
  const std::vector<std::string> fromCaches = ListedFonts();
  ZFont::DoneLibrary();
  // Only the program's own data folder, which fontconfig knows nothing of.
  EXPECT_EQ(SystemFontFoldersListed() - listed, 1);
  listed = SystemFontFoldersListed();
  // The same folders read file by file: fontconfig is left out for folders set for a
  // test, and this user's cache goes.
  fs::remove(UserFile("SystemFonts11all.cache").ToUtf8());
  kvplatform::SetSystemFontFoldersForTesting(system);
  ZFont::InitLibrary();
  ZFont::ReScanSystemFontsWrap();
  const std::vector<std::string> scanned = ListedFonts();
  ZFont::DoneLibrary();
  kvplatform::SetSystemFontFoldersForTesting({});
  EXPECT_GT(SystemFontFoldersListed() - listed, 1);
  EXPECT_FALSE(scanned.empty());
  EXPECT_EQ(fromCaches, scanned);
}

// A later start reads its own cache while the folders are as they were, and reads a
// folder again once an entry of it changed.
TEST_F(SystemFontsTest, ALaterStartReadsItsOwnCacheUntilAFolderChanges) {
  const std::string global = ZModuleDataPaths::GetDataPath_Global(ZString("Fonts")).ToUtf8();
  // Folders older than the clock's last ticks: their times are to be trusted.
  const auto setBack = [&] {
    const timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const std::string& f : {fonts.Folder(), global}) ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), hourAgo, 0), 0);
  };
  setBack();
  ZTestFonts::Restart();
  ZFont::ReScanSystemFontsWrap();
  const std::vector<std::string> first = ListedFonts();
  ASSERT_EQ(first.size(), 4u);
  // Renamed in the cache: a start that shows the new name read no font file.
  ZDataItem all;
  LoadDataTreeFromFile(all, UserFile("SystemFonts11all.cache"));
  ASSERT_NE(all.FirstSubItem(), nullptr);
  all.FirstSubItem()->SetAttribute(ZHashedKey("Face"), ZVariant(ZString("Renamed Face")));
  all.SaveToFile(UserFile("SystemFonts11all.cache"), true);
  const std::string renamed = all.FirstSubItem()->GetAttributeText(ZHashedKey("Path"), ZString()).ToUtf8();
  ZTestFonts::Restart();
  int32_t read = SystemFontFoldersListed();
  ZFont::ReScanSystemFontsWrap();
  EXPECT_EQ(SystemFontFoldersListed(), read);
  std::vector<std::string> listed = ListedFonts();
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                          [&](const std::string& l) { return l.rfind(renamed + " | Renamed Face", 0) == 0; }),
            1)
      << ::testing::PrintToString(listed);
  // A new file moves its folder's time: the folder is read again.
  fonts.Add("DejaVuSansMono.ttf");
  ZTestFonts::Restart();
  ZFont::ReScanSystemFontsWrap();
  EXPECT_GT(SystemFontFoldersListed(), read);
  listed = ListedFonts();
  EXPECT_EQ(listed.size(), 5u) << ::testing::PrintToString(listed);
  EXPECT_NE(std::find(listed.begin(), listed.end(), fonts.Folder() + "/DejaVuSansMono.ttf | DejaVu Sans Mono"),
            listed.end())
      << ::testing::PrintToString(listed);
  // So does a removed one, in a folder whose time was set back again.
  fs::remove(fonts.Folder() + "/DejaVuSansMono.ttf");
  setBack();
  ZTestFonts::Restart();
  ZFont::ReScanSystemFontsWrap();
  EXPECT_EQ(ListedFonts().size(), 4u);
}

TEST(SystemFontsFontconfig, AFamilyTheFoldersLackGetsTheBestScannedMatch) {
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts(folders.dir / "fonts", {});
  kvplatform::SetSystemFontFoldersForTesting({kDejaVuFolder});  // read only
  const std::string match = kvplatform::BestFontMatch("Bitstream Vera Sans", false, false);
  if (match.rfind(kDejaVuFolder, 0) != 0) GTEST_SKIP() << "fontconfig has no DejaVu alias here: " << match;
  ZFontDescriptor d;
  GetSystemFontDescriptor(ZString("Bitstream Vera Sans"), false, false, true, d);
  EXPECT_EQ(d.path.ToUtf8().rfind(kDejaVuFolder, 0), 0u);
  EXPECT_EQ(d.faceName.ToUtf8().rfind("DejaVu Sans", 0), 0u);
}

}  // namespace
