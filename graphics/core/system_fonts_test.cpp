#include "graphics/core/system_fonts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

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
