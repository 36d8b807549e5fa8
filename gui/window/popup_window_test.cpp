/*
 * Closes popups with a result, once modeless and once from inside a modal run, and checks the
 * stored result, the single posted event and which window owns the popup.
 */
#include "gui/window/popup_window.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/gui_test_bed.h"

namespace {

struct Results : ZEventReceiver {
  std::vector<int64_t> values;
  void OnResult(ZEventArgs24* a) { values.push_back(a->value); }
};

TEST(PopupWindow, CloseWithResultClosesAndPostsTheResultOnce) {
  ZGuiTestBed bed;
  auto* opener = bed.NewWindow("opener");
  auto* inner = new ZControl(opener, "inner");
  auto* popup = new ZPopupWindow(inner, "popup");
  EXPECT_EQ(popup->ControlType(), 23);
  EXPECT_EQ(popup->OwnerWindow(), opener);
  EXPECT_EQ(popup->CaptionType(), 0);
  Results results;
  popup->resultEvent.Connect(&results, &Results::OnResult);
  // Makes CloseWithResult take the plain close instead of EndModal.
  popup->modeless = true;
  popup->Show();
  ASSERT_TRUE(popup->IsNativeWindowVisible());

  popup->CloseWithResult(4);
  EXPECT_FALSE(popup->IsNativeWindowVisible());
  EXPECT_EQ(popup->modalResult, 4);
  EXPECT_TRUE(results.values.empty());  // not inside the closing call
  g_mainEventQueue.ExecuteAll();
  // A second run delivers nothing more, which shows the event left the queue when it ran.
  g_mainEventQueue.ExecuteAll();
  EXPECT_EQ(results.values, (std::vector<int64_t>{4}));
  ZControl::Destroy(popup);
}

TEST(PopupWindow, AModalRunEndsWithTheResultAndAnOpenerlessPopupHasNoOwner) {
  ZGuiTestBed bed;
  auto* popup = new ZPopupWindow(&bed.placeholder, "popup");
  EXPECT_EQ(popup->OwnerWindow(), nullptr);
  ZFunctionTimer timer;
  // ShowModal returns only after the close, so a timer has to make the call while it runs.
  timer.fn = [&] { popup->CloseWithResult(3); };
  timer.Start(10);
  EXPECT_EQ(popup->ShowModal(), 3);
  ZControl::Destroy(popup);
  g_mainEventQueue.ExecuteAll();  // the destroyed popup's result left the queue with it
}

}  // namespace
