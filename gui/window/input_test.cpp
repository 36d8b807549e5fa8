#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/window/control.h"

namespace {

std::vector<std::string> g_log;

// Logs the records it handles and can be told to answer or to delete itself.
struct Probe : ZControl {
  Probe(ZControl* parent, const char* id, ZRect placed) : ZControl(parent, id) {
    origin = {placed.left, placed.top};
    size = {placed.Width(), placed.Height()};
    outerRect = visibleRect = {0, 0, size.x - 1, size.y - 1};
  }
  int32_t answer = 0;
  bool seeThrough = false;
  int32_t OnEvent(ZInputEvent& e) override {
    if (e.type <= zinput::kKeyUp && e.type != zinput::kMouseMove && e.type != zinput::kMouseEnter &&
        e.type != zinput::kMouseLeave)
      g_log.push_back(Id().ToUtf8() + " " + std::to_string(e.type));
    return answer ? answer : ZControl::OnEvent(e);
  }
  bool QueryOverride(ZPoint) override { return seeThrough; }
};

struct Clicks : ZEventReceiver {
  std::vector<void*> senders;
  void OnClick(ZEventArgs32* a) { senders.push_back(a->sender); }
};

struct Help : ZControlHelp {
  ZControl* shown = nullptr;
  void ShowControlHelp(ZControl* c) override { shown = c; }
};

struct Routing : ::testing::Test {
  ZControl placeholder{ZControl::kPlaceholder};
  Probe* win = new Probe(&placeholder, "win", {0, 0, 199, 199});
  Probe* panel = new Probe(win, "panel", {0, 0, 99, 99});
  Probe* button = new Probe(panel, "button", {10, 10, 29, 29});
  Routing() {
    g_log.clear();
    MainEventQueue.ExecuteAll();
  }
  ~Routing() override {
    delete win;
    MainEventQueue.ExecuteAll();
  }
  int32_t Send(int32_t type, int32_t x, int32_t y, uint8_t mods = 0, int32_t contact = 0, int32_t key = 0) {
    ZInputEvent r;
    r.control = win;
    r.type = type;
    r.x = x;
    r.y = y;
    r.modifiers = mods;
    r.contact = contact;
    r.key = key;
    return win->DispatchEvent(r);
  }
};

TEST_F(Routing, ReleaseOutsidePostsNoClick) {
  Clicks clicks;
  button->clickEvent.Connect(&clicks, &Clicks::OnClick);
  struct Case { int32_t upX; size_t posted; };
  for (Case k : {Case{20, 1u}, Case{150, 0u}}) {
    clicks.senders.clear();
    Send(zinput::kLeftDown, 15, 15);
    EXPECT_EQ(win->CaptureChild(), panel);
    EXPECT_TRUE(button->leftPressed);
    Send(zinput::kLeftUp, k.upX, k.upX);  // the capture carries the release to the button
    MainEventQueue.ExecuteAll();
    EXPECT_FALSE(button->leftPressed);
    EXPECT_EQ(win->CaptureChild(), nullptr);
    EXPECT_EQ(clicks.senders.size(), k.posted) << k.upX;
  }
}

TEST_F(Routing, RightDownIsHandledAtEveryLevel) {
  EXPECT_EQ(Send(zinput::kRightDown, 15, 15), 1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"button 1"}));
  EXPECT_EQ(win->FocusedControl(), button);
  Send(zinput::kRightUp, 15, 15);
  // A release over a control that saw no press is not handled by it.
  g_log.clear();
  EXPECT_EQ(Send(zinput::kRightUp, 15, 15), 0);
  EXPECT_TRUE(g_log.empty());
  button->passThroughInput = true;
  panel->passThroughInput = true;
  win->passThroughInput = true;
  EXPECT_EQ(Send(zinput::kMiddleDown, 15, 15), 0);
}

TEST_F(Routing, TouchPressTakesNeitherFocusNorCapture) {
  Send(zinput::kLeftDown, 15, 15, 0, 1);
  EXPECT_EQ(win->FocusedControl(), nullptr);
  EXPECT_EQ(win->CaptureChild(), nullptr);
  EXPECT_TRUE(button->leftPressed);
}

TEST_F(Routing, HitTests) {
  auto* round = new Probe(win, "round", {100, 100, 139, 139});
  round->roundHitArea = true;
  auto* small = new Probe(win, "small", {150, 10, 169, 29});
  auto* cover = new Probe(win, "cover", {140, 0, 199, 59});
  struct Case { int32_t x, y; bool seeThrough; const char* hit; };
  const Case cases[] = {
      {120, 120, false, "round"}, {101, 101, false, "win"},  // the corner of the round control misses
      {155, 15, false, "cover"},  {155, 15, true, "small"},  // a see-through control hands the point on
      {145, 50, true, "cover"},   {15, 15, false, "button"},
  };
  for (const Case& k : cases) {
    cover->seeThrough = k.seeThrough;
    EXPECT_EQ(win->DeepestChildAt({k.x, k.y}, true)->Id().ToUtf8(), k.hit) << k.x << "," << k.y;
  }
  (void)small;
}

TEST_F(Routing, ShortcutReleaseMatchesOnlyTheSameModifierByte) {
  button->SetFocus();
  button->shortcutEvent.Add({65, zinput::kCtrl, false, false});
  struct Case { int32_t type; uint8_t mods; int32_t expect; };
  const Case cases[] = {
      {zinput::kKeyDown, zinput::kCtrl | zinput::kLeftButton, 1},  // buttons masked on the press
      {zinput::kKeyUp, zinput::kCtrl | zinput::kLeftButton, 0},    // but not on the release
      {zinput::kKeyUp, zinput::kCtrl, 1},
      {zinput::kKeyDown, zinput::kShift, 0},
  };
  for (const Case& k : cases) EXPECT_EQ(Send(k.type, 0, 0, k.mods, 0, 65), k.expect) << k.type << " " << int(k.mods);
  EXPECT_EQ(button->shortcutEvent.fired, 1);
}

TEST_F(Routing, F1ShowsTheHelpOfADisabledControl) {
  Help help;
  ZSlot<ZControlHelp>::Override use(g_controlHelpSlot, &help);
  button->SetEnabled(false);
  Send(zinput::kKeyDown, 15, 15, 0, 0, 112);
  EXPECT_EQ(help.shown, button);
  help.shown = nullptr;
  Send(zinput::kKeyDown, 150, 150, zinput::kCtrl, 0, 72);
  EXPECT_EQ(help.shown, win);
}

TEST_F(Routing, ArrowKeysWalkTheRingLikeTab) {
  auto* other = new Probe(panel, "other", {40, 10, 59, 29});
  button->SetFocus();
  const std::pair<int32_t, const char*> steps[] = {{39, "other"}, {40, "win"}, {37, "other"}, {38, "button"},
                                                   {9, "other"}};
  for (auto [key, holder] : steps) {
    Send(zinput::kKeyDown, 0, 0, 0, 0, key);
    EXPECT_EQ(win->FocusedControl()->Id().ToUtf8(), holder) << key;
  }
  (void)other;
}

// A receiver of inputEvent that deletes its control ends the routing there.
struct Deleter : ZEventReceiver {
  ZControl* victim = nullptr;
  void OnInput(ZEventArgs32*) {
    delete victim;
    victim = nullptr;
  }
};

TEST_F(Routing, InputReceiverDeletingItsControlStopsTheRouting) {
  Deleter d;
  d.victim = button;
  button->inputEvent.Connect(&d, &Deleter::OnInput);
  EXPECT_EQ(Send(zinput::kLeftDown, 15, 15), 1);
  EXPECT_TRUE(panel->Children().empty());
  EXPECT_TRUE(g_log.empty());
  Send(zinput::kLeftUp, 15, 15);  // the capture path no longer leads to it
}

}  // namespace
