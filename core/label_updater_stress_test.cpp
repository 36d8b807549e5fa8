#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/label_updater.h"

namespace {

class GuiLabel : public ZStatusLabel {
 public:
  uint64_t GuiThreadId() const override { return gui; }
  void SetHintContent(const ZContentRef& content) override {
    offThread += ZCurrentThreadId() != gui;
    last = content.Get()->Text();
    ++shown;
  }
  void Invalidate() override {}
  void ProcessEvents() override {}

  uint64_t gui = ZCurrentThreadId();
  ZString last;
  int shown = 0, offThread = 0;
};

// Workers post while the GUI thread applies: only the GUI thread touches the
// label, and the last text posted is the one shown in the end.
TEST(LabelUpdaterStress, WorkersPostWhileTheGuiApplies) {
  GuiLabel label;
  ZLabelUpdater u;
  u.label = &label;
  u.threadAware = true;
  std::atomic<int> running{4};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < 2000; ++i)
        u.SetText(ZString::FromUtf8("worker " + std::to_string(w) + " step " + std::to_string(i)), false);
      running.fetch_sub(1);
    });
  while (running.load() > 0) u.ApplyPendingText();
  for (std::thread& t : workers) t.join();
  u.SetText(ZString("done"), false);
  std::thread last([&] { u.SetText(ZString::FromUtf8("final text"), false); });
  last.join();
  EXPECT_TRUE(u.ApplyPendingText());
  EXPECT_EQ(label.last, ZString("final text"));
  EXPECT_EQ(label.offThread, 0);
  EXPECT_GT(label.shown, 1);
}

}  // namespace
