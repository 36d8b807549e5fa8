/*
 * Tests the folder checks, folder changes, run requests and tile filter of ZPluginFormats on real
 * folders in a temporary directory. FormatsFixture supplies the model, the run state and an engine
 * that records its requests, and it keeps the questions, log lines and shown folders for the tests
 * to compare. FakeComparison takes the engine's place in telling whether installed folders differ.
 * Cases that depend on a fixed disk or on mounts are skipped where the machine cannot provide
 * them.
 */
#include "manager/packages/plugin_formats.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/exception.h"
#include "manager/packages/formats_testing.h"
#include "platform/folders.h"
#include "tests/support/string_helpers.h"

namespace kv::packages_internal {
namespace {

using kvtest::U;


// A mount made for one test (root only), undone when it goes.
class ScopedMount {
 public:
  // The target is created even if the mount then fails. Without root, or when the mount call
  // fails, mounted_ stays false and the destructor undoes nothing.
  ScopedMount(const std::string& target, const char* type, const std::string& source, unsigned long flags) : target_(target) {
    std::filesystem::create_directories(target);
    mounted_ = geteuid() == 0 && ::mount(source.c_str(), target.c_str(), type, flags, nullptr) == 0;
  }
  // Makes a bind mount read-only (a bind mount takes the flag only on a remount).
  bool MakeReadOnly() {
    return mounted_ && ::mount("", target_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  // MNT_DETACH takes the mount out of the tree even if something still uses it, so the temporary
  // folder below it can be cleared.
  ~ScopedMount() {
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string target_;
  bool mounted_ = false;
};

// A package's name comes from its path with the slash turned into an underscore:
// "BINEffects/binx64" is looked up as "BINEffects_binx64". It is the one binaries package here;
// the others show that a run leaves them alone.
const char kBinaries[] =
    R"(<D><files name="Kernel" path="K/basic"/><files path="BINEffects/binx64"/><files path="Presets/A"/></D>)";
// Marks the binaries and the presets as installed, but not the kernel package.
const char kInstalled[] =
    R"(<Settings><item name="BINEffects_binx64" Installed="1" Version="18.02.00"/><item name="Presets_A" Installed="1"/></Settings>)";

// The engine's comparison of installed and current folders, answering a count.
class FakeComparison final : public ZPluginFolderComparison {
 public:
  std::string folder;
  // One differing plug-in by default, which is enough for a package to count as changed; 0 means
  // that nothing moved.
  int32_t changed = 1;
  // Makes the count throw, to reach the handler in HavePluginFoldersChanged.
  bool fail = false;
  ZString UninstallDefinitionPath(const ZString& name) override {
    // The tests write their definitions under this name, for example
    // "uninstall/BINEffects_binx64.state".
    return U(folder + "/" + name.ToUtf8() + ".state");
  }
  int32_t CountChangedPluginFolders(const ZDataItem&) override {
    if (fail) ZException::Throw("The definition names no destination.");
    return changed;
  }
};

// Runs a table of real folders through ConfirmPluginFolderChange, then one bad folder through
// CheckFolderUsable, whose message is worded differently.
TEST(PluginFolders, ChecksOnRealFolders) {
  FormatsFixture t;
  if (!t.TempOnFixedDisk()) GTEST_SKIP() << "the temporary folder is not on a fixed disk";
  const std::string d = t.dir.str();
  t.dir.Write("file", "x");
  std::filesystem::create_directories(d + "/real");
  std::filesystem::create_symlink(d + "/real", d + "/link");
  // The link's target does not exist, yet the name is taken, so the expected refusal is the one
  // for an existing file.
  std::filesystem::create_symlink(d + "/gone", d + "/dangling");
  std::filesystem::create_directories(d + "/locked");
  // Binds the folder onto itself so that it can be made read-only: root ignores the permission
  // bits, but not a read-only mount. Declared after the fixture, the mounts are undone before the
  // fixture goes.
  ScopedMount readOnly(d + "/locked", nullptr, d + "/locked", MS_BIND);
  // Without the mount, mode 0555 does the same for an ordinary user.
  const bool readOnlyMade = readOnly.mounted() ? readOnly.MakeReadOnly() : ::chmod((d + "/locked").c_str(), 0555) == 0;
  // A tmpfs is writable but not a fixed disk, so it gets past the earlier checks and fails on the
  // drive type.
  ScopedMount tmpfs(d + "/ram", "tmpfs", "kvtest", 0);
  // A missing folder behind this link must still be traced to the tmpfs, which needs both the link
  // resolved and the climb to the mount point.
  std::filesystem::create_symlink(d + "/ram", d + "/ramlink");

  const char* kFile = "A file of this name exists, the folder cannot be created.";
  const char* kLocal = "The folder must be on a local disk.";
  const char* kSystem = "This system folder cannot be used, please choose or create a subfolder in it.";
  const struct {
    std::string folder;
    const char* refusal;  // null: accepted
    // False when the machine could not set the case up. If the tmpfs mount failed, "ram" is a
    // plain folder on the fixed disk and would be accepted.
    bool applies;
  } cases[] = {
      {d + "/missing/vst3", nullptr, true},
      {d + "/real", nullptr, true},
      {d + "/link", nullptr, true},
      {d + "/file", kFile, true},
      {d + "/dangling", kFile, true},
      {d + "/locked", "The folder cannot be written to.", readOnlyMade && (readOnly.mounted() || geteuid() != 0)},
      {"/usr", kSystem, true},
      {"/etc", kSystem, true},
      {"/proc/kvtest", kLocal, true},
      {d + "/ram", kLocal, tmpfs.mounted()},
      {d + "/ramlink/sub", kLocal, tmpfs.mounted()},
  };
  for (const auto& c : cases) {
    if (!c.applies) continue;
    SCOPED_TRACE(c.folder);
    // Cleared for each case, so that the count below belongs to this folder alone.
    t.questions.asked.clear();
    EXPECT_EQ(t.formats.ConfirmPluginFolderChange(ZString("VST3"), U(d + "/old"), U(c.folder)), c.refusal == nullptr);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(t.questions.asked.empty());  // nothing installed: no question either
    } else {
      // An assertion that stops the test, since the next line reads the first element.
      ASSERT_EQ(t.questions.asked.size(), 1u);
      EXPECT_EQ(t.questions.asked[0],
                "The folder " + c.folder + " cannot be used for the VST3 plugins.\n\n" + c.refusal);
    }
  }
  // The run's check: the default is usable; a refusal names the format twice.
  EXPECT_TRUE(t.formats.CheckFolderUsable(ZString(), ZString("CLAP")));
  t.questions.asked.clear();
  // The same file as in the table, now through the check made before a run; it must both show a
  // message and write a log line.
  EXPECT_FALSE(t.formats.CheckFolderUsable(U(d + "/file"), ZString("CLAP")));
  ASSERT_EQ(t.questions.asked.size(), 1u);
  EXPECT_EQ(t.questions.asked[0], "The CLAP plugins cannot be installed to " + d + "/file.\n\n" + kFile +
                                      "\n\nPlease connect the disk, or choose another CLAP plugins directory in the "
                                      "settings.");
  EXPECT_TRUE(t.Logged("CLAP folder " + d + "/file cannot be used: " + kFile));
}

TEST(PluginFolders, Vst64FolderMustBeSetAndIsCreated) {
  FormatsFixture t;
  // The fixture leaves vstFolder empty, which is refused with one message and one log line.
  EXPECT_FALSE(t.formats.CheckVst64Folder());
  ASSERT_EQ(t.questions.asked.size(), 1u);
  EXPECT_EQ(t.questions.asked[0], "Folder for the 64bit VST plugins cannot be empty. Please specify correct folder for "
                                  "the 64bit VST plugins or disable VST plugins from installation settings. ");
  EXPECT_TRUE(t.Logged("VST64 bit path is empty!"));
  // Three missing levels, to show that the parents are created as well.
  t.formats.vstFolder = U(t.dir / "a/b/vst");
  EXPECT_TRUE(t.formats.CheckVst64Folder());
  EXPECT_TRUE(std::filesystem::is_directory(t.dir / "a/b/vst"));
  t.dir.Write("plain", "");
  // The parent is a plain file, so the folder cannot be created.
  t.formats.vstFolder = U(t.dir / "plain/vst");
  EXPECT_FALSE(t.formats.CheckVst64Folder());
  EXPECT_EQ(t.questions.asked.size(), 1u);  // no message for a folder that cannot be made
}

// Covers nested, self-referring and mutually referring placeholders; the last two would recurse
// without end if a key were replaced inside its own value.
TEST(PluginFolders, PlaceholderExpansionEnds) {
  FormatsFixture t;
  // Names are added without braces and matched in the text with them.
  t.model.AddPathPlaceholder(ZString("home"), ZString("/h"));
  t.model.AddPathPlaceholder(ZString("vst3plugins64"), ZString("{home}/.vst3"));
  t.model.AddPathPlaceholder(ZString("self"), ZString("{self}/x"));
  t.model.AddPathPlaceholder(ZString("ping"), ZString("a{pong}"));
  t.model.AddPathPlaceholder(ZString("pong"), ZString("b{ping}"));
  // "{vst3plugins64}" gives "{home}/.vst3", whose "{home}" gives "/h"; the "/sub" behind the key
  // is then copied.
  EXPECT_EQ(ExpandPlaceholders(t.model, ZString("{vst3plugins64}/sub")).ToUtf8(), "/h/.vst3/sub");
  EXPECT_EQ(t.formats.DefaultVst3Folder().ToUtf8(), "/h/.vst3");
  // The inner "{self}" is met while its own value is being expanded and stays as text.
  EXPECT_EQ(ExpandPlaceholders(t.model, ZString("{self}")).ToUtf8(), "{self}/x");
  // "{ping}" gives "a" and "{pong}", which gives "b" and "{ping}"; that last key is still being
  // expanded, so it stays.
  EXPECT_EQ(ExpandPlaceholders(t.model, ZString("{ping}")).ToUtf8(), "ab{ping}");
  // Without a table entry the system's folder is the default.
  FormatsFixture bare;
  // The placeholder has no value here, so its brace survives the expansion and the platform's
  // folder is returned.
  EXPECT_EQ(bare.formats.ResolveClapFolder().ToUtf8(), kvplatform::PluginFolder("CLAP"));
}

// Follows one VST3 folder through five kinds of edit: accepted with nothing selected, unchanged,
// declined, set back to the default, and changed during a run.
TEST(PluginFolders, FolderChangeStoresAndMovesInstalledPlugins) {
  FormatsFixture t;
  if (!t.TempOnFixedDisk()) GTEST_SKIP() << "the temporary folder is not on a fixed disk";
  const std::string d = t.dir.str();
  // Gives DefaultVst3Folder a known result inside the temporary directory.
  t.model.AddPathPlaceholder(ZString("vst3plugins64"), U(d + "/default3"));
  t.Definition(kBinaries);
  t.State(kInstalled);
  // Reads the definition and the state, so both have to be written first.
  t.model.LoadPackageDatabase();
  FakeComparison comparison;
  comparison.folder = d + "/uninstall";
  // The name has to contain "Plugins", or the package would count as unchanged and no run would
  // follow.
  t.dir.Write("uninstall/BINEffects_binx64.state", R"(<Definition name="TorvanePlugins"/>)");
  // Declared after the comparison it points to, so the override ends before that object is
  // destroyed.
  ZSlot<ZPluginFolderComparison>::Override useComparison(g_pluginFolderComparisonSlot, &comparison);

  // Nothing selected: stored without a question, no run.
  t.formats.SetVst3Folder(U(d + "/first"));
  EXPECT_TRUE(t.questions.asked.empty());
  EXPECT_EQ(t.Setting("VST3CustomPath"), d + "/first");
  EXPECT_TRUE(t.engine.requests.empty());
  EXPECT_TRUE(t.Logged("VST3 folder set to " + d + "/first"));

  // The same folder typed with a trailing slash or backslashes changes nothing.
  t.formats.SetVst3Folder(U(d + "/first/"));
  std::string backslashed = d + "/first";
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  // Puts the leading slash back so that the text still reads as an absolute path.
  backslashed[0] = '/';
  t.formats.SetVst3Folder(U(backslashed));
  // The one entry comes from the first change; an unchanged folder is not even shown again.
  EXPECT_EQ(t.shown.size(), 1u);

  // Plug-ins selected: the move is asked; declining keeps the old folder.
  t.AddRecord("Torvane", true);
  // Used up in order: 0 declines "second", the first 1 accepts "default3", the last 1 accepts
  // "third".
  t.questions.answers = {0, 1, 1};
  t.formats.SetVst3Folder(U(d + "/second"));
  ASSERT_EQ(t.questions.asked.size(), 1u);
  EXPECT_EQ(t.questions.asked[0], "Do you want to move the installed VST3 plugins from " + d + "/first to " + d +
                                      "/second?\n\nPlease close your hosts first, and rescan the plugins in them "
                                      "afterwards.\n\nSome hosts only scan the standard VST3 folders, please make sure "
                                      "yours lets you add this one.");
  // After a refusal the edit must show the folder that is still in effect.
  EXPECT_EQ(t.shown.back(), "VST3 " + d + "/first");
  EXPECT_EQ(t.Setting("VST3CustomPath"), d + "/first");
  EXPECT_TRUE(t.engine.requests.empty());

  // Yes to the default: stored as empty, and a re-installation run is requested.
  t.formats.SetVst3Folder(U(d + "/default3"));
  EXPECT_EQ(t.Setting("VST3CustomPath"), "");
  EXPECT_TRUE(t.formats.vst3CustomFolder.IsEmpty());
  // The stored text is empty, but the window still gets the real path to show.
  EXPECT_EQ(t.formats.shownVst3Folder.ToUtf8(), d + "/default3");
  ASSERT_EQ(t.engine.requests.size(), 1u);
  const ZEngineRequest& request = t.engine.requests[0];
  EXPECT_EQ(request.runKind, ZRunKind::kInstall);
  EXPECT_TRUE(request.formats.vst3);
  // The run takes its formats from the check boxes, and VST is not ticked.
  EXPECT_FALSE(request.formats.vst);
  EXPECT_TRUE(request.applyFormatChanges);
  EXPECT_EQ(t.run.kind, ZRunKind::kInstall);
  EXPECT_EQ(t.controlsDisabled, 1);
  EXPECT_TRUE(t.Package("BINEffects_binx64").install);
  EXPECT_TRUE(t.Package("BINEffects_binx64").download);
  // Presets are installed too, but are no binaries package, so the run does not request them.
  EXPECT_FALSE(t.Package("Presets_A").download);
  EXPECT_TRUE(t.Logged("Install/change: the plugin folders of BINEffects_binx64 have changed, installing it again."));
  EXPECT_TRUE(t.Logged("Plugin folder change: moving the installed plugins."));
  // Saved to the file as well.
  EXPECT_NE(t.dir.Read("user/SettingsPackage.xml").find("VST3CustomPath=\"\""), std::string::npos);

  // While that run is out, another change is stored but starts nothing.
  t.formats.SetVst3Folder(U(d + "/third"));
  // Storing does not depend on the run: the setting changes although ApplyPluginFormatChange
  // refuses while kind is still kInstall.
  EXPECT_EQ(t.Setting("VST3CustomPath"), d + "/third");
  EXPECT_EQ(t.engine.requests.size(), 1u);
  // Pending because of the run that is still out, until FinishRun resets it.
  EXPECT_TRUE(t.formats.IsPackageOperationPending());
  t.formats.FinishRun();
  EXPECT_EQ(t.run.kind, ZRunKind::kNone);
}

// Takes HavePluginFoldersChanged through each way it can answer false, then shows that a format
// change does not depend on that answer.
TEST(PluginFolders, FoldersUnchangedOrUnreadableRequestNothing) {
  FormatsFixture t;
  t.Definition(kBinaries);
  t.State(kInstalled);
  t.model.LoadPackageDatabase();
  t.AddRecord("Torvane", true);
  FakeComparison comparison;
  comparison.folder = t.dir / "uninstall";
  ZSlot<ZPluginFolderComparison>::Override useComparison(g_pluginFolderComparisonSlot, &comparison);
  ZPackage& binaries = t.Package("BINEffects_binx64");

  EXPECT_FALSE(t.formats.HavePluginFoldersChanged(binaries));  // no uninstall definition
  t.dir.Write("uninstall/BINEffects_binx64.state", R"(<Definition name="Presets"/>)");
  EXPECT_FALSE(t.formats.HavePluginFoldersChanged(binaries));  // not a plug-ins definition
  t.dir.Write("uninstall/BINEffects_binx64.state", R"(<Definition name="TorvanePlugins"/>)");
  // A proper definition now, but with no differing folder.
  comparison.changed = 0;
  EXPECT_FALSE(t.formats.HavePluginFoldersChanged(binaries));
  // The exception must end in a log line and false, not leave the method.
  comparison.fail = true;
  EXPECT_FALSE(t.formats.HavePluginFoldersChanged(binaries));
  EXPECT_TRUE(t.Logged("Cannot check the plugin folders of BINEffects_binx64: The definition names no destination."));
  // A folder change for which no package is requested must not reach the engine.
  EXPECT_FALSE(t.formats.ApplyPluginFormatChange(true));
  EXPECT_TRUE(t.engine.requests.empty());

  // A format change installs every installed binaries package again.
  t.formats.checked.clap = true;
  // At or above the CLAP limit of 18.00.00; the older version set at the end puts CLAP out of use
  // although its box is still ticked.
  t.model.currentPluginVersion = "18.02.00";
  EXPECT_TRUE(t.formats.IsFormatInUse(ZString("CLAP")));
  // Succeeds although the comparison still throws, because a format change does not ask it.
  EXPECT_TRUE(t.formats.ApplyPluginFormatChange(false));
  ASSERT_EQ(t.engine.requests.size(), 1u);
  EXPECT_TRUE(t.engine.requests[0].formats.clap);
  EXPECT_TRUE(t.Logged("Plugin format change: installing the installed plugins again."));
  t.model.currentPluginVersion = "17.05.00";
  EXPECT_FALSE(t.formats.IsFormatInUse(ZString("CLAP")));
}

TEST(PluginFolders, OfflineFormatChangeNeedsTheOfflinePackages) {
  FormatsFixture t;
  t.Definition(kBinaries);
  t.State(kInstalled);
  t.model.LoadPackageDatabase();
  t.model.offlineMode = true;
  // The installed binaries package is not downloaded, so the change is refused before anything is
  // requested from the engine.
  EXPECT_FALSE(t.formats.ApplyPluginFormatChange(false));
  ASSERT_EQ(t.questions.asked.size(), 1u);
  EXPECT_EQ(t.questions.asked[0], "The installed plugins cannot be changed, their installation packages are not in "
                                  "the loaded offline installation data.");
  EXPECT_TRUE(t.Logged("Plugin format change: the package BINEffects_binx64 is not in the offline installation data."));
  EXPECT_TRUE(t.engine.requests.empty());
}

// Switches the optional package on and off, with the binaries package as the one that finishes
// each operation.
TEST(PluginFolders, FactoryInstrumentsRideOnTheBinariesPackage) {
  FormatsFixture t;
  // The mixed case of the flag checks that it is matched without regard to case. No state is
  // written, so nothing counts as installed at first.
  t.Definition(R"(<D><files path="BINEffects/binx64"/><files path="Quenvar/Factory" flags="QNVoptional"/></D>)");
  t.model.LoadPackageDatabase();
  ZPackage* optional = t.formats.FindQuenvarOptionalPackage();
  ASSERT_NE(optional, nullptr);
  EXPECT_EQ(optional->name.ToUtf8(), "Quenvar_Factory");
  // Refused because no installed binaries package can carry the operation.
  EXPECT_FALSE(t.formats.SetQuenvarFactoryInstruments(optional, true));
  EXPECT_TRUE(t.Logged("Quenvar instruments: no installed plugin package to finish the operation with."));

  t.Package("BINEffects_binx64").installed = true;
  EXPECT_TRUE(t.formats.SetQuenvarFactoryInstruments(optional, true));
  EXPECT_TRUE(optional->install);
  // The mark sits on the carrier, not on the optional package.
  EXPECT_TRUE(t.Package("BINEffects_binx64").requestOnly);
  ASSERT_EQ(t.engine.requests.size(), 1u);
  EXPECT_EQ(t.engine.requests[0].runKind, ZRunKind::kInstall);
  EXPECT_FALSE(t.formats.SetQuenvarFactoryInstruments(optional, false));  // a run is out
  // Needed before the next operation: the fake run does not end by itself, and kind would stay
  // kInstall.
  t.formats.FinishRun();
  optional->installed = true;
  // Removing goes through a run as well, carried by the same binaries package.
  EXPECT_TRUE(t.formats.SetQuenvarFactoryInstruments(optional, false));
  EXPECT_TRUE(optional->uninstall);
  EXPECT_TRUE(t.Logged("Quenvar instruments: uninstalling them."));
}

TEST(PluginFolders, VstFolderChange) {
  FormatsFixture t;
  if (!t.TempOnFixedDisk()) GTEST_SKIP() << "the temporary folder is not on a fixed disk";
  const std::string d = t.dir.str();
  // Both members are set, since SetVstFolder compares with the accepted folder and goes back to it
  // after a refusal.
  t.formats.vstFolder = t.formats.lastAcceptedVstFolder = U(d + "/vst");
  t.formats.SetVstFolder(U(d + "/vst/"));
  EXPECT_TRUE(t.shown.empty());
  // The attribute was not written at all, which differs from a stored empty text.
  EXPECT_EQ(t.Setting("VST64PluginsPath"), "<absent>");

  t.formats.SetVstFolder(ZString("/usr"));
  EXPECT_EQ(t.formats.vstFolder.ToUtf8(), d + "/vst");
  // The single entry is the old folder, shown again after the refusal of "/usr".
  EXPECT_EQ(t.shown, std::vector<std::string>{"VST " + d + "/vst"});
  EXPECT_EQ(t.Setting("VST64PluginsPath"), "<absent>");

  // Accepted without a question, as the format is not in use.
  t.formats.SetVstFolder(U(d + "/other"));
  EXPECT_EQ(t.formats.lastAcceptedVstFolder.ToUtf8(), d + "/other");
  EXPECT_EQ(t.Setting("VST64PluginsPath"), d + "/other");
  EXPECT_TRUE(t.Logged("VST folder set to " + d + "/other"));
  EXPECT_TRUE(t.engine.requests.empty());  // VST is not checked
}

TEST(PluginFolders, RunFormatsFollowTheBoxesUnlessSilent) {
  const struct {
    bool silent, uninstall, vstUsable;
    // One digit per format in this order, so "0110" means VST3 and AAX.
    const char* formats;  // VST, VST3, AAX, CLAP of the run
  } cases[] = {
      {false, false, true, "1011"}, {false, false, false, "0011"}, {false, true, true, "1011"},
      {true, false, true, "1110"},  {true, false, false, "0110"},  {true, true, true, "0100"},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, so that no run formats carry over from the one before.
    FormatsFixture t;
    t.runContext.silentMode = c.silent;
    t.runContext.uninstallMode = c.uninstall;
    // The boxes read "1011". VST3 off and CLAP on are the opposite of what a silent run sets, so a
    // mix-up of the two branches shows in the result.
    t.formats.checked.vst = true;
    t.formats.checked.vst3 = false;
    t.formats.checked.aax = true;
    t.formats.checked.clap = true;
    t.formats.SetRunFormats(c.vstUsable);
    const ZFormatSet& f = t.run.formats;
    const std::string got =
        std::string(f.vst ? "1" : "0") + (f.vst3 ? "1" : "0") + (f.aax ? "1" : "0") + (f.clap ? "1" : "0");
    EXPECT_EQ(got, c.formats) << c.silent << c.uninstall << c.vstUsable;
  }
}

// Four records cover the four outcomes: ticked, unticked, exempt, and a category the filter does
// not list.
TEST(PluginFolders, CategoryFilterHidesUncheckedTiles) {
  FormatsFixture t;
  t.AddRecord("Torvane", false).category = "Reverb";
  t.AddRecord("Velmisk", false).category = "Delay";
  ZPluginRecord& exempt = t.AddRecord("Ostrix", false);
  exempt.category = "Delay";
  // Its category is unticked, so without the exemption the tile would be reported as hidden.
  exempt.filterExempt = true;
  t.AddRecord("Quenvar", false).category = "Synth";
  t.formats.categoryFilter = {{ZString("Reverb"), true}, {ZString("Delay"), false}};
  std::vector<std::string> seen;
  t.formats.setTileVisible = [&](ZPluginRecord& r, bool visible) {
    seen.push_back(r.name.ToUtf8() + (visible ? " shown" : " hidden"));
  };
  t.formats.UpdateTileVisibility();
  // Ostrix is missing because the callback is not called for exempt records; Quenvar is shown
  // because "Synth" is not in the filter.
  EXPECT_EQ(seen, (std::vector<std::string>{"Torvane shown", "Velmisk hidden", "Quenvar shown"}));
}

}  // namespace
}  // namespace kv::packages_internal
