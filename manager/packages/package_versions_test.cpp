#include <string>

#include <gtest/gtest.h>

#include "manager/packages/package_testing.h"

namespace kv::packages_internal {
namespace {

const char kStableAndBeta[] =
    R"(<package version="18.01.00" size="100" time="2024-01-01 00:00:00"/>
       <package version="18.02.00" size="200" time="2024-02-01 00:00:00"/>
       <package version="18.03.00" size="300" beta="1" time="2024-03-01 00:00:00"/>)";
const char kOldBeta[] =
    R"(<package version="18.01.00" size="100" beta="1" time="2024-01-01 00:00:00"/>
       <package version="18.02.00" size="200" time="2024-02-01 00:00:00"/>)";
const char kOnlyBeta[] = R"(<package version="18.05.00" size="50" beta="1" time="2024-05-01 00:00:00"/>)";

struct VersionCase {
  const char* title;
  const char* path;      // "BINEffects/binx64" is the plug-in binaries package
  const char* versions;  // the package's database entries
  const char* state;     // attributes of its state item
  const char* manual;    // "" for the automatic modes
  bool beta;
  const char* version;   // the package version afterwards
  const char* update;    // the update version text
  bool download, requestOnly;
  float weight;
  const char* saved;     // the state item afterwards: only a request saves it
};

TEST(PackageVersions, MapVersionsAndModeToVersionAndRequest) {
  const VersionCase cases[] = {
      {"latest, not installed", "Presets/A", kStableAndBeta, "", "", false, "18.02.00", "18.02.00", false, false, 300,
       R"(<item name="Presets_A"/>)"},
      {"latest + beta takes the newer beta", "Presets/A", kStableAndBeta, R"(Installed="1" Version="18.01.00")", "",
       true, "18.03.00", "18.03.00", true, false, 300,
       R"(<item name="Presets_A" Installed="1" Version="18.03.00" Download="1" Downloaded="0" Install="1" Uninstall="0" InstalledPackageVersion=""/>)"},
      {"an installed package whose version changes is requested", "Presets/A", kStableAndBeta,
       R"(Installed="1" Version="18.01.00")", "", false, "18.02.00", "18.02.00", true, false, 300,
       R"(<item name="Presets_A" Installed="1" Version="18.02.00" Download="1" Downloaded="0" Install="1" Uninstall="0" InstalledPackageVersion=""/>)"},
      {"unchanged plug-in binaries are requested only", "BINEffects/binx64", kStableAndBeta,
       R"(Installed="1" Version="18.02.00")", "", false, "18.02.00", "18.02.00", true, true, 300,
       R"(<item name="BINEffects_binx64" Installed="1" Version="18.02.00" Download="1" Downloaded="0" Install="1" Uninstall="0" InstalledPackageVersion=""/>)"},
      {"unchanged other package is left alone", "Presets/A", kStableAndBeta, R"(Installed="1" Version="18.02.00")", "",
       false, "18.02.00", "18.02.00", false, false, 300,
       R"(<item name="Presets_A" Installed="1" Version="18.02.00"/>)"},
      {"an older beta never wins over a newer stable", "Presets/A", kOldBeta, R"(Installed="1" Version="18.02.00")",
       "", true, "18.02.00", "18.02.00", false, false, 200,
       R"(<item name="Presets_A" Installed="1" Version="18.02.00"/>)"},
      {"only betas, beta mode off keeps the version", "Presets/A", kOnlyBeta, R"(Installed="1" Version="18.00.00")",
       "", false, "18.00.00", "18.05.00", false, false, 50,
       R"(<item name="Presets_A" Installed="1" Version="18.00.00"/>)"},
      {"only betas, beta mode on", "Presets/A", kOnlyBeta, R"(Installed="1" Version="18.00.00")", "", true,
       "18.05.00", "18.05.00", true, false, 50,
       R"(<item name="Presets_A" Installed="1" Version="18.05.00" Download="1" Downloaded="0" Install="1" Uninstall="0" InstalledPackageVersion=""/>)"},
      {"manual takes the last stable not newer", "Presets/A", kStableAndBeta, R"(Installed="1" Version="18.02.00")",
       "18.01.50", false, "18.01.00", "18.02.00", true, false, 100,
       R"(<item name="Presets_A" Installed="1" Version="18.01.00" Download="1" Downloaded="0" Install="1" Uninstall="0" InstalledPackageVersion=""/>)"},
      {"manual older than every entry keeps the version", "Presets/A", kStableAndBeta,
       R"(Installed="1" Version="17.00.00")", "17.50.00", false, "17.00.00", "18.02.00", false, false, 300,
       R"(<item name="Presets_A" Installed="1" Version="17.00.00"/>)"},
      {"a version that could leave its folder is never taken", "Presets/A",
       R"(<package version="18.01.00" time="2024-01-01 00:00:00"/><package version="../18" time="2025-01-01 00:00:00"/>
          <package version="18.09?x" time="2025-01-01 00:00:00"/>)",
       R"(Installed="1" Version="18.01.00")", "", false, "18.01.00", "18.01.00", false, false, 0,
       R"(<item name="Presets_A" Installed="1" Version="18.01.00"/>)"},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.title);
    TestModel t;
    t.Definition(std::string("<D><files path=\"") + c.path + "\"/></D>");
    std::string name = c.path;
    for (char& ch : name)
      if (ch == '/') ch = '_';
    t.Database("<DB><packages name=\"" + name + "\">" + c.versions + "</packages></DB>");
    t.State("<Settings><item name=\"" + name + "\" " + c.state + "/></Settings>");
    t.model.LoadPackageDatabase();
    ZPackage& p = *t.model.packages[0];
    p.ReadUpdateVersion(c.beta);
    EXPECT_EQ(p.updateVersionText.ToUtf8(), c.update);
    if (*c.manual)
      p.ApplyManualVersion(ZString(c.manual));
    else
      p.ApplyAutomaticVersion(c.beta);
    EXPECT_EQ(p.version.ToUtf8(), c.version);
    EXPECT_EQ(bool(p.download), c.download);
    EXPECT_EQ(bool(p.install), c.download);
    EXPECT_EQ(bool(p.requestOnly), c.requestOnly);
    EXPECT_FLOAT_EQ(p.weight, c.weight);
    EXPECT_EQ(XmlOf(*p.state), std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") + c.saved + "\n");
  }
}

TEST(PackageVersions, BetaChoiceIsMadeAfreshEachTime) {
  TestModel t;
  t.Definition(R"(<D><files path="Presets/A"/></D>)");
  t.Database(std::string("<DB><packages name=\"Presets_A\">") + kStableAndBeta + "</packages></DB>");
  t.model.LoadPackageDatabase();
  ZPackage& p = *t.model.packages[0];
  p.ReadUpdateVersion(true);
  EXPECT_TRUE(p.betaIsNewer);
  // The server's list changes: the beta is now older than the newest stable.
  ReadXmlText(*p.databaseNode, std::string("<packages name=\"Presets_A\">") + kOldBeta + "</packages>");
  p.ReadUpdateVersion(true);
  EXPECT_FALSE(p.betaIsNewer);
  EXPECT_EQ(p.updateVersionText.ToUtf8(), "18.02.00");
  EXPECT_EQ(p.GetVersionForMode(ZString(), true).ToUtf8(), "18.02.00");
  // And a list without betas forgets the old beta text.
  ReadXmlText(*p.databaseNode, R"(<packages name="Presets_A"><package version="18.04.00" time="2024-04-01 00:00:00"/></packages>)");
  p.ReadUpdateVersion(true);
  EXPECT_TRUE(p.newestBetaVersion.IsEmpty());
}

TEST(PackageVersions, MissingTimeFailsAndNoDatabaseNodeReadsNotAvailable) {
  TestModel t;
  t.Definition(R"(<D><files path="Presets/A"/><files path="Presets/B"/></D>)");
  t.Database(R"(<DB><packages name="Presets_A"><package version="1"/></packages></DB>)");
  t.State(R"(<Settings><item name="Presets_B" Version="3.0"/></Settings>)");
  t.model.LoadPackageDatabase();
  EXPECT_THROW(t.model.packages[0]->ReadUpdateVersion(false), ZException);
  ZPackage& b = *t.model.packages[1];
  b.ReadUpdateVersion(true);
  EXPECT_EQ(b.updateVersionText.ToUtf8(), "n.a.");
  EXPECT_EQ(b.GetVersionForMode(ZString("18.00.00"), false).ToUtf8(), "3.0");
  b.ApplyManualVersion(ZString("18.00.00"));
  EXPECT_EQ(b.version.ToUtf8(), "3.0");
  EXPECT_FALSE(b.download);
}

TEST(PackageVersions, KernelPackageSetsCurrentPluginVersionAndArmRules) {
  TestModel t;
  t.model.runningOnArm = true;
  t.Definition(R"(<D><files name="Kernel" path="K/basic" archmax="AVX2"/>
                  <files path="BINEffects/binarm64x" windowsarm="1"/><files path="Data/New" new="1"/></D>)");
  t.Database(R"(<DB><packages name="K_basic"><package version="18.02.00" time="2024-02-01 00:00:00"/></packages>
                 <packages name="BINEffects_binarm64x"><package version="18.02.00" time="2024-02-01 00:00:00"/></packages>
                 <packages name="Data_New"><package version="1.0" time="2024-02-01 00:00:00"/></packages></DB>)");
  t.model.LoadPackageDatabase();
  ASSERT_TRUE(t.model.nativeArmPackagesUsed);
  for (ZPackage* p : t.model.packages) p->ApplyAutomaticVersion(false);
  EXPECT_EQ(t.model.currentPluginVersion.ToUtf8(), "18.02.00");
  // Not installed: the new data package is required; the ARM binaries only with plug-ins.
  EXPECT_FALSE(t.Package("BINEffects_binarm64x").download);
  EXPECT_TRUE(t.Package("Data_New").download);
  t.Package("BINEffects_binarm64x").workList1.Add(ZString("Torvane"));
  t.Package("BINEffects_binarm64x").RequestAfterVersionChange(false);
  EXPECT_TRUE(t.Package("BINEffects_binarm64x").download);
  EXPECT_FALSE(t.model.RemoveUnusedArmPackages());  // 18.02.00 uses them
}

TEST(PackageVersions, RemoveUnusedArmPackagesBelowTheThreshold) {
  TestModel t;
  t.model.runningOnArm = true;
  t.Definition(R"(<D><files path="BINEffects/binarm64x" windowsarm="1"/><files path="BINEffects/binx64"/></D>)");
  t.Database(R"(<DB><packages name="BINEffects_binarm64x"/></DB>)");
  t.State(R"(<Settings><item name="BINEffects_binarm64x" Installed="1"/><item name="BINEffects_binx64" Installed="1"/></Settings>)");
  t.model.LoadPackageDatabase();
  auto* keep = new ZPluginRecord(nullptr);
  keep->name = "Torvane";
  keep->installRequested = true;
  auto* other = new ZPluginRecord(nullptr);
  other->name = "Velmisk";
  t.model.pluginRecords.Add(keep);
  t.model.pluginRecords.Add(other);
  t.model.uninstallProgressSum = 5;
  t.model.currentPluginVersion = "17.05.00";
  EXPECT_TRUE(t.model.RemoveUnusedArmPackages());
  ZPackage& arm = t.Package("BINEffects_binarm64x");
  EXPECT_TRUE(arm.uninstall);
  EXPECT_EQ(arm.workList1.Join(ZString(",")).ToUtf8(), "Torvane,Velmisk");
  ZPackage& x64 = t.Package("BINEffects_binx64");
  EXPECT_EQ(x64.workList1.Join(ZString(",")).ToUtf8(), "Torvane");
  EXPECT_TRUE(x64.download);
  EXPECT_FALSE(x64.requestOnly);
  EXPECT_EQ(t.model.uninstallProgressSum, 0.0f);
  EXPECT_TRUE(t.Logged("Native Windows ARM package BINEffects_binarm64x is not used by kernel 17.05.00, uninstalling it."));
}

}  // namespace
}  // namespace kv::packages_internal
