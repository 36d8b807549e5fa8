// The on-screen keyboard opened from an edit's "Key" button: which panels and keys
// a filter gets, typing through the keys with the caps modes, the special keys, and
// the text handed back when the window closes.
#include "gui/controls/on_screen_keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "graphics/core/font_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/collapsible_container.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/edit.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Counts what the opening edit reports; ClosingHandsTheTextBackAndPostsBothEvents reads both
// counters.
struct Events : ZEventReceiver {
  int32_t changes = 0, enters = 0;
  void OnChange(ZEventArgs24*) { ++changes; }
  void OnEnter(ZEventArgs24*) { ++enters; }
};

// A key by its caption.
ZButton* KeyWithText(ZControl* c, const std::string& text) {
  return dynamic_cast<ZButton*>(ZGuiTestBed::FindByCaption(c, ZString::FromUtf8(text.c_str())));
}

// Each test calls Open itself, so w stays null until then. The destructor body runs before the
// members go, so the window is deleted while events, style and bed still exist.
struct Keyboards : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZContentControlsScope controls;
  Events events;
  ZRecordingWindow* w = nullptr;
  ZEdit* edit = nullptr;
  ZOnScreenKeyboard* keyboard = nullptr;
  ~Keyboards() override {
    if (w) bed.Delete(w);
  }

  // Builds a window with one edit named e, lays it out, then presses the edit's Key button and
  // keeps the keyboard window that appears. The listeners are connected before that press. A
  // failed ASSERT only returns from this helper; the test itself runs on.
  void Open(const std::string& attributes, const char* key = "edit") {
    w = bed.WindowFromDefinition<ZRecordingWindow>(
        "<w id=\"w\"><vertical><" + std::string(key) + " id=\"e\" " + attributes + "/></vertical></w>", "w",
        {100, 100}, {16, 16}, false, &style);
    w->minClientSize = {300, 80};
    w->placement.minimalSizeValid = false;
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
    edit = static_cast<ZEdit*>(bed.Find("w/e"));
    edit->changeEvent.Connect(&events, &Events::OnChange);
    edit->enterEvent.Connect(&events, &Events::OnEnter);
    ClickKey();
    keyboard = edit->KeyboardWindow();
    ASSERT_NE(keyboard, nullptr);
    ASSERT_TRUE(keyboard->IsWindow());
    ASSERT_NE(edit->KeyboardEdit(), nullptr);
  }
  // Clicks apart in time, so that none is taken for a double click.
  void ClickKey() {
    bed.clock.Advance(1000);
    bed.Inject({{zmsg::kLeftDown, "w/e/Key", {}, zinput::kLeftButton}, {zmsg::kLeftUp, "w/e/Key"}});
  }
  // Sends the press and release to the window that owns the control, because the keyboard is a
  // window of its own and not part of w. Draining the queue afterwards lets the result be checked
  // at once.
  void Click(ZControl* c) {
    ASSERT_NE(c, nullptr);
    bed.clock.Advance(1000);
    ZPoint at = ZGuiTestBed::CenterOf(c);
    bed.backend->InjectMouse(bed.H(c->Window()), zmsg::kLeftDown, at.x, at.y, zinput::kLeftButton);
    bed.backend->InjectMouse(bed.H(c->Window()), zmsg::kLeftUp, at.x, at.y, 0);
    bed.DrainPending();
  }
  // Finds letter keys by their capital captions, so the case of the argument has no effect: the
  // case that arrives comes from the keyboard's caps mode. The space key is found by its id
  // instead.
  void Press(const std::string& keys) {
    for (char c : keys) {
      std::string one(1, c == ' ' ? c : char(std::toupper(c)));
      Click(c == ' ' ? keyboard->FindControlById(ZString("Spacebar")) : KeyWithText(keyboard, one));
    }
  }
  // Reads the keyboard's own edit. The edit that opened it keeps its old text until the keyboard
  // is closed.
  std::string Typed() const { return edit->KeyboardEdit()->Text().ToUtf8(); }
};

TEST_F(Keyboards, AnIntegerEditGetsTheNumbersOnly) {
  Open("filter=\"int\"");
  ZControl* numbers = keyboard->FindControlById(ZString("Numbers"));
  ASSERT_NE(numbers, nullptr);
  // The width of 150 belongs to the numbers-only layout; SpecialKeysFollowTheLineMode checks that
  // the full keyboard has another one.
  EXPECT_EQ(numbers->minClientSize.x, 150);
  EXPECT_EQ(keyboard->FindControlById(ZString("Letters")), nullptr);
  EXPECT_EQ(keyboard->FindControlById(ZString("RightPanel")), nullptr) << "no symbols container";
  EXPECT_NE(keyboard->FindControlById(ZString("SpecKeys2")), nullptr);
  EXPECT_FALSE(KeyWithText(numbers, ".")->IsEnabled());
  EXPECT_TRUE(KeyWithText(numbers, "-")->IsEnabled());
  for (char d = '0'; d <= '9'; ++d) EXPECT_TRUE(KeyWithText(numbers, std::string(1, d))->IsEnabled()) << d;
  Click(KeyWithText(numbers, "7"));
  // The point key is disabled, so this click adds nothing and the result is 7- rather than 7.-.
  Click(KeyWithText(numbers, "."));
  Click(KeyWithText(numbers, "-"));
  EXPECT_EQ(Typed(), "7-");
}

TEST_F(Keyboards, SpecialKeysFollowTheLineMode) {
  struct Case {
    const char* key;
    bool tabAndEnter;
  } cases[] = {{"edit", false}, {"multilineedit", true}};
  for (const Case& c : cases) {
    Open("", c.key);
    EXPECT_NE(keyboard->FindControlById(ZString("BackSpace")), nullptr);
    EXPECT_NE(keyboard->FindControlById(ZString("Delete")), nullptr);
    EXPECT_EQ(keyboard->FindControlById(ZString("Tab")) != nullptr, c.tabAndEnter) << c.key;
    EXPECT_EQ(keyboard->FindControlById(ZString("Enter")) != nullptr, c.tabAndEnter) << c.key;
    EXPECT_NE(keyboard->FindControlById(ZString("Letters")), nullptr);
    EXPECT_NE(keyboard->FindControlById(ZString("SpecChar")), nullptr);
    EXPECT_NE(keyboard->FindControlById(ZString("Numbers"))->minClientSize.x, 150);
    // Clearing w after the deletion keeps the destructor from deleting the window again, and the
    // next round's Open sets it anew.
    bed.Delete(w);
    w = nullptr;
  }
}

TEST_F(Keyboards, AutoCapsCapsLockAndTheSpecialKeys) {
  Open("", "multilineedit");
  // Auto caps is on from the start, so the first h and the o after the full stop and space come
  // out as capitals, while the h of the second hi stays small.
  Press("hi. ok hi");
  EXPECT_EQ(Typed(), "Hi. Ok hi") << "capitals at the start and after a full stop";
  // The caps switches sit in the symbols panel, folded until the user opens it.
  auto* symbols = dynamic_cast<ZCollapsibleContainer*>(keyboard->FindControlById(ZString("RightPanel")));
  ASSERT_NE(symbols, nullptr);
  EXPECT_TRUE(symbols->IsFolded());
  Click(symbols->ExpandButton());
  ASSERT_FALSE(symbols->IsFolded());
  Click(keyboard->FindControlById(ZString("CapsLock")));
  EXPECT_TRUE(keyboard->CapsLock());
  EXPECT_FALSE(keyboard->AutoCaps()) << "one caps mode at a time";
  // Caps lock makes these two arrive as AB. With both modes off, the c further down stays small,
  // which gives hiABc at the end.
  Press("ab");
  Click(keyboard->FindControlById(ZString("NoCapsLock")));
  EXPECT_FALSE(keyboard->CapsLock());
  EXPECT_FALSE(keyboard->AutoCaps());
  Press("c");
  EXPECT_EQ(Typed(), "Hi. Ok hiABc");
  // Backspace takes away the c, then the tab and the line break are added after AB.
  Click(keyboard->FindControlById(ZString("BackSpace")));
  Click(keyboard->FindControlById(ZString("Tab")));
  Click(keyboard->FindControlById(ZString("Enter")));
  EXPECT_EQ(Typed(), "Hi. Ok hiAB\t\n") << "Tab arrives as Ctrl+Tab";
  // The opening edit is still empty here, as the keyboard has not been closed.
  EXPECT_EQ(edit->Text().ToUtf8(), "");
}

TEST_F(Keyboards, ClosingHandsTheTextBackAndPostsBothEvents) {
  Open("text=\"ab\"");
  // Only changes from this point on count, so the closing must account for exactly one.
  events.changes = 0;
  // Puts the cursor behind ab, so that the c is appended; after closing, the opening edit has its
  // cursor at 3 as well.
  edit->KeyboardEdit()->SetCursorPos(2);
  Press("c");
  Click(keyboard->FindControlById(ZString("Close")));
  bed.DrainPending();
  EXPECT_EQ(edit->Text().ToUtf8(), "abc");
  EXPECT_EQ(edit->CursorPos(), 3);
  EXPECT_EQ(events.changes, 1);
  EXPECT_EQ(events.enters, 1);
  // Nothing typed: the events still come.
  ClickKey();
  // Asks the edit for its keyboard window again, since the keyboard member still holds the pointer
  // to the one closed above.
  Click(edit->KeyboardWindow()->FindControlById(ZString("Close")));
  bed.DrainPending();
  // The second closing adds one change and one enter although the text stayed abc.
  EXPECT_EQ(events.changes, 2);
  EXPECT_EQ(events.enters, 2);
}

}  // namespace
