#include <gtest/gtest.h>

#include <atomic>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "tests/support/gui_test_bed.h"

namespace {

// Workers queue controls while the GUI thread refreshes and destroys them: no
// pass may touch a destroyed control, and no queued control may be lost.
TEST(WindowsStress, CrossThreadUpdatesMeetDestruction) {
  ZGuiTestBed bed;
  auto* w = bed.NewWindow("w", {0, 0}, {64, 64});
  constexpr int kControls = 64;
  std::vector<std::atomic<ZControl*>> controls(kControls);
  for (auto& c : controls) c = new ZControl(w);
  std::atomic<bool> stop{false};
  // Keeps a control alive while a worker queues it; passes run beside the workers.
  std::shared_mutex lifetime;
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&, t] {
      uint32_t i = t;
      while (!stop.load()) {
        std::shared_lock<std::shared_mutex> alive(lifetime);
        if (ZControl* c = controls[i++ % kControls].load()) bed.windows->QueueCrossThreadUpdate(c);
      }
    });
  }
  for (int round = 0; round < 300; ++round) {
    int slot = round % kControls;
    {
      std::unique_lock<std::shared_mutex> deleting(lifetime);
      delete controls[slot].exchange(nullptr);
      controls[slot] = new ZControl(w);
    }
    bed.windows->ProcessEvents();
  }
  stop = true;
  for (auto& t : workers) t.join();
  bed.windows->ProcessEvents();
  EXPECT_EQ(bed.windows->QueuedUpdateCount(), 0);
}

}  // namespace
