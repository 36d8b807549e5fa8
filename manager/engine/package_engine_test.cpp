/*
 * Drives the package engine through requests, installation, uninstallation and reports, working in
 * temporary folders with a run context and model of its own. The fixture builds packages and
 * plug-in records in memory, packs real package files with kvtool and hands them to the engine,
 * then checks the files, the saved definitions, the log and the engine's flags. Request tests hold
 * the model's package list lock around the marking calls and read the marks afterwards. Operation
 * tests often install first and then change the selection or the disk, so the order of steps
 * inside a test matters.
 */
#include "manager/engine/package_engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "core/clock.h"
#include "core/exception.h"
#include "core/label_updater.h"
#include "core/lock.h"
#include "core/path.h"
#include "data/large_library.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/hash_stream.h"
#include "manager/engine/engine_testing.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "tests/support/program_child.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;

using kv::engine_internal::EngineFolders;
using kv::engine_internal::Unremovable;
namespace fs = std::filesystem;


// Notes, at the first file the installation shows, whether the package's uninstall
// definition was written already.
class StateWatch final : public ZStatusLabel {
 public:
  explicit StateWatch(std::string statePath) : path(std::move(statePath)) {}
  // Answers with the caller's own thread, so a caller that compares ids finds itself on the GUI
  // thread whichever thread it runs on.
  uint64_t GuiThreadId() const override { return ZCurrentThreadId(); }
  // Looks at the disk on the first call and ignores the content. Later calls leave the answer
  // alone, because by then the definition may rightly have been written.
  void SetHintContent(const ZContentRef&) override {
    if (!seen) stateExisted = fs::exists(path);
    seen = true;
  }
  void Invalidate() override {}
  void ProcessEvents() override {}

  std::string path;
  // Tells "the definition was absent at the first file" from "no file was shown at all". Both
  // leave stateExisted false, so a test must check this flag first.
  bool seen = false;
  bool stateExisted = false;
};

class PackageEngineTest : public ::testing::Test {
 protected:
  // The engine is built from runContext and model, which are declared before it. The body may use
  // the folder strings although they are declared last, since it runs after all members are
  // initialised.
  PackageEngineTest() : engine(runContext, model) {
    model.instructionSetLevel = 7;
    model.runningOnArm = false;
    engine.selection.vstFolder = U(vstFolder);
    // Matches the {vst3plugins64} destination in the definition that WritePackageFile packs. The
    // VST folder reaches the engine through the selection instead.
    model.AddPathPlaceholder(ZString("vst3plugins64"), U(vst3Folder));
    model.packageSettings.SetName(ZString("Settings"));
  }

  // Builds the package from two nodes: a definition node, and a settings node that carries the
  // name, the installed mark and the version. The returned reference is to the object added to
  // model.packages, so it must not be used after a DeleteAll on that list.
  ZPackage& AddPackage(const std::string& name, const std::string& flags, bool installed = false,
                       const std::string& extra = "") {
    ZDataItem* def = definitions.AddSubItem(ZString("files"));
    // The one value of extra that has an effect; another string is ignored and leaves the package
    // enabled.
    if (extra == "archenabled0") {
      ZVariant v;
      v.SetInt8(0);
      def->SetAttribute(ZHashedKey("archenabled"), v);
    }
    ZDataItem* state = model.packageSettings.AddSubItem(ZString("item"));
    state->SetAttribute(ZHashedKey("name"), ZVariant(U(name)));
    state->SetAttribute(ZHashedKey("Installed"), ZVariant(int32_t(installed ? 1 : 0)));
    // The same version as in the file name WritePackageFile uses, and the starting point for the
    // tests that expect a package to keep its own version.
    state->SetAttribute(ZHashedKey("Version"), ZVariant(U("18.01.00")));
    auto* p = new ZPackage(&model, def, state, nullptr, U(name), U("BINEffects/binx64"), U(flags));
    // Equal weights make the shares easy to foretell: in the progress test two requested packages
    // split their range in half.
    p->weight = 1.0f;
    model.packages.Add(p);
    return *p;
  }
  // Unlike a package, a plug-in gets no settings node here; its installed mark is set straight on
  // the record. Records keep the order of the calls, which the tests rely on when they index
  // model.pluginRecords.
  ZPluginRecord& AddPlugin(const std::string& name, bool installed = false) {
    ZDataItem* def = definitions.AddSubItem(ZString("item"));
    def->SetAttribute(ZHashedKey("name"), ZVariant(U(name)));
    auto* r = new ZPluginRecord(def);
    r->installed = installed;
    model.pluginRecords.Add(r);
    return *r;
  }

  // A verified package file of plug-in binaries packed by kvtool: "A.so" for VST and
  // "A.vst3" for VST3, both holding "plugin " + contents.
  void WritePackageFile(ZPackage& package, const std::string& contents, bool presets = false) {
    // The ASSERT further down needs a void function and leaves only this helper when it fails. The
    // calling test would go on with a package that has no file path.
    f.dir.Write("src/A.so", "plugin " + contents);
    if (presets) f.dir.Write("src/A.presets", "<presets/>");
    // The copy rule renames so to vst3 on the way, so the single packed A.so ends up as vst/A.so
    // and as vst3/A.vst3.
    f.dir.Write("definition.xml",
                "<pkg name=\"Plugins\"><copy name=\"Plugins (VST3)\" destination=\"{vst3plugins64}\">"
                "<extension src=\"so\" dst=\"vst3\"/></copy></pkg>");
    const std::string path = f.dir / "downloads/BINEffects_binx64_18.01.00.pkgm";
    ASSERT_EQ(kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "pack", f.dir / "src", path,
                                  "--definition", f.dir / "definition.xml"}),
              0);
    // The packed file is read back so that the MD5 list and the size describe exactly what is on
    // disk. Installation refuses a file that differs from them, so a test that alters the file or
    // these fields after this point gets an exception.
    const std::string bytes = f.dir.Read("downloads/BINEffects_binx64_18.01.00.pkgm");
    package.localFilePath = U(path);
    package.fileName = U("BINEffects_binx64_18.01.00.pkgm");
    package.md5List.Free();
    package.md5List.Add(Md5Hex(bytes.data(), static_cast<int64_t>(bytes.size())));
    package.md5ListSize = static_cast<int64_t>(bytes.size());
  }
  // Gives the text of the saved uninstall definition. The tests take an empty result to mean that
  // none was written.
  std::string State(const std::string& name) { return f.dir.Read("shared/Uninstall/" + name + ".state"); }
  // Passing false first selects installation; true uninstalls, as the last test does. The call
  // goes straight to the operation without any request marks, and what the engine throws reaches
  // the test.
  void Install(ZPackage& p) { engine.InstallOrUninstallPackage(false, p, false, 0.0f); }

  // Declared first because the members below take their context and paths from it. It is also
  // destroyed last, so the folders outlive the engine and the model.
  EngineFolders f;

  // A reference, not a copy: when a test sets silentMode or uninstallMode here, it changes the
  // context the engine was built with.
  ZRunContext& runContext = f.runContext;
  ZManagerModel model{runContext};
  ZDataItem definitions{"Definition"};
  ZPackageEngine engine;
  const std::string vstFolder = f.dir / "vst";
  const std::string vst3Folder = f.dir / "vst3";
};

// ---- requests ------------------------------------------------------------------------

TEST_F(PackageEngineTest, ANamedPluginMarksItsPackagesInASilentRun) {
  runContext.silentMode = true;
  ZPackage& binaries = AddPackage("BINEffects_binx64", "global");
  ZPackage& presets = AddPackage("Presets_ByPlugin", "gbypluginname");
  ZPackage& ownData = AddPackage("Data_Ostrix", "");
  ZPackage& otherData = AddPackage("Data_Pelcaster", "");
  ZPackage& kernel = AddPackage("Kernel_avx2", "global", true);
  // Kernel_avx2 and Data_Common have the same flags and installed mark. This name marks the first
  // as the kernel, and only Data_Common is requested below.
  kernel.definition->SetAttribute(ZHashedKey("name"), ZVariant(U("Kernel")));
  ZPackage& sharedData = AddPackage("Data_Common", "global", true);
  ZPackage& disabled = AddPackage("Data_Ostrix_arm", "", false, "archenabled0");
  AddPlugin("Ostrix");
  AddPlugin("Pelcaster");
  // Written in lower case on purpose. It still finds the Ostrix record, and the work lists below
  // carry the record's spelling, not the command line's.
  engine.commandLinePlugins.Add(U("ostrix"));
  {
    // The caller holds the package list lock for the whole request pass. The inner block gives it
    // back before the results are checked.
    ZLockGuard hold(model.packageListLock);
    EXPECT_TRUE(engine.RequestPackageChanges(false));
  }
  EXPECT_TRUE(binaries.download && binaries.install);
  // The work list narrows a shared package to the plug-ins asked for. Pelcaster is known to the
  // model but was not named, so it must not appear.
  EXPECT_EQ(binaries.workList1.Join(U(",")), U("Ostrix"));
  EXPECT_TRUE(presets.install);
  EXPECT_EQ(presets.workList1.Join(U(",")), U("Ostrix"));
  EXPECT_TRUE(ownData.install);
  EXPECT_FALSE(otherData.install);
  // An installed shared package is requested again, except the kernel.
  EXPECT_FALSE(kernel.download);
  EXPECT_TRUE(sharedData.download);
  EXPECT_FALSE(disabled.download);
  EXPECT_TRUE(disabled.installed);  // ruled out by the kernel choice: marked, never requested
  // The silent request switches VST and VST3 on but leaves applyFormatChanges off. With that off,
  // a format missing from the selection keeps its installed files, as the silent VST3 test further
  // down shows.
  EXPECT_TRUE(engine.selection.formats.vst3 && engine.selection.formats.vst &&
              !engine.selection.formats.clap && !engine.selection.applyFormatChanges);
  EXPECT_TRUE(model.pluginRecords[0]->installRequested);
  EXPECT_FALSE(model.pluginRecords[1]->installRequested);
}

TEST_F(PackageEngineTest, PackagesAreNeededByTheirFlagsAndNames) {
  struct Case {
    const char* package;
    const char* flags;
    bool installed;
    bool anyAll;
    bool factory;
    bool rorizar;
    bool needed;
  };
  // Rows that differ in one column show what decides. Quenvar_Factory is needed in row one, and no
  // longer once factory is false, installed is true or rorizar is true. Each row with installed
  // set expects false. Data_Other and Data_Pelcaster get the same arguments with anyAll set, yet
  // only Data_Other is expected, so the name still counts there.
  const Case cases[] = {
      {"Quenvar_Factory", "qnvoptional", false, false, true, false, true},
      {"Quenvar_Factory", "qnvoptional", false, false, false, false, false},
      {"Quenvar_Factory", "qnvoptional", true, false, true, false, false},
      {"Quenvar_Factory", "qnvoptional", false, false, true, true, false},  // not the Quenvar plug-in
      {"Skins_Ostrix", "skins", false, false, false, false, true},          // flags equal to the plug-in's
      {"Skins_Ostrix", "skins", true, false, false, false, false},
      {"Data_OSTRIX_Extra", "", false, false, false, false, true},  // names match ignoring case
      {"Data_Sounds", "", false, false, false, false, true},        // its "needspkg"
      {"Data_Other", "", false, false, false, false, false},
      {"Data_Other", "", false, true, false, false, true},  // an "all" plug-in wants every package
      {"Data_Other", "", true, true, false, false, false},
      {"Data_Pelcaster", "", false, true, false, false, false},
      {"REDIST_x64", "global", false, false, false, true, false},
      {"REDIST_x64", "global", false, false, false, false, true},
      {"REDIST_x64", "global", true, false, false, false, false},
  };
  ZPluginRecord& ostrix = AddPlugin("Ostrix");
  // The flags serve the Skins_Ostrix rows and needsPackage serves the Data_Sounds row; neither
  // package would be matched in the same way without them.
  ostrix.flags = U("skins");
  ostrix.needsPackage = U("Sounds");
  for (const Case& c : cases) {
    ZPackage& p = AddPackage(c.package, c.flags, c.installed);
    // This mode is engine state rather than an argument, so it has to be set again for each row or
    // the previous row's value would carry over.
    engine.roRizarMode = c.rorizar;
    EXPECT_EQ(engine.NeedsPackage(ostrix, p, c.anyAll, c.factory), c.needed)
        << c.package << " installed " << c.installed << " all " << c.anyAll << " rorizar " << c.rorizar;
  }
}

TEST_F(PackageEngineTest, AnUpdateIsAvailableWhenANewerVersionExists) {
  struct Case {
    const char* current;
    const char* release;
    const char* beta;
    bool includeBeta;
    bool available;
  };
  // From 1.2 to 1.10 is an update because 10 is greater than 2, though as text "1.10" sorts first.
  // A beta counts only when includeBeta is set and it is newer: 1.3 is offered to 1.2, but 1.2b is
  // not offered to 1.3. The suffix in 1.2b makes it newer than plain 1.2.
  const Case cases[] = {
      {"1.2", "1.10", "", false, true},  // parts compare as numbers
      {"1.10", "1.2", "", false, false},         {"1.2", "1.2", "", false, false},
      {"1.2", "1.2", "1.3", true, true},         {"1.2", "1.2", "1.3", false, false},
      {"1.3", "1.2", "1.2b", true, false},       {"1.2", "1.2b", "", false, true},
      {"18.01.00", "18.02.00", "", false, true},
  };
  ZPackage& p = AddPackage("Data_A", "");
  for (const Case& c : cases) {
    // One package serves all rows, so all three versions are written anew before each call and
    // nothing is left from the row before.
    p.version = U(c.current);
    p.newestVersion = U(c.release);
    p.newestBetaVersion = U(c.beta);
    EXPECT_EQ(UpdateCurrentVersionFromFile(p, c.includeBeta), c.available)
        << c.current << " " << c.release << " " << c.beta;
  }
}

TEST_F(PackageEngineTest, TheVersionOfTheNextRunFollowsTheUpdateAndItsRequests) {
  struct Case {
    const char* name;
    bool installed;
    const char* updateVersion;
    bool apply;
    const char* manual;
    const char* version;  // afterwards
    bool requested;
    bool refresh;
  };
  // Each package starts at 18.01.00. With an update of 18.02.00 and apply set, an installed
  // package moves to it and is requested; one that is not installed takes the version without a
  // request. Without apply, the installed one stays at 18.01.00. The binaries package is requested
  // even at an equal version, and then refresh is set too.
  const Case cases[] = {
      {"Data_A", true, "18.02.00", true, "", "18.02.00", true, false},               // a newer version
      {"Data_A", true, "18.01.00", true, "", "18.01.00", false, false},              // nothing new
      {"BINEffects_binx64", true, "18.01.00", true, "", "18.01.00", true, true},     // refreshed only
      {"Data_A", false, "18.02.00", true, "", "18.02.00", false, false},             // not installed
      {"Data_A", false, "18.02.00", false, "", "18.02.00", false, false},            // takes the newest
      {"Data_A", true, "18.02.00", false, "", "18.01.00", false, false},             // keeps its own
      {"Data_A", true, "n.a.", true, "", "18.01.00", false, false},                  // not in the database
  };
  for (const Case& c : cases) {
    // Names repeat between rows, so the list is emptied to leave one package per row. The
    // reference from the previous row is dead from here on.
    model.packages.DeleteAll();
    ZPackage& p = AddPackage(c.name, "", c.installed);
    // Cleared so that a true value after the call can only come from the call.
    p.install = false;
    p.updateVersionText = U(c.updateVersion);
    engine.SetCurrentPackageVersion(p, c.apply, U(c.manual));
    EXPECT_EQ(p.version.ToUtf8(), c.version) << c.name << " " << c.updateVersion << " apply " << c.apply;
    EXPECT_EQ(p.install.load(), c.requested) << c.name << " " << c.updateVersion << " apply " << c.apply;
    EXPECT_EQ(p.refreshRequested.load(), c.refresh) << c.name;
  }
  EXPECT_TRUE(f.Logged("  Package Data_A CurrentPackageVersion set to: 18.01.00"));
}

TEST_F(PackageEngineTest, ClapAloneNeedsAKernelThatHasIt) {
  // The check reads the formats ticked in engine.checked, not those in engine.selection.formats
  // that the installation tests set.
  engine.checked.vst = engine.checked.vst3 = engine.checked.aax = false;
  engine.checked.clap = true;
  // A kernel at 17.05.00 is too old for CLAP alone and one at 18.00.00 is new enough, so the limit
  // lies above the first and no higher than the second.
  model.currentPluginVersion = U("17.05.00");
  EXPECT_TRUE(engine.IsClapOnlyUnsupported());
  model.currentPluginVersion = U("18.00.00");
  EXPECT_FALSE(engine.IsClapOnlyUnsupported());
  model.currentPluginVersion = U("17.05.00");
  // One further format is enough to lift the objection even with the old kernel, since the run
  // then has something that kernel can load.
  engine.checked.vst3 = true;
  EXPECT_FALSE(engine.IsClapOnlyUnsupported());
}

TEST_F(PackageEngineTest, ADeselectedInstalledPluginRequestsTheBinariesPackage) {
  // Pelcaster is installed but nothing asks to keep it, so it counts as deselected. A single
  // plug-in is removed by running its binaries package again, which is why install and not
  // uninstall is expected on the package.
  ZPackage& binaries = AddPackage("BINEffects_binx64", "global", true);
  ZPluginRecord& gone = AddPlugin("Pelcaster", true);
  {
    ZLockGuard hold(model.packageListLock);
    EXPECT_TRUE(engine.RequestPackageChanges(false));
  }
  EXPECT_TRUE(gone.uninstallRequested);
  EXPECT_TRUE(binaries.install);
  EXPECT_TRUE(f.Logged("Install/change, Request uninstall for Pelcaster"));
  EXPECT_TRUE(engine.TakeRequestNotices().IsEmpty());

  // Without a binaries package the question is collected, not asked under the lock.
  model.packages.DeleteAll();
  {
    ZLockGuard hold(model.packageListLock);
    engine.RequestPackageChanges(false);
  }
  // Read after the lock is released. The request pass only gathers the text, so that no question
  // is put to the user while the package list is locked.
  const ZStringArray notices = engine.TakeRequestNotices();
  ASSERT_EQ(notices.Count(), 1);
  EXPECT_EQ(notices[0], U("Install / change, Request uninstall for Pelcaster failed.Database corrupt."));
}

TEST_F(PackageEngineTest, UninstallAllSkipsPackagesThatWereNeverInstalled) {
  ZPackage& binaries = AddPackage("BINEffects_binx64", "global", true);
  ZPackage& data = AddPackage("Data_Ostrix", "", true);
  ZPackage& armOnly = AddPackage("Data_Ostrix_arm", "", false, "archenabled0");
  ZPackage& notInstalled = AddPackage("Presets_Common", "");
  EXPECT_FALSE(armOnly.IsArchitectureEnabled(true));  // now marked installed
  AddPlugin("Ostrix", true);
  {
    ZLockGuard hold(model.packageListLock);
    EXPECT_TRUE(engine.MarkPackagesForUninstall());
  }
  EXPECT_TRUE(binaries.uninstall);
  EXPECT_TRUE(data.uninstall);
  EXPECT_FALSE(armOnly.uninstall);
  EXPECT_FALSE(notInstalled.uninstall);
  // Counts the binaries and Ostrix data packages. The package marked installed only by the
  // architecture check is left out, as is the one that was not installed.
  EXPECT_EQ(engine.runPackageCount, 2.0f);
  EXPECT_EQ(engine.queue.runKind.load(), ZRunKind::kUninstall);

  // "/uninstall" with a plug-in named: only the binaries package, only its names.
  runContext.uninstallMode = true;
  // The marks from the first pass are cleared, so those checked below come from the second. The
  // Ostrix data package is still installed, yet it must stay unmarked because only Pelcaster is
  // named.
  binaries.uninstall = data.uninstall = false;
  AddPlugin("Pelcaster", true);
  engine.commandLinePlugins.Add(U("Pelcaster"));
  {
    ZLockGuard hold(model.packageListLock);
    EXPECT_TRUE(engine.MarkPackagesForUninstall());
  }
  EXPECT_TRUE(binaries.uninstall);
  EXPECT_FALSE(data.uninstall);
  EXPECT_EQ(binaries.workList1.Join(U(",")), U("Pelcaster"));
}

// ---- progress and reports -------------------------------------------------------

TEST_F(PackageEngineTest, ProgressSharesFollowTheWeights) {
  ZPackage& a = AddPackage("A", "");
  ZPackage& b = AddPackage("B", "");
  ZPackage& c = AddPackage("C", "");
  // Only these two take part in the run. C stays unrequested, which is why it gets no slice and
  // its end is simply 1.
  a.install = b.install = true;
  engine.InitializePkgsProgress(false);
  EXPECT_EQ(engine.runPackageCount, 2.0f);
  EXPECT_FLOAT_EQ(a.progressStart, 0.0f);
  // Each package has weight 1 out of a total of 2, and the requested packages share the range from
  // 0 to 0.7. So A gets 0.7 * 1 / 2 = 0.35, and B starts where A ends.
  EXPECT_FLOAT_EQ(a.progressEnd, 0.35f);
  EXPECT_FLOAT_EQ(b.progressStart, 0.35f);
  EXPECT_FLOAT_EQ(b.progressEnd, 0.7f);
  EXPECT_EQ(c.progressEnd, 1.0f);
  // With a total weight of zero no share can be worked out by division. The range must then fall
  // back to the whole of 0 to 1 rather than become an invalid number.
  a.weight = b.weight = 0.0f;
  engine.InitializePkgsProgress(false);
  EXPECT_EQ(a.progressStart, 0.0f);
  EXPECT_EQ(a.progressEnd, 1.0f);
}

TEST_F(PackageEngineTest, ReportsListTenPathsAndSetTheSilentExitCode) {
  std::vector<std::string> shown;
  // Replaces the message display with a list, so the test can count the messages and read their
  // text.
  engine.showMessage = [&](const ZString& text, bool) { shown.push_back(text.ToUtf8()); };
  // Eleven paths, /p/0 to /p/10, are one more than a message lists. The first ten appear and the
  // last is only counted, as "1 more".
  for (int i = 0; i < 11; ++i) engine.fileOperations.filesNotRemoved.Add(U("/p/" + std::to_string(i)));
  engine.ReportFilesNotRemoved();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("/p/9\n... and 1 more, see the log."), std::string::npos);
  EXPECT_EQ(shown[0].find("/p/10"), std::string::npos);
  EXPECT_TRUE(engine.fileOperations.filesNotRemoved.IsEmpty());

  // In a silent run nothing may be shown, so shown must still hold one entry at the end. The
  // outcome goes to the exit code instead.
  runContext.silentMode = true;
  engine.fileOperations.filesNotRemoved.Add(U("/p/x"));
  engine.ReportFilesNotRemoved();
  EXPECT_EQ(runContext.exitCode.load(), 0);  // files left behind count only when uninstalling
  engine.fileOperations.filesNotInstalled.Add(U("/p/y"));
  engine.ReportFilesNotRemoved();
  EXPECT_EQ(runContext.exitCode.load(), 1);
  EXPECT_EQ(shown.size(), 1u);
}

TEST_F(PackageEngineTest, AnAbortedUpdateKeepsTheInstalledVersion) {
  ZPackage& p = AddPackage("BINEffects_binx64", "global", true);
  // The abort takes the version back from this field. Without the step back from 18.02.00, the
  // package would claim a version that was never put in place.
  p.installedPackageVersion = U("18.01.00");
  p.version = U("18.02.00");
  p.RequestInstallation();
  engine.packageRetryCount = 3;  // the count the download loop keeps
  engine.AbortPackageOperation(U("broken"));
  EXPECT_EQ(engine.packageRetryCount.load(), 0) << "the next run starts counting afresh";
  EXPECT_EQ(p.version, U("18.01.00"));
  EXPECT_FALSE(p.download || p.install || p.uninstall);
  // The failure is left as a flag in posts, with its text in failureMessage, for another side to
  // pick up.
  EXPECT_TRUE(engine.posts.installFailure.load());
  EXPECT_EQ(engine.failureMessage, U("broken"));
}

// ---- package operations -------------------------------------------------------------

// The uninstall definition names only files in place: it is saved after them.
TEST_F(PackageEngineTest, InstallationWritesTheDefinitionAfterTheFiles) {
  ZPackage& p = AddPackage("BINEffects_binx64", "global");
  WritePackageFile(p, "1");
  engine.selection.formats.vst = engine.selection.formats.vst3 = true;
  // The path must be the one the engine saves to. With a wrong path stateExisted would stay false
  // for the wrong reason, so the test also checks that this file exists after the installation.
  StateWatch watch(f.dir / "shared/Uninstall/BINEffects_binx64.state");
  ZLabelUpdater status;
  status.label = &watch;
  engine.fileOperations.statusLabel = &status;
  Install(p);
  // Must come before the next check: if no file had been shown, stateExisted would be false
  // without proving anything about the order.
  ASSERT_TRUE(watch.seen);
  EXPECT_FALSE(watch.stateExisted);
  EXPECT_TRUE(fs::exists(f.dir / "shared/Uninstall/BINEffects_binx64.state"));
  EXPECT_EQ(f.dir.Read("vst/A.so"), "plugin 1");
  EXPECT_EQ(f.dir.Read("vst3/A.vst3"), "plugin 1");
  EXPECT_TRUE(p.installed);
  EXPECT_FALSE(p.install || p.download);
  EXPECT_FALSE(f.Logged("Cannot read the previous uninstall definition"));
  // Looks at the settings file on disk and not only at p.installed, because the mark has to
  // survive the program's end.
  EXPECT_NE(f.dir.Read("user/SettingsPackage.xml").find("Installed=\"1\""), std::string::npos);
  EXPECT_EQ(engine.currentDownloadItem, nullptr);
  EXPECT_FALSE(model.installing.load());
}

TEST_F(PackageEngineTest, AFileThatDoesNotMatchItsListIsRefusedUntouched) {
  ZPackage& p = AddPackage("BINEffects_binx64", "global");
  WritePackageFile(p, "1");
  // One byte too many is enough for a mismatch although the MD5 itself is still right. This is the
  // case where a list exists but does not fit the file.
  p.md5ListSize += 1;
  EXPECT_THROW(Install(p), ZException);
  EXPECT_TRUE(f.Logged(" does not match its MD5 list, not installed."));
  // The second way to be refused: with no list at all the file cannot be checked, and that must
  // end in an exception too, not in an unchecked installation.
  p.md5List.Free();
  try {
    Install(p);
    // Reached only when Install returns normally. The try block stands in for EXPECT_THROW because
    // the message text is checked as well.
    ADD_FAILURE();
  } catch (const ZException& e) {
    EXPECT_NE(e.message.ToUtf8().find("does not match its security info"), std::string::npos);
  }
  EXPECT_TRUE(f.Logged("  No MD5 list for "));
  EXPECT_FALSE(fs::exists(f.dir / "vst/A.so"));
  EXPECT_TRUE(State("BINEffects_binx64").empty());
  EXPECT_FALSE(p.installed);
  // The flag must be cleared on the way out through an exception as well, or the model would look
  // busy for good.
  EXPECT_FALSE(model.installing.load());
}

TEST_F(PackageEngineTest, APackageFileLockedByAWriterIsNotInstalled) {
  // Stands in for the real clock, so the engine's waits are added up instead of slept through. It
  // has to exist before Install is called.
  ZFakeClock clock;
  ZPackage& p = AddPackage("BINEffects_binx64", "global");
  WritePackageFile(p, "1");
  // A flock lock belongs to the open file description, so this separate open conflicts with the
  // engine's own even though both are in the same process.
  const int writer = ::open(p.localFilePath.ToUtf8().c_str(), O_RDWR);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  try {
    Install(p);
    ADD_FAILURE();
  } catch (const ZException& e) {
    EXPECT_EQ(e.message, ZString("Cannot open ").Append(p.localFilePath).Append(" for installation."));
  }
  ::close(writer);
  // Nine waits of 200 ms make 1800 ms, which is what ten tries with a pause between them take. A
  // change to the retry count or the pause changes this number.
  EXPECT_EQ(clock.SleptMs(), 9 * 200);
  EXPECT_FALSE(p.installed);
}

// The presets a package leaves in a plug-in folder it no longer uses are named for
// moving only when its plug-ins went to a new folder, not when a format was switched
// off; and a later package's failure keeps them named.
TEST_F(PackageEngineTest, PresetsLeftBehindAreNamedOnlyAfterAMoveAndThroughAFailure) {
  std::vector<std::string> shown;
  engine.showMessage = [&](const ZString& text, bool) { shown.push_back(text.ToUtf8()); };
  ZPackage& p = AddPackage("BINEffects_binx64", "global");
  WritePackageFile(p, "1", true);
  // applyFormatChanges lets the engine remove the files of a format that is switched off or moved;
  // with it off the files would stay and the next steps would have nothing to show.
  engine.selection.formats.vst = engine.selection.formats.vst3 = engine.selection.applyFormatChanges = true;
  Install(p);
  ASSERT_TRUE(fs::exists(vstFolder + "/A.presets"));
  ASSERT_TRUE(fs::exists(vst3Folder + "/A.presets"));

  engine.selection.formats.vst = false;
  Install(p);
  EXPECT_FALSE(fs::exists(vstFolder + "/A.so"));
  EXPECT_TRUE(fs::exists(vstFolder + "/A.presets")) << "the presets may be the user's";
  EXPECT_TRUE(engine.fileOperations.presetsLeftInOldFolders.IsEmpty()) << "there is no new folder";

  // Now VST3 does move, from vst3 to vst3new. The presets in the old folder stay where they are
  // but have to be named this time.
  engine.selection.vst3CustomFolder = U(f.dir / "vst3new");
  Install(p);
  // Exactly one entry: vst/A.presets is also still on disk, but VST was switched off without a new
  // folder, so it must not be listed.
  ASSERT_EQ(engine.fileOperations.presetsLeftInOldFolders.Count(), 1);
  EXPECT_EQ(engine.fileOperations.presetsLeftInOldFolders[0], U(vst3Folder + "/A.presets"));
  // The abort clears the requests of the run but must leave this list alone, since the report
  // after it is the user's only word on where the presets are.
  engine.AbortPackageOperation(U("a later package failed"));
  engine.ReportFilesNotRemoved();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("stay in the plugins' old folders, since they may hold presets of your own:\n\n" +
                          vst3Folder + "/A.presets\n\nMove the presets you want to keep to the new folder"),
            std::string::npos)
      << shown[0];
}

// A package asked for again in the version installed is left out only while everything
// its last commit put in place is still that file and the request is the same; any
// doubt installs it.
TEST_F(PackageEngineTest, AReinstallIsLeftOutOnlyWhileAllOfItIsAsItsCommitLeftIt) {
  ZPackage& p = AddPackage("BINEffects_binx64", "global");
  WritePackageFile(p, "1");
  engine.selection.formats.vst = engine.selection.formats.vst3 = true;
  Install(p);
  ASSERT_EQ(f.dir.Read("vst3/A.vst3"), "plugin 1");
  // The note lies in the user folder, apart from the shared uninstall definition. It records what
  // the last commit left, and a reinstallation is measured against it.
  const std::string note = "user/Uninstall/BINEffects_binx64.installed";
  ASSERT_TRUE(fs::exists(f.dir / note));
  // Counts how often the log says a package was left out. The log keeps growing through the test,
  // so a row compares the count before and after its own installation.
  auto leftOut = [&] {
    const std::string log = f.dir.Read("user/log.txt");
    size_t n = 0;
    for (size_t at = 0; (at = log.find("is installed and its files are as its installation left them", at)) !=
                        std::string::npos;
         ++at)
      ++n;
    return n;
  };
  // The rows run in order on the same installation. Each doubt is settled by the installation that
  // follows it, so the next row starts from a good state. The VST3 folder set in one row stays in
  // force for the rows after it.
  struct Row {
    const char* name;
    std::function<void()> change;
    bool left;
  } rows[] = {
      {"nothing changed", [] {}, true},
      {"and again", [] {}, true},
      {"a file's mode changed", [&] { ::chmod((vst3Folder + "/A.vst3").c_str(), 0600); }, false},
      {"a file removed", [&] { fs::remove(vstFolder + "/A.so"); }, false},
      {"a file written over in place", [&] { std::ofstream(vst3Folder + "/A.vst3", std::ios::app) << "x"; }, false},
      {"the definition written again", [&] { f.dir.Write("shared/Uninstall/BINEffects_binx64.state",
                                                         f.dir.Read("shared/Uninstall/BINEffects_binx64.state")); },
       false},
      {"another folder for VST3", [&] { engine.selection.vst3CustomFolder = U(f.dir / "vst3new"); }, false},
      {"a repair", [&] { engine.repairRequested = true; }, false},
      {"the note cut short", [&] {
         // Cutting at the last "end " drops the closing part of the note. What is left must be
         // taken as incomplete, even if all the lines before it are right.
         const std::string text = f.dir.Read(note);
         f.dir.Write(note, text.substr(0, text.rfind("end ")));
       }, false},
      {"the note of an earlier commit", [&] {
         // The old note is put back after a newer commit has replaced it. The files have the same
         // contents as before, yet the note no longer belongs to the latest commit and must not be
         // believed.
         const std::string text = f.dir.Read(note);
         engine.repairRequested = true;  // a commit that leaves every file as it was
         Install(p);
         engine.repairRequested = false;
         f.dir.Write(note, text);
       }, false},
      {"a note that is no note", [&] { f.dir.Write(note, "end 0\n"); }, false},
      {"no note", [&] { fs::remove(f.dir / note); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.change();
    // Taken after the change, because one of the changes runs an installation of its own that must
    // not enter the difference.
    const size_t before = leftOut();
    Install(p);
    EXPECT_EQ(leftOut() - before, row.left ? 1u : 0u);
    EXPECT_TRUE(p.installed);
    EXPECT_EQ(f.dir.Read("vst/A.so"), "plugin 1");
    // Two rows use this switch. Left on, it would force the next installation and spoil a row that
    // tests something else.
    engine.repairRequested = false;
  }
  // Shows that the row with the other VST3 folder really moved the plug-in and that the later rows
  // kept installing there.
  EXPECT_EQ(f.dir.Read("vst3new/A.vst3"), "plugin 1");
  // Whatever the doubt was, the installation after it is left out again.
  const size_t before = leftOut();
  Install(p);
  EXPECT_EQ(leftOut() - before, 1u);
}

TEST_F(PackageEngineTest, AMovedVst3FolderIsEmptiedOnReinstallation) {
  ZPackage& p = AddPackage("BINEffects_binx64", "global");
  WritePackageFile(p, "1");
  engine.selection.formats.vst = engine.selection.formats.vst3 = engine.selection.applyFormatChanges = true;
  Install(p);
  const std::string oldFolder = vst3Folder;
  engine.selection.vst3CustomFolder = U(f.dir / "vst3new");

  // A file in use in the old folder: the previous definition stays.
  {
    // Holds the old file in place only for this block. The second installation below runs after
    // the hold is gone and can finish the removal.
    Unremovable held(oldFolder + "/A.vst3");
    if (!held.ok()) GTEST_SKIP() << "no way to make a file unremovable here";
    Install(p);
  }
  // A leftover in the old folder does not stop the move: the new copy is in place although the old
  // one could not be deleted.
  EXPECT_EQ(f.dir.Read("vst3new/A.vst3"), "plugin 1");
  EXPECT_TRUE(f.Logged("  Plugins to remove from the old folder " + oldFolder));
  EXPECT_TRUE(
      f.Logged("  The plugins are not removed from all their old folders yet, the previous uninstall "
               "definition is kept."));
  // The closing quote is part of the search because the new folder's path starts with the old one.
  // A search for "vst3" without it would also find "vst3new", and the later check that the old
  // path is gone could never pass.
  EXPECT_NE(State("BINEffects_binx64").find(oldFolder + "\""), std::string::npos);
  EXPECT_EQ(engine.fileOperations.filesNotRemoved.Count(), 1);
  EXPECT_FALSE(engine.fileOperations.moveAsideLockedFiles);

  engine.fileOperations.filesNotRemoved.Free();
  // The same selection again. The engine can find the old folder this time only because the
  // definition kept by the first attempt still names it.
  Install(p);
  EXPECT_FALSE(fs::exists(oldFolder + "/A.vst3"));
  EXPECT_EQ(f.dir.Read("vst/A.so"), "plugin 1");  // the VST folder did not move
  const std::string state = State("BINEffects_binx64");
  EXPECT_EQ(state.find(oldFolder + "\""), std::string::npos);
  EXPECT_NE(state.find("vst3new"), std::string::npos);
}

TEST_F(PackageEngineTest, ASilentRunWithVst3OffKeepsItInTheState) {
  ZPackage& p = AddPackage("BINEffects_binx64", "global");
  WritePackageFile(p, "1");
  engine.selection.formats.vst = engine.selection.formats.vst3 = true;
  Install(p);
  // The same combination a silent request leaves: a format is off, but applyFormatChanges is off
  // too, so being off is no order to remove it.
  engine.selection.formats.vst3 = false;
  engine.selection.applyFormatChanges = false;
  Install(p);
  EXPECT_TRUE(f.Logged("  The plugins stay in " + vst3Folder + ", the uninstall definition keeps it."));
  EXPECT_EQ(f.dir.Read("vst3/A.vst3"), "plugin 1");
  // Parsed as XML rather than searched as text, since the enabled mark and the path must belong to
  // the same copy item. The inner block ends the stream before Install writes the definition
  // again.
  ZDataItem state;
  {
    ZFileStream in(U(f.dir / "shared/Uninstall/BINEffects_binx64.state"), ZFileStream::ModeRead);
    state.ReadXml(in, false);
  }
  ZDataItem* copy = FindCopyItemByName(state, U("Plugins (VST3)"));
  ASSERT_NE(copy, nullptr);
  // The default of 0 makes a missing attribute fail the check, so the item has to be marked
  // enabled explicitly.
  EXPECT_EQ(copy->GetAttributeInt(ZHashedKey("enabled"), 0), 1);
  EXPECT_EQ(copy->GetAttributeText(ZHashedKey("currentpath"), ZString()), U(vst3Folder));

  // An interactive run with VST3 off removes them.
  engine.selection.applyFormatChanges = true;
  Install(p);
  EXPECT_FALSE(fs::exists(f.dir / "vst3/A.vst3"));
}

TEST_F(PackageEngineTest, UninstallAllClearsTheFilesAndTheInstalledMark) {
  ZPackage& p = AddPackage("BINEffects_binx64", "global");
  WritePackageFile(p, "1");
  engine.selection.formats.vst = engine.selection.formats.vst3 = true;
  Install(p);
  AddPlugin("Ostrix", true);
  {
    ZLockGuard hold(model.packageListLock);
    ASSERT_TRUE(engine.MarkPackagesForUninstall());
  }
  // Unlike the Install helper this is a step of a run: it also updates the marks and, when no
  // package is left, announces the end of the run.
  engine.UninstallItem(p);
  EXPECT_FALSE(fs::exists(f.dir / "vst/A.so"));
  EXPECT_FALSE(fs::exists(f.dir / "vst3/A.vst3"));
  EXPECT_FALSE(p.installed);
  EXPECT_NE(f.dir.Read("user/SettingsPackage.xml").find("Installed=\"0\""), std::string::npos);
  EXPECT_FALSE(State("BINEffects_binx64").empty());  // the definition stays on disk
  // The end goes to the GUI side, once.
  EXPECT_TRUE(engine.posts.packageRunFinished.exchange(false));
  // Called by hand as the GUI side would do after taking the flag. The plug-in records and the run
  // kind are checked after this call.
  engine.OnPackageOperationsFinished();
  EXPECT_FALSE(model.pluginRecords[0]->installed);
  EXPECT_EQ(engine.queue.runKind.load(), ZRunKind::kNone);
}

// The binaries package leads the list: the run goes on with the packages after it, and
// its end is announced only when none is left.
TEST_F(PackageEngineTest, UninstallAllEndsAfterTheLastPackageNotAfterTheBinaries) {
  ZPackage& p = AddPackage("BINEffects_binx64", "global");
  WritePackageFile(p, "1");
  engine.selection.formats.vst = engine.selection.formats.vst3 = true;
  Install(p);
  // Added after the binaries package, so it is the one still waiting when the binaries are done.
  ZPackage& data = AddPackage("Data_Ostrix", "gbypluginname", true);
  AddPlugin("Ostrix", true);
  {
    ZLockGuard hold(model.packageListLock);
    ASSERT_TRUE(engine.MarkPackagesForUninstall());
  }
  ASSERT_TRUE(data.IsUninstallRequested());
  // Only the first of the two marked packages is processed here, so the run must stay open: no end
  // posted and the run kind still uninstall.
  engine.UninstallItem(p);
  EXPECT_FALSE(p.installed);
  EXPECT_FALSE(engine.posts.packageRunFinished.load()) << "Data_Ostrix is still to go";
  EXPECT_EQ(engine.queue.runKind.load(), ZRunKind::kUninstall);
}

TEST_F(PackageEngineTest, AFileThatCannotBeRemovedFailsASilentUninstallation) {
  ZPackage& p = AddPackage("BINEffects_binx64", "global");
  WritePackageFile(p, "1");
  engine.selection.formats.vst = engine.selection.formats.vst3 = true;
  Install(p);
  // Set only after the installation, which therefore runs as an ordinary one.
  runContext.silentMode = runContext.uninstallMode = true;
  {
    ZLockGuard hold(model.packageListLock);
    ASSERT_TRUE(engine.MarkPackagesForUninstall());
  }
  {
    Unremovable held(vstFolder + "/A.so");
    if (!held.ok()) GTEST_SKIP() << "no way to make a file unremovable here";
    engine.UninstallItem(p);
  }
  EXPECT_TRUE(p.installed);  // "/uninstall" keeps the installed mark
  // One file that cannot be removed does not stop the others from going.
  EXPECT_FALSE(fs::exists(f.dir / "vst3/A.vst3"));
  // A silent run reports through the exit code and asks the download thread to stop. No finish is
  // posted, as no GUI is there to take it.
  EXPECT_EQ(runContext.exitCode.load(), 1);
  EXPECT_TRUE(engine.downloadThread.TerminationRequested());
  EXPECT_FALSE(engine.posts.packageRunFinished.load());
  EXPECT_TRUE(f.Logged("Some files could not be removed"));
}

TEST_F(PackageEngineTest, AMissingUninstallDefinitionFailsWithoutChangingTheMarks) {
  // Marked installed, but nothing was installed in this test, so there is no saved definition to
  // work from.
  ZPackage& p = AddPackage("BINEffects_binx64", "global", true);
  p.SetUninstall(true);
  // Expected to return normally: the failure is caught on the way and logged as an abort. The
  // request is dropped, while the installed mark stays because nothing was removed.
  engine.UninstallItem(p);
  EXPECT_TRUE(p.installed);
  EXPECT_FALSE(p.uninstall);
  EXPECT_TRUE(f.Logged("Package operation aborted: Uninstallation of package BINEffects_binx64 failed."));
}

TEST_F(PackageEngineTest, TheFolderCheckSeesAMovedFolderOnly) {
  ZPackage& p = AddPackage("BINEffects_binx64", "global");
  WritePackageFile(p, "1");
  engine.selection.formats.vst = engine.selection.formats.vst3 = true;
  Install(p);
  // The definition is read once, and the checks below compare it with the engine's changing
  // selection. No installation happens between them.
  ZDataItem installed;
  {
    ZFileStream in(U(f.dir / "shared/Uninstall/BINEffects_binx64.state"), ZFileStream::ModeRead);
    installed.ReadXml(in, false);
  }
  // Built on the engine itself, so changes made to the selection later are seen without making a
  // new comparison.
  ZPackageFolderComparison comparison(engine);
  EXPECT_EQ(comparison.UninstallDefinitionPath(U("BINEffects_binx64")),
            U(f.dir / "shared/Uninstall/BINEffects_binx64.state"));
  EXPECT_EQ(comparison.CountChangedPluginFolders(installed), 0);
  engine.selection.formats.vst3 = false;  // a format switched off is no folder change
  EXPECT_EQ(comparison.CountChangedPluginFolders(installed), 0);
  engine.selection.formats.vst3 = true;
  // Only VST3 points elsewhere while the VST folder is as installed, so the count is 1.
  engine.selection.vst3CustomFolder = U(f.dir / "elsewhere");
  EXPECT_EQ(comparison.CountChangedPluginFolders(installed), 1);
}

// A package made by `kvtool pack --definition`, installed and removed through its
// definition, into temporary plug-in folders of a model of its own.
TEST(PackageEngineDefinitions, APackageInstallsAndUninstallsThroughItsDefinition) {
  EngineFolders f;
  f.dir.Write("src/Eq.so", "equaliser");
  f.dir.Write("effects.xml",
              "<pkg name=\"Effects Plugins\">"
              "<copy name=\"Effects (VST3)\" destination=\"{vst3plugins64}\"><extension src=\"so\" "
              "dst=\"vst3\"/></copy>"
              "</pkg>");
  const std::string file = f.dir / "downloads/Effects_x64_18.00.00.pkgm";
  ASSERT_EQ(kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "pack", f.dir / "src", file,
                                "--definition", f.dir / "effects.xml"}),
            0);

  // Takes its context from f, so it is declared after f and goes away before it; the engine below
  // depends on both in the same way.
  ZManagerModel model{f.runContext};
  model.packageSettings.SetName(ZString("Settings"));
  model.currentPluginVersion = ZString("18.00.00");
  model.AddPathPlaceholder(ZString("vst3plugins64"), U(f.dir / "t/vst3"));
  ZPackageEngine engine(f.runContext, model);
  engine.selection.formats.vst = engine.selection.formats.vst3 = true;
  engine.selection.vstFolder = U(f.dir / "t/vst");

  ZDataItem definitions("Definition");
  ZDataItem* def = definitions.AddSubItem(ZString("files"));
  ZDataItem* state = model.packageSettings.AddSubItem(ZString("item"));
  state->SetAttribute(ZHashedKey("name"), ZVariant(U("Effects_x64")));
  state->SetAttribute(ZHashedKey("Installed"), ZVariant(int32_t(0)));
  // Built from the definition and the settings node like the fixture's packages. The file, MD5 and
  // size are filled in below, and without them the installation would be refused.
  auto* package = new ZPackage(&model, def, state, nullptr, U("Effects_x64"), U("Effects/x64"), U("global"));
  model.packages.Add(package);
  const std::string bytes = f.dir.Read("downloads/Effects_x64_18.00.00.pkgm");
  package->localFilePath = U(file);
  package->fileName = U("Effects_x64_18.00.00.pkgm");
  package->md5List.Add(Md5Hex(bytes.data(), static_cast<int64_t>(bytes.size())));
  package->md5ListSize = static_cast<int64_t>(bytes.size());

  engine.InstallOrUninstallPackage(false, *package, false, 0.0f);
  EXPECT_EQ(f.dir.Read("t/vst/Eq.so"), "equaliser");
  EXPECT_EQ(f.dir.Read("t/vst3/Eq.vst3"), "equaliser");
  // The uninstall definition names both targets.
  std::ifstream in(GetUninstallDefinitionPath(engine.RunSelection(), U("Effects_x64"), false).ToUtf8());
  // The extra parentheses around the first iterator are needed: without them this line would
  // declare a function instead of building a string.
  const std::string definition((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(definition.find(f.dir / "t/vst3"), std::string::npos);

  // Without VST3 in this run the uninstall still removes the VST3 files it installed.
  engine.selection.formats.vst3 = false;
  // True selects uninstallation. The files to remove come from the saved definition and not from
  // the current formats, so Eq.vst3 goes although VST3 is now off.
  engine.InstallOrUninstallPackage(true, *package, false, 0.0f);
  EXPECT_FALSE(fs::exists(f.dir / "t/vst/Eq.so"));
  EXPECT_FALSE(fs::exists(f.dir / "t/vst3/Eq.vst3"));
  // Both lists must be empty after the full round trip, since a file that failed would be
  // collected here rather than thrown.
  EXPECT_TRUE(engine.fileOperations.filesNotInstalled.IsEmpty());
  EXPECT_TRUE(engine.fileOperations.filesNotRemoved.IsEmpty());
}

}  // namespace
