#include "manager/engine/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/questions.h"
#include "core/clock.h"
#include "data/data_item.h"
#include "io/http.h"
#include "manager/engine/engine_testing.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "tests/support/https_server.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/scripted_questions.h"

namespace {

using kv::engine_internal::EngineFolders;
namespace fs = std::filesystem;

class WorkerTest : public ::testing::Test {
 protected:
  WorkerTest() : engine_(runContext, model_) {
    InitHttpLibrary();
    SetHttpCaBundle(ZString::FromUtf8(server_.CaFile()));
    runContext.serverAddress = ZString::FromUtf8(server_.BaseUrl());
  }
  ~WorkerTest() override {
    engine_.StopWorker();
    model_.addonItems.Clear(false, true);
    model_.packages.Clear(false, true);
    SetHttpCaBundle(ZString());
  }

  // An addon item that asks for a download-only request; the server has none of its files.
  ZInstallItem& AddAddon(const char* name) {
    auto* definition = new ZDataItem("item");
    definition->SetAttribute(ZHashedKey("name"), ZVariant(ZString(name)));
    definition->SetAttribute(ZHashedKey("url"),
                             ZVariant(ZString("/download/addons/").Append(ZString(name)).Append(".rabbeckpack")));
    owned_.emplace_back(definition);
    auto* state = new ZDataItem("state");
    owned_.emplace_back(state);
    auto* item = new ZInstallItem(&model_, definition, state);
    item->install = false;
    item->download = true;
    model_.addonItems.Add(item);
    return *item;
  }
  // A package that asks for a download; the server has none of its files.
  ZPackage& AddPackage(const char* name) {
    auto* definition = new ZDataItem("files");
    owned_.emplace_back(definition);
    auto* state = new ZDataItem("item");
    state->SetAttribute(ZHashedKey("Version"), ZVariant(ZString("1")));
    state->SetAttribute(ZHashedKey("Download"), ZVariant(int32_t(1)));
    state->SetAttribute(ZHashedKey("Install"), ZVariant(int32_t(1)));
    owned_.emplace_back(state);
    auto* package = new ZPackage(&model_, definition, state, nullptr, ZString(name), ZString("pkgs"), ZString());
    model_.packages.Add(package);
    return *package;
  }
  // An addon file in the test's folder, queued for installation (it does not exist:
  // its installation fails, inside the unit).
  void Queue(const char* file) {
    engine_.queue.lock.Lock(true);
    engine_.queue.addonInstalls.Add(ZString::FromUtf8(folders_.dir / ("in/" + std::string(file))));
    engine_.queue.lock.Unlock();
  }
  // The removal of an installed addon whose installation log names a file outside its
  // folder: the removal reports it.
  void QueueUninstall(const char* name) {
    isolated_.dir.Write("data/Vantrosk/InstalledProducts/" + std::string(name) + ".zproduct.xml",
                        "<Installation name=\"" + std::string(name) +
                            "\"><Quenvar><file>../evil.dev</file></Quenvar></Installation>");
    auto* root = new ZDataItem("Installation");
    root->SetAttribute(ZHashedKey("name"), ZVariant(ZString(name)));
    root->SetAttribute(ZHashedKey("uninstallflag"), ZVariant(int32_t(1)));
    engine_.queue.lock.Lock(true);
    engine_.queue.addonUninstallItems.Add(root);
    engine_.queue.addonUninstallNames.Add(ZString(name).Append(".zproduct.xml"));
    engine_.queue.addonUninstallPending = true;
    engine_.queue.lock.Unlock();
  }
  static std::string Reported(const char* name) {
    return std::string(name) + ":\nInvalid path ../evil.dev in the installation log, skipped.\n\n";
  }
  // The units the worker started, in order, from the log.
  std::vector<std::string> Units() const {
    std::vector<std::string> units;
    for (std::string line : folders_.LogTexts()) {
      if (!line.empty() && line[0] == '\n') line.erase(0, 1);
      if (line.rfind("INSTALLING ", 0) == 0)
        units.push_back("install " + fs::path(line.substr(11)).filename().string());
      else if (line.rfind("STARTING DOWNLOAD FOR ITEM ", 0) == 0)
        units.push_back("download " + line.substr(27));
    }
    return units;
  }

  EngineFolders folders_;
  kvtest::TempDir served_;
  kvtest::HttpsServer server_{served_.str()};
  kvtest::IsolatedFolders isolated_;

  ZRunContext& runContext = folders_.runContext;
  ZManagerModel model_{runContext};
  ZPackageEngine engine_;
  std::vector<std::unique_ptr<ZDataItem>> owned_;
};

TEST_F(WorkerTest, OneUnitPerStepQueuedAddonsFirstInTheirOrder) {
  AddAddon("Pack");
  Queue("a.zproduct");
  Queue("b.zproduct");
  const std::vector<std::string> expected = {"install a.zproduct", "install b.zproduct", "download Pack",
                                             "download Pack", "download Pack"};
  for (size_t i = 0; i < expected.size(); ++i) {
    engine_.WorkerStep();
    EXPECT_EQ(Units().size(), i + 1) << "one unit per step";
  }
  engine_.WorkerStep();
  EXPECT_EQ(Units(), expected) << "the addon is given up at its third failure";
  EXPECT_EQ(engine_.posts.busyState.load(), 0);
  EXPECT_EQ(engine_.queue.pollIntervalMs.load(), 500);
}

// A package's unit ends with the worker woken, as a transfer's end does: the next package
// (or the run's end) is not held back by a poll interval.
TEST_F(WorkerTest, APackagesUnitWakesTheWorkerForTheNextStep) {
  AddPackage("Alpha");
  engine_.queue.wake.TakeWake();
  engine_.WorkerStep();
  EXPECT_EQ(Units(), std::vector<std::string>{"download Alpha"});
  EXPECT_TRUE(engine_.queue.wake.TakeWake());
}

TEST_F(WorkerTest, AFailedUnitMarksItsItemFailedAndTheWorkerGoesOn) {
  runContext.silentMode = true;
  // The offline run's update without its version: the download unit fails before it starts.
  ZInstallItem& pack = AddAddon("Pack");
  auto* update = new ZDataItem("update");
  owned_.emplace_back(update);
  pack.offlineUpdateNode = update;
  // An update without its address: every addon file's look-up of its item fails.
  ZInstallItem& kit = AddAddon("Kit");
  kit.download = false;
  kit.install = true;
  auto* noUrl = new ZDataItem("update");
  noUrl->SetAttribute(ZHashedKey("version"), ZVariant(int32_t(2)));
  owned_.emplace_back(noUrl);
  kit.updateNodes.push_back(noUrl);
  Queue("fail.zproduct");
  Queue("next.zproduct");
  for (int i = 0; i < 5; ++i) engine_.WorkerStep();
  const std::vector<std::string> expected = {"install fail.zproduct", "install next.zproduct"};
  EXPECT_EQ(Units(), expected);
  EXPECT_TRUE(pack.installFailed);
  EXPECT_FALSE(pack.NeedsDownload());
  EXPECT_EQ(runContext.exitCode.load(), 1);
  const std::string failed = "Download of Pack failed: Could not find required attribute (version).";
  EXPECT_TRUE(folders_.Logged(failed));
  const std::string all = folders_.dir.Read("user/log.txt");
  EXPECT_EQ(all.find(failed, all.find(failed) + 1), std::string::npos) << "a failed item is not tried again";
  EXPECT_TRUE(folders_.Logged("Installation of the addon file failed: Could not find required attribute (url)."));
}

TEST_F(WorkerTest, AnUninstallQueuedWhileOneRunsStaysQueuedForTheNextStep) {
  runContext.silentMode = true;
  ZInstallItem& first = AddAddon("First");
  first.download = false;
  first.installed = true;
  QueueUninstall("First");
  // The GUI queues another one meanwhile: when the first item's row changes.
  model_.guiThread = std::this_thread::get_id();
  bool queued = false;
  model_.rowRefresher = [&](ZInstallItem& item) {
    if (queued || &item != &first) return;
    queued = true;
    QueueUninstall("Later");
  };
  engine_.WorkerStep();
  EXPECT_TRUE(queued);
  EXPECT_FALSE(first.installed);
  EXPECT_TRUE(engine_.queue.addonUninstallPending);
  engine_.WorkerStep();
  EXPECT_FALSE(engine_.queue.addonUninstallPending);
  EXPECT_TRUE(folders_.Logged("Uninstallation of First completed.\r\n"));
  EXPECT_TRUE(folders_.Logged("Uninstallation of Later completed.\r\n"));
  // The errors were reported once per run of the uninstallation, and emptied.
  EXPECT_TRUE(folders_.Logged("Dialog not shown in silent mode: " + Reported("First") + "\r\n"));
  EXPECT_TRUE(folders_.Logged("Dialog not shown in silent mode: " + Reported("Later") + "\r\n"));
  EXPECT_TRUE(engine_.addonUninstallErrors.IsEmpty());
}

TEST_F(WorkerTest, WhileClosingAfterAnAddonNothingNewStarts) {
  Queue("a.zproduct");
  engine_.queue.closeAfterAddonInstall = true;
  engine_.WorkerStep();
  EXPECT_TRUE(Units().empty());
}

// A clock whose sleeps hold the sleeper until the test lets go, noting what was asked
// and how many units had started by then.
class GateClock final : public ZClock {
 public:
  explicit GateClock(std::function<size_t()> units) : units_(std::move(units)) {}
  int64_t NowMs() override { return now_.load(); }
  void SleepMs(int64_t ms) override {
    std::unique_lock<std::mutex> hold(lock_);
    sleeps.push_back({ms, units_()});
    changed_.notify_all();
    changed_.wait(hold, [this] { return open_; });
    now_ += ms;
  }
  struct Sleep {
    int64_t ms;
    size_t unitsBefore;
  };
  // Waits for the first sleep and returns it.
  Sleep First() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return !sleeps.empty(); });
    return sleeps.front();
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<Sleep> sleeps;

 private:
  std::function<size_t()> units_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  std::atomic<int64_t> now_{0};
  ZSlot<ZClock>::Override use_{g_clockSlot, this};
};

// Work announced before the worker starts is its first step, with no poll interval
// before it; after it, the interval still times the worker's wait.
TEST_F(WorkerTest, AnnouncedWorkIsTheFirstStepWithoutWaitingThePollInterval) {
  GateClock clock([this] { return Units().size(); });
  Queue("a.zproduct");
  engine_.WakeWorker();
  engine_.StartWorker();
  const GateClock::Sleep first = clock.First();
  EXPECT_EQ(first.unitsBefore, 1u) << "the queued unit ran before the worker's first wait";
  EXPECT_EQ(first.ms, 500);
  clock.Open();
  engine_.StopWorker();
}

// Without an announcement the idle worker sleeps its whole interval before each step.
TEST_F(WorkerTest, AnIdleWorkerWaitsItsIntervalBeforeEachStep) {
  GateClock clock([this] { return Units().size(); });
  engine_.StartWorker();
  const GateClock::Sleep first = clock.First();
  EXPECT_EQ(first.unitsBefore, 0u);
  EXPECT_EQ(first.ms, 500);
  clock.Open();
  engine_.StopWorker();
}

TEST_F(WorkerTest, AWorkersQuestionIsAnsweredThroughTheHost) {
  ZScriptedQuestions questions;
  ZSlot<ZQuestions>::Override use(g_questionsSlot, &questions);
  engine_.queue.pollIntervalMs = 1;
  // The removal's report is the worker's question.
  QueueUninstall("Strings");
  engine_.StartWorker();
  // This thread is the host's GUI side.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (questions.asked.empty() && std::chrono::steady_clock::now() < deadline) {
    engine_.ApplyWorkerPosts();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  engine_.StopWorker();
  EXPECT_EQ(questions.asked, std::vector<std::string>{Reported("Strings")});
  EXPECT_TRUE(engine_.addonUninstallErrors.IsEmpty()) << "the answer let the step go on";
  EXPECT_FALSE(engine_.dialog.pending);
  EXPECT_TRUE(folders_.Logged("\r\n") && folders_.Logged("Download thread started."));
}

TEST_F(WorkerTest, AStopAnswersAWaitingQuestionWithItsDefault) {
  ZScriptedQuestions questions;
  ZSlot<ZQuestions>::Override use(g_questionsSlot, &questions);
  engine_.queue.pollIntervalMs = 1;
  QueueUninstall("Strings");
  engine_.StartWorker();
  while (!engine_.dialog.pending) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Nobody answers: the stop ends the wait.
  EXPECT_TRUE(engine_.StopWorker());
  EXPECT_TRUE(engine_.addonUninstallErrors.IsEmpty()) << "the step went on past its question";
  EXPECT_FALSE(engine_.dialog.pending);
  EXPECT_TRUE(questions.asked.empty());
}

TEST_F(WorkerTest, InSilentModeAQuestionIsLoggedAndTakesItsDefault) {
  runContext.silentMode = true;
  EXPECT_EQ(engine_.ShowDialogFromWorker(ZString("Retry?"), false, ZString("Retry"), ZString("Cancel"), ZString(), 2,
                                         false, ZString()),
            2);
  EXPECT_TRUE(folders_.Logged("Dialog not shown in silent mode: Retry?"));
  EXPECT_FALSE(engine_.dialog.pending);
}

TEST_F(WorkerTest, TheStatusPostIsLoggedAndItsProgressClamped) {
  engine_.SetStatusInfo(ZString("Half"), true, 1.5);
  ZStatusRecord& status = engine_.runContext.status;
  status.lock.Lock(true);
  EXPECT_EQ(status.text.ToUtf8(), "Half");
  EXPECT_EQ(status.progress, 1.0);
  status.lock.Unlock();
  engine_.SetStatusInfo(ZString("Text only"), false, -3.0);
  EXPECT_EQ(status.progress, 1.0);
  EXPECT_TRUE(folders_.Logged("  info : Half\r\n"));
}

TEST_F(WorkerTest, TheOfflineRunEndsWithItsSetAsideDownloadsRequestedAgain) {
  ZInstallItem& pack = AddAddon("Pack");
  pack.download = false;
  pack.offlineSetAside = true;
  engine_.queue.offlineStopRequested = true;
  engine_.queue.offlineDataRun = 2;
  engine_.WorkerStep();
  // Requested again, and taken up by the same step once the offline run is closed.
  EXPECT_EQ(Units(), std::vector<std::string>{"download Pack"});
  EXPECT_TRUE(pack.install);
  EXPECT_FALSE(pack.offlineSetAside);
  EXPECT_EQ(engine_.queue.offlineDataRun.load(), 0);
  EXPECT_FALSE(engine_.queue.offlineStopRequested);
  EXPECT_TRUE(engine_.posts.offlineRunEnded);
  EXPECT_TRUE(folders_.Logged("  info : Download of offline installation data was cancelled."));
}

}  // namespace
