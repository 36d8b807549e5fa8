/*
 * Sends input records into a small tree of probe controls and checks who handles them, what
 * DispatchEvent returns and what state is left. The probes write to one shared log, which a test
 * compares with the expected order of handling. Clicks and shortcuts are posted to the main event
 * queue, so a test has to run the queue before it counts them. A second fixture adds a recording
 * window system, whose log shows activations, cursor changes and pointer warps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/window/control_help.h"
#include "gui/window/control_testing.h"
#include "gui/window/gui_globals.h"
#include "gui/window/gui_settings.h"
#include "gui/window/native_window.h"

namespace {

std::vector<std::string> g_log;

// Logs the records it handles and can be told to answer or to delete itself.
struct Probe : ZControl {
  // Fills in by hand what a placement pass would compute. `placed` is in window coordinates with
  // inclusive edges, outerRect in the control's own: {10, 10, 29, 29} gives origin (10, 10), size
  // 20 x 20 and outerRect {0, 0, 19, 19}.
  Probe(ZControl* parent, const char* id, ZRect placed) : ZControl(parent, id) {
    placement.origin = {placed.left, placed.top};
    placement.size = {placed.Width(), placed.Height()};
    placement.outerRect = placement.visibleRect = {0, 0, placement.size.x - 1, placement.size.y - 1};
  }
  int32_t answer = 0;
  bool seeThrough = false;
  int32_t cursor = -2;  // -2: the base control's answer
  bool agreesToClose = true;
  int32_t OnEvent(ZInputEvent& e) override {
    if ((e.type <= zinput::kKeyUp && e.type != zinput::kMouseMove && e.type != zinput::kMouseEnter &&
         e.type != zinput::kMouseLeave) ||
        e.type == zinput::kActivated)
      g_log.push_back(Id().ToUtf8() + " " + std::to_string(e.type));
    return answer ? answer : ZControl::OnEvent(e);
  }
  bool QueryOverride(ZPoint) override { return seeThrough; }
  int32_t GetCursorAt(ZPoint p, ZCursorImage*& custom) override {
    return cursor == -2 ? ZControl::GetCursorAt(p, custom) : cursor;
  }
  bool QueryClose() override { return agreesToClose; }
  bool Close() override {
    g_log.push_back(Id().ToUtf8() + " closed");
    return true;
  }
  void DragEnded(ZControl* target, const ZString&, ZPoint, bool accepted) override {
    g_log.push_back(Id().ToUtf8() + " drag ended at " + target->Id().ToUtf8() + (accepted ? " accepted" : ""));
  }
  int32_t accepts = 0;
  int32_t DragOver(ZControl* source, const ZString& text, ZPoint p) override {
    return accepts ? accepts : ZControl::DragOver(source, text, p);
  }
};

struct Clicks : ZEventReceiver {
  std::vector<void*> senders;
  void OnClick(ZEventArgs32* a) { senders.push_back(a->sender); }
};

struct Help : ZControlHelp {
  ZControl* shown = nullptr;
  void ShowControlHelp(ZControl* c) override { shown = c; }
};

// The tree is win > panel > button in a 200 x 200 window, with the panel at 0 to 99 and the button
// at 10 to 29: (15, 15) hits the button, (150, 150) the window alone.
struct Routing : ::testing::Test {
  ZControl placeholder{ZControl::kPlaceholder};
  Probe* win = new Probe(&placeholder, "win", {0, 0, 199, 199});
  Probe* panel = new Probe(win, "panel", {0, 0, 99, 99});
  Probe* button = new Probe(panel, "button", {10, 10, 29, 29});
  Routing() {
    g_log.clear();
    g_mainEventQueue.ExecuteAll();
  }
  // The queue runs once more after the tree is gone, so that no event of this test is left to run
  // in the next one.
  ~Routing() override {
    delete win;
    g_mainEventQueue.ExecuteAll();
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
  // Column 20 lies inside the button. Column 150 lies outside both it and the panel, yet the
  // button still gets the release, which clears leftPressed without posting a click.
  for (Case k : {Case{20, 1u}, Case{150, 0u}}) {
    clicks.senders.clear();
    Send(zinput::kLeftDown, 15, 15);
    EXPECT_EQ(win->CaptureChild(), panel);
    EXPECT_TRUE(button->leftPressed);
    Send(zinput::kLeftUp, k.upX, k.upX);  // the capture carries the release to the button
    g_mainEventQueue.ExecuteAll();
    EXPECT_FALSE(button->leftPressed);
    EXPECT_EQ(win->CaptureChild(), nullptr);
    EXPECT_EQ(clicks.senders.size(), k.posted) << k.upX;
  }
}

// The probes' own `answer` is 0, so the 1 comes from the base control's handling. It ends the
// routing at the button: panel and window log nothing. Once all three let input pass through,
// nobody handles the press and the result is 0.
TEST_F(Routing, RightDownIsHandledAtEveryLevel) {
  EXPECT_EQ(Send(zinput::kRightDown, 15, 15), 1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"button 1"}));
  EXPECT_EQ(win->FocusedControl(), button);
  Send(zinput::kRightUp, 15, 15);
  // A release over a control that saw no press is not handled by it.
  g_log.clear();
  EXPECT_EQ(Send(zinput::kRightUp, 15, 15), 0);
  EXPECT_TRUE(g_log.empty());
  button->flags.passThroughInput = true;
  panel->flags.passThroughInput = true;
  win->flags.passThroughInput = true;
  EXPECT_EQ(Send(zinput::kMiddleDown, 15, 15), 0);
}

TEST_F(Routing, TouchPressTakesNeitherFocusNorCapture) {
  Send(zinput::kLeftDown, 15, 15, 0, 1);
  EXPECT_EQ(win->FocusedControl(), nullptr);
  EXPECT_EQ(win->CaptureChild(), nullptr);
  EXPECT_TRUE(button->leftPressed);
}

// Later children lie above earlier ones, so `cover` hides `small` at (155, 15) until it lets the
// point through. At (145, 50) no sibling lies below the cover, so it is the answer even while
// see-through.
TEST_F(Routing, HitTests) {
  auto* round = new Probe(win, "round", {100, 100, 139, 139});
  round->flags.roundHitArea = true;
  auto* small = new Probe(win, "small", {150, 10, 169, 29});
  auto* cover = new Probe(win, "cover", {140, 0, 199, 59});
  struct Case { int32_t x, y; bool seeThrough; const char* hit; };
  // The round control's centre is (119.5, 119.5) and its half width 20; (101, 101) lies about 26
  // from the centre, inside the square but outside the circle.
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

struct ShortcutCounter : ZEventReceiver {
  int32_t fired = 0;
  void OnKey(ZShortcutArgs*) { ++fired; }
};

// Ctrl is 0x10 and the left button 0x01, so the first two records carry 0x11. The press drops the
// button bits and matches 0x10; the release compares the whole byte and matches once it is exactly
// 0x10.
TEST_F(Routing, ShortcutReleaseMatchesOnlyTheSameModifierByte) {
  button->SetFocus();
  ShortcutCounter counter;
  button->shortcutEvent.Connect(&counter, &ShortcutCounter::OnKey, {65, zinput::kCtrl});
  struct Case { int32_t type; uint8_t mods; int32_t expect; };
  const Case cases[] = {
      {zinput::kKeyDown, zinput::kCtrl | zinput::kLeftButton, 1},  // buttons masked on the press
      {zinput::kKeyUp, zinput::kCtrl | zinput::kLeftButton, 0},    // but not on the release
      {zinput::kKeyUp, zinput::kCtrl, 1},
      {zinput::kKeyDown, zinput::kShift, 0},
  };
  for (const Case& k : cases) EXPECT_EQ(Send(k.type, 0, 0, k.mods, 0, 65), k.expect) << k.type << " " << int(k.mods);
  EXPECT_EQ(counter.fired, 0);  // queued, not run inside the input handler
  g_mainEventQueue.ExecuteAll();
  EXPECT_EQ(counter.fired, 1);
}

// The record's position picks the control, not the focus: (15, 15) is over the disabled button,
// (150, 150) over the window alone. Key 112 is F1, and Ctrl with 72 (H) asks for help too.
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

// The ring here runs button, other, win. Right and down step forward, left and up step back, and
// Tab (9) goes forward like right.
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

// The receiver runs before the button's OnEvent, so no probe logs the press, and the routing
// reports 1 although its target is gone. The release at the end must get through without reaching
// the deleted button.
TEST_F(Routing, InputReceiverDeletingItsControlStopsTheRouting) {
  Deleter d;
  d.victim = button;
  button->inputEvent.Connect(&d, &Deleter::OnInput);
  EXPECT_EQ(Send(zinput::kLeftDown, 15, 15), 1);
  EXPECT_TRUE(panel->Children().empty());
  EXPECT_TRUE(g_log.empty());
  Send(zinput::kLeftUp, 15, 15);  // the capture path no longer leads to it
}

// Answers every record with `answer` and counts what it sees.
struct CountingFilter : ZFlatTestStyle {
  int32_t answer = 0;
  int32_t seen = 0;
  int32_t FilterInput(ZControl*, ZInputEvent&) override {
    ++seen;
    return answer;
  }
};

TEST_F(Routing, TheStyleFilterSeesEveryKindOfRecordFirst) {
  CountingFilter style;
  win->SetStyle(&style);
  for (int32_t type : {zinput::kLeftDown, zinput::kKeyDown, zinput::kFocusIn}) {
    style.answer = 7;
    g_log.clear();
    EXPECT_EQ(Send(type, 15, 15, 0, 0, 9), 7) << type;
    EXPECT_TRUE(g_log.empty()) << type;
    style.answer = 0;
    style.seen = 0;
    Send(type, 15, 15, 0, 0, 9);
    EXPECT_GT(style.seen, 0) << type;  // a zero answer lets the record through
  }
  // The style lives on this test's stack, the window until the fixture's destructor, so the style
  // is taken off first.
  win->SetStyle(nullptr);
}

// The focused button sees Escape first, hence `button 13` heads the log in all four cases. After
// that a running drag is ended and uses up the key, even with closeOnEscape set. Without a drag
// the window is asked through QueryClose, and its refusal still counts as handled (1).
TEST_F(Routing, EscCancelsADragBeforeItClosesTheWindow) {
  struct Case {
    bool drag, closeOnEscape, agrees;
    int32_t result;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {true, true, true, 1, {"button 13", "panel drag ended at button"}},
      {false, false, true, 0, {"button 13"}},
      {false, true, false, 1, {"button 13"}},
      {false, true, true, 1, {"button 13", "win closed"}},
  };
  button->SetFocus();
  for (const Case& k : cases) {
    g_log.clear();
    g_guiGlobals.dragSource = k.drag ? panel : nullptr;
    win->flags.closeOnEscape = k.closeOnEscape;
    win->agreesToClose = k.agrees;
    EXPECT_EQ(Send(zinput::kKeyDown, 0, 0, 0, 0, 27), k.result);
    EXPECT_EQ(g_log, k.log) << k.drag << k.closeOnEscape << k.agrees;
    EXPECT_EQ(g_guiGlobals.dragSource, nullptr);
  }
}

struct ContextHelp : ZControlHelp {
  std::vector<ZControl*> menus;
  void ShowControlHelp(ZControl*) override {}
  void ShowContextHelpMenu(ZControl* c) override { menus.push_back(c); }
};

// The menu opens on the release and needs the press before it. With a receiver on rightClickEvent
// the same two records post a click instead, and the count of menus stays at 1.
TEST_F(Routing, ARightClickOnAControlWithHelpOpensTheHelpMenu) {
  ContextHelp help;
  ZSlot<ZControlHelp>::Override use(g_controlHelpSlot, &help);
  Clicks clicks;
  button->SetHelp("Gain");
  Send(zinput::kRightDown, 15, 15);
  EXPECT_EQ(Send(zinput::kRightUp, 15, 15), 1);
  EXPECT_EQ(help.menus, std::vector<ZControl*>{button});
  // A control that takes right clicks itself keeps them.
  button->rightClickEvent.Connect(&clicks, &Clicks::OnClick);
  Send(zinput::kRightDown, 15, 15);
  Send(zinput::kRightUp, 15, 15);
  g_mainEventQueue.ExecuteAll();
  EXPECT_EQ(help.menus.size(), 1u);
  EXPECT_EQ(clicks.senders.size(), 1u);
}

// By the order of construction the base fixture's tree is built before the override exists and
// deleted after it has ended, so the recording system does not see either.
struct NativeRouting : Routing {
  ZRecordingWindowSystem ws;
  ZSlot<ZNativeWindowSystem>::Override use{g_nativeWindowSystemSlot, &ws};
  std::vector<std::string> Activations() const {
    std::vector<std::string> out;
    for (const std::string& line : ws.log)
      if (line.rfind("activate", 0) == 0) out.push_back(line);
    return out;
  }
  std::string LastCursor() const {
    for (auto it = ws.log.rbegin(); it != ws.log.rend(); ++it)
      if (it->rfind("cursor", 0) == 0) return *it;
    return "none";
  }
  ~NativeRouting() override {
    g_guiGlobals = ZGuiGlobals();
    g_guiSettings = ZGuiSettings();
  }
};

// The pointer moves to (150, 150) without a record, so the new hover state has to come from the
// window system's cursor position. The capture must end at the panel as well as at the window,
// since both hold a step of the path to the button.
TEST_F(NativeRouting, LosingTheCaptureEndsPressAndHoverDownThePath) {
  Send(zinput::kLeftDown, 15, 15);
  ASSERT_EQ(panel->CaptureChild(), button);
  ASSERT_TRUE(button->hovered);
  ws.cursorAt = {150, 150};
  win->OnCaptureLost();
  EXPECT_EQ(win->CaptureChild(), nullptr);
  EXPECT_EQ(panel->CaptureChild(), nullptr);
  EXPECT_FALSE(button->leftPressed);
  EXPECT_FALSE(button->hovered);
  EXPECT_FALSE(panel->hovered);
  EXPECT_EQ(win->HoveredChild(), nullptr);  // the mouse is now over the window alone
  EXPECT_TRUE(win->hovered);
  g_log.clear();
  EXPECT_EQ(Send(zinput::kLeftUp, 15, 15), 0);  // the release finds no capture and no press
  EXPECT_TRUE(g_log.empty());
}

// `x` serves for both coordinates: 13 lies in the label, 20 in the button and the glass above it,
// 50 in the panel alone. Cursor 4 comes from the button's handCursor: at 20 the glass has to
// answer -1 for the button to be asked, while its 0 is final.
TEST_F(NativeRouting, CursorKinds) {
  auto* label = new Probe(button, "label", {12, 12, 15, 15});
  auto* glass = new Probe(panel, "glass", {10, 10, 29, 29});
  struct Case {
    const char* what;
    bool active, hand, passive, glassLets, override, drag, accepts;
    int32_t x;
    std::string cursor;
  };
  const Case cases[] = {
      {"plain", true, false, false, false, false, false, false, 50, "cursor 0"},
      {"passive label asks its hand parent", true, true, true, true, false, false, false, 13, "cursor 4"},
      {"not passive", true, true, false, true, false, false, false, 13, "cursor 0"},
      {"-1 passes to the sibling below", true, true, false, true, false, false, false, 20, "cursor 4"},
      {"glass answers", true, true, false, false, false, false, false, 20, "cursor 0"},
      {"inactive window", false, true, false, true, false, false, false, 20, "cursor 0"},
      {"override", true, true, false, true, true, false, false, 20, "cursor 10"},
      {"drag refused", true, true, false, true, false, true, false, 20, "cursor 15"},
      {"drag accepted", true, true, false, true, false, true, true, 20, "cursor 14"},
  };
  for (const Case& k : cases) {
    win->isActive = k.active;
    button->flags.handCursor = k.hand;
    label->flags.passive = k.passive;
    glass->cursor = k.glassLets ? -1 : 0;
    glass->flags.mouseTransparent = k.x == 13;  // the label is reached only under no glass
    g_guiGlobals.cursorOverride = k.override ? 10 : -1;
    g_guiGlobals.dragSource = k.drag ? win : nullptr;
    panel->accepts = k.accepts;
    ws.log.clear();
    Send(zinput::kMouseMove, k.x, k.x);
    EXPECT_EQ(LastCursor(), k.cursor) << k.what;
  }
}

// An open dialog stands in for its owner: it receives the activation, while the owner gets no
// Activated record, may take no input and names the dialog as its focus target.
TEST_F(NativeRouting, AnOpenDialogTakesTheActivationOfItsOwner) {
  auto* dialog = new Probe(&placeholder, "dialog", {0, 0, 49, 49});
  dialog->SetOwnerWindow(win);
  for (bool open : {true, false}) {
    dialog->isOpen = open;
    ws.log.clear();
    g_log.clear();
    win->isActive = false;
    win->ActivateWindow();
    EXPECT_EQ(Activations(), std::vector<std::string>{open ? "activate dialog" : "activate win"});
    EXPECT_EQ(win->isActive, !open);
    EXPECT_EQ(g_log.size(), open ? 0u : 1u) << "the Activated record";
    EXPECT_EQ(win->IsInputAllowed(), !open);
    EXPECT_TRUE(dialog->IsInputAllowed());
    EXPECT_EQ(win->FindFocusTarget(), open ? dialog : nullptr);
  }
  // One control alone may take input.
  g_guiGlobals.exclusiveInputControl = dialog;
  // The dialog is closed by now (the loop's last round), so it is exclusiveInputControl that
  // blocks the window and redirects its activation.
  EXPECT_FALSE(win->IsInputAllowed());
  ws.log.clear();
  win->ActivateWindow();
  EXPECT_EQ(Activations(), std::vector<std::string>{"activate dialog"});
  g_guiGlobals.exclusiveInputControl = nullptr;
  delete dialog;
  EXPECT_TRUE(win->OwnedWindows().empty());
}

// The button's origin is (10, 10), so the cursor at (25, 30) is at (15, 20) in it. On the screen
// the button lies at (500 + 10, 300 + 10).
TEST_F(NativeRouting, MousePositionsAndForwardingBetweenWindows) {
  ws.cursorAt = {25, 30};
  ws.cursorOnScreen = {525, 330};  // the window's client area starts at (500, 300)
  EXPECT_EQ(button->GetMousePosition(), (ZPoint{15, 20}));
  EXPECT_EQ(button->GetScreenPosition(), (ZPoint{510, 310}));
  EXPECT_EQ(button->GetMouseScreenPosition(), (ZPoint{525, 330}));

  struct Case {
    bool tablet, noWarp;
    size_t warps;
  } cases[] = {{false, false, 1}, {true, false, 0}, {false, true, 0}};
  // The second argument comes back in all three cases. The first is a position in the button, so
  // (1, 2) warps the pointer to (11, 12) in the window, unless tablet mode or noWarp is set.
  for (const Case& k : cases) {
    g_guiSettings.tabletMode = k.tablet;
    ws.log.clear();
    EXPECT_EQ(button->SetMousePosition({1, 2}, {7, 8}, k.noWarp), (ZPoint{7, 8}));
    EXPECT_EQ(ws.log.size(), k.warps) << k.tablet << k.noWarp;
    if (k.warps) {
      EXPECT_EQ(ws.log.back(), "warp 11,12");
    }
  }

  auto* other = new Probe(&placeholder, "other", {0, 0, 99, 99});
  auto* target = new Probe(other, "target", {40, 40, 59, 59});
  win->placement.position = {100, 100};
  other->placement.position = {50, 50};
  ZInputEvent r;
  r.type = zinput::kLeftDown;
  r.x = 5;  // the button lies at (10, 10) of a window at (100, 100)
  r.y = 6;
  g_log.clear();
  // ForwardEvent changes the caller's record: 5 in the button is 15 in its window, 115 on the
  // screen, 65 in the other window and 25 in the target.
  button->ForwardEvent(target, r);
  // Moved by both origins and both window positions: 5 + 10 + 100 - 40 - 50.
  EXPECT_EQ(r.x, 25);
  EXPECT_EQ(r.y, 26);
  EXPECT_EQ(g_log, std::vector<std::string>{"target 0"});
  delete other;
}

}  // namespace
