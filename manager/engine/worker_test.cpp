#include "manager/engine/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/questions.h"
#include "core/exception.h"
#include "data/data_item.h"
#include "manager/engine/engine_test_util_p.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "tests/support/scripted_questions.h"

namespace {

using kv::engine_internal::EngineFolders;

// An engine whose units of work are the test's: each records itself, and the ones
// the test names ask a question or fail.
class TestEngine final : public ZManagerEngine {
 public:
  using ZManagerEngine::ZManagerEngine;

  void InstallAddon(ZInstallItem*, const ZString& path, bool) override {
    done.push_back("install " + path.ToUtf8());
    if (path == "ask") answers.push_back(ShowDialogFromWorker(ZString("Replace it?"), false, ZString("Yes"),
                                                              ZString("No"), ZString(), 2, false, ZString()));
    if (path == "fail") ZException::Throw("The addon file is damaged.");
  }
  void DownloadItem(ZInstallItem& item) override {
    done.push_back("download " + item.GetName().ToUtf8());
    ZException::Throw("The server node has no \"url\".");
  }
  void ProcessAddonsInstallFile() override { ++idleSteps; }
  void UninstallAddons(ZPtrArray<ZDataItem>& items, ZStringArray& names) override {
    done.push_back("uninstall " + std::to_string(items.Count()) + " " + names[0].ToUtf8());
    addonUninstallErrors = ZString("Could not remove ").Append(names[0]);
    if (queueDuringUninstall) {
      // The GUI queues another one meanwhile.
      queueDuringUninstall = false;
      queue.lock.Lock(true);
      queue.addonUninstallItems.Add(new ZDataItem("addon"));
      queue.addonUninstallNames.Add(ZString("Later"));
      queue.addonUninstallPending = true;
      queue.lock.Unlock();
    }
  }
  bool queueDuringUninstall = false;

  std::vector<std::string> done;
  std::vector<int32_t> answers;
  std::atomic<int32_t> idleSteps{0};
};

class WorkerTest : public ::testing::Test {
 protected:
  WorkerTest() : engine_(runContext, model_) {}
  ~WorkerTest() override {
    engine_.StopWorker();
    model_.addonItems.Clear(false, true);
  }

  // An addon item that asks for a download-only request.
  ZInstallItem& AddAddon(const char* name) {
    auto* definition = new ZDataItem("item");
    definition->SetAttribute(ZHashedString("name"), ZVariant(ZString(name)));
    owned_.emplace_back(definition);
    auto* state = new ZDataItem("state");
    owned_.emplace_back(state);
    auto* item = new ZInstallItem(&model_, definition, state);
    item->install = false;
    item->download = true;
    model_.addonItems.Add(item);
    return *item;
  }
  void Queue(const char* path) {
    engine_.queue.lock.Lock(true);
    engine_.queue.addonInstalls.Add(ZString(path));
    engine_.queue.lock.Unlock();
  }

  EngineFolders folders_;

  ZRunContext& runContext = folders_.runContext;
  ZManagerModel model_{runContext};
  TestEngine engine_;
  std::vector<std::unique_ptr<ZDataItem>> owned_;
};

TEST_F(WorkerTest, OneUnitPerStepQueuedAddonsFirstInTheirOrder) {
  AddAddon("Pack");
  Queue("a.zproduct");
  Queue("b.zproduct");
  for (int i = 0; i < 4; ++i) engine_.WorkerStep();
  const std::vector<std::string> expected = {"install a.zproduct", "install b.zproduct", "download Pack"};
  EXPECT_EQ(engine_.done, expected);
  EXPECT_EQ(engine_.idleSteps.load(), 1);
  EXPECT_EQ(engine_.posts.busyState.load(), 0);
  EXPECT_EQ(engine_.queue.pollIntervalMs.load(), 500);
}

TEST_F(WorkerTest, AFailedUnitMarksItsItemFailedAndTheWorkerGoesOn) {
  runContext.silentMode = true;
  ZInstallItem& pack = AddAddon("Pack");
  Queue("fail");
  Queue("next");
  for (int i = 0; i < 5; ++i) engine_.WorkerStep();
  const std::vector<std::string> expected = {"install fail", "install next", "download Pack"};
  EXPECT_EQ(engine_.done, expected) << "a failed item is not tried again";
  EXPECT_TRUE(pack.installFailed);
  EXPECT_FALSE(pack.NeedsDownload());
  EXPECT_EQ(runContext.exitCode.load(), 1);
  EXPECT_TRUE(folders_.Logged("Download of Pack failed: The server node has no \"url\"."));
  EXPECT_TRUE(folders_.Logged("Installation of the addon file failed: The addon file is damaged."));
}

TEST_F(WorkerTest, AnUninstallQueuedWhileOneRunsStaysQueuedForTheNextStep) {
  runContext.silentMode = true;
  engine_.queue.lock.Lock(true);
  engine_.queue.addonUninstallItems.Add(new ZDataItem("addon"));
  engine_.queue.addonUninstallNames.Add(ZString("First"));
  engine_.queue.addonUninstallPending = true;
  engine_.queue.lock.Unlock();
  engine_.queueDuringUninstall = true;
  engine_.WorkerStep();
  EXPECT_TRUE(engine_.queue.addonUninstallPending);
  engine_.WorkerStep();
  EXPECT_FALSE(engine_.queue.addonUninstallPending);
  const std::vector<std::string> expected = {"uninstall 1 First", "uninstall 1 Later"};
  EXPECT_EQ(engine_.done, expected);
  // The errors were reported once per run of the uninstallation, and emptied.
  EXPECT_TRUE(folders_.Logged("Dialog not shown in silent mode: Could not remove First"));
  EXPECT_TRUE(engine_.addonUninstallErrors.IsEmpty());
}

TEST_F(WorkerTest, WhileClosingAfterAnAddonNothingNewStarts) {
  Queue("a.zproduct");
  engine_.queue.closeAfterAddonInstall = true;
  engine_.WorkerStep();
  EXPECT_TRUE(engine_.done.empty());
}

TEST_F(WorkerTest, AWorkersQuestionIsAnsweredThroughTheHost) {
  ZScriptedQuestions questions;
  questions.answers = {1};
  ZSlot<ZQuestions>::Override use(g_questionsSlot, &questions);
  engine_.queue.pollIntervalMs = 1;
  Queue("ask");
  engine_.StartWorker();
  // This thread is the host's GUI side.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (engine_.answers.empty() && std::chrono::steady_clock::now() < deadline) {
    engine_.ApplyWorkerPosts();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  engine_.StopWorker();
  ASSERT_EQ(engine_.answers.size(), 1u);
  EXPECT_EQ(engine_.answers[0], 1);
  EXPECT_EQ(questions.asked, std::vector<std::string>{"Replace it?"});
  EXPECT_TRUE(folders_.Logged("\r\n") && folders_.Logged("Download thread started."));
}

TEST_F(WorkerTest, AStopAnswersAWaitingQuestionWithItsDefault) {
  ZScriptedQuestions questions;
  ZSlot<ZQuestions>::Override use(g_questionsSlot, &questions);
  engine_.queue.pollIntervalMs = 1;
  Queue("ask");
  engine_.StartWorker();
  while (!engine_.dialog.pending) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Nobody answers: the stop ends the wait.
  EXPECT_TRUE(engine_.StopWorker());
  ASSERT_EQ(engine_.answers.size(), 1u);
  EXPECT_EQ(engine_.answers[0], 2);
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
  EXPECT_EQ(engine_.done, std::vector<std::string>{"download Pack"});
  EXPECT_TRUE(pack.install);
  EXPECT_FALSE(pack.offlineSetAside);
  EXPECT_EQ(engine_.queue.offlineDataRun.load(), 0);
  EXPECT_FALSE(engine_.queue.offlineStopRequested);
  EXPECT_TRUE(engine_.posts.offlineRunEnded);
  EXPECT_TRUE(folders_.Logged("  info : Download of offline installation data was cancelled."));
}

}  // namespace
