// The worker records outcomes on package records while the GUI thread rebuilds the
// package list and saves the state documents: the records are only touched under
// the package-list lock, the state nodes only under the state lock.
#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/lock.h"
#include "manager/packages/package_testing.h"

namespace kv::packages_internal {
namespace {

TEST(PackageStress, WorkerMarksWhileTheListIsRebuiltAndSaved) {
  TestModel t;
  std::string definition = "<D>";
  for (int i = 0; i < 16; ++i) definition += "<files path=\"Data/P" + std::to_string(i) + "\"/>";
  t.Definition(definition + "</D>");
  t.model.LoadPackageDatabase();
  t.dir.Write("user/keep", "");
  t.model.logSink = [](const ZString&) {};

  std::atomic<bool> stop{false};
  std::atomic<int> marked{0};
  std::thread worker([&] {
    while (!stop) {
      // As the worker does: choose under the list lock, record the outcome.
      ZLockGuard list(t.model.packageListLock);
      for (ZPackage* package : t.model.packages) {
        if (!package->NeedsDownload()) continue;
        package->RequestDownload();
        package->MarkDownloaded();
        package->MarkInstalled();
        ++marked;
        break;
      }
    }
  });
  for (int round = 0; round < 40; ++round) {
    {
      ZLockGuard list(t.model.packageListLock);
      for (ZPackage* package : t.model.packages) package->RequestInstallation();
    }
    if (round % 4 == 0) t.model.LoadPackageDatabase();
    t.model.SaveStateDocuments();
    std::this_thread::yield();
  }
  stop = true;
  worker.join();
  EXPECT_GT(marked.load(), 0);
  // What was saved last reads back as a whole document with one item per package.
  TestModel back;
  back.runContext.userDataFolder = ZString::FromUtf8(t.dir / "user");
  back.model.LoadStateDocuments();
  EXPECT_EQ(back.model.packageSettings.SubItemCount(), 16);
}

}  // namespace
}  // namespace kv::packages_internal
