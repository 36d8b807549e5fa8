#include "manager/run/manager_application.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "manager/helpers/run_context.h"
#include "manager/run/engine.h"
#include "manager/run/manager_window.h"
#include "manager/run/testing/engine_stand_in.h"
#include "platform/folders.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Points the folders at a temporary folder and starts every test with a fresh run state.
class RunTest : public ::testing::Test {
 protected:
  kvtest::OneFolderHome home_;
  kvtest::TempDir& dir_ = home_.dir;
};

TEST_F(RunTest, FinishCutsTheCodeToASignedByteKeepingFailures) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 0},   {3, 3},     {4, 4},     {255, -1}, {-1, -1},
                                               {256, 1}, {512, 1},   {257, 1},   {-256, 1}, {383, 127}};
  for (auto [code, expected] : cases) {
    ManagerApplication app;
    EXPECT_EQ(app.Finish(code), expected) << code;
  }
}

TEST_F(RunTest, SecondPassReadsOptionsAndPluginLists) {
  ManagerApplication app;
  for (const char* a : {"kiverno", "/silent", "a;b", "/LaunchFromPlugin", "c", "/elevated"})
    app.Arguments().Add(ZString(a));
  app.LogStartAndFirstPass(false, false);
  const ZRunContext& run = app.Context();
  EXPECT_TRUE(run.silentMode);
  EXPECT_FALSE(app.SecondPass());
  ASSERT_EQ(run.commandLinePlugins.Count(), 3);
  EXPECT_EQ(run.commandLinePlugins.Join(ZString(",")).ToUtf8(), "a,b,c");
  EXPECT_TRUE(run.launchedFromPlugin);
  EXPECT_FALSE(run.silentAllPlugins);
  EXPECT_FALSE(run.uninstallMode);
  EXPECT_FALSE(run.cloudLaunch);
}

// An engine whose counters follow a function of the fake time.
class TimedEngine final : public ZInstallEngine {
 public:
  std::function<double(int64_t)> progressAt = [](int64_t) { return 0.0; };
  bool busy = false;
  bool TryLockStatus() override { return !busy; }
  void LockStatus() override {}
  void UnlockStatus() override {}
  int64_t ReceivedBytes() override { return 0; }
  double Progress() override { return progressAt(ZNowMs()); }
  void Start(const ZEngineRequest&, std::function<void()>) override {}
  bool WaitForEnd(int64_t) override { return true; }
  void LaunchSelfUpdateInstaller(const ZString&, const ZString&) override {}
  void DeleteDownloadedMd5Lists() override {}
};

// A window that closes at a given fake time, and records its closing work.
class ScriptedWindow final : public ZManagerWindow {
 public:
  ScriptedWindow(ZRunContext& run, std::vector<std::string>& calls, ZDataItem& document)
      : run(run), calls(calls), document(document) {}
  ZRunContext& run;
  int64_t closesAtMs = INT64_MAX;
  bool upToDate = true;
  std::optional<ZManagerWindowSettings> settings;
  std::vector<std::string>& calls;
  ZDataItem& document;

  bool IsUpToDate() override { return upToDate; }
  bool QuitAtOnce() override { return false; }
  ZString SelfUpdateInstallerPath() override { return ZString(); }
  ZString SelfUpdateVersion() override { return ZString(); }
  int32_t ShowModal() override { return 1; }
  int32_t ModalResult() override { return ZNowMs() >= closesAtMs ? 1 : kModalOpen; }
  void Close() override {}
  ZDataItem& PackageSettings() override { return document; }
  void SaveSettingsFiles(int32_t which) override { calls.push_back("save " + std::to_string(which)); }
  void DeleteTour() override { calls.push_back("tour"); }
  bool StopWorker(int64_t timeoutMs) override {
    calls.push_back(std::string("stop ") + (run.engineStopRequested ? "requested " : "") +
                    std::to_string(timeoutMs));
    return true;
  }
  std::optional<ZManagerWindowSettings> SettingsToSave() override { return settings; }
  void DeleteOutdatedPackageFiles() override { calls.push_back("outdated"); }
  void ReleaseOwned() override { calls.push_back("release"); }
};

TEST_F(RunTest, SilentWaitEndsAfter30MinutesWithoutProgressOnly) {
  constexpr int64_t kMinute = 60000;
  struct Case {
    const char* name;
    std::function<double(int64_t)> progress;
    bool busy;
    int64_t closesAt;
    bool closed;
    int64_t sleptMs;
  };
  const Case cases[] = {
      {"no progress", [](int64_t) { return 0.0; }, false, INT64_MAX, false, 1800000},
      {"status always busy", [](int64_t t) { return double(t); }, true, INT64_MAX, false, 1800000},
      {"progress every 29 minutes", [](int64_t t) { return double(t / (29 * kMinute)); }, false, 180 * kMinute,
       true, 180 * kMinute},
      {"progress stops after 10 minutes", [](int64_t t) { return double(std::min<int64_t>(t, 10 * kMinute)); },
       false, INT64_MAX, false, 10 * kMinute + 1799900},
      {"window closes", [](int64_t) { return 0.0; }, false, 5000, true, 5000},
  };
  for (const Case& c : cases) {
    ZFakeClock clock;
    TimedEngine engine;
    engine.progressAt = c.progress;
    engine.busy = c.busy;
    std::vector<std::string> calls;
    ZDataItem document;
    ManagerApplication app;
    ScriptedWindow window(app.Context(), calls, document);
    window.closesAtMs = c.closesAt;
    EXPECT_EQ(app.SilentWait(window, &engine), c.closed) << c.name;
    EXPECT_EQ(clock.SleptMs(), c.sleptMs) << c.name;
  }
}

TEST_F(RunTest, ClosingTheWindowStopsTheEngineThenSavesTheSettingsInOrder) {
  ZManagerWindowSettings s;
  s.installedVersion = ZString("2.1");
  s.checked.vst3 = true;
  s.checkAutoClearPkgs = 1;
  s.vst64PluginsPath = ZString("/home/u/.vst");
  struct Case {
    bool upToDate;
    bool clearPackages;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {true, true, {"tour", "stop requested 10000", "save 3", "outdated", "release"}},
      {true, false, {"tour", "stop requested 10000", "save 3", "release"}},
      // A window that was never built (a self-update was started) saves nothing.
      {false, true, {"tour"}},
  };
  for (const Case& c : cases) {
    ZRunContext run;
    TimedEngine engine;
    fs::create_directories(dir_ / "logs");
    ZFile::CreateInsideFolder(run.log.Stream(), ZString::FromUtf8(dir_ / "logs"), ZString("log.txt"));
    ZDataItem document("Settings");
    document.SetAttribute(ZHashedKey("GPUEnabled"), ZVariant(int32_t(1)));
    document.SetAttribute(ZHashedKey("CheckVST3"), ZVariant(int32_t(0)));
    std::vector<std::string> calls;
    {
      auto window = std::make_unique<ScriptedWindow>(run, calls, document);
      window->upToDate = c.upToDate;
      window->settings = s;
      window->settings->checkAutoClearPkgs = c.clearPackages ? 1 : 0;
      ZManagerWindowHolder holder(run, engine);
      holder.Take(std::move(window));
      holder.SetWorkerTimeout(10000);
    }
    EXPECT_EQ(calls, c.calls);
    EXPECT_TRUE(run.engineStopRequested);
    EXPECT_FALSE(run.log.IsOpen()) << "the log is closed in every case";
    if (!c.upToDate) continue;
    // Existing keys are replaced in place, new ones appended in the file's order.
    std::string keys;
    for (const char* k : {"GPUEnabled", "CheckVST3", "InstalledVersion", "CheckQNVInstr", "TorvanePluginVersion",
                          "CheckVST", "CheckAAX", "CheckCLAP", "CheckAutoPkgUpdate", "CheckAutoSelfUpdate",
                          "CheckAutoClearPkgs", "CheckOffInstallerPC", "CheckOffInstallerMac", "VST64PluginsPath"})
      keys += std::string(k) + " ";
    std::string seen;
    for (ZAttributeNode* n = document.Attributes().First(); n != nullptr; n = n->next)
      seen += ZString(n->key.text).ToUtf8() + " ";
    EXPECT_EQ(seen, keys);
    EXPECT_EQ(document.GetAttributeText(ZHashedKey("CheckVST3"), ZString()).ToUtf8(), "1");
    EXPECT_EQ(document.GetAttributeText(ZHashedKey("VST64PluginsPath"), ZString()).ToUtf8(), "/home/u/.vst");
  }
}

TEST_F(RunTest, ASilentRunWithoutProgressStopsAHungEngineWithinABoundAndEndsWith1) {
  ZFakeClock clock;
  ZEngineStandIn::Script script;
  script.stall = true;
  script.ignoreStop = true;
  ManagerApplication app;
  app.SetInstanceSuffix(".inproc." + std::to_string(getpid()));
  ZEngineStandIn engine(script, app.Context());
  app.UseEngine(&engine);
  for (const char* a : {"kiverno", "/silent", "p"}) app.Arguments().Add(ZString(a));
  EXPECT_EQ(app.Run(), 1);
  EXPECT_TRUE(app.Context().engineStopRequested);
  EXPECT_GE(clock.SleptMs(), ManagerApplication::kNoProgressLimitMs + ManagerApplication::kStopWaitMs);
  EXPECT_LT(clock.SleptMs(), ManagerApplication::kNoProgressLimitMs + 3 * ManagerApplication::kStopWaitMs);
  const std::string log = dir_.Read("Vantrosk/Downloader/log.txt");
  EXPECT_NE(log.find("\nNo progress for 30 minutes, closing Kiverno, error code: 1"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(dir_ / "Vantrosk/Downloader/SettingsPackage.xml")) << "the state is saved";
}

// A settings file that cannot be written at close is logged, and the closing work
// goes on to its end.
TEST_F(RunTest, AFailedSettingsSaveAtCloseIsLoggedAndTheClosingGoesOn) {
  ManagerApplication app;
  ZRunContext& run = app.Context();
  run.silentMode = true;
  run.userDataFolder = ZString::FromUtf8(dir_ / "user");
  fs::create_directories(dir_ / "user");
  fs::create_directories(dir_ / "logs");
  ZFile::CreateInsideFolder(run.log.Stream(), ZString::FromUtf8(dir_ / "logs"), ZString("log.txt"));
  ZEngineStandIn engine(ZEngineStandIn::Script{}, run);
  ZManagerWindowHolder window(run, engine);
  window.KeepLogOpen();
  window.Take(HeadlessManagerWindows().Create(app, run, engine));
  fs::remove_all(dir_ / "user");  // nowhere to write the file
  window.Reset();
  EXPECT_TRUE(window.WorkerEnded());
  run.log.Close();
  const std::string log = dir_.Read("logs/log.txt");
  EXPECT_NE(log.find("Cannot save the settings file " + (dir_ / "user/SettingsPackage.xml") + ": "), std::string::npos)
      << log;
}

}  // namespace
