#include "core/label_updater.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/clock.h"

namespace {

// A label whose window runs on the thread that made it; it records what reaches it
// and from which thread.
class RecordingLabel : public ZStatusLabel {
 public:
  uint64_t GuiThreadId() const override { return gui; }
  void SetHintContent(const ZContentRef& content) override {
    // The comparison adds 0 or 1, so this counts the calls made off the label's own thread.
    offThread += ZCurrentThreadId() != gui;
    texts.push_back(content.Get()->Text());
    alignments.push_back(content.Get()->textAlignment);
  }
  void Invalidate() override { ++invalidated; }
  void ProcessEvents() override { ++processed; }

  // Taken when the label is constructed, so the test's thread plays the GUI thread.
  uint64_t gui = ZCurrentThreadId();
  std::vector<ZString> texts;
  std::vector<uint8_t> alignments;
  int invalidated = 0, processed = 0, offThread = 0;
};

void OnWorker(ZLabelUpdater& u, const ZString& text) {
  std::thread worker([&] { u.SetText(text, false); });
  worker.join();
}

TEST(LabelUpdater, WorkerTextWaitsForTheGuiSide) {
  RecordingLabel label;
  ZLabelUpdater u;
  u.label = &label;
  u.threadAware = true;
  OnWorker(u, ZString("Extracting 1 of 3"));
  EXPECT_TRUE(label.texts.empty());
  EXPECT_TRUE(u.pendingDirty);
  OnWorker(u, ZString::FromUtf8("Extracting 2 of 3"));  // replaces the pending text
  EXPECT_TRUE(label.texts.empty());
  // The sum is 0 only if the worker caused neither a repaint nor event processing.
  EXPECT_EQ(label.invalidated + label.processed, 0);

  EXPECT_TRUE(u.ApplyPendingText());
  ASSERT_EQ(label.texts.size(), 1u);
  EXPECT_EQ(label.texts[0], ZString("Extracting 2 of 3"));
  EXPECT_EQ(label.alignments[0], 24);
  EXPECT_EQ(label.invalidated, 1);
  EXPECT_FALSE(u.pendingDirty);
  // The first apply cleared the flag, so a second finds nothing and leaves the label alone.
  EXPECT_FALSE(u.ApplyPendingText());
  EXPECT_EQ(label.texts.size(), 1u);
  EXPECT_EQ(label.offThread, 0);

  // The worker's own text may go away before the GUI side shows it.
  {
    ZString transient = ZString::FromUtf8("Installing Ä");
    OnWorker(u, transient);
  }
  EXPECT_TRUE(u.ApplyPendingText());
  EXPECT_EQ(label.texts.back(), ZString::FromUtf8("Installing Ä"));
}

TEST(LabelUpdater, NoLabelDoesNothingOnAnyThread) {
  ZLabelUpdater u;
  u.threadAware = true;
  OnWorker(u, ZString("x"));
  // The missing label is checked before the thread, so the worker's text is dropped, not kept
  // pending.
  EXPECT_FALSE(u.pendingDirty);
  u.SetText(ZString("y"), true);
  EXPECT_FALSE(u.ApplyPendingText());
}

TEST(LabelUpdater, RepaintsAtMostEvery100MsUnlessForced) {
  // Starts far enough from the initial lastRefreshTime of 0 that the first unforced text is due:
  // 10000 is not below 100.
  ZFakeClock clock(10000);
  RecordingLabel label;
  ZLabelUpdater u;
  u.label = &label;
  u.threadAware = true;
  u.SetText(ZString("a"), false);
  EXPECT_EQ(label.invalidated, 1);
  EXPECT_EQ(label.processed, 1);
  clock.Advance(99);
  u.SetText(ZString("b"), false);  // content set, no repaint
  EXPECT_EQ(label.texts.size(), 2u);
  EXPECT_EQ(label.invalidated, 1);
  EXPECT_EQ(label.processed, 1);
  // Only 99 ms after the last repaint, yet force passes the interval check and moves
  // lastRefreshTime to 10099.
  u.SetText(ZString("c"), true);
  EXPECT_EQ(label.invalidated, 2);
  EXPECT_EQ(label.processed, 2);
  EXPECT_EQ(u.lastRefreshTime, 10099u);
  // The clock now reads 10199, exactly 100 after the forced repaint; the check holds back only
  // smaller differences, so this one repaints.
  clock.Advance(100);
  u.SetText(ZString("d"), false);
  EXPECT_EQ(label.processed, 3);
  EXPECT_EQ(label.texts.back(), ZString("d"));
  EXPECT_FALSE(u.pendingDirty);
}

TEST(LabelUpdater, NotThreadAwareShowsAtOnce) {
  ZFakeClock clock(500);
  RecordingLabel label;
  ZLabelUpdater u;
  u.label = &label;
  u.SetText(ZString("direct"), false);
  EXPECT_EQ(label.texts.size(), 1u);
  EXPECT_FALSE(u.pendingDirty);
}

}  // namespace

namespace {

class RecordingProgress : public ZStatusProgress {
 public:
  void ShowProgress(const ZContentRef& text, double minimum, double maximum, double value, int32_t bar,
                    bool force) override {
    // A reference without content is recorded as an empty text instead of being read through.
    calls.push_back({text.Get() != nullptr ? text.Get()->Text() : ZString(), minimum, maximum, value, bar, force});
  }
  struct Call {
    ZString text;
    double minimum, maximum, value;
    int32_t bar;
    bool force;
  };
  std::vector<Call> calls;
};

// The progress half: the bar and the window get the values from the worker's thread
// too, while the label's text waits for the GUI side; without a label the bars still move.
TEST(LabelUpdater, TextAndProgressMoveTheBarsFromAnyThread) {
  RecordingLabel label;
  RecordingProgress bar, window;
  ZLabelUpdater u;
  u.label = &label;
  u.threadAware = true;
  u.progressBar = &bar;
  u.progressWindow = &window;
  // SetText returns early here after storing the text, but SetTextAndProgress still goes on to
  // both progress controls on the worker's thread.
  std::thread([&] { u.SetTextAndProgress(ZString("Installing a.vst3"), 0.0, 1.0, 0.25, false, 0); }).join();
  EXPECT_TRUE(label.texts.empty());
  EXPECT_TRUE(u.pendingDirty);
  for (RecordingProgress* p : {&bar, &window}) {
    ASSERT_EQ(p->calls.size(), 1u);
    EXPECT_EQ(p->calls[0].text, ZString("Installing a.vst3"));
    EXPECT_EQ(p->calls[0].minimum, 0.0);
    EXPECT_EQ(p->calls[0].maximum, 1.0);
    EXPECT_EQ(p->calls[0].value, 0.25);
    EXPECT_FALSE(p->calls[0].force);
  }
  // With the window detached as well, its count must stay at 1 while the bar receives a second
  // call.
  u.label = nullptr;
  u.progressWindow = nullptr;
  u.SetTextAndProgress(ZString("later"), 0.0, 1.0, 0.5, true, 0);
  ASSERT_EQ(bar.calls.size(), 2u);
  EXPECT_EQ(bar.calls[1].value, 0.5);
  EXPECT_TRUE(bar.calls[1].force);
  EXPECT_EQ(window.calls.size(), 1u);
}

}  // namespace
