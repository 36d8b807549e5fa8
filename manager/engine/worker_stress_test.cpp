// The dialog hand-over and the status post under load: the worker asks question after
// question while the GUI side answers, posts status and reads it; a stop in the middle
// of a wait still answers with the default.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/questions.h"
#include "core/exception.h"
#include "manager/engine/engine_testing.h"
#include "manager/engine/package_engine.h"
#include "manager/packages/manager_model.h"

namespace {

using kv::engine_internal::EngineFolders;

class CountingQuestions final : public ZQuestions {
 public:
  void Show(Notice, const ZString&, const ZString&) override {}
  bool AskQuestion(const ZString&, bool, const ZString&, bool d, bool) override { return d; }
  int32_t AskChoice(const ZString& content, bool, const ZString&, const ZString&, const ZString&, int32_t) override {
    // The answer tells which question it was: a mixed-up request shows.
    return content.ToUtf8().size() % 2 == 0 ? 1 : 3;
  }
  bool ChooseFolder(const ZString&, const ZString&, ZString&) override { return false; }
  bool ChooseFile(const ZString&, const ZString&, bool, ZString&) override { return false; }
  void Progress(const ZString&, int64_t, int64_t) override {}
};

TEST(WorkerStressTest, QuestionsAndStatusPostsCrossBetweenTheThreadsIntact) {
  EngineFolders folders;
  ZRunContext& runContext = folders.runContext;
  CountingQuestions questions;
  ZSlot<ZQuestions>::Override use(g_questionsSlot, &questions);
  ZManagerModel model{runContext};
  ZPackageEngine engine(runContext, model);
  engine.queue.pollIntervalMs = 1;
  // The worker steps on with nothing to do while a unit's questions come from a
  // thread of the worker's side.
  engine.StartWorker();
  std::atomic<int32_t> asked{0};
  std::atomic<int32_t> wrong{0};
  std::thread unit([&] {
    for (int i = 0; i < 50 && !engine.downloadThread.TerminationRequested(); ++i) {
      const std::string text(static_cast<size_t>(10 + asked % 7), 'q');
      const int32_t answer = engine.ShowDialogFromWorker(ZString::FromUtf8(text), false, ZString("A"), ZString("B"),
                                                         ZString("C"), 2, false, ZString());
      if (engine.downloadThread.TerminationRequested()) break;
      if (answer != (text.size() % 2 == 0 ? 1 : 3)) wrong.fetch_add(1);
      engine.SetStatusInfo(ZString::FromUtf8(text), true, 0.5);
      asked.fetch_add(1);
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (asked < 40 && std::chrono::steady_clock::now() < deadline) {
    engine.ApplyWorkerPosts();
    engine.runContext.status.lock.Lock(true);
    const std::string text = engine.runContext.status.text.ToUtf8();
    engine.runContext.status.lock.Unlock();
    EXPECT_TRUE(text.empty() || text.find_first_not_of('q') == std::string::npos) << text;
    std::this_thread::yield();
  }
  // Stop while the unit may be waiting for an answer that nobody gives any more: the
  // request to end answers it with its default. The unit runs beside the worker, so it
  // must see that request before the worker's end clears it.
  engine.downloadThread.RequestTerminate();
  unit.join();
  EXPECT_TRUE(engine.StopWorker());
  EXPECT_GE(asked.load(), 40);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_FALSE(engine.dialog.pending);
}

// Work queued from the GUI side, one file after another, while the worker's interval
// is far longer than the test: only the wake of each queueing moves the worker on.
TEST(WorkerStressTest, QueuedWorkIsTakenUpByItsWakeAlone) {
  EngineFolders folders;
  ZRunContext& runContext = folders.runContext;
  ZManagerModel model{runContext};
  ZPackageEngine engine(runContext, model);
  engine.queue.pollIntervalMs = 600000;
  engine.StartWorker();
  auto done = [&] {
    int32_t n = 0;
    for (const std::string& line : folders.LogTexts())
      if (line.find(" addon failed. ") != std::string::npos) ++n;
    return n;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int32_t queued = 0;
  for (; queued < 40 && std::chrono::steady_clock::now() < deadline; ++queued) {
    {
      ZLockGuard hold(engine.queue.lock);
      engine.queue.addonInstalls.Add(ZString::FromUtf8(folders.dir / ("missing" + std::to_string(queued))));
    }
    engine.WakeWorker();
    while (done() <= queued && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(engine.StopWorker());
  EXPECT_EQ(done(), 40);
}

}  // namespace
