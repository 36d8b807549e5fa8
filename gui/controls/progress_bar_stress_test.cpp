// Workers move a progress bar: none of them paints, the GUI thread does.
#include "gui/controls/progress_bar.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/gui_test_bed.h"

namespace {

// Counts the Invalidate calls made on a thread other than the one that built the bar, so it must
// be constructed on the GUI thread; the count is atomic because several workers could raise it at
// once.
struct CountingBar : ZProgressBar {
  using ZProgressBar::ZProgressBar;
  std::atomic<int32_t> offGui{0};
  uint64_t gui = ZCurrentThreadId();
  void Invalidate() override {
    if (ZCurrentThreadId() != gui) ++offGui;
    ZProgressBar::Invalidate();
  }
};

TEST(ProgressBarStress, WorkersOnlyQueueAndTheGuiThreadPaints) {
  ZGuiTestBed bed;
  auto* w = bed.NewWindow("w", {0, 0}, {100, 20});
  auto* bar = new CountingBar(w, ZString("bar"), 0, 1e6);
  w->SetClientControl(bar);
  w->modeless = true;
  w->Show();
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t)
    workers.emplace_back([&, t] {
      // Each worker has its own stretch of values, worker 2 from 40001 to 60000, and forces every
      // 64th call, so updates get queued however far the clock has moved.
      for (int i = 1; i <= 20000; ++i) bar->SetPosition(t * 20000 + i, (i & 63) == 0);
    });
  std::thread clock([&] {
    while (!stop.load()) bed.clock.Advance(7);
  });
  for (auto& worker : workers) worker.join();
  stop = true;
  clock.join();
  EXPECT_EQ(bar->offGui.load(), 0);
  EXPECT_GE(bed.windows->QueuedUpdateCount(), 1);
  bed.windows->ProcessEvents();
  EXPECT_EQ(bed.windows->QueuedUpdateCount(), 0);
  bed.Delete(w);
}

}  // namespace
