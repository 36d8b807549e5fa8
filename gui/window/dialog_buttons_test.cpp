// Dialog button rows and context help against recording doubles of the toolkit.
#include "gui/window/dialog_buttons.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/window/control_help.h"
#include "gui/window/layout.h"

namespace {

// Records what the rows set on a button. The control is created on the window and is not deleted
// here; the button object itself belongs to the toolkit's list.
struct RecordingButton : ZDialogButton {
  explicit RecordingButton(ZControl* window) : control(new ZControl(window)) {}
  ZControl* Control() override { return control; }
  void SetMinimalClientHeight(int32_t h) override { minimalHeight = h; }
  void SetModalValue(int32_t v) override { modalValue = v; }
  void SetDialogButtonFlag() override { dialogButton = true; }
  void SetFontIndex(int32_t i) override { fontIndex = i; }
  void HintChanged() override { ++hintChanges; }
  // What clicking the button in a modal dialog ends it with.
  int32_t Click() const { return modalValue; }

  ZControl* control;
  int32_t minimalHeight = 0, modalValue = 0, fontIndex = 0, hintChanges = 0;
  bool dialogButton = false;
};

// Writes into the toolkit's log instead of one of its own, so that tests can compare the order of
// menu and toolkit calls. The destructor logs as well, which makes the moment of deletion visible;
// the log must therefore outlive the menu.
struct RecordingMenu : ZContextMenu {
  RecordingMenu(std::vector<std::string>& log, ZControl* window) : log(log), window(window) {}
  ~RecordingMenu() override { log.push_back("delete menu"); }
  ZControl* MenuWindow() override { return window; }
  void CloseIfOpen() override { log.push_back("close menu"); }
  void AddItem(const ZContentRef& c, int64_t value) override {
    log.push_back("item " + c.Get()->Text().ToUtf8() + " " + std::to_string(value));
  }
  // Kept so that a test can play the user's choice by calling it with an item value.
  void OnChoice(std::function<void(int64_t)> h) override { choice = std::move(h); }
  void PositionAtMouse() override { log.push_back("position"); }
  void Show() override { log.push_back("show"); }

  std::vector<std::string>& log;
  ZControl* window;
  std::function<void(int64_t)> choice;
};

// Logs the calls it gets, in order, and builds as little as the code under test needs. It owns the
// buttons and the menu windows but not the menus, which the code under test has to delete.
struct RecordingToolkit : ZDialogToolkit {
  ZDialogButton* CreateButton(ZControl* window, const ZContentRef& content) override {
    buttons.push_back(std::make_unique<RecordingButton>(window));
    const ZContent* c = content.Get();
    log.push_back("button " + c->Text().ToUtf8() + " icon " + std::to_string(c->StdIcon()) + " align " +
                  std::to_string(c->textAlignment));
    return buttons.back().get();
  }
  ZLayout* AddBottomSideLayout(ZControl*) override {
    log.push_back("side layout");
    // No layout is built: the token's address merely serves as an identity that MoveLayoutToFront
    // compares and nothing here dereferences.
    return reinterpret_cast<ZLayout*>(&layoutToken);
  }
  void MoveLayoutToFront(ZControl*, ZLayout* layout) override {
    log.push_back(layout == reinterpret_cast<ZLayout*>(&layoutToken) ? "front side layout" : "front other");
  }
  void AddToLayout(ZControl*, ZControl*) override { log.push_back("add to layout"); }
  void AppendDialogButton(ZControl* window, ZDialogButton* b) override {
    // Checks that the window passed in is the one the button's control belongs to.
    log.push_back(std::string("register ") + (window == b->Control()->Window() ? "on its window" : "elsewhere"));
    registered.push_back(b);
  }
  ZContextMenu* CreatePopupMenu(ZControl*, const ZString& name) override {
    log.push_back("menu " + name.ToUtf8());
    // Each menu gets a window of its own, because ShowContextHelpMenu tells a click inside the
    // open menu by comparing windows.
    menuWindows.push_back(std::make_unique<ZControl>(&placeholder, "menuwindow"));
    return new RecordingMenu(log, menuWindows.back().get());
  }
  ZContentRef HintContent(const ZString& title, const ZString& description, int32_t icon) override {
    ZContentRef r;
    ZContentRef::FromText(r, title, 0);
    log.push_back("hint " + description.ToUtf8() + " icon " + std::to_string(icon));
    return r;
  }

  RecordingButton* Button(size_t i) { return buttons[i].get(); }

  // Declared before menuWindows, so it is destroyed after the windows that were created on it.
  ZControl placeholder{ZControl::kPlaceholder};
  std::vector<std::string> log;
  std::vector<std::unique_ptr<RecordingButton>> buttons;
  std::vector<std::unique_ptr<ZControl>> menuWindows;
  std::vector<ZDialogButton*> registered;
  int layoutToken = 0;
};

struct RecordingHelp : ZControlHelp {
  void ShowControlHelp(ZControl* c) override { shown.push_back(c); }
  std::vector<ZControl*> shown;
};

class DialogRows : public ::testing::Test {
 protected:
  void TearDown() override {
    // The menu pointer is global and would carry over into the next test. The menu also logs its
    // deletion, so it has to go while kit still exists.
    ZDialogRows::CloseContextMenu();
    delete window;
  }
  RecordingToolkit kit;
  // Declared after kit, so the override ends before the toolkit it points to is destroyed.
  ZSlot<ZDialogToolkit>::Override use{g_dialogToolkitSlot, &kit};
  ZControl placeholder{ZControl::kPlaceholder};
  ZControl* window = new ZControl(&placeholder, "dialog");
};

ZContentRef TextHint(const char* text) {
  ZContentRef r;
  ZContentRef::FromText(r, text, 0);
  return r;
}

}  // namespace

TEST_F(DialogRows, OkCancelRegistersOnlyTheDefaultButton) {
  // Both passes add a row to the same window; clearing the log and the registered list makes the
  // checks count one row at a time.
  for (int32_t d : {0, 1}) {
    kit.log.clear();
    kit.registered.clear();
    ZDialogButton* ok = nullptr;
    ZDialogButton* cancel = ZDialogRows::AddOkCancelButtonRow(window, d, &ok, TextHint("Apply"), ZContentRef());
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(cancel, nullptr);
    auto* okB = static_cast<RecordingButton*>(ok);
    auto* cancelB = static_cast<RecordingButton*>(cancel);
    EXPECT_EQ(okB->modalValue, 1);
    EXPECT_EQ(cancelB->modalValue, 2);
    EXPECT_EQ(okB->minimalHeight, 24);
    EXPECT_EQ(cancelB->minimalHeight, 24);
    ASSERT_EQ(kit.registered.size(), 1u) << d;
    RecordingButton* def = d == 0 ? okB : cancelB;
    RecordingButton* other = d == 0 ? cancelB : okB;
    EXPECT_EQ(kit.registered[0], def);
    EXPECT_TRUE(def->dialogButton);
    EXPECT_EQ(def->fontIndex, 1);  // bold
    EXPECT_FALSE(other->dialogButton);
    EXPECT_EQ(other->fontIndex, 0);
    EXPECT_EQ(okB->hint.Get()->Text().ToUtf8(), "Apply");
    EXPECT_TRUE(cancelB->hint.IsEmpty());
    // The registration step is an empty text in the place where the button is not the default, and
    // the loop below drops it. With d 0 it follows Ok's "add to layout", with d 1 Cancel's.
    const std::vector<std::string> order = {
        "side layout",     "button Ok icon 45 align 1",     "add to layout", d == 0 ? "register on its window" : "",
        "button Cancel icon 46 align 1", "add to layout", d == 1 ? "register on its window" : "", "front side layout"};
    std::vector<std::string> expected;
    for (const auto& s : order)
      if (!s.empty()) expected.push_back(s);
    EXPECT_EQ(kit.log, expected) << d;
  }
}

TEST_F(DialogRows, OneButtonRowsAndTheirModalResults) {
  ZDialogButton* ok = ZDialogRows::AddOkButtonRow(window, ZContentRef());
  ZDialogButton* close = ZDialogRows::AddCloseButtonRow(window, TextHint("Closes the window"));
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(static_cast<RecordingButton*>(ok)->Click(), 1);
  EXPECT_EQ(static_cast<RecordingButton*>(close)->Click(), 1);  // Close ends with 1, not Cancel's 2
  // One per row: a lone button is its row's default.
  EXPECT_EQ(kit.registered.size(), 2u);
  EXPECT_EQ(kit.log[1], "button Ok icon 45 align 1");
  // The Ok row logs five entries, 0 to 4: side layout, button, add to layout, register, front. The
  // Close row starts at 5, so its button is entry 6.
  EXPECT_EQ(kit.log[6], "button Close icon 26 align 1");
  EXPECT_EQ(kit.log.back(), "front side layout");
  EXPECT_EQ(static_cast<RecordingButton*>(close)->hintChanges, 1);
}

TEST_F(DialogRows, EmptyHintsLeaveNoHint) {
  ZContentRef emptyText = TextHint("");
  ZContentRef icon;
  ZContentRef::FromIcon(icon, 12, 0);
  struct Case {
    const ZContentRef* hint;
    bool kept;
  } cases[] = {{&emptyText, false}, {nullptr, false}, {&icon, true}};
  // The null entry means a reference without content. An icon with no text still counts as a hint,
  // so it is kept and reported once; the other two never reach SetHintContent.
  for (const Case& c : cases) {
    const ZContentRef none;
    auto* b = static_cast<RecordingButton*>(ZDialogRows::AddOkButtonRow(window, c.hint ? *c.hint : none));
    EXPECT_EQ(!b->hint.IsEmpty(), c.kept);
    EXPECT_EQ(b->hintChanges, c.kept ? 1 : 0);
  }
}

TEST_F(DialogRows, SetHintContentSharesAndReleasesContent) {
  auto* b = static_cast<RecordingButton*>(ZDialogRows::AddOkButtonRow(window, ZContentRef()));
  ZContentRef first = TextHint("first");
  ZDialogRows::SetHintContent(b, first);
  // One reference is the test's own and one is the button's.
  EXPECT_EQ(first.RefCount(), 2);
  ZContentRef second = TextHint("second");
  ZDialogRows::SetHintContent(b, second);
  EXPECT_EQ(first.RefCount(), 1);  // the old hint was let go
  EXPECT_EQ(second.RefCount(), 2);
  // Two, not three: the row was made with an empty hint, which causes no notification.
  EXPECT_EQ(b->hintChanges, 2);
}

TEST_F(DialogRows, ContextHelpOpensForControlsWithHelpOnly) {
  auto* plain = new ZControl(window, "plain");
  auto* helped = new ZControl(window, "helped");
  helped->help.text = "Turns the knob.";
  auto* listened = new ZControl(window, "listened");
  listened->help.text = "Has its own menu.";
  struct Receiver : ZEventReceiver {
    void On(ZEventArgs32*) {}
  } receiver;
  // The handler does nothing; being connected is enough to turn the help menu off for this
  // control.
  listened->rightClickEvent.Connect(&receiver, &Receiver::On);
  EXPECT_FALSE(ZDialogRows::WantsContextHelp(plain));
  EXPECT_TRUE(ZDialogRows::WantsContextHelp(helped));
  EXPECT_FALSE(ZDialogRows::WantsContextHelp(listened));
  window->help.text = "A window's help opens no menu.";
  EXPECT_FALSE(ZDialogRows::WantsContextHelp(window));
}

TEST_F(DialogRows, SecondContextMenuClosesTheFirstAndHelpIsShownOnChoice) {
  RecordingHelp help;
  ZSlot<ZControlHelp>::Override useHelp(g_controlHelpSlot, &help);
  auto* knob = new ZControl(window, "knob");
  knob->help.text = "Turns.";
  ZDialogRows::ShowContextHelpMenu(knob);
  auto* first = static_cast<RecordingMenu*>(ZDialogRows::ContextMenu());
  ASSERT_NE(first, nullptr);
  // No "close menu" comes first, since there was no earlier menu to retire.
  EXPECT_EQ(kit.log, (std::vector<std::string>{"menu Menu", "hint Displays information about the control. icon 30",
                                               "item Help 2", "position", "show"}));
  // The Help item carries the value 2, so 1 must be ignored.
  first->choice(1);
  EXPECT_TRUE(help.shown.empty());
  first->choice(2);
  ASSERT_EQ(help.shown.size(), 1u);
  EXPECT_EQ(help.shown[0], knob);

  // A right click inside the open menu opens nothing.
  kit.log.clear();
  // Created on the menu's window, so its Window() is the menu's and the function returns before
  // asking for a new menu.
  auto* inMenu = new ZControl(first->MenuWindow(), "item");
  ZDialogRows::ShowContextHelpMenu(inMenu);
  EXPECT_TRUE(kit.log.empty());
  EXPECT_EQ(ZDialogRows::ContextMenu(), first);

  ZDialogRows::ShowContextHelpMenu(knob);
  ASSERT_GE(kit.log.size(), 3u);
  // The new menu is created first, then the old one is closed and deleted before the new one gets
  // its item. No handler is marked as running, so deletion is immediate and first must not be used
  // from here on.
  EXPECT_EQ(kit.log[0], "menu Menu");
  EXPECT_EQ(kit.log[1], "close menu");
  EXPECT_EQ(kit.log[2], "delete menu");
  EXPECT_NE(ZDialogRows::ContextMenu(), nullptr);
}

// Does not use the fixture, so no toolkit is in the slot. The null outOk is fine too, as the row
// returns before looking at it.
TEST(DialogRowsWithoutToolkit, CreateNothing) {
  ZControl placeholder(ZControl::kPlaceholder);
  auto* window = new ZControl(&placeholder, "dialog");
  EXPECT_EQ(ZDialogRows::AddOkButtonRow(window, ZContentRef()), nullptr);
  EXPECT_EQ(ZDialogRows::AddOkCancelButtonRow(window, 0, nullptr, ZContentRef(), ZContentRef()), nullptr);
  ZDialogRows::ShowContextHelpMenu(window);
  EXPECT_EQ(ZDialogRows::ContextMenu(), nullptr);
  delete window;
}
