#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exception.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/offset_drawer.h"
#include "gui/window/control_testing.h"
#include "gui/window/gui_globals.h"
#include "gui/window/gui_settings.h"
#include "gui/window/native_window.h"
#include "gui/window/window_painter.h"

namespace {

// A leaf with a fixed minimal size that counts its collapse notifications.
struct Leaf : ZControl {
  Leaf(ZControl* parent, const char* id, ZPoint minimal) : ZControl(parent, id) {
    autoMinimalWidth = autoMinimalHeight = false;
    placement.minimalSize = minimal;
  }
  int32_t notified = 0;
  void OnCollapsedChanged(const ZCollapsedState&) override { ++notified; }
};

struct Collapse : ::testing::Test {
  ZRecordingWindowSystem ws;
  ZSlot<ZNativeWindowSystem>::Override use{g_nativeWindowSystemSlot, &ws};
  ZFlatTestStyle style;
  ZControl placeholder{ZControl::kPlaceholder};
  ZControl* win = new ZControl(&placeholder, "win");
  ZStackingTestLayout* layout = new ZStackingTestLayout(win);
  Leaf* fixed = new Leaf(win, "fixed", {60, 20});
  Leaf* panel = new Leaf(win, "panel", {100, 50});
  Collapse() {
    layout->AddControl(fixed);
    layout->AddControl(panel);
    panel->collapse.collapsable = true;
    win->SetStyle(&style);
  }
  ~Collapse() override { delete win; }
  static void Command(ZControl* c, uint8_t value) {
    ZCollapsedState command;
    command.takeValue = true;
    command.value = value;
    c->SetCollapsed(command);
  }
};

TEST_F(Collapse, ExpandingTakesWindowSizeAndCollapsingGivesItBack) {
  Command(panel, 1);
  win->placement.size = {0, 0};  // first laid out collapsed
  win->RelayoutWindow();
  EXPECT_EQ(win->placement.size, (ZPoint{60, 30}));
  EXPECT_EQ(panel->EffectiveSize().y, 10);

  panel->ToggleCollapsed();
  EXPECT_EQ(win->placement.size, (ZPoint{100, 70}));
  EXPECT_TRUE(panel->collapse.grewWindowWidth);
  EXPECT_TRUE(panel->collapse.grewWindowHeight);

  panel->ToggleCollapsed();
  EXPECT_EQ(win->placement.size, (ZPoint{60, 30}));
  EXPECT_EQ(panel->notified, 3);
}

TEST_F(Collapse, AWindowThatWasWideEnoughKeepsItsWidth) {
  win->placement.size = {150, 30};
  Command(panel, 1);
  win->RelayoutWindow();
  panel->ToggleCollapsed();
  EXPECT_EQ(win->placement.size, (ZPoint{150, 70}));
  EXPECT_FALSE(panel->collapse.grewWindowWidth);
  panel->ToggleCollapsed();
  EXPECT_EQ(win->placement.size, (ZPoint{150, 30}));
}

TEST_F(Collapse, GroupFollowsOneCommandAndOnlyTheAskedIsNotified) {
  auto* second = new Leaf(win, "second", {10, 10});
  auto* third = new Leaf(win, "third", {10, 10});
  second->JoinCollapseGroup(panel);
  third->JoinCollapseGroup(panel);
  Command(second, 1);
  EXPECT_TRUE(panel->IsCollapsed());
  EXPECT_TRUE(second->IsCollapsed());
  EXPECT_TRUE(third->IsCollapsed());
  EXPECT_EQ(second->notified, 1);
  EXPECT_EQ(panel->notified + third->notified, 0);
  Command(second, 1);  // no change: no notification
  EXPECT_EQ(second->notified, 1);

  // A member that leaves keeps the value it had and the ring closes behind it.
  delete panel;
  EXPECT_TRUE(second->IsCollapsed());
  EXPECT_TRUE(third->IsCollapsed());
  Command(third, 0);
  EXPECT_FALSE(second->IsCollapsed());
  delete second;
  EXPECT_EQ(third->CollapseGroupNext(), nullptr);
}

TEST_F(Collapse, CommandsFollowAnotherRecordOrReturnToTheOwn) {
  ZCollapsedState shared;
  shared.value = 1;
  ZCollapsedState follow;
  follow.link = &shared;
  panel->SetCollapsed(follow);
  EXPECT_TRUE(panel->IsCollapsed());
  ZCollapsedState own;  // standalone without takeValue
  panel->SetCollapsed(own);
  EXPECT_FALSE(panel->IsCollapsed());
  EXPECT_EQ(panel->notified, 2);
}

struct Appearance : ::testing::Test {
  ZControl placeholder{ZControl::kPlaceholder};
  ZControl* win = new ZControl(&placeholder, "win");
  ~Appearance() override {
    delete win;
    g_guiGlobals = ZGuiGlobals();
    g_guiSettings = ZGuiSettings();
  }
};

TEST_F(Appearance, ColorizeFollowsTheSettingOfTheType) {
  auto* c = new ZControl(win, "c");
  c->SetColorize(0xFF123456u);
  struct Case {
    int32_t type;
    bool colorize, panels;
    uint32_t expected;
  } cases[] = {
      {8, true, true, 0xFF123456u}, {8, false, true, 0x00123456u}, {8, true, false, 0xFF123456u},
      {6, true, false, 0x00123456u}, {6, false, true, 0xFF123456u}, {7, false, true, 0x00123456u},
  };
  for (const Case& k : cases) {
    c->SetControlType(k.type);
    g_guiSettings.colorize = k.colorize;
    g_guiSettings.colorizePanels = k.panels;
    EXPECT_EQ(c->GetColorize(), k.expected) << k.type << k.colorize << k.panels;
  }
}

TEST_F(Appearance, TheSharedSettingsStartOn) {
  ZGuiSettings settings;
  EXPECT_TRUE(settings.colorize);
  EXPECT_TRUE(settings.colorizePanels);
  EXPECT_TRUE(settings.enablePluginKeyboardInput);
  EXPECT_EQ(ZGuiGlobals().cursorOverride, -1);
}

TEST_F(Appearance, ParentPanelType) {
  auto* button = new ZControl(win, "button");
  auto* inner = new ZControl(button, "inner");
  win->SetControlType(8);
  button->SetControlType(8);
  EXPECT_EQ(button->GetParentPanelType(), 2);  // no panel-like ancestor
  win->SetControlType(17);
  EXPECT_EQ(inner->GetParentPanelType(), 17);
  button->SetControlType(3);
  EXPECT_EQ(inner->GetParentPanelType(), 3);
  EXPECT_EQ(button->GetParentPanelType(), 17);  // the control itself does not count
}

TEST_F(Appearance, PaintStateBits) {
  auto* panel = new ZControl(win, "panel");
  auto* c = new ZControl(panel, "c");
  EXPECT_EQ(c->GetPaintState(), 1);
  panel->flags.enabledSubControls = false;
  EXPECT_EQ(c->GetPaintState(), 0);
  c->flags.keepsEnabled = true;
  EXPECT_EQ(c->GetPaintState(), 1);
  c->hovered = true;
  EXPECT_EQ(c->GetPaintState(), 1);  // hot only with a hover look
  c->flags.hoverHighlight = true;
  c->leftPressed = true;
  EXPECT_EQ(c->GetPaintState(), 1 | 4 | 8);
  c->flags.pressedLook = false;
  c->SetFocus();
  EXPECT_EQ(c->GetPaintState(), 1 | 2 | 4);
  win->SetEnabled(false);
  EXPECT_EQ(c->GetPaintState() & 1, 0);
}

TEST_F(Collapse, DrawersTakeTheTextShadowOfControlsThatAskForIt) {
  style.textShadowAlpha = 128;
  EXPECT_EQ(fixed->MakeStyleContext().textShadowStrength, 0);
  fixed->styleTextShadow = true;
  EXPECT_EQ(fixed->MakeStyleContext().textShadowStrength, 128);
  ZBitmap target(4, 4);
  ZDrawerToZBitmap drawer(target, fixed->MakeStyleContext());
  EXPECT_EQ(drawer.textShadowStrength, 128);
  ZOffsetDrawer offset(&drawer, {1, 1}, fixed->MakeStyleContext());
  EXPECT_EQ(offset.textShadowStrength, 128);
}

TEST_F(Appearance, HasHelp) {
  auto* panel = new ZControl(win, "panel");
  auto* c = new ZControl(panel, "c");
  EXPECT_FALSE(win->HasHelp(true));
  c->help.useParentHelp = true;
  c->SetHelp("Cuts the lows.");
  EXPECT_FALSE(c->help.useParentHelp);
  EXPECT_TRUE(win->HasHelp(true));  // through the visible children
  c->SetVisible(false);
  EXPECT_FALSE(win->HasHelp(true));
  c->SetVisible(true);
  c->help.showsHelp = false;
  EXPECT_FALSE(panel->HasHelp(false));
  panel->help.helpRoot = true;
  EXPECT_TRUE(panel->HasHelp(false));
  EXPECT_FALSE(panel->HasHelp(true));  // asking for its own help skips the root mark
}

TEST_F(Appearance, VisibilityRequestsAndTwins) {
  auto* c = new ZControl(win, "c");
  auto* twin = new ZControl(win, "twin");
  c->twin = twin;
  EXPECT_FALSE(c->SetVisible(true));  // already visible
  EXPECT_TRUE(c->SetVisible(false));
  EXPECT_FALSE(twin->IsVisible());
  c->showable = false;
  EXPECT_FALSE(c->SetVisible(true));
  EXPECT_FALSE(c->IsVisible());
  c->SetEnabled(false);
  EXPECT_FALSE(twin->IsEnabled());
}

// Logs the Hidden records it receives.
struct HiddenLog : ZControl {
  HiddenLog(ZControl* parent, const char* id, std::vector<std::string>* log) : ZControl(parent, id), log(log) {
    placement.size = {10, 10};
  }
  std::vector<std::string>* log;
  bool leaves = false;  // deletes itself when told it is hidden
  int32_t OnEvent(ZInputEvent& e) override {
    if (e.type == zinput::kHidden) log->push_back(Id().ToUtf8());
    if (e.type == zinput::kHidden && leaves) delete this;
    return 0;
  }
};

TEST_F(Appearance, HidingAShownControlTellsItsShownDescendants) {
  std::vector<std::string> log;
  win->placement.size = {50, 50};
  auto* a = new HiddenLog(win, "a", &log);
  new HiddenLog(a, "b", &log);
  auto* c = new HiddenLog(a, "c", &log);
  c->SetVisible(false);
  log.clear();
  a->SetVisible(false);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  log.clear();
  a->SetVisible(true);
  a->placement.size = {0, 10};  // not showing: no news
  a->SetVisible(false);
  EXPECT_TRUE(log.empty());

  // A receiver that deletes its control ends the news there, not for its siblings.
  a->SetVisible(true);
  a->placement.size = {10, 10};
  c->SetVisible(true);
  auto* b = static_cast<HiddenLog*>(a->Children()[0]);
  b->leaves = true;
  new HiddenLog(b, "under b", &log);
  a->SetVisible(false);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(a->Children(), std::vector<ZControl*>{c});
}

// Counts how often it is placed.
struct Placed : ZControl {
  Placed(ZControl* parent, const char* id) : ZControl(parent, id) { placement.size = {10, 10}; }
  int32_t placed = 0;
  void UpdatePlacement() override {
    ++placed;
    ZControl::UpdatePlacement();
  }
};

// While a window's placements are held, a shown or hidden control leaves its parent
// unplaced until the holder lays it out; the hidden news and the focus move still
// come at once.
TEST_F(Appearance, HeldPlacementsWaitForTheHolderButNotTheHiddenNewsOrFocus) {
  std::vector<std::string> log;
  win->placement.size = {50, 50};
  auto* panel = new ZControl(win, "panel");
  panel->placement.size = {50, 50};
  auto* a = new HiddenLog(panel, "a", &log);
  auto* b = new HiddenLog(panel, "b", &log);
  auto* kept = new Placed(panel, "kept");
  win->placement.laidOut = true;
  b->SetVisible(false);
  EXPECT_EQ(kept->placed, 1);  // not held: the panel is placed again at once

  ++win->placement.placementHolds;
  a->SetFocus();
  a->SetVisible(false);
  b->SetVisible(true);
  EXPECT_EQ(kept->placed, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
  EXPECT_NE(win->FocusedControl(), a);
  --win->placement.placementHolds;
  win->UpdatePlacementTree();
  EXPECT_EQ(kept->placed, 2);
}

TEST_F(Appearance, ResetStateRestoresTheSubtree) {
  auto* panel = new ZControl(win, "panel");
  auto* c = new ZControl(panel, "c");
  ZCollapsedState shared;
  shared.value = 1;
  ZCollapsedState follow;
  follow.link = &shared;
  c->SetCollapsed(follow);
  c->SetEnabled(false);
  panel->flags.enabledSubControls = false;
  win->flags.closeOnFocusLoss = true;
  win->ResetState();
  EXPECT_FALSE(c->IsCollapsed());
  EXPECT_EQ(c->CollapsedState(), &c->OwnCollapsedState());
  EXPECT_TRUE(c->IsEnabled());
  EXPECT_TRUE(panel->flags.enabledSubControls);
  EXPECT_FALSE(win->flags.closeOnFocusLoss);
  EXPECT_FALSE(win->flags.autoSaveState);
  EXPECT_EQ(shared.value, 1);  // the record it followed is left alone
}

TEST(ControlSlots, TheBitmapTagPutsTheFirstCharacterLow) {
  EXPECT_EQ(ZControlSlotTag("ZBCP"), 0x5043425A);
  EXPECT_EQ(ZFourCharCode("ZBCP"), 0x5A424350);
  ZControl placeholder{ZControl::kPlaceholder};
  auto* win = new ZControl(&placeholder, "win");
  win->placement.size = {4, 3};
  ZBitmap& b = win->GetControlBitmap();
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(b.PixelWord(3, 2), 0xFF000000u);
  ASSERT_NE(win->cacheSlots.Find(0x5043425A), nullptr);
  win->placement.size = {6, 2};
  EXPECT_EQ(&win->GetControlBitmap(), &b);
  EXPECT_EQ(b.Width(), 6);
  delete win;  // the owned bitmap goes with it (ASan checks)
}

TEST(ControlPlastic, TheBaseRefusesToMeasure) {
  ZControl placeholder{ZControl::kPlaceholder};
  ZControl win(&placeholder, "win");
  try {
    win.ComputePlasticSize(10, false);
    FAIL();
  } catch (const ZException& e) {
    EXPECT_TRUE(e.message == "Service \"compute plastic control size\" is not implemented.");
    EXPECT_EQ(e.code, 1);
  }
}

}  // namespace
