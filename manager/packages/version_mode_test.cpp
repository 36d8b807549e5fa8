#include "manager/packages/version_mode.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "manager/packages/formats_testing.h"
#include "tests/support/string_helpers.h"

namespace kv::packages_internal {
namespace {

using kvtest::U;


std::string Joined(const ZStringArray& list) { return list.Join(ZString(",")).ToUtf8(); }

// Versions 17.05.00 and 18.01.00 (and a beta that is no mode); the kernel and the
// plug-in binaries carry both.
const char kDatabase[] = R"(<DB>
  <versions><v name="17.05.00"/><v name="18.01.00"/><v name="18.02.00" beta="1"/></versions>
  <packages name="K_basic">
    <package version="17.05.00" size="10" time="2024-01-01 00:00:00"/>
    <package version="18.01.00" size="10" time="2024-02-01 00:00:00"/>
  </packages>
  <packages name="BINEffects_binx64">
    <package version="17.05.00" size="10" time="2024-01-01 00:00:00"/>
    <package version="18.01.00" size="10" time="2024-02-01 00:00:00"/>
  </packages></DB>)";
const char kDefinition[] = R"(<D><files name="Kernel" path="K/basic"/><files path="BINEffects/binx64"/></D>)";
const char kAllInstalled[] = R"(<Settings>
  <item name="K_basic" Installed="1" Version="18.01.00" InstalledPackageVersion="18.01.00"/>
  <item name="BINEffects_binx64" Installed="1" Version="18.01.00" InstalledPackageVersion="18.01.00"/></Settings>)";

struct ModesFixture : FormatsFixture {
  explicit ModesFixture(const char* state = "<Settings/>") {
    Definition(kDefinition);
    Database(kDatabase);
    State(state);
    model.LoadPackageDatabase();
    modes.FillVersionModeList();
    modes.ReadStoredMode(model.packageSettings);  // "Latest + beta"
    model.currentPluginVersion = "18.01.00";
  }
  void Select(const char* mode) { modes.selectedIndex = modes.IndexOfMode(ZString(mode)); }
  std::string Committed() const { return modes.list[modes.committedIndex].ToUtf8(); }
  std::string Selected() const { return modes.list[modes.selectedIndex].ToUtf8(); }
  void ClapOnly() {
    formats.checked.vst = formats.checked.vst3 = formats.checked.aax = false;
    formats.checked.clap = true;
  }
};

std::string ChangeQuestion(const std::string& mode, const std::string& description) {
  return "You are about to change the plugin version to " + mode + ".\n\n" + description +
         "\n\nThis will download any missing packages and re-install all installed packages. Are you sure you want "
         "to proceed?";
}
const char kManual[] = "This is a manual version. It will remain fixed until you change it again.";
const char kClapMessage[] =
    "CLAP is the only plugin format checked, but CLAP plugins require version 18.00 or newer. Version 17.05.00 "
    "cannot use them, so the installed CLAP plugins would be removed and the plugins would be left without any "
    "format.";

TEST(VersionModes, ListAndStoredChoice) {
  const struct {
    const char* database;
    const char* settings;
    const char* list;
    const char* selected;
    bool checkBetaLeft;
  } cases[] = {
      {"<DB/>", "<S/>", "Latest + beta", "Latest + beta", false},
      {kDatabase, "<S/>", "17.05.00,18.01.00,Latest,Latest + beta", "Latest + beta", false},
      {kDatabase, R"(<S CheckBeta="0"/>)", "17.05.00,18.01.00,Latest,Latest + beta", "Latest", false},
      {kDatabase, R"(<S CheckBeta="1"/>)", "17.05.00,18.01.00,Latest,Latest + beta", "Latest + beta", false},
      {kDatabase, R"(<S TorvanePluginVersion="latest"/>)", "17.05.00,18.01.00,Latest,Latest + beta", "Latest", false},
      {kDatabase, R"(<S TorvanePluginVersion="18.01.00" CheckBeta="0"/>)", "17.05.00,18.01.00,Latest,Latest + beta",
       "18.01.00", false},
      {kDatabase, R"(<S TorvanePluginVersion="16.00.00"/>)", "17.05.00,18.01.00,Latest,Latest + beta",
       "Latest + beta", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    FormatsFixture t;
    t.Database(c.database);
    ZDataItem settings;
    ReadXmlText(settings, c.settings);
    t.modes.FillVersionModeList();
    t.modes.ReadStoredMode(settings);
    EXPECT_EQ(Joined(t.modes.list), c.list);
    EXPECT_EQ(t.modes.StoredModeText().ToUtf8(), c.selected);
    EXPECT_EQ(t.modes.committedIndex, t.modes.selectedIndex);
    EXPECT_EQ(settings.FindAttribute(ZHashedKey("CheckBeta")) != nullptr, c.checkBetaLeft);
  }
}

TEST(VersionModes, ModeInForceAsksNothing) {
  ModesFixture t;
  t.modes.ChangePluginVersionMode();
  t.modes.OnVersionModeChosen(t.modes.committedIndex);
  t.modes.OnVersionModeChosen(-1);  // a header
  t.modes.OnVersionModeChosen(t.modes.list.Count());
  EXPECT_TRUE(t.questions.asked.empty());
  EXPECT_EQ(t.platformTexts, 0);
  t.modes.OnVersionModeChosen(0);
  ASSERT_EQ(t.questions.asked.size(), 1u);
  EXPECT_EQ(t.questions.asked[0], ChangeQuestion("17.05.00", kManual));
}

TEST(VersionModes, ChangeWithoutInstalledPackagesStartsNoRun) {
  ModesFixture t;
  t.questions.answers = {1};
  t.Select("17.05.00");
  t.modes.ChangePluginVersionMode();
  ASSERT_EQ(t.questions.asked.size(), 1u);
  EXPECT_EQ(t.questions.asked[0], ChangeQuestion("17.05.00", kManual));
  EXPECT_EQ(t.Committed(), "17.05.00");
  EXPECT_EQ(t.Package("K_basic").version.ToUtf8(), "17.05.00");
  EXPECT_EQ(t.model.currentPluginVersion.ToUtf8(), "17.05.00");
  EXPECT_TRUE(t.engine.requests.empty());
  EXPECT_TRUE(t.modes.pendingPreviousMode.IsEmpty());
  EXPECT_EQ(t.platformTexts, 1);
  t.modes.RevertUnfinishedVersionChange();
  EXPECT_EQ(t.Committed(), "17.05.00");
}

TEST(VersionModes, AutomaticDescriptions) {
  ModesFixture t;
  t.Select("Latest");
  t.modes.ChangePluginVersionMode();  // no answer scripted: "No"
  EXPECT_EQ(t.questions.asked.back(),
            ChangeQuestion("Latest", "This is automatic mode. Kiverno will use the most recent stable packages only. "
                                     "Beta packages will not be used."));
  EXPECT_EQ(t.Committed(), "Latest + beta");
  EXPECT_EQ(t.Selected(), "Latest + beta");
  t.questions.answers = {1};
  t.Select("Latest");
  t.modes.ChangePluginVersionMode();
  EXPECT_EQ(t.Committed(), "Latest");
  t.Select("Latest + beta");
  t.modes.ChangePluginVersionMode();
  EXPECT_EQ(t.questions.asked.back(),
            ChangeQuestion("Latest + beta", "This is automatic mode with beta enabled. Kiverno will use the latest "
                                            "stable packages, and if newer beta packages are available, they will also "
                                            "be used."));
}

TEST(VersionModes, ClapOnlyOnAnOldVersionOffersVst3) {
  // "No": the old mode stays and the selector returns to it; the platform text is
  // not refreshed on this path.
  {
    ModesFixture t;
    t.ClapOnly();
    t.Select("17.05.00");
    t.modes.ChangePluginVersionMode();
    ASSERT_EQ(t.questions.asked.size(), 1u);
    EXPECT_EQ(t.questions.asked[0], std::string(kClapMessage) +
                                        "\n\nDo you want to check VST3 as well? Otherwise the version is not changed.");
    EXPECT_EQ(t.Committed(), "Latest + beta");
    EXPECT_EQ(t.Selected(), "Latest + beta");
    EXPECT_EQ(t.selectorRefreshes, 1);
    EXPECT_EQ(t.platformTexts, 0);
    EXPECT_FALSE(t.formats.checked.vst3);
    EXPECT_TRUE(t.Logged("Version change to 17.05.00: CLAP is the only plugin format checked, kernel 17.05.00 does "
                         "not support it."));
    EXPECT_TRUE(t.Logged("  Declined, the version is not changed."));
  }
  // "Yes" with an unusable VST3 folder: VST3 is unchecked again and nothing changes.
  {
    ModesFixture t;
    t.ClapOnly();
    t.dir.Write("file", "");
    t.formats.vst3CustomFolder = U(t.dir / "file");
    t.questions.answers = {1};
    t.Select("17.05.00");
    t.modes.ChangePluginVersionMode();
    ASSERT_EQ(t.questions.asked.size(), 2u);
    EXPECT_EQ(t.questions.asked[1].rfind("The VST3 plugins cannot be installed to " + t.dir / "file", 0), 0u);
    EXPECT_FALSE(t.formats.checked.vst3);
    EXPECT_EQ(t.Committed(), "Latest + beta");
  }
  // "Yes" with the default folder, then "No" to the change: VST3 goes back off.
  {
    ModesFixture t;
    t.ClapOnly();
    t.questions.answers = {1, 0};
    t.Select("17.05.00");
    t.modes.ChangePluginVersionMode();
    ASSERT_EQ(t.questions.asked.size(), 2u);
    EXPECT_EQ(t.questions.asked[1], ChangeQuestion("17.05.00", kManual));
    EXPECT_TRUE(t.Logged("  VST3 checked."));
    EXPECT_FALSE(t.formats.checked.vst3);
    EXPECT_EQ(t.Committed(), "Latest + beta");
    EXPECT_EQ(t.platformTexts, 1);
  }
  // A version with CLAP asks nothing about it.
  {
    ModesFixture t;
    t.ClapOnly();
    t.questions.answers = {1};
    t.Select("18.01.00");
    t.modes.ChangePluginVersionMode();
    ASSERT_EQ(t.questions.asked.size(), 1u);
    EXPECT_EQ(t.Committed(), "18.01.00");
    EXPECT_TRUE(t.formats.checked.clap);
  }
}

TEST(VersionModes, UpdateRunAndItsEnds) {
  ModesFixture t(kAllInstalled);
  t.modes.selectedIndex = t.modes.committedIndex = t.modes.IndexOfMode(ZString("Latest"));
  t.formats.checked.clap = true;  // with VST3
  t.AddRecord("Torvane", true);
  t.AddRecord("Velmisk", false);
  t.questions.answers = {1, 1};
  t.Select("17.05.00");
  t.modes.ChangePluginVersionMode();
  EXPECT_EQ(t.Committed(), "17.05.00");
  EXPECT_FALSE(t.formats.checked.clap);
  EXPECT_TRUE(t.modes.clapMemory);
  EXPECT_TRUE(t.Logged("Version 17.05.00 has no CLAP, CLAP unchecked."));
  EXPECT_EQ(t.unselectedTiles, std::vector<std::string>{"Velmisk"});
  ASSERT_EQ(t.engine.requests.size(), 1u);
  EXPECT_EQ(t.engine.requests[0].runKind, ZRunKind::kUpdate);
  EXPECT_TRUE(t.engine.requests[0].formats.vst3);
  EXPECT_TRUE(t.engine.requests[0].applyFormatChanges);
  EXPECT_EQ(t.run.kind, ZRunKind::kUpdate);
  EXPECT_EQ(t.controlsDisabled, 1);
  EXPECT_EQ(t.modes.pendingPreviousMode.ToUtf8(), "Latest");
  ZPackage& binaries = t.Package("BINEffects_binx64");
  EXPECT_EQ(binaries.version.ToUtf8(), "17.05.00");
  EXPECT_TRUE(binaries.install);
  EXPECT_EQ(Joined(binaries.workList1), "Torvane");

  // The run fails: the selector shows "Latest" again.
  t.engine.finished();
  EXPECT_TRUE(t.run.ended);
  t.modes.RevertUnfinishedVersionChange();
  EXPECT_EQ(t.Committed(), "Latest");
  EXPECT_EQ(t.Selected(), "Latest");
  EXPECT_TRUE(t.Logged("Version change not finished, the plugin version mode goes back to Latest"));
  EXPECT_TRUE(t.modes.pendingPreviousMode.IsEmpty());
  // The package versions stay as the failed run left them: 17.05.00 has no CLAP.
  EXPECT_EQ(t.model.currentPluginVersion.ToUtf8(), "17.05.00");
  EXPECT_FALSE(t.formats.checked.clap);

  // A normal end forgets the previous mode.
  t.formats.FinishRun();
  t.Select("18.01.00");
  t.modes.ChangePluginVersionMode();
  EXPECT_EQ(t.modes.pendingPreviousMode.ToUtf8(), "Latest");
  t.modes.OnPackageOperationsFinished();
  EXPECT_EQ(t.run.kind, ZRunKind::kNone);
  t.modes.RevertUnfinishedVersionChange();
  EXPECT_EQ(t.Committed(), "18.01.00");
}

TEST(VersionModes, RevertRechecksClapWhenTheVersionHasIt) {
  ModesFixture t(kAllInstalled);
  t.modes.pendingPreviousMode = "Latest";
  t.modes.clapMemory = true;
  t.modes.RevertUnfinishedVersionChange();
  EXPECT_EQ(t.Committed(), "Latest");
  EXPECT_EQ(t.model.currentPluginVersion.ToUtf8(), "18.01.00");
  EXPECT_TRUE(t.formats.checked.clap);
  EXPECT_EQ(t.selectorRefreshes, 1);
}

TEST(VersionModes, OfflineTargetIsAppliedWithoutAQuestion) {
  {
    ModesFixture t(kAllInstalled);
    t.model.offlineMode = true;
    t.model.installerDatabase.SetAttribute(ZHashedKey("TargetVersion"), ZVariant(ZString("latest + BETA")));
    t.modes.selectedIndex = t.modes.committedIndex = 0;
    t.modes.ChangePluginVersionMode();
    EXPECT_TRUE(t.questions.asked.empty());
    EXPECT_EQ(t.Committed(), "Latest + beta");
    EXPECT_EQ(t.engine.requests.size(), 1u);
    EXPECT_TRUE(t.modes.pendingPreviousMode.IsEmpty());
  }
  {
    ModesFixture t;
    t.model.offlineMode = true;
    t.modes.ChangePluginVersionMode();
    EXPECT_TRUE(t.questions.asked.empty());
    EXPECT_EQ(t.Committed(), "18.01.00");
    EXPECT_EQ(t.Package("K_basic").version.ToUtf8(), "18.01.00");
  }
  // CLAP only and the VST3 folder unusable: the change stops offline as well, so
  // no run goes out without any format.
  {
    ModesFixture t(kAllInstalled);
    t.model.offlineMode = true;
    t.ClapOnly();
    t.dir.Write("file", "");
    t.formats.vst3CustomFolder = U(t.dir / "file");
    t.model.installerDatabase.SetAttribute(ZHashedKey("TargetVersion"), ZVariant(ZString("17.05.00")));
    t.modes.ChangePluginVersionMode();
    ASSERT_EQ(t.questions.asked.size(), 2u);
    EXPECT_EQ(t.questions.asked[0],
              std::string(kClapMessage) + "\n\nVST3 has been checked, so the plugins are installed as VST3.");
    EXPECT_EQ(t.Committed(), "Latest + beta");
    EXPECT_TRUE(t.engine.requests.empty());
    EXPECT_EQ(t.Package("K_basic").version.ToUtf8(), "18.01.00");
  }
}

// ---- the popup ---------------------------------------------------------------------------------

std::vector<std::string> Rows(const ZVersionModePopup& popup) {
  std::vector<std::string> rows;
  for (const ZVersionModeRow& row : popup.rows) {
    switch (row.kind) {
      case ZVersionModeRow::kSeparator:
        rows.push_back("---");
        break;
      case ZVersionModeRow::kHeader:
        rows.push_back(std::string(1, '[').append(row.text.ToUtf8()).append("]"));
        break;
      case ZVersionModeRow::kChoice:
        rows.push_back(row.text.ToUtf8() + " " + std::to_string(row.icon) + " #" + std::to_string(row.tag) +
                       (row.switchedOn ? " on" : ""));
        break;
    }
  }
  return rows;
}

ZStringArray List(std::initializer_list<const char*> entries) {
  ZStringArray list;
  for (const char* e : entries) list.Add(ZString(e));
  return list;
}

TEST(VersionModePopup, GroupsRowsUnderHeaders) {
  const struct {
    ZStringArray list;
    int32_t current;
    std::vector<std::string> rows;
  } cases[] = {
      {List({"18.01.00", "18.02.00", "Latest", "Latest + beta"}),
       2,
       {"[<b>Manual v18</b>]", "18.01.00 127 #0", "18.02.00 127 #1", "---", "[<b><cgreen>Automatic</cgreen></b>]",
        "Latest 45 #2 on", "Latest + beta 38 #3"}},
      {List({"Latest + beta"}), 0, {"[<b><cgreen>Automatic</cgreen></b>]", "Latest + beta 45 #0 on"}},
      {List({"17.05.00", "18.01.00", "", "Latest", "Latest + beta"}),
       1,
       {"[<b>Manual v17</b>]", "17.05.00 127 #0", "[<b><cgreen>Manual v18</cgreen></b>]", "18.01.00 45 #1 on", "---",
        "[<b>Automatic</b>]", "Latest 38 #3", "Latest + beta 38 #4"}},
  };
  for (const auto& c : cases) {
    const ZVersionModePopup popup = BuildVersionModePopup(c.list, c.current, ZString());
    EXPECT_EQ(Rows(popup), c.rows);
  }
  const ZStringArray list = List({"17.05.00", "18.01.00", "Latest", "Latest + beta"});
  ZVersionModePopup popup = BuildVersionModePopup(list, 1, ZString());
  EXPECT_EQ(popup.current.ToUtf8(), "<l1>Current mode: <cgreen>18.01.00</cgreen> (manual)");
  EXPECT_EQ(popup.installed.ToUtf8(), "<l1>Installed version: none");
  EXPECT_EQ(popup.rows[1].description.ToUtf8(),
            "The plugins stay at this version until you change it again. No updates are installed.");
  EXPECT_EQ(popup.rows.back().description.ToUtf8(),
            "Uses the latest stable packages, and newer beta packages if available. Updates are installed.");
  EXPECT_EQ(popup.rows[popup.rows.size() - 2].description.ToUtf8(),
            "Uses the latest stable packages only. Updates are installed.");
  popup = BuildVersionModePopup(list, 2, ZString("18.01.00"));
  EXPECT_EQ(popup.current.ToUtf8(), "<l1>Current mode: <cgreen>Latest</cgreen> (automatic)");
  EXPECT_EQ(popup.installed.ToUtf8(), "<l1>Installed version: <cgreen>v18.01.00</cgreen>");
  // Texts from the server cannot add markup.
  popup = BuildVersionModePopup(List({"9.<b>x", "Latest"}), 0, ZString());
  EXPECT_EQ(popup.current.ToUtf8(), "<l1>Current mode: <cgreen>9.&lt;b&gt;x</cgreen> (manual)");
}

TEST(VersionModePopup, ModeTextsAndPositions) {
  const struct {
    const char* mode;
    const char* group;
  } groups[] = {{"18.02.00", "Manual v18"}, {"9.1", "Manual v9"},  {"Latest", "Automatic"},
                {"1", "Automatic"},         {".5", "Automatic"}, {"v18.0", "Automatic"}};
  for (const auto& g : groups) EXPECT_EQ(VersionModeGroupName(ZString(g.mode)).ToUtf8(), g.group) << g.mode;
  EXPECT_EQ(VersionModePositionOfValue(0.5, 1), 0);
  EXPECT_EQ(VersionModePositionOfValue(0.0, 4), 0);
  EXPECT_EQ(VersionModePositionOfValue(0.5, 4), 2);
  EXPECT_EQ(VersionModePositionOfValue(1.0, 4), 3);
  EXPECT_EQ(VersionModePositionOfValue(0.3, 4), 1);
}

}  // namespace
}  // namespace kv::packages_internal
