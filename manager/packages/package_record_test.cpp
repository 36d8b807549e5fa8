#include <cmath>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/exception.h"
#include "core/path.h"
#include "io/file_stream.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/packages/package_testing.h"
#include "tests/support/scripted_questions.h"

namespace kv::packages_internal {
namespace {

const char kDefinition[] = R"(<D><files path="BINEffects/binx64" flags="x"/><files path="Presets/Common"/>
                             <files path="PKG/Data/Set"/><files path="Presets/Common"/></D>)";

TEST(PackageDatabase, NamesPathsUrlsAndSharedState) {
  TestModel t;
  t.Definition(kDefinition);
  t.Database(R"(<DB><packages name="Presets_Common"><package version="1" enabled="0" time="2024-01-01 00:00:00"/></packages>
                 <packages name="Data_Set"/></DB>)");
  t.State(R"(<Settings><item name="BINEffects_binx64" Installed="1" Version="17.00" InstalledPackageVersion="16.10"/></Settings>)");
  t.model.LoadPackageDatabase();
  ASSERT_EQ(t.model.packages.Count(), 4);
  ZPackage& bin = *t.model.packages[0];
  EXPECT_EQ(bin.name.ToUtf8(), "BINEffects_binx64");
  EXPECT_EQ(bin.path.ToUtf8(), "PKG/BINEffects/binx64");
  EXPECT_EQ(bin.flags.ToUtf8(), "x");
  EXPECT_EQ(bin.version.ToUtf8(), "16.10");  // the installed version wins
  bin.version = "17.01";
  EXPECT_EQ(bin.GetUrl().ToUtf8(), "/download/PKG/BINEffects/binx64/BINEffects_binx64_17.01.pkgm");
  EXPECT_EQ(bin.GetMd5ListUrl().ToUtf8(), "/download/PKG/BINEffects/binx64/BINEffects_binx64_17.01.pkgm.md5");
  EXPECT_EQ(bin.GetLocalFolder(true).ToUtf8(), "Vantrosk/PKG/BINEffects/binx64");
  // The only version of Presets_Common was withdrawn: its entry goes, its record stays.
  EXPECT_EQ(t.model.packages[1]->name.ToUtf8(), "Presets_Common");
  EXPECT_EQ(t.model.packages[1]->databaseNode, nullptr);
  EXPECT_TRUE(t.Logged("Package Presets_Common version 1 is disabled."));
  // A path that already has the prefix keeps it; an entry without versions is kept.
  EXPECT_EQ(t.model.packages[2]->name.ToUtf8(), "Data_Set");
  EXPECT_EQ(t.model.packages[2]->path.ToUtf8(), "PKG/Data/Set");
  EXPECT_NE(t.model.packages[2]->databaseNode, nullptr);
  // Two entries of one name share one state item.
  EXPECT_EQ(t.model.packages[1]->state, t.model.packages[3]->state);
  EXPECT_EQ(t.model.packageSettings.SubItemCount(), 3);
}

TEST(PackageDatabase, UnsafePathsAndMissingPathFail) {
  for (const char* path : {"../outside", "a/../../b", "/abs", "C:/x", ""}) {
    SCOPED_TRACE(path);
    TestModel t;
    t.Definition(std::string(R"(<D><files path="Presets/A"/><files path=")") + path + "\"/></D>");
    EXPECT_THROW(t.model.LoadPackageDatabase(), ZException);
    EXPECT_EQ(t.model.packages.Count(), 1);  // the records built so far
  }
  TestModel t;
  t.Definition(R"(<D><files name="x"/></D>)");
  EXPECT_THROW(t.model.LoadPackageDatabase(), ZException);
}

TEST(PackageRecord, StateVersionsAndUrlParts) {
  TestModel t;
  t.Definition(R"(<D><files path="Data/Space Sounds#1"/></D>)");
  t.State(R"(<Settings><item name="Data_Space Sounds#1" Installed="1" Version="17.00" InstalledPackageVersion=""/></Settings>)");
  t.model.LoadPackageDatabase();
  ZPackage& p = *t.model.packages[0];
  EXPECT_EQ(p.version.ToUtf8(), "17.00");  // an empty installed version keeps the stored one
  EXPECT_EQ(p.GetUrl().ToUtf8(), "/download/Data/Space%20Sounds%231/Data_Space%20Sounds%231_17.00.pkgm");
  // A stored version that would change the address is dropped.
  TestModel u;
  u.Definition(R"(<D><files path="Presets/A"/></D>)");
  u.State(R"(<Settings><item name="Presets_A" Version="1?x=/../../y"/></Settings>)");
  u.model.LoadPackageDatabase();
  EXPECT_TRUE(u.model.packages[0]->version.IsEmpty());
  EXPECT_EQ(u.model.packages[0]->GetUrl().ToUtf8(), "/download/Presets/A/Presets_A_.pkgm");
}

TEST(PackageRecord, MapProgress) {
  TestModel t;
  t.Definition(R"(<D><files path="Presets/A"/></D>)");
  t.model.LoadPackageDatabase();
  ZPackage& p = *t.model.packages[0];
  p.progressStart = 0.2f;
  p.progressEnd = 0.6f;
  EXPECT_NEAR(p.MapProgress(1, 2), 0.4, 1e-6);
  EXPECT_NEAR(p.MapProgress(5, 2), 0.6, 1e-6);
  EXPECT_NEAR(p.MapProgress(0, 0), 0.6, 1e-6);  // nothing to transfer: the share is done
  EXPECT_NEAR(p.MapProgress(3, 0), 0.6, 1e-6);
  p.progressStart = 0.9f;
  p.progressEnd = 1.5f;
  EXPECT_LE(p.MapProgress(1, 1), 1.0);
  EXPECT_FALSE(std::isnan(p.MapProgress(0, 0)));
}

TEST(PackageRecord, MarkingOperationsAndSavedState) {
  TestModel t;
  t.Definition(R"(<D><files path="BINEffects/binx64"/><files path="Presets/A"/></D>)");
  t.State(R"(<Settings><item name="Presets_A" Download="1" Installed="1" Version="2.0" InstalledPackageVersion="2.0"/></Settings>)");
  t.model.LoadPackageDatabase();
  ZPackage& bin = *t.model.packages[0];
  ZPackage& presets = *t.model.packages[1];
  EXPECT_TRUE(bin.IsPluginBinariesPackage());
  EXPECT_FALSE(bin.install);  // a package starts with Install clear
  bin.version = "18.01.00";
  bin.RequestInstallation();
  bin.RequestDownload();
  EXPECT_TRUE(bin.NeedsDownload());
  t.model.installing = true;
  EXPECT_FALSE(bin.NeedsDownload());
  t.model.installing = false;
  bin.MarkDownloaded();
  bin.MarkInstalled();
  presets.SetUninstall(true);
  EXPECT_TRUE(presets.IsUninstallRequested());
  presets.SetUninstall(false);
  EXPECT_EQ(XmlOf(t.model.packageSettings),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<Settings><item name=\"Presets_A\" Download=\"0\" Installed=\"0\" Version=\"2.0\" InstalledPackageVersion=\"\" "
            "Downloaded=\"0\" Install=\"0\" Uninstall=\"0\"/>\n"
            "<item name=\"BINEffects_binx64\" Download=\"0\" Downloaded=\"1\" Install=\"0\" Installed=\"1\" "
            "Uninstall=\"0\" Version=\"18.01.00\" InstalledPackageVersion=\"18.01.00\"/>\n"
            "</Settings>\n");
  // The case of a name does not matter for the binaries test.
  ZPackage other(&t.model, bin.definition, bin.state, nullptr, ZString("BINEFFECTS_BINX64"), bin.path, ZString());
  EXPECT_TRUE(other.IsPluginBinariesPackage());
}

TEST(PackageRecord, DownloadedNeedsFileAndCachedList) {
  TestModel t;
  t.Definition(R"(<D><files path="Presets/A"/></D>)");
  t.State(R"(<Settings><item name="Presets_A" Version="1.0" Downloaded="1"/></Settings>)");
  t.model.LoadPackageDatabase();
  ZPackage& p = *t.model.packages[0];
  EXPECT_FALSE(p.IsDownloaded());
  t.dir.Write("user/Presets/A/Presets_A_1.0.pkgm", "data");
  EXPECT_FALSE(p.IsDownloaded());
  t.dir.Write("shared/MD5/Packages/Presets/A/Presets_A_1.0.pkgm.md5", "list");
  EXPECT_TRUE(p.IsDownloaded());
  EXPECT_TRUE(t.Logged("File: " + t.dir / "user/Presets/A/Presets_A_1.0.pkgm" + " | downloaded: 1"));
  std::filesystem::remove(t.dir / "user/Presets/A/Presets_A_1.0.pkgm");
  t.runContext.silentMode = true;
  EXPECT_TRUE(p.IsDownloaded());  // silent runs trust the stored flag
}

TEST(PackageRecord, ArchitectureEnabled) {
  TestModel t;
  t.Definition(R"(<D><files path="A/arm" windowsarm="0"/><files name="Kernel" path="K/b" archmax="AVX2"/>
                  <files path="A/free"/><files name="Kernel" path="K/a" archmin="AVX2"/></D>)");
  t.model.LoadPackageDatabase();
  ZPackage& arm = *t.model.packages[0];
  ZPackage& basic = *t.model.packages[1];
  t.model.currentPluginVersion = "17.00.00";
  EXPECT_FALSE(arm.IsArchitectureEnabled(true));
  EXPECT_TRUE(arm.IsArchitectureEnabled(false));
  EXPECT_FALSE(basic.IsArchitectureEnabled(false));  // disabled by the kernel choice ...
  EXPECT_TRUE(basic.installed);                      // ... and marked as not needed here
  EXPECT_TRUE(t.model.packages[2]->IsArchitectureEnabled(true));
}

TEST(InstallItem, AddonItemsAndUpdates) {
  TestModel t;
  ReadXmlText(t.model.productList,
              R"(<P server="x"><item name="Drums" url="/download/a/Drums.rabbeckpack" essential="1">
                   <update version="3" url="/download/a/Drums3.rabbeckpack" minversion="18.00"/>
                   <update version="2" url="/download/a/Drums2.rabbeckpack" md5="/download/a/d2.md5"/></item>
                 <item name="Keys" url="/download/a/Keys.zproduct" price="9 EUR"/></P>)");
  ReadXmlText(t.model.addonSettings,
              R"(<Settings><item name="Drums" Installed="1" Download="1"/><item name="Keys" Download="1" Version="1"/></Settings>)");
  t.model.CreateAddonItems();
  ASSERT_EQ(t.model.addonItems.Count(), 2);
  ZInstallItem& drums = *t.model.addonItems[0];
  ZInstallItem& keys = *t.model.addonItems[1];
  EXPECT_EQ(drums.highestUpdate, 3);
  EXPECT_EQ(drums.GetUpdateNode(), drums.updateNodes[0]);  // the first newer, not the newest
  EXPECT_TRUE(drums.download);  // version 1 is below the highest update: the request stays
  EXPECT_EQ(drums.GetPriceText().ToUtf8(), "Essential!");
  EXPECT_EQ(keys.GetPriceText().ToUtf8(), "9 EUR");
  EXPECT_EQ(keys.GetImageName().ToUtf8(), "/download/a/Keys.jpg");
  EXPECT_EQ(keys.GetType().ToUtf8(), "Quenvar");
  // The update needs plug-in version 18.00; 17.00.00 is older.
  t.model.currentPluginVersion = "17.00.00";
  drums.download = false;
  EXPECT_FALSE(drums.NeedsDownload());
  t.model.currentPluginVersion = "18.00";
  EXPECT_TRUE(drums.NeedsDownload());
  drums.RequestDownload();
  EXPECT_EQ(drums.GetUrl().ToUtf8(), "/download/a/Drums3.rabbeckpack");
  EXPECT_EQ(drums.GetMd5ListUrl().ToUtf8(), "/download/a/Drums3.rabbeckpack.md5");
  drums.MarkInstalled();
  EXPECT_EQ(drums.itemVersion, 3);
  EXPECT_TRUE(keys.NeedsDownload());
  keys.failedAttempts = 3;
  EXPECT_FALSE(keys.NeedsDownload());
  keys.SaveState();
  EXPECT_EQ(XmlOf(*t.model.addonSettings.FindSubItemWithAttribute(ZString("item"), ZHashedKey("name"),
                                                                  ZVariant("Keys"))),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<item name=\"Keys\" Download=\"1\" Version=\"1\" Installed=\"0\"/>\n");
}

TEST(InstallItem, SaveStateOffTheGuiThreadRaisesTheRowsFlag) {
  TestModel t;
  ReadXmlText(t.model.productList, R"(<P server="x"><item name="Keys" url="/k"/></P>)");
  t.model.CreateAddonItems();
  int refreshed = 0;
  t.model.rowRefresher = [&](ZInstallItem&) { ++refreshed; };
  t.model.addonItems[0]->SaveState();
  EXPECT_EQ(refreshed, 1);
  std::thread([&] { t.model.addonItems[0]->SaveState(); }).join();
  EXPECT_EQ(refreshed, 1);
  EXPECT_TRUE(t.model.itemRowsChanged);
}

}  // namespace
}  // namespace kv::packages_internal

namespace {

// A plug-in record's bundles are whole ids (1 is not in "12"), its parts come from
// its own value, and whether the version takes it reads an empty version as
// "17.00.00" without writing anything back.
TEST(PluginRecord, BundlesPartsAndTheKernelsVerdict) {
  kv::packages_internal::TestModel t;
  t.Definition(
      "<d><category name=\"Effects\">"
      "<item name=\"Ostrix\" bundles=\"1; 3\">Ostrix;OstrixMono</item>"
      "<item name=\"Brimble\" bundles=\"12\" beta=\"1\"/>"
      "<item name=\"Quorra\" minkernel=\"18.00.00\"/>"
      "</category></d>");
  ZDataItem* category = t.model.installationDefinition.FirstSubItem();
  ZPluginRecord ostrix(category->FirstSubItem());
  ZPluginRecord brimble(category->FirstSubItem()->Next());
  ZPluginRecord quorra(category->FirstSubItem()->Next()->Next());
  struct Bundle {
    const ZPluginRecord* record;
    int32_t id;
    bool member;
  } bundles[] = {{&ostrix, 1, true}, {&ostrix, 3, true}, {&ostrix, 13, false}, {&brimble, 1, false},
                 {&brimble, 12, true}, {&brimble, 2, false}, {&quorra, 0, false}};
  for (const Bundle& b : bundles) EXPECT_EQ(b.record->IsInBundle(b.id), b.member) << b.record->name.ToUtf8() << b.id;
  ASSERT_EQ(ostrix.subPlugins.Count(), 2);
  EXPECT_EQ(ostrix.subPlugins[1].ToUtf8(), "OstrixMono");
  EXPECT_EQ(brimble.Plugins().Count(), 1);

  struct Verdict {
    const ZPluginRecord* record;
    const char* version;
    bool betaMode;
    bool supported;
  } verdicts[] = {{&quorra, "", false, false},         {&quorra, "17.05.00", true, false},
                  {&quorra, "18.00.00", false, true},  {&brimble, "", false, false},
                  {&brimble, "", true, true},          {&ostrix, "", false, true}};
  for (const Verdict& v : verdicts) {
    const ZString version(v.version);
    EXPECT_EQ(v.record->IsSupportedByKernel(version, v.betaMode), v.supported) << v.record->name.ToUtf8() << v.version;
    EXPECT_EQ(version.ToUtf8(), v.version);
  }
}

}  // namespace
