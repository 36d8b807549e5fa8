// The test bed's own helpers: id paths, input tables, the pending drain and the
// scripted answers to modal loops.
#include "tests/support/gui_test_bed.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

struct Ender : ZEventReceiver {
  ZControl* window = nullptr;
  int32_t clicks = 0;
  void OnClick(ZEventArgs32*) {
    ++clicks;
    if (window->isOpen) ZTopLevel::EndModal(window, zmodal::kOk);
  }
};

// A dialog with a panel holding an "ok" control at (40, 30), 40 x 20.
struct Modal : ::testing::Test {
  ZGuiTestBed bed;
  ZRecordingWindow* dialog = bed.NewWindow("dialog", {100, 100}, {200, 100});
  ZControl* panel = new ZControl(dialog, "panel");
  ZControl* ok = new ZControl(panel, "ok");
  Ender ender;
  void SetUp() override {
    // Free controls keep the position and size given them.
    panel->placement.position = {20, 20};
    panel->placement.size = {100, 60};
    ok->placement.position = {40, 30};
    ok->placement.size = {40, 20};
    for (ZControl* c : {panel, ok}) c->autoSize = false;
    ender.window = dialog;
    ok->clickEvent.Connect(&ender, &Ender::OnClick);
  }
};

TEST_F(Modal, PathsAndAnInjectedTable) {
  EXPECT_EQ(bed.Find("dialog/panel/ok"), ok);
  EXPECT_EQ(bed.Find("DIALOG/ok"), ok);
  EXPECT_EQ(bed.Find("dialog/missing/ok"), nullptr);
  EXPECT_EQ(bed.Find("nowindow"), nullptr);
  dialog->Show();
  ASSERT_EQ(ZGuiTestBed::CenterOf(ok), (ZPoint{79, 59})) << ok->placement.origin.x << "," << ok->placement.origin.y;
  bed.Inject({{zmsg::kLeftDown, "dialog/panel/ok", {}, zinput::kLeftButton},
              {zmsg::kLeftUp, "dialog/panel/ok"},
              {zmsg::kLeftDown, "dialog/panel/ok", {}, zinput::kLeftButton},
              {zmsg::kLeftUp, "dialog/panel/ok", {30, 0}}});  // released outside: no click
  EXPECT_EQ(ender.clicks, 1);  // the posted click ran in the drain
}

TEST_F(Modal, AScriptClicksByPathOrUsesTheCloseBox) {
  bed.Script({ZScriptStep::Click("dialog/panel/ok")});
  EXPECT_EQ(dialog->ShowModal(), zmodal::kOk);
  EXPECT_EQ(ender.clicks, 1);
  EXPECT_FALSE(bed.scriptFailed);

  bed.DrainPending();  // the first run's wake-up stays queued until then
  dialog->modalResult = 0;
  bed.Script({ZScriptStep::CloseBox()});
  EXPECT_EQ(dialog->ShowModal(), zmodal::kCancel);
  EXPECT_EQ(ender.clicks, 1);
}

// A box is answered by its button's caption; typed text arrives as character
// records; the pump runs the timers on the fake clock until the condition holds.
TEST_F(Modal, AnswersByCaptionTypesAndPumpsUntilAConditionHolds) {
  ok->SetCaption(ZString("Retry"));
  bed.Script({ZScriptStep::Type("a\xC3\xA9"), ZScriptStep::Press("Retry")});
  EXPECT_EQ(dialog->ShowModal(), zmodal::kOk);
  EXPECT_EQ(ender.clicks, 1);
  EXPECT_FALSE(bed.scriptFailed);
  std::vector<int32_t> typed;
  for (const ZInputEvent& e : dialog->events)
    if (e.type == zinput::kChar) typed.push_back(e.character);
  EXPECT_EQ(typed, (std::vector<int32_t>{u'a', 0xE9}));

  ZRecordingWindow* pad = bed.NewWindow("pad", {400, 100}, {200, 100});
  auto* key = new ZControl(pad, "key");
  key->placement.position = {10, 10};
  key->placement.size = {40, 20};
  key->autoSize = false;
  Ender keyEnder;
  keyEnder.window = pad;
  key->clickEvent.Connect(&keyEnder, &Ender::OnClick);
  pad->modeless = true;
  pad->Show();
  bed.clock.Advance(1000);  // past the input pause that follows the dialog's end
  bed.Type("pad/key", "xy");
  EXPECT_EQ(pad->Count(zinput::kChar), 2);
  EXPECT_TRUE(bed.Click("pad/key"));
  EXPECT_EQ(keyEnder.clicks, 1);

  ZFunctionTimer timer;
  int32_t ticks = 0;
  timer.once = false;
  timer.fn = [&] { ++ticks; };
  timer.Start(100);
  EXPECT_TRUE(bed.PumpUntil([&] { return ticks == 3; }));
  EXPECT_FALSE(bed.PumpUntil([&] { return ticks == 100; }, 500));
  EXPECT_EQ(ticks, 8);
}

// A tick that outlasts its interval (a window repainting on every tick in a slow
// build) keeps a timer always due, so the loop never finds its queue empty; the
// script still gets its turn.
TEST_F(Modal, ALoopThatNeverRunsDryStillTakesTheScriptsSteps) {
  ZFunctionTimer timer;
  int32_t ticks = 0;
  timer.once = false;
  timer.fn = [&] {
    bed.clock.Advance(20);
    if (++ticks == 20000) ZTopLevel::EndModal(dialog, zmodal::kCancel);  // not answered: fail, not hang
  };
  timer.Start(10);
  bed.Script({ZScriptStep::Wait(10), ZScriptStep::Click("dialog/panel/ok")});
  EXPECT_EQ(dialog->ShowModal(), zmodal::kOk);
  EXPECT_EQ(ender.clicks, 1);
  EXPECT_GT(ticks, 1);
  EXPECT_LT(ticks, 20000);
}

TEST_F(Modal, AnExhaustedScriptFailsInsteadOfHanging) {
  int32_t result = -1;
  int64_t start = ZNowMs();
  EXPECT_NONFATAL_FAILURE(
      {
        bed.Script({}, 20);
        result = dialog->ShowModal();
      },
      "ran out");
  EXPECT_EQ(result, zmodal::kCancel);
  EXPECT_TRUE(bed.scriptFailed);
  EXPECT_GE(ZNowMs() - start, 200);  // the idle turns ran on the fake clock
}

}  // namespace
