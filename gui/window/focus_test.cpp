#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/window/control_testing.h"
#include "gui/window/native_window.h"

namespace {

std::vector<std::string> g_log;

// Logs the focus records it receives.
struct Logged : ZControl {
  Logged(ZControl* parent, const char* id) : ZControl(parent, id) { placement.size = {10, 10}; }
  int32_t OnEvent(ZInputEvent& e) override {
    if (e.type == zinput::kFocusIn || e.type == zinput::kFocusOut)
      g_log.push_back((e.type == zinput::kFocusIn ? "in " : "out ") + Id().ToUtf8());
    return false;
  }
};

using ShownWindow = ZRecordingWindowSystem;

struct Focus : ::testing::Test {
  ShownWindow ws;
  ZSlot<ZNativeWindowSystem>::Override use{g_nativeWindowSystemSlot, &ws};
  ZControl placeholder{ZControl::kPlaceholder};
  Logged* win = new Logged(&placeholder, "win");
  Logged* a = new Logged(win, "a");
  Logged* b = new Logged(a, "b");
  Logged* c = new Logged(win, "c");
  Focus() { g_log.clear(); }
  ~Focus() override { delete win; }
  std::string Holder() const { return win->FocusedControl() ? win->FocusedControl()->Id().ToUtf8() : "none"; }
};

TEST_F(Focus, FirstFocusInHasNoFocusOut) {
  b->SetFocus();
  b->SetFocus();  // already the holder: no records
  EXPECT_EQ(g_log, (std::vector<std::string>{"in b"}));
  EXPECT_EQ(win->FocusedChild(), a);
  EXPECT_EQ(a->FocusedChild(), b);
  c->SetFocus();
  EXPECT_EQ(g_log, (std::vector<std::string>{"in b", "out b", "in c"}));
}

TEST_F(Focus, TabRingRunsThroughTheWindow) {
  struct Step { bool forward; const char* holder; };
  const Step steps[] = {{true, "a"}, {true, "b"}, {true, "c"}, {true, "win"}, {true, "a"},
                        {false, "win"}, {false, "c"}};
  win->SetFocus();
  for (const Step& s : steps) {
    auto* holder = win->FocusedControl();
    s.forward ? holder->FocusNext() : holder->FocusPrevious();
    EXPECT_EQ(Holder(), s.holder);
  }
  // A window that cannot take the focus is skipped; a lone focusable control keeps it.
  win->flags.tabStop = false;
  c->FocusNext();
  EXPECT_EQ(Holder(), "a");
  b->flags.tabStop = c->flags.tabStop = false;
  a->FocusNext();
  EXPECT_EQ(Holder(), "a");
}

TEST_F(Focus, ZeroSizeTakesFocusOnlyBeforeTheWindowIsShown) {
  c->placement.size = {0, 10};
  EXPECT_FALSE(c->CanTakeFocus());
  ws.shown = false;
  EXPECT_TRUE(c->CanTakeFocus());
  c->SetEnabled(false);
  EXPECT_FALSE(c->CanTakeFocus());
}

TEST_F(Focus, RefusedControls) {
  struct Case { const char* what; void (*spoil)(Focus&); };
  const Case cases[] = {
      {"no tab stop", [](Focus& f) { f.b->flags.tabStop = false; }},
      {"takes no input", [](Focus& f) { f.b->flags.takesInput = false; }},
      {"parent disabled", [](Focus& f) { f.a->SetEnabled(false); }},
      {"parent hidden", [](Focus& f) { f.a->SetVisible(false); }},
  };
  for (const Case& k : cases) {
    Focus& f = *this;
    b->flags.tabStop = b->flags.takesInput = true;
    a->SetEnabled(true);
    a->SetVisible(true);
    EXPECT_TRUE(b->CanTakeFocus()) << k.what;
    k.spoil(f);
    EXPECT_FALSE(b->CanTakeFocus()) << k.what;
  }
}

// The ring is kept between moves, so each change to the tree must show in the next.
TEST_F(Focus, TheRingFollowsControlsAddedMovedAndRemovedSinceItWasBuilt) {
  b->SetFocus();
  b->FocusNext();
  EXPECT_EQ(Holder(), "c");
  auto* d = new Logged(a, "d");  // after b
  b->SetFocus();
  b->FocusNext();
  EXPECT_EQ(Holder(), "d");
  d->SetParent(win);  // now after c
  b->SetFocus();
  b->FocusNext();
  EXPECT_EQ(Holder(), "c");
  c->FocusNext();
  EXPECT_EQ(Holder(), "d");
  c->SetFocus();
  ZControl::Destroy(d);
  c->FocusNext();
  EXPECT_EQ(Holder(), "win");
}

TEST_F(Focus, HidingOrDisablingTheHolderMovesTheFocusOn) {
  win->placement.laidOut = true;
  b->SetFocus();
  b->SetVisible(false);
  EXPECT_EQ(Holder(), "c");
  c->SetEnabled(false);
  EXPECT_EQ(Holder(), "win");
  // Hiding an ancestor of the holder moves the focus past the whole branch.
  b->SetVisible(true);
  b->SetFocus();
  a->SetVisible(false);
  EXPECT_EQ(Holder(), "win");
}

// What a collapsed control folds away is out of the ring; the control itself, showing
// its caption, stays in it. Collapsing around the holder moves the focus on.
TEST_F(Focus, ACollapsedControlsInsideIsPassedByAndGivesUpTheFocus) {
  win->placement.laidOut = true;
  ZCollapsedState fold;
  fold.takeValue = true;
  fold.value = 1;
  a->collapse.collapsedSize = {10, 4};  // its caption
  b->SetFocus();
  a->SetCollapsed(fold);
  EXPECT_EQ(Holder(), "c");
  EXPECT_FALSE(b->CanTakeFocus());
  c->FocusPrevious();
  EXPECT_EQ(Holder(), "a");
  a->FocusNext();
  EXPECT_EQ(Holder(), "c");
  fold.value = 0;
  a->SetCollapsed(fold);
  a->SetFocus();
  a->FocusNext();
  EXPECT_EQ(Holder(), "b");
}

}  // namespace
