/*
 * Runs the model's loaders and savers on files in a temporary folder and checks what missing,
 * damaged and unchanged files lead to. A file that cannot be parsed is renamed with a ".corrupt"
 * ending, and the document loaded earlier stays in use. Package and addon records point into the
 * loaded documents, so a successful load empties those lists, and LoadPackageDatabase or
 * CreateAddonItems must run again afterwards. Where written files are checked, a second model is
 * pointed at the first one's user folder and reads them back.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/exception.h"
#include "core/path.h"
#include "manager/packages/package_testing.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"

namespace kv::packages_internal {
namespace {

using kvtest::U;

std::string Fixture(const std::string& name) {
  return kvtest::SourceDir() + "/manager/packages/testdata/" + name;
}


// copy_file does not create folders, so the parent is made first. It also throws when the target
// exists, so each target can be filled once.
void CopyFixture(const kvtest::TempDir& dir, const std::string& name, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(dir / to).parent_path());
  std::filesystem::copy_file(Fixture(name), dir / to);
}

TEST(Loaders, FixturesLoadInEveryForm) {
  TestModel t;
  CopyFixture(t.dir, "definition.zbx", "shared/ZInstallerDefinition.zbx");
  t.model.LoadInstallationDefinition(ZString("ZInstallerDefinition.zbx"));
  EXPECT_TRUE(t.Logged("\nFile InstallerDefinition.zbx loaded successfully.\n"));
  // Both forms go into the same model. The count stays 2 after the second load, which shows that a
  // load replaces the list and does not add to it.
  for (const char* products : {"products.xml", "products.zbx"}) {
    t.model.LoadOfflineProductList(U(Fixture(products)));
    EXPECT_EQ(t.model.serverAddress.ToUtf8(), "https://downloads.example.test");
    EXPECT_EQ(t.model.productList.SubItemCount(), 2);
  }
  // The log gives the usual name of the list, not that of the file passed in, which was
  // products.xml or products.zbx.
  EXPECT_TRUE(t.Logged("\nOFFLINE mode: PRODUCTSX.xml loaded successfully."));
  std::filesystem::create_directories(t.dir / "user/PKG");
  for (const char* database : {"database.xml", "database.zbx"}) {
    ASSERT_TRUE(t.model.LoadPackedInstallerDatabase(U(Fixture(database))));
    t.model.LoadPackageDatabase();
    // Again 8 and not 16 on the second round: the records are rebuilt from the new database.
    EXPECT_EQ(t.model.packages.Count(), 8);
  }
  EXPECT_TRUE(t.model.offlinePackagesAvailable);
}

TEST(Loaders, MissingFiles) {
  TestModel t;
  try {
    t.model.LoadInstallationDefinition(ZString("ZInstallerDefinition.zbx"));
    FAIL();
  } catch (const ZException& e) {
    // The slash binds tighter than the plus, so the path is joined before the texts are put
    // together.
    EXPECT_EQ(e.message.ToUtf8(), "The installation definition " + t.dir / "shared/ZInstallerDefinition.zbx" +
                                      " is missing. Please connect to the internet once, or reinstall Kiverno.");
  }
  // A missing database is reported by the return value and a log line, while a missing definition
  // throws: only the first has a caller that goes on without it here.
  EXPECT_FALSE(t.model.LoadPackedInstallerDatabase(U(t.dir / "user/ZINSTALLERDATABASE.zbx")));
  ASSERT_FALSE(t.log.empty());
  EXPECT_EQ(t.log.back().rfind("Cannot load the file INSTALLERDATABASE.zbx. Offline data has probably not been "
                               "loaded yet. Error: ", 0), 0u);
  EXPECT_FALSE(t.model.offlinePackagesAvailable);
  // Missing state files start empty.
  t.model.LoadStateDocuments();
  EXPECT_EQ(t.model.packageSettings.SubItemCount(), 0);
}

// A damaged file is moved aside and the load fails; what was loaded before stays.
TEST(Loaders, DamagedFilesFailLoudlyAndAreKeptAside) {
  TestModel t;
  ZScriptedQuestions questions;
  ZSlot<ZQuestions>::Override use(g_questionsSlot, &questions);
  std::string zbx;
  {
    std::ifstream in(Fixture("database.zbx"), std::ios::binary);
    zbx.assign(std::istreambuf_iterator<char>(in), {});
  }
  // A sound database is loaded first, so that there is something the failed load could wrongly
  // replace.
  ASSERT_TRUE(t.model.LoadPackedInstallerDatabase(U(Fixture("database.zbx"))));
  const int32_t before = t.model.installerDatabase.SubItemCount();
  // Half of the bytes give a file that starts correctly and breaks off.
  t.dir.Write("user/ZINSTALLERDATABASE.zbx", zbx.substr(0, zbx.size() / 2));
  EXPECT_FALSE(t.model.LoadPackedInstallerDatabase(U(t.dir / "user/ZINSTALLERDATABASE.zbx")));
  EXPECT_EQ(t.model.installerDatabase.SubItemCount(), before);
  EXPECT_FALSE(std::filesystem::exists(t.dir / "user/ZINSTALLERDATABASE.zbx"));
  EXPECT_TRUE(std::filesystem::exists(t.dir / "user/ZINSTALLERDATABASE.zbx.corrupt"));
  // The user is told once about the damage, although the load itself only returns false.
  ASSERT_EQ(questions.asked.size(), 1u);
  EXPECT_NE(questions.asked[0].find("is damaged"), std::string::npos);

  // Plain words are not an empty definition.
  t.dir.Write("shared/ZInstallerDefinition.zbx", "not a tree at all\n");
  EXPECT_THROW(t.model.LoadInstallationDefinition(ZString("ZInstallerDefinition.zbx")), ZException);
  EXPECT_TRUE(std::filesystem::exists(t.dir / "shared/ZInstallerDefinition.zbx.corrupt"));

  // The item is never closed, so this is not well-formed XML.
  t.dir.Write("user/PRODUCTSX.xml", "<PRODUCTS server=\"a\"><item name=\"x\"></PRODUCTS>");
  EXPECT_THROW(t.model.LoadOfflineProductList(U(t.dir / "user/PRODUCTSX.xml")), ZException);
  EXPECT_TRUE(std::filesystem::exists(t.dir / "user/PRODUCTSX.xml.corrupt"));

  // A damaged settings file is never read as an empty one that the next save writes back.
  t.dir.Write("user/SettingsPackage.xml", "<Settings><item name=\"A\" Installed=\"1\"/>");
  // The first name for a kept file is taken, so the damaged settings must go to ".corrupt2" and
  // the older copy must stay as it is.
  t.dir.Write("user/SettingsPackage.xml.corrupt", "an older damaged copy");
  t.dir.Write("user/Settings.xml", "<Settings><item name=\"Keys\" Installed=\"1\"/></Settings>");
  EXPECT_THROW(t.model.LoadStateDocuments(), ZException);
  EXPECT_EQ(t.dir.Read("user/SettingsPackage.xml.corrupt2"), "<Settings><item name=\"A\" Installed=\"1\"/>");
  EXPECT_EQ(t.dir.Read("user/SettingsPackage.xml.corrupt"), "an older damaged copy");
  EXPECT_EQ(t.model.addonSettings.SubItemCount(), 1);  // the sound file still loaded
}

// A damaged settings file that cannot be moved aside is not saved over either.
TEST(Loaders, DamagedSettingsFileInPlaceIsNotOverwritten) {
  TestModel t;
  t.dir.Write("user/SettingsPackage.xml", "<Settings><item name=\"A\"");
  // Every kept name taken (the first by a folder) blocks the move.
  std::filesystem::create_directories(t.dir / "user/SettingsPackage.xml.corrupt");
  // The folder above takes ".corrupt" and this loop takes ".corrupt2" to ".corrupt99", so all 99
  // names are used up.
  for (int n = 2; n < 100; ++n) t.dir.Write("user/SettingsPackage.xml.corrupt" + std::to_string(n), "older");
  EXPECT_THROW(t.model.LoadStateDocuments(), ZException);
  t.Definition(R"(<D><files path="Presets/A"/></D>)");
  t.model.LoadPackageDatabase();
  // This changes the package settings, so the save has something to write. That the file stays as
  // it was is then due to the failed read and not to an unchanged document.
  t.model.packages[0]->MarkInstalled();
  t.model.SaveStateDocuments();
  EXPECT_EQ(t.dir.Read("user/SettingsPackage.xml"), "<Settings><item name=\"A\"");
  EXPECT_TRUE(t.Logged("The settings file " + t.dir / "user/SettingsPackage.xml" +
                       " could not be read and is not overwritten."));
  // The block holds for the one document only; the others are saved as usual.
  EXPECT_TRUE(std::filesystem::exists(t.dir / "user/Settings.xml"));
  // Once it reads again, it is saved again.
  std::filesystem::remove(t.dir / "user/SettingsPackage.xml");
  // A missing file loads as an empty document, and this successful read lifts the block.
  t.model.LoadStateDocuments();
  t.model.SaveStateDocuments();
  EXPECT_TRUE(std::filesystem::exists(t.dir / "user/SettingsPackage.xml"));
}

TEST(Loaders, ProductListNeedsServerAndStateRoundTrip) {
  TestModel t;
  t.dir.Write("user/PRODUCTSX.xml", "<PRODUCTS><item name=\"x\" url=\"/x\"/></PRODUCTS>");
  EXPECT_THROW(t.model.LoadOfflineProductList(U(t.dir / "user/PRODUCTSX.xml")), ZException);
  t.dir.Write("user/PRODUCTSX.xml", "<PRODUCTS server=\"downloads.example.test\"/>");
  t.model.LoadOfflineProductList(U(t.dir / "user/PRODUCTSX.xml"));
  EXPECT_EQ(t.model.serverAddress.ToUtf8(), "https://downloads.example.test");
  EXPECT_TRUE(t.Logged("\nOFFLINE mode: PRODUCTSX.xml loaded successfully."));  // one attribute is enough

  t.Definition(R"(<D><files path="Presets/A"/></D>)");
  t.model.LoadPackageDatabase();
  t.model.packages[0]->version = "1.0";
  t.model.packages[0]->MarkInstalled();
  std::filesystem::create_directories(t.dir / "user");
  t.model.SaveStateDocuments();
  TestModel u;
  // The second model has a temporary folder of its own, so it must be pointed at the first one's
  // user folder to read what was saved there.
  u.runContext.userDataFolder = U(t.dir / "user");
  u.model.LoadStateDocuments();
  EXPECT_EQ(XmlOf(u.model.packageSettings), XmlOf(t.model.packageSettings));
}

// Each save syncs the file and its folder: a document is written when asked and changed.
TEST(Loaders, StateDocumentsAreWrittenOnlyWhenAskedAndChanged) {
  TestModel t;
  std::filesystem::create_directories(t.dir / "user");
  t.Definition(R"(<D><files path="Presets/A"/></D>)");
  t.model.LoadPackageDatabase();
  const std::string names[3] = {"user/Settings.xml", "user/SettingsPackage.xml", "user/SettingsPlugins.xml"};
  // A save that writes puts a new file in the place of the old one, so a changed inode number
  // shows a write without depending on the resolution of file times. 0 stands for a missing file.
  auto inodes = [&] {
    std::vector<ino_t> v;
    for (const std::string& name : names) {
      struct stat st {};
      v.push_back(stat((t.dir / name).c_str(), &st) == 0 ? st.st_ino : 0);
    }
    return v;
  };
  // The first save writes all three files, even those whose documents are still empty.
  t.model.SaveStateDocuments();
  const std::vector<ino_t> first = inodes();
  for (ino_t ino : first) EXPECT_NE(ino, 0u);
  t.model.SaveStateDocuments();
  EXPECT_EQ(inodes(), first);  // nothing changed, nothing written
  t.model.packages[0]->MarkInstalled();
  // The argument picks one document, counted as in names: 0 for the addons, 1 for the packages.
  // Without an argument all of them are considered.
  t.model.SaveStateDocuments(0);
  EXPECT_EQ(inodes(), first);  // the addons' document was asked, and it did not change
  t.model.SaveStateDocuments(1);
  std::vector<ino_t> now = inodes();
  EXPECT_EQ(now[0], first[0]);
  EXPECT_NE(now[1], first[1]);
  EXPECT_EQ(now[2], first[2]);
  EXPECT_NE(t.dir.Read(names[1]).find("Installed=\"1\""), std::string::npos);
  // Read back and saved unchanged: not written; a file gone is written again.
  TestModel u;
  u.runContext.userDataFolder = U(t.dir / "user");
  u.model.LoadStateDocuments();
  // The documents just read count as saved, so a fresh model does not write them again.
  u.model.SaveStateDocuments();
  EXPECT_EQ(inodes(), now);
  std::filesystem::remove(t.dir / names[2]);
  u.model.SaveStateDocuments();
  EXPECT_TRUE(std::filesystem::exists(t.dir / names[2]));
  // Only the missing file was written; its neighbour kept its inode.
  EXPECT_EQ(inodes()[1], now[1]);
}

// Records point into the documents; a document read again takes its records along.
TEST(Loaders, ReplacingADocumentDropsTheRecordsThatPointIntoIt) {
  TestModel t;
  t.Definition(R"(<D><files path="Presets/A"/></D>)");
  t.Database(R"(<DB><packages name="Presets_A"><package version="1" time="2024-01-01 00:00:00"/></packages></DB>)");
  t.model.LoadPackageDatabase();
  ASSERT_EQ(t.model.packages.Count(), 1);
  ASSERT_NE(t.model.packages[0]->databaseNode, nullptr);
  const std::string database = "<DB><packages name=\"Presets_A\"/></DB>";
  ZMemoryStream in;
  in.Attach(database.data(), static_cast<int64_t>(database.size()));
  // The old nodes go with the old document, so the records that point at them must be gone before
  // anyone can follow databaseNode.
  t.model.ReadInstallerDatabase(in);
  EXPECT_EQ(t.model.packages.Count(), 0);
  t.model.LoadPackageDatabase();
  ASSERT_EQ(t.model.packages.Count(), 1);
  // The rebuilt record points at the node of the new document, found through the name "Presets_A"
  // for the path "Presets/A".
  EXPECT_EQ(t.model.packages[0]->databaseNode, t.model.installerDatabase.FirstSubItem());

  t.dir.Write("user/PRODUCTSX.xml", "<PRODUCTS server=\"s\"><item name=\"x\" url=\"/x\"/></PRODUCTS>");
  t.model.LoadOfflineProductList(U(t.dir / "user/PRODUCTSX.xml"));
  t.model.CreateAddonItems();
  ASSERT_EQ(t.model.addonItems.Count(), 1);
  // A list without a server replaces nothing, so its items stay.
  t.dir.Write("user/PRODUCTSX.xml", "<PRODUCTS><item name=\"y\" url=\"/y\"/></PRODUCTS>");
  EXPECT_THROW(t.model.LoadOfflineProductList(U(t.dir / "user/PRODUCTSX.xml")), ZException);
  EXPECT_EQ(t.model.addonItems.Count(), 1);
  EXPECT_EQ(t.model.addonItems[0]->GetName().ToUtf8(), "x");
  // No settings file exists in this folder, but the load still replaces the settings documents,
  // and both lists are emptied.
  t.model.LoadStateDocuments();
  EXPECT_EQ(t.model.addonItems.Count(), 0);
  EXPECT_EQ(t.model.packages.Count(), 0);
}

TEST(Loaders, PlaceholdersAndDisabledVersions) {
  TestModel t;
  // The name is given without braces and stored with them.
  t.model.AddPathPlaceholder(ZString("vst3plugins64"), ZString("/home/u/.vst3"));
  EXPECT_EQ(t.model.placeholderNames[0].ToUtf8(), "{vst3plugins64}");
  EXPECT_EQ(t.model.placeholderValues[0].ToUtf8(), "/home/u/.vst3");
  // A loses its disabled version and keeps the other. B loses its only version and is dropped with
  // it. C had no versions to begin with and stays.
  t.Database(R"(<DB><packages name="A"><package version="1" enabled="0"/><package version="2"/></packages>
                 <packages name="B"><package version="1" enabled="0"/></packages><packages name="C"/></DB>)");
  // The disabled versions are taken out of the document itself, so the whole tree is compared
  // below.
  t.model.ReadPackageList();
  EXPECT_EQ(XmlOf(t.model.installerDatabase),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DB><packages name=\"A\"><package version=\"2\"/></packages>\n"
            "<packages name=\"C\"/>\n</DB>\n");
}

}  // namespace
}  // namespace kv::packages_internal
