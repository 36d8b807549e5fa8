#include <gtest/gtest.h>

#include "gui/window/gui_globals.h"
#include "tests/support/gui_test_bed.h"

namespace {

class WindowProcedure : public ::testing::Test {
 protected:
  ZGuiTestBed bed;
  ZRecordingWindow* w = nullptr;
  void SetUp() override {
    w = bed.NewWindow("w", {100, 100}, {200, 100});
    ZTopLevel::Show(w);
    w->events.clear();
  }
  int64_t Send(int32_t message, int32_t x = 0, int32_t y = 0, int64_t wParam = 0, int64_t lParam = 0) {
    ZWindowMessage m;
    m.message = message;
    m.window = bed.H(w);
    m.x = x;
    m.y = y;
    m.wParam = wParam;
    m.lParam = lParam;
    return bed.ws->WindowProc(m);
  }
  // Screen point of a client point (showing a new window centres it).
  ZPoint ScreenAt(int32_t x, int32_t y) {
    ZPoint origin{0, 0};
    bed.ws->GetClientOrigin(w, origin);
    return {origin.x + x, origin.y + y};
  }
  // The button records, without the hover records the routing adds.
  std::vector<ZInputEvent> Clicks() const {
    std::vector<ZInputEvent> out;
    for (const ZInputEvent& e : w->events)
      if (e.type <= zinput::kMiddleDoubleClick) out.push_back(e);
    return out;
  }
};

TEST_F(WindowProcedure, ClicksAreSwallowedFor100msAfterAWindowWasHidden) {
  auto* other = bed.NewWindow("other", {400, 400}, {50, 50});
  ZTopLevel::Show(other);
  ZTopLevel::Show(w);
  ZTopLevel::Close(other);  // hides it: the pause starts
  bed.clock.Advance(50);
  EXPECT_EQ(Send(zmsg::kLeftDown, 5, 5, zinput::kLeftButton), 1);
  Send(zmsg::kMouseMove, 6, 6);
  EXPECT_EQ(w->Count(zinput::kLeftDown), 0);
  EXPECT_EQ(w->Count(zinput::kMouseMove), 1);
  bed.clock.Advance(60);
  Send(zmsg::kLeftDown, 5, 5, zinput::kLeftButton);
  EXPECT_EQ(w->Count(zinput::kLeftDown), 1);
  EXPECT_EQ(bed.windows->pauseEnd, 0);  // the first click after the end clears the pause
}

TEST_F(WindowProcedure, AnUnhandledDoubleClickGivesTheDownEventAtTheCursor) {
  bed.backend->SetPointer(ScreenAt(30, 40));
  Send(zmsg::kRightDoubleClick, 5, 6, zinput::kRightButton);
  std::vector<ZInputEvent> clicks = Clicks();
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].type, zinput::kRightDoubleClick);
  EXPECT_EQ(clicks[0].x, 5);
  EXPECT_EQ(clicks[1].type, zinput::kRightDown);
  EXPECT_EQ(clicks[1].x, 30);
  EXPECT_EQ(clicks[1].y, 40);

  w->events.clear();
  w->answer = [](ZInputEvent&) { return 1; };
  Send(zmsg::kLeftDoubleClick, 5, 6);
  EXPECT_EQ(Clicks().size(), 1u);
}

TEST_F(WindowProcedure, TheWheelCarriesTheCursorPositionAndCurrentModifiers) {
  bed.backend->SetPointer(ScreenAt(12, 34));
  bed.backend->modifiers = zinput::kCtrl | 0x08;
  Send(zmsg::kMouseWheel, 1500, 900, 0, -240);
  ASSERT_EQ(w->Count(zinput::kMouseWheel), 1);
  const ZInputEvent& e = w->events.back();
  EXPECT_EQ(e.x, 12);
  EXPECT_EQ(e.y, 34);
  EXPECT_EQ(e.wheelDelta, -240);
  EXPECT_EQ(e.modifiers, zinput::kCtrl);  // 0x08 is never set
}

TEST_F(WindowProcedure, SizingKeepsTheWindowBetweenItsLimits) {
  struct Case {
    ZRect proposed;
    ZPoint minimal, maximal;
    bool resizableX;
    ZRect result;
  };
  const Case cases[] = {
      {{10, 20, 19, 29}, {50, 30}, {500, 400}, true, {10, 20, 60, 50}},      // grown to minimal + 1
      {{10, 20, 909, 819}, {50, 30}, {500, 400}, true, {10, 20, 510, 420}},  // cut to maximal + 1
      {{10, 20, 309, 219}, {50, 30}, {500, 400}, false, {10, 20, 60, 219}},  // not resizable: minimal + 1
      {{0, 0, 99, 99}, {50, 30}, {2147483647, 2147483647}, true, {0, 0, 99, 99}},
  };
  for (const Case& c : cases) {
    w->placement.minimalSize = c.minimal;
    w->maximalSize = c.maximal;
    w->resizableX = c.resizableX;
    w->resizableY = true;
    ZRect r = c.proposed;
    ZWindowMessage m;
    m.message = zmsg::kSizing;
    m.window = bed.H(w);
    m.pointer = &r;
    bed.ws->WindowProc(m);
    EXPECT_EQ(r, c.result) << c.proposed.right;
  }
}

TEST_F(WindowProcedure, AFocusLossRightAfterAShowIsIgnoredForCloseOnFocusLoss) {
  w->flags.closeOnFocusLoss = true;
  ZTopLevel::Show(w);  // Show keeps the flag: it is only cleared while showing
  ASSERT_TRUE(w->isOpen && w->flags.closeOnFocusLoss);
  w->events.clear();
  bed.clock.Advance(50);
  Send(zmsg::kKillFocus);
  EXPECT_EQ(w->Count(zinput::kWindowFocus), 0);
  bed.clock.Advance(60);
  auto* other = bed.NewWindow("other");
  Send(zmsg::kKillFocus, 0, 0, 0, int64_t(bed.H(other)));
  ASSERT_EQ(w->Count(zinput::kWindowFocus), 1);
  EXPECT_EQ(w->events.back().focusGained, 0);
  EXPECT_EQ(w->events.back().otherWindow, other);
}

TEST_F(WindowProcedure, KeysCarryTheCodeAndUnhandledAltF4AsksToClose) {
  bed.backend->modifiers = zinput::kAlt;
  Send(zmsg::kKeyDown, 0, 0, 0x73);
  ASSERT_EQ(w->Count(zinput::kKeyDown), 1);
  EXPECT_EQ(w->events.back().key, 0x73);
  bed.ws->ProcessPendingMessages();  // the posted close request
  EXPECT_FALSE(bed.ws->IsNativeWindowVisible(w));

  bed.ws->SetInputEnabled(true, false);
  w->events.clear();
  Send(zmsg::kChar, 0, 0, u'x');
  EXPECT_TRUE(w->events.empty());
}

TEST_F(WindowProcedure, OnlyTheExclusiveWindowTakesMessages) {
  auto* other = bed.NewWindow("other");
  g_guiGlobals.exclusiveInputControl = other;
  Send(zmsg::kKeyDown, 0, 0, 'A');
  EXPECT_TRUE(w->events.empty());
  g_guiGlobals.exclusiveInputControl = nullptr;
  Send(zmsg::kKeyDown, 0, 0, 'A');
  EXPECT_EQ(w->Count(zinput::kKeyDown), 1);
}

TEST_F(WindowProcedure, AMaximizeRequestFillsTheWorkAreaWithoutMaximizing) {
  Send(zmsg::kSize, 0, 0, 2);
  EXPECT_EQ(bed.ws->GetWindowFrameRect(w), (ZRect{0, 0, 1919, 1039}));
  EXPECT_EQ(w->placement.size.x, 1920);
  EXPECT_FALSE(bed.ws->IsWindowMaximized(w));
}

TEST_F(WindowProcedure, InjectedInputRunsThroughTheQueue) {
  bed.backend->InjectClick(bed.H(w), 7, 8);
  bed.ws->ProcessPendingMessages();
  ASSERT_EQ(w->Count(zinput::kLeftDown), 1);
  EXPECT_EQ(w->Count(zinput::kLeftUp), 1);
  EXPECT_EQ(Clicks()[0].modifiers, zinput::kLeftButton);
}

TEST_F(WindowProcedure, AnOpenOwnedWindowTakesTheOwnersClicks) {
  auto* dialog = bed.NewWindow("dialog", {150, 150}, {50, 50}, w);
  dialog->autoSize = false;  // an empty window would shrink to nothing, and nothing counts as closed
  ZTopLevel::Show(dialog);
  w->events.clear();
  Send(zmsg::kLeftDown, 5, 5, zinput::kLeftButton);
  EXPECT_EQ(w->Count(zinput::kLeftDown), 0);
  ZTopLevel::Close(dialog);
  bed.clock.Advance(200);  // past the input pause of the hide
  Send(zmsg::kLeftDown, 5, 5, zinput::kLeftButton);
  EXPECT_EQ(w->Count(zinput::kLeftDown), 1);
}

TEST_F(WindowProcedure, AnInactiveWindowPassesAMoveOnlyOverAPopupOwner) {
  auto* row = new ZRecordingWindow(w, "row");
  row->placement.position = {0, 0};
  row->placement.size = {50, 20};
  w->autoSize = false;
  w->placement.size = {200, 100};
  w->RelayoutWindow();
  w->isActive = false;
  Send(zmsg::kMouseMove, 10, 10);
  EXPECT_EQ(row->Count(zinput::kMouseMove), 0);
  row->popupOwnerMark = true;
  Send(zmsg::kMouseMove, 10, 10);
  EXPECT_EQ(row->Count(zinput::kMouseMove), 1);
  EXPECT_FALSE(w->isActive);  // the move reached the row without activating the window
  Send(zmsg::kLeftDown, 10, 10, zinput::kLeftButton);
  EXPECT_EQ(row->Count(zinput::kLeftDown), 1);
}

TEST_F(WindowProcedure, EscapeAndTheCloseMessageCloseThroughTheWindowsOwnOperations) {
  w->answer = [this](ZInputEvent& e) { return w->ZControl::OnEvent(e); };
  Send(zmsg::kKeyDown, 0, 0, 27);  // Esc
  EXPECT_FALSE(bed.ws->IsNativeWindowVisible(w));
  EXPECT_EQ(w->modalResult, zmodal::kCancel);

  struct Refusing : ZRecordingWindow {
    using ZRecordingWindow::ZRecordingWindow;
    bool QueryClose() override { return false; }
  };
  auto* keeps = bed.NewWindow<Refusing>("keeps");
  ZTopLevel::Show(keeps);
  ZWindowMessage close;
  close.message = zmsg::kClose;
  close.window = bed.H(keeps);
  bed.ws->WindowProc(close);
  EXPECT_TRUE(bed.ws->IsNativeWindowVisible(keeps));
}

TEST_F(WindowProcedure, AModalPopupThatLosesTheFocusEndsWithCancel) {
  auto* popup = bed.NewWindow("popup", {150, 150}, {50, 50}, w);
  popup->autoSize = false;
  popup->flags.closeOnFocusLoss = true;
  popup->answer = [popup](ZInputEvent& e) { return popup->ZControl::OnEvent(e); };
  ZFunctionTimer lose;
  lose.fn = [&] {
    ZWindowMessage m;
    m.message = zmsg::kKillFocus;
    m.window = bed.H(popup);
    m.lParam = int64_t(bed.H(w));
    bed.ws->WindowProc(m);
  };
  lose.Start(150);  // later than the 100 ms a fresh show is granted
  EXPECT_EQ(ZTopLevel::ShowModal(popup), zmodal::kCancel);
  EXPECT_FALSE(bed.ws->IsNativeWindowVisible(popup));
}

}  // namespace
