// The settings page's actions over a model, real folders and scripted answers: the
// format switches and folders as tables, the factory instruments, the GPU switch and
// the two clears of downloaded packages.
#include "manager/window/settings_actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "manager/engine/engine_testing.h"
#include "manager/engine/package_engine.h"
#include "manager/packages/formats_testing.h"
#include "manager/window/window_testing.h"
#include "platform/folders.h"
#include "tests/support/string_helpers.h"

namespace {

namespace fs = std::filesystem;
using kv::packages_internal::FormatsFixture;
using kvtest::U;

// Tests address these packages by their path with the slash turned into an underscore:
// BINEffects/binx64 is Package("BINEffects_binx64") and Quenvar/Factory is
// Package("Quenvar_Factory"). A changed path here needs the matching change in kInstalled and in
// those lookups.
const char kBinaries[] = R"(<D><files name="Kernel" path="K/basic"/><files path="BINEffects/binx64"/>)"
                         R"(<files path="Quenvar/Factory" flags="qnvoptional"/></D>)";
// Only the binaries package is recorded as installed. Quenvar_Factory is left out, so tests that
// need it installed set its flag by hand.
const char kInstalled[] = R"(<Settings><item name="BINEffects_binx64" Installed="1" Version="18.02.00"/></Settings>)";

// Joins the actions to a package engine and a scripted window. The members are built in order:
// packageEngine takes runContext and model from the base, and actions takes packageEngine, so
// actions must stay declared after it. The callbacks capture this, so a fixture has to be used
// where it was built and not copied or moved.
struct SettingsFixture : FormatsFixture {
  ZPackageEngine packageEngine{runContext, model};
  ZSettingsActions actions{model, formats, packageEngine};
  // These counters are the only trace of the calls to the window side, since the callbacks below
  // do nothing else.
  int32_t uninstallAlls = 0;
  int32_t closes = 0;
  int32_t offlineRefreshes = 0;

  SettingsFixture() {
    runContext.downloadFolder = U(dir / "downloads");
    fs::create_directories(dir / "downloads");
    fs::create_directories(dir / "vst");
    // Both folder values start equal, so a test begins with no VST folder change pending.
    formats.vstFolder = formats.lastAcceptedVstFolder = U(dir / "vst");
    actions.uninstallAll = [this] { ++uninstallAlls; };
    // Returning true plays a window that agrees to close.
    actions.closeWindow = [this] {
      ++closes;
      return true;
    };
    actions.updateOfflineModeControls = [this] { ++offlineRefreshes; };
  }
  // Installed plug-ins: a record and its installed binaries package.
  void InstallPlugins() {
    // The definition and the stored state are put in place before the database is loaded. The
    // record comes last, and its installed flag is set by hand.
    Definition(kBinaries);
    State(kInstalled);
    model.LoadPackageDatabase();
    AddRecord("Ostrix", true).installed = true;
  }
  // Gives the four boxes as one text in the fixed order V, 3, A, C with "-" for off, so VST3 and
  // CLAP checked reads "-3-C". It is the inverse of SetFormats.
  std::string Formats() const {
    const ZFormatSet& c = formats.checked;
    return std::string(c.vst ? "V" : "-") + (c.vst3 ? "3" : "-") + (c.aax ? "A" : "-") + (c.clap ? "C" : "-");
  }
  // Needs at least four characters, one for each position. A letter counts only in its own place:
  // "V3--" checks VST and VST3, while any other character there leaves the box off. The braces
  // fill ZFormatSet by position, so the order has to follow its members.
  void SetFormats(const std::string& f) {
    formats.checked = {f[0] == 'V', f[1] == '3', f[2] == 'A', f[3] == 'C'};
  }
};

// ---- formats ----------------------------------------------------------------------------------

TEST(SettingsFormats, EachSwitchChange) {
  // The texts are compared whole, so a change of wording in the actions has to be repeated here.
  const std::string kRemoveVst3 = "Do you want to remove the VST3 version of all installed plugins?";
  // Asked when plug-ins are installed and the last usable format goes off. With nothing installed
  // the same step shows kInvalid instead, as there is nothing to uninstall.
  const std::string kLastVst3 =
      "VST3 is the last plugin format checked, the plugins cannot be used without any.\n\nDo you want to uninstall all "
      "plugins?";
  const std::string kInvalid =
      "Invalid plugin interface configuration detected. At least one compatible interface must be selected.";
  // The text shows the version in two parts, 17.05, although the model holds 17.05.00.
  const std::string kOldClap = "CLAP plugins require version 18.00 or newer, and the plugin version is 17.05. Choose "
                               "a newer version in Version mode first.";
  // One row is one click on a format box: the state before it, the scripted answers, and then the
  // boxes, texts and calls it must leave behind.
  struct Case {
    const char* name;
    bool installed;
    const char* version;
    const char* before;  // V 3 A C, the boxes after the sender wrote its new state
    ZPluginFormat sender;
    // 1 is Yes and 0 is No. The list is empty where a row shows only messages or nothing, because
    // a message takes no answer.
    std::vector<int32_t> answers;
    const char* after;
    // Questions and messages share this list, in the order they appear.
    std::vector<std::string> asked;
    // Package runs requested from the engine. "Uninstall all" goes through the window's callback
    // instead and is counted in uninstallAlls.
    size_t runs;
    int32_t uninstallAlls;
  };
  // Some results are not obvious. Switching the last format off puts its box back even after Yes:
  // "----" becomes "-3--" with no run and one uninstallAll call. With 17.05.00, "---C" after VST3
  // goes off still counts as no usable format, so VST3 returns and the result is "-3-C". With CLAP
  // as the only box on 17.05.00, unchecking it would leave none, so both messages appear and
  // "---C" stays.
  const Case cases[] = {
      {"VST3 off, No", true, "18.02.00", "V---", ZPluginFormat::kVst3, {0}, "V3--", {kRemoveVst3}, 0, 0},
      {"VST3 off, Yes", true, "18.02.00", "V---", ZPluginFormat::kVst3, {1}, "V---", {kRemoveVst3}, 1, 0},
      {"AAX on, Yes", true, "18.02.00", "V3A-", ZPluginFormat::kAax, {1}, "V3A-",
       {"Do you want to install the AAX version of all installed plugins?"}, 1, 0},
      {"the last one off, Yes", true, "18.02.00", "----", ZPluginFormat::kVst3, {1}, "-3--", {kLastVst3}, 0, 1},
      {"the last one off, No", true, "18.02.00", "----", ZPluginFormat::kVst3, {0}, "-3--", {kLastVst3}, 0, 0},
      {"CLAP alone does not count below 18", true, "17.05.00", "---C", ZPluginFormat::kVst3, {0}, "-3-C", {kLastVst3},
       0, 0},
      {"the last one off, nothing installed", false, "18.02.00", "----", ZPluginFormat::kVst3, {}, "-3--",
       {kInvalid}, 0, 0},
      {"VST on, nothing installed", false, "18.02.00", "V3--", ZPluginFormat::kVst, {}, "V3--", {}, 0, 0},
      {"CLAP with 17.05.00", false, "17.05.00", "-3-C", ZPluginFormat::kClap, {}, "-3--", {kOldClap}, 0, 0},
      {"CLAP with 17.05.00 as the only one", false, "17.05.00", "---C", ZPluginFormat::kClap, {}, "---C",
       {kOldClap, kInvalid}, 0, 0},
      {"CLAP with 17.05.00, installed", true, "17.05.00", "-3-C", ZPluginFormat::kClap, {}, "-3--", {kOldClap}, 0, 0},
      {"CLAP with 18.02.00, installed", true, "18.02.00", "-3-C", ZPluginFormat::kClap, {1}, "-3-C",
       {"Do you want to install the CLAP version of all installed plugins?"}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new fixture, since texts, requests and counters add up over its lifetime.
    SettingsFixture t;
    if (c.installed) t.InstallPlugins();
    // Set after InstallPlugins, so the row's version is the one in force when the switch is
    // handled, even though the installed package is recorded as 18.02.00.
    t.model.currentPluginVersion = c.version;
    t.SetFormats(c.before);
    t.questions.answers = c.answers;
    t.actions.OnPluginFormatChange(c.sender);
    EXPECT_EQ(t.Formats(), c.after);
    EXPECT_EQ(t.questions.asked, c.asked);
    EXPECT_EQ(t.engine.requests.size(), c.runs);
    EXPECT_EQ(t.uninstallAlls, c.uninstallAlls);
  }
}

// The log line carries the full version 17.05.00, unlike the message box, which shows 17.05. No
// plug-ins are needed, because the version check applies without them too.
TEST(SettingsFormats, ACheckedClapOnAnOldKernelIsLogged) {
  SettingsFixture t;
  t.model.currentPluginVersion = "17.05.00";
  t.SetFormats("-3-C");
  t.actions.OnPluginFormatChange(ZPluginFormat::kClap);
  EXPECT_TRUE(t.Logged("CLAP checked with kernel 17.05.00, which does not support it - unchecked."));
}

// ---- folders ---------------------------------------------------------------------------------

TEST(SettingsFolders, ShownFoldersFromThePlaceholderTable) {
  // The expected fallbacks are asked from the platform, so the rows do not depend on the machine's
  // own standard folders.
  const std::string vst3 = kvplatform::PluginFolder("VST3");
  const std::string clap = kvplatform::PluginFolder("CLAP");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> table;
    const char* vst3Custom;
    std::string vst3Shown, clapShown;
  };
  // In the two-pass row {vst3plugins64} first becomes {common}/VST3 and then /opt/common/VST3. In
  // the last row the custom folder wins over the placeholder's /opt/VST3, while CLAP, which has no
  // entry there, shows the standard folder.
  const Case cases[] = {
      {"empty table", {}, "", vst3, clap},
      {"resolved through two passes",
       {{"{clapplugins64}", "{common}/CLAP"}, {"{vst3plugins64}", "{common}/VST3"}, {"{common}", "/opt/common"}},
       "",
       "/opt/common/VST3",
       "/opt/common/CLAP"},
      // A key met again inside its own value stays there; the CLAP text keeps a "{"
      // and falls back to the standard folder.
      {"self-referring", {{"{clapplugins64}", "/x/{clapplugins64}"}, {"{vst3plugins64}", "{vst3plugins64}"}}, "",
       vst3, clap},
      {"custom VST3", {{"{vst3plugins64}", "/opt/VST3"}}, "/data/vst3", "/data/vst3", clap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsFixture t;
    // The table writes keys with braces, but the model takes the bare name: for "{common}", 8
    // characters long, substr(1, 6) gives "common".
    for (const auto& [key, value] : c.table) t.model.AddPathPlaceholder(U(key.substr(1, key.size() - 2)), U(value));
    // An empty text means that no custom folder is set, and the placeholder or standard folder is
    // shown.
    t.formats.vst3CustomFolder = U(c.vst3Custom);
    EXPECT_EQ(t.actions.ShownVst3Folder().ToUtf8(), c.vst3Shown);
    EXPECT_EQ(t.actions.ShownClapFolder().ToUtf8(), c.clapShown);
  }
}

TEST(SettingsFolders, DefaultButtonsStoreTheStandardFolders) {
  if (!kvtest::InEmptyMachineFolders()) return;
  SettingsFixture t;
  // The placeholder and the custom folder differ on purpose, so the folder shown afterwards tells
  // which of them was used.
  t.model.AddPathPlaceholder(U("vst3plugins64"), U(t.dir / "std3"));
  t.formats.vst3CustomFolder = U(t.dir / "mine");
  t.actions.OnVst3FolderDefault();
  EXPECT_EQ(t.Setting("VST3CustomPath"), "") << "the standard folder is stored as the empty text";
  EXPECT_EQ(t.actions.ShownVst3Folder().ToUtf8(), t.dir / "std3");
  t.actions.OnVstFolderDefault();
  // The VST default is stored as the path itself, whereas the VST3 default above is stored as an
  // empty text.
  EXPECT_EQ(t.Setting("VST64PluginsPath"), kvplatform::PluginFolder("VST"));
}

// The engine's folder comparison, answering a count.
class ChangedFolders final : public ZPluginFolderComparison {
 public:
  // Folder of the uninstall definitions: BINEffects_binx64 is looked up as
  // <folder>/BINEffects_binx64.state. It must be set before the object is used.
  std::string folder;
  ZString UninstallDefinitionPath(const ZString& name) override { return U(folder + "/" + name.ToUtf8() + ".state"); }
  // Answers 1 for whatever item it is given, so each package compared counts as having one changed
  // folder.
  int32_t CountChangedPluginFolders(const ZDataItem&) override { return 1; }
};

TEST(SettingsFolders, AFolderChangeWithPluginsInstalledMovesThemInOneRun) {
  SettingsFixture t;
  // Where the temporary folder is not on a fixed disk the move cannot be tried, so the test is
  // skipped rather than failed.
  if (!t.TempOnFixedDisk()) GTEST_SKIP() << "the temporary folder is not on a fixed disk";
  t.InstallPlugins();
  ChangedFolders comparison;
  comparison.folder = t.dir / "uninstall";
  // The file name has to match what UninstallDefinitionPath builds from the package name.
  t.dir.Write("uninstall/BINEffects_binx64.state", "<U name=\"Effects Plugins\"/>");
  // Declared after comparison, so it is destroyed before the object whose address it holds.
  ZSlot<ZPluginFolderComparison>::Override use(g_pluginFolderComparisonSlot, &comparison);
  t.SetFormats("-3--");
  t.questions.answers = {1};
  t.actions.OnVst3FolderChange(U(t.dir / "newvst3"));
  // An ASSERT, because the next line reads element 0 and would run past an empty list.
  ASSERT_EQ(t.questions.asked.size(), 1u);
  // rfind with position 0 tests for a prefix only. The rest of the question is left open, since
  // the folders in it differ from run to run.
  EXPECT_EQ(t.questions.asked[0].rfind("Do you want to move the installed VST3 plugins from ", 0), 0u);
  EXPECT_EQ(t.Setting("VST3CustomPath"), t.dir / "newvst3");
  ASSERT_EQ(t.engine.requests.size(), 1u);
  // The move travels as an ordinary install run with the format changes applied, and the package
  // itself is marked for installation.
  EXPECT_TRUE(t.engine.requests[0].applyFormatChanges);
  EXPECT_EQ(t.engine.requests[0].runKind, ZRunKind::kInstall);
  EXPECT_TRUE(t.Package("BINEffects_binx64").install);
}

// ---- factory instruments and GPU ----------------------------------------------------------------

TEST(SettingsSwitches, FactoryInstruments) {
  // shown is the value the call returns, that is, the state the box takes afterwards. It differs
  // from checked where the change is refused.
  struct Case {
    const char* name;
    bool pluginsInstalled, packageInstalled, checked;
    std::vector<int32_t> answers;
    bool shown;
    size_t questions, runs;
  };
  // A question comes only when plug-ins are installed and the box really differs from the
  // package's installed state. No returns the opposite of checked: "on, No" shows false and "off,
  // No" shows true.
  const Case cases[] = {
      {"on without plug-ins: nothing asked", false, false, true, {}, true, 0, 0},
      {"on, Yes", true, false, true, {1}, true, 1, 1},
      {"on, No", true, false, true, {0}, false, 1, 0},
      {"on when installed already", true, true, true, {}, true, 0, 0},
      {"off, Yes", true, true, false, {1}, false, 1, 1},
      {"off, No", true, true, false, {0}, true, 1, 0},
      {"off when not installed", true, false, false, {}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsFixture t;
    t.Definition(kBinaries);
    if (c.pluginsInstalled) t.State(kInstalled);
    t.model.LoadPackageDatabase();
    if (c.pluginsInstalled) t.AddRecord("Ostrix", true).installed = true;
    // Set after the database load, as the stored state does not mention this package.
    t.Package("Quenvar_Factory").installed = c.packageInstalled;
    t.questions.answers = c.answers;
    EXPECT_EQ(t.actions.OnQuenvarFactoryInstrumentsChange(c.checked), c.shown);
    EXPECT_EQ(t.questions.asked.size(), c.questions);
    EXPECT_EQ(t.engine.requests.size(), c.runs);
  }

  // While a run is going on, Yes starts nothing and each box goes back.
  for (const bool checked : {true, false}) {
    SCOPED_TRACE(checked);
    SettingsFixture t;
    t.InstallPlugins();
    // The opposite of checked, so both passes are real changes and reach the question.
    t.Package("Quenvar_Factory").installed = !checked;
    t.formats.run.kind = ZRunKind::kInstall;
    t.questions.answers = {1};
    EXPECT_EQ(t.actions.OnQuenvarFactoryInstrumentsChange(checked), !checked);
    EXPECT_EQ(t.questions.asked.size(), 1u);
    EXPECT_TRUE(t.engine.requests.empty());
    // The refused run must leave the package's installed flag as it was, in line with the box that
    // went back.
    EXPECT_EQ(t.Package("Quenvar_Factory").installed.load(), !checked);
  }
}

TEST(SettingsSwitches, GpuAcceleration) {
  // The steps below share one fixture and build on each other: the value stored by one is the
  // starting point of the next.
  SettingsFixture t;
  // Back to the stored value: nothing happens.
  EXPECT_TRUE(t.actions.OnGpuAccelerationChange(true));
  EXPECT_TRUE(t.questions.asked.empty());
  // "<absent>" stands for a setting that was never written, so choosing the value already in force
  // stores nothing.
  EXPECT_EQ(t.Setting("GPUEnabled"), "<absent>");

  // While a package run is going on the box goes back.
  t.formats.run.kind = ZRunKind::kInstall;
  // The return value is the stored state, still on, and not the requested one. No question is
  // asked, unlike for the factory instruments, where the refusal follows the question.
  EXPECT_TRUE(t.actions.OnGpuAccelerationChange(false));
  EXPECT_TRUE(t.questions.asked.empty());
  t.formats.run.kind = ZRunKind::kNone;

  // No: stored, no restart.
  t.questions.answers = {0};
  EXPECT_FALSE(t.actions.OnGpuAccelerationChange(false));
  EXPECT_EQ(t.Setting("GPUEnabled"), "0");
  // The settings file is read back as text, to show that the value has reached the disk even
  // though no restart follows.
  EXPECT_NE(t.dir.Read("user/SettingsPackage.xml").find("GPUEnabled=\"0\""), std::string::npos);
  EXPECT_FALSE(t.runContext.restartRequested);
  ASSERT_EQ(t.questions.asked.size(), 1u);
  EXPECT_EQ(t.questions.asked[0], "Kiverno has to be restarted for the change of GPU acceleration to take effect. "
                                  "Restart now?\n\nIf you choose No, the change is applied the next time you start "
                                  "Kiverno.");
  EXPECT_FALSE(t.actions.OnGpuAccelerationChange(false)) << "now stored: no second question";
  EXPECT_EQ(t.questions.asked.size(), 1u);

  // Yes: the restart flag, the close, and the transfer stopped.
  t.questions.answers.push_back(1);
  // Answers are used in order, so the 1 just added goes to the next question.
  EXPECT_TRUE(t.actions.OnGpuAccelerationChange(true));
  EXPECT_TRUE(t.runContext.restartRequested);
  EXPECT_EQ(t.closes, 1);
  EXPECT_TRUE(t.packageEngine.transfer.abortRequested);
}

TEST(SettingsSwitches, GpuStartsOffOnArmUnlessStored) {
  SettingsFixture t;
  t.model.runningOnArm = true;
  EXPECT_FALSE(t.actions.StoredGpuEnabled());
  t.State(R"(<S GPUEnabled="1"/>)");
  // The same object now answers differently without a database load, so the stored value is read
  // anew and wins over the ARM default.
  EXPECT_TRUE(t.actions.StoredGpuEnabled());
}

// ---- clears ------------------------------------------------------------------------------------

TEST(SettingsClears, PluginPackages) {
  // No package folder exists yet, so the clear ends with a message and needs no scripted answer.
  SettingsFixture t;
  t.actions.OnClearPluginPackages();
  ASSERT_EQ(t.questions.asked.size(), 1u);
  EXPECT_EQ(t.questions.asked[0], "Nothing to delete, plugin installation packages have already been cleared.");

  // A link inside the cache goes, its target stays.
  t.dir.Write("user/PKG/BINEffects/binx64/a.pkgm", "package");
  t.dir.Write("outside/keep.txt", "mine");
  fs::create_directory_symlink(t.dir / "outside", t.dir / "user/PKG/BINEffects/elsewhere");
  t.InstallPlugins();
  // Set by hand, so that its reset by the clear can be seen further down.
  t.Package("BINEffects_binx64").downloaded = true;

  // Busy: refused after the question, nothing deleted.
  t.questions.asked.clear();
  // Two answers for two attempts: the refused one uses up the first Yes, the repeat the second.
  t.questions.answers = {1, 1};
  t.packageEngine.transferRunning = true;
  t.actions.OnClearPluginPackages();
  // back() is the refusal. The question answered with Yes stands before it in the list.
  EXPECT_EQ(t.questions.asked.back(), "Please wait until the current plugin installation or the download of the "
                                      "offline installation data is finished.");
  EXPECT_TRUE(fs::exists(t.dir / "user/PKG/BINEffects/binx64/a.pkgm"));
  t.packageEngine.transferRunning = false;

  t.questions.asked.clear();
  t.actions.OnClearPluginPackages();
  EXPECT_EQ(t.questions.asked.back(), "All packages have been successfully deleted.");
  EXPECT_FALSE(fs::exists(t.dir / "user/PKG"));
  EXPECT_EQ(t.dir.Read("outside/keep.txt"), "mine");
  EXPECT_FALSE(t.Package("BINEffects_binx64").downloaded);

  // The kernel and content packages beside the cache stay, and the message says so.
  t.dir.Write("user/PKG/BINEffects/binx64/a.pkgm", "package");
  t.dir.Write("user/K/basic/Kernel_1.pkgm", "kernel");
  // A folder without a package file is not listed, so the message below names user/K/basic alone.
  t.dir.Write("user/Quenvar/Factory/notes.txt", "no package here");
  t.questions.asked.clear();
  t.questions.answers.push_back(1);
  t.actions.OnClearPluginPackages();
  EXPECT_EQ(t.questions.asked.back(), "All packages have been successfully deleted.\n\nThat is, all plugin "
                                      "installation packages. The kernel and content packages are not among them "
                                      "and stay in:\n" + (t.dir / "user/K/basic"));
  EXPECT_FALSE(fs::exists(t.dir / "user/PKG"));
  EXPECT_EQ(t.dir.Read("user/K/basic/Kernel_1.pkgm"), "kernel");
}

TEST(SettingsClears, APackageFolderThatIsALinkGoesAloneInOfflineMode) {
  // Here the package folder itself is the link, so the clear has to remove the link without
  // walking into it.
  SettingsFixture t;
  t.dir.Write("elsewhere/keep.pkgm", "mine");
  fs::create_directory_symlink(t.dir / "elsewhere", t.dir / "user/PKG");
  t.model.offlineMode = true;
  // Starts as true so that the reset is visible. After the clear there is no offline data left,
  // and the controls have to be refreshed once.
  t.model.offlinePackagesAvailable = true;
  t.questions.answers = {1};
  t.actions.OnClearPluginPackages();
  EXPECT_NE(t.questions.asked[0].find("Since you are in offline mode"), std::string::npos);
  // symlink_status looks at the link itself. Plain exists follows it, and would report a left-over
  // link as gone if its target had been deleted.
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.dir / "user/PKG")));
  EXPECT_EQ(t.dir.Read("elsewhere/keep.pkgm"), "mine");
  EXPECT_FALSE(t.model.offlinePackagesAvailable);
  EXPECT_EQ(t.offlineRefreshes, 1);
}

TEST(SettingsClears, AddonPackages) {
  SettingsFixture t;
  // The fixture has already created this folder, empty. The steps below remove it first and then
  // fill it bit by bit.
  const std::string folder = t.dir / "downloads";
  // No folder.
  fs::remove(folder);
  t.actions.OnClearAddonPackages();
  EXPECT_EQ(t.questions.asked.back(), "Nothing to delete in path: " + folder);

  // A folder of other files.
  t.dir.Write("downloads/notes.txt", "keep");
  // An existing folder without addon files gets a second paragraph in the message, which a missing
  // folder does not.
  t.actions.OnClearAddonPackages();
  EXPECT_EQ(t.questions.asked.back(),
            "Nothing to delete in path: " + folder + "\n\nAddon installation packages folder is empty.");

  // Addon files, one a link to a file outside; a transfer under way deletes nothing.
  t.dir.Write("downloads/Kit.rabbeckpack", std::string(3000, 'k'));
  t.dir.Write("downloads/Kit.rabbeckpack.md5", "00");
  // The extension in capitals checks that case does not matter. With the pack, its .md5 and the
  // link this makes four addon files; notes.txt is not counted.
  t.dir.Write("downloads/Pad.ZPRODUCT", "p");
  t.dir.Write("outside/big.zproduct", std::string(5000, 'b'));
  fs::create_symlink(t.dir / "outside/big.zproduct", t.dir / "downloads/Link.zproduct");
  t.packageEngine.transferRunning = true;
  t.questions.answers = {1, 1};
  t.actions.OnClearAddonPackages();
  // The question is the last text but one, as the refusal follows it. The reference points into
  // the list, so it must not be used after the next action adds to it.
  const std::string& question = t.questions.asked[t.questions.asked.size() - 2];
  EXPECT_NE(question.find("download path: <b>" + folder + "</b> ?"), std::string::npos) << question;
  // The files come to a few thousand bytes, which rounds to 0.00 GB.
  EXPECT_NE(question.find("free <b>0.00</b> GB"), std::string::npos) << question;
  EXPECT_EQ(t.questions.asked.back(),
            "Some addon is being downloaded or installed right now. Please try it again when it is finished.");
  EXPECT_TRUE(fs::exists(t.dir / "downloads/Kit.rabbeckpack"));
  t.packageEngine.transferRunning = false;

  // One file cannot be deleted: listed, the others go, the link without its target.
  kv::engine_internal::Unremovable stuck(t.dir / "downloads/Pad.ZPRODUCT");
  // The file stays undeletable as long as stuck is in scope, which covers this call and the checks
  // after it.
  t.actions.OnClearAddonPackages();
  EXPECT_FALSE(fs::exists(t.dir / "downloads/Kit.rabbeckpack"));
  EXPECT_FALSE(fs::exists(t.dir / "downloads/Kit.rabbeckpack.md5"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.dir / "downloads/Link.zproduct")));
  EXPECT_EQ(t.dir.Read("outside/big.zproduct").size(), 5000u);
  EXPECT_EQ(t.dir.Read("downloads/notes.txt"), "keep");
  // Where the file could not be made undeletable, the clear removes all four files and the plain
  // success message is expected instead.
  if (stuck.ok()) {
    EXPECT_EQ(t.questions.asked.back(), "Unable to delete 1 of 4 addon installation packages, they may be in use:\n\n" +
                                            folder + "/Pad.ZPRODUCT");
  } else {
    EXPECT_EQ(t.questions.asked.back(), "All addon packages have been successfully deleted.");
  }
}

}  // namespace
