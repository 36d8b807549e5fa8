// Buttons driven by injected input on the headless backend: where a release
// clicks, modifiers and Enter, switch groups, modal values, the standard kinds, the
// repeater's rhythm on the fake clock, and the bare button's highlight.
#include "gui/controls/button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/core/font_testing.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/controls/static_controls.h"
#include "gui/window/control_testing.h"
#include "gui/controls/controls_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

ZContentRef Text(const char* text) {
  ZContentRef r;
  ZContentRef::FromText(r, ZString(text), 0x18);
  return r;
}

// Counts a button's clicks by logging one clock reading for each, so the size of the list is the
// number of clicks and its values give their rhythm. With a window set, it also notes whether that
// window was still open during the latest click.
struct Clicks : ZEventReceiver {
  std::vector<int64_t> at;  // the fake clock at each click
  bool windowOpenAtClick = false;
  ZControl* window = nullptr;
  void OnClick(ZEventArgs32*) {
    at.push_back(ZNowMs());
    if (window) windowOpenAtClick = window->isOpen;
  }
};

// Members are initialised in the order written: the bed comes first because the fonts take their
// folder from it and it makes the window that Place uses as the parent.
struct Buttons : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {300, 200});
  Clicks clicks;
  ZContentControlsScope controls;
  template <class T = ZButton, class... A>
  T* Place(const char* id, ZRect r, A... args) {
    auto* b = new T(w, ZString::FromUtf8(id), args...);
    b->placement.position = {r.left, r.top};
    // The rectangle counts its right and bottom pixels in, so {10, 10, 59, 29} gives a button of
    // 50 by 20.
    b->placement.size = {r.right - r.left + 1, r.bottom - r.top + 1};
    b->autoSize = false;
    b->buttonClickEvent.Connect(&clicks, &Clicks::OnClick);
    return b;
  }
  // Injected presses aim at the visible part of a control, which layout computes, so place the
  // controls first and call this before injecting input.
  void Show() {
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
};

TEST_F(Buttons, WhereAReleaseClicks) {
  // The parent shows only the left half of the plain button.
  auto* clip = new ZControl(w, ZString("clip"));
  clip->placement.position = {10, 10};
  clip->placement.size = {25, 20};
  clip->autoSize = false;
  // Keeps the clip 25 pixels wide although its child is 50 wide, which leaves the right half of
  // the child hidden.
  clip->sizeToChildren = false;
  auto* plain = new ZButton(clip, ZString("plain"), Text("Go"));
  plain->placement.size = {50, 20};
  plain->autoSize = false;
  plain->buttonClickEvent.Connect(&clicks, &Clicks::OnClick);
  auto* round = Place("round", {100, 10, 139, 49}, Text("R"));
  round->flags.roundHitArea = true;
  Show();
  // The clip shows columns 0 to 24 of the button's 50. The hidden-part case below depends on this
  // bound.
  ASSERT_EQ(plain->placement.visibleRect.right, 24);
  struct Case {
    const char* what;
    const char* path;
    ZPoint releaseOffset;  // from the press at the centre of the visible part
    size_t clicks;
  } cases[] = {
      {"inside", "w/clip/plain", {0, 0}, 1},
      {"outside below", "w/clip/plain", {0, 40}, 0},
      {"in the hidden part", "w/clip/plain", {20, 0}, 0},
      {"round centre", "w/round", {0, 0}, 1},
      {"round corner", "w/round", {-18, -18}, 0},
  };
  // The press on the plain button lands near x 12, so an offset of 20 releases near 32, inside the
  // button but beyond the visible 24. The round button is 40 wide with a radius of 20; an offset
  // of (-18, -18) is about 25.5 from the centre, inside the square but outside the circle.
  for (const Case& k : cases) {
    clicks.at.clear();
    bed.Inject({{zmsg::kLeftDown, k.path, {}, zinput::kLeftButton}, {zmsg::kLeftUp, k.path, k.releaseOffset}});
    EXPECT_EQ(clicks.at.size(), k.clicks) << k.what;
  }
}

TEST_F(Buttons, ModifiersEnterAndSpace) {
  auto* b = Place("b", {10, 10, 59, 29}, Text("Go"));
  Show();
  // Ctrl and Alt together suppress the click, adding Shift brings it back, and Ctrl alone does not
  // matter.
  struct Case {
    uint8_t mods;
    size_t clicks;
  } cases[] = {{zinput::kCtrl | zinput::kAlt, 0},
               {zinput::kCtrl | zinput::kAlt | zinput::kShift, 1},
               {zinput::kCtrl, 1},
               {0, 1}};
  for (const Case& k : cases) {
    clicks.at.clear();
    // Only the press carries the modifiers and the release has none, so it is the press that
    // decides whether a click follows.
    bed.Inject({{zmsg::kLeftDown, "w/b", {}, uint8_t(k.mods | zinput::kLeftButton)}, {zmsg::kLeftUp, "w/b"}});
    EXPECT_EQ(clicks.at.size(), k.clicks) << int(k.mods);
  }
  // Enter and Space press the focused button.
  b->SetFocus();
  for (int32_t key : {13, 32}) {
    clicks.at.clear();
    // Key down and key up are injected separately so that the pressed flag can be checked between
    // them.
    bed.Inject({{zmsg::kKeyDown, "w/b", {}, 0, key}});
    EXPECT_TRUE(b->state & ZButton::kKeyPressed) << key;
    bed.Inject({{zmsg::kKeyUp, "w/b", {}, 0, key}});
    EXPECT_FALSE(b->state & ZButton::kKeyPressed) << key;
    EXPECT_EQ(clicks.at.size(), 1u) << key;
  }
}

TEST_F(Buttons, SwitchGroupsAndUnswitchable) {
  for (bool unswitchable : {false, true}) {
    // Starts with the middle button on, since a grouped button is on while the group value equals
    // its switched value.
    int32_t group = 1;
    ZButton* b[3];
    for (int32_t i = 0; i < 3; ++i) {
      const std::string id = "g" + std::to_string(i) + (unswitchable ? "u" : "");
      b[i] = Place(id.c_str(), {10 + 60 * i, 10, 59 + 60 * i, 29}, Text("x"));
      // Adds to the flags instead of assigning them, which keeps the default kSwitchOnClick; the
      // clicks below need it to switch.
      b[i]->state |= ZButton::kSwitchable | (unswitchable ? ZButton::kUnswitchable : 0);
      b[i]->SetSwitchedValue(i);
      b[i]->SetSwitchGroup(&group);
    }
    // Closes the ring 0, 1, 2 and back to 0. SetSwitchGroup shares only the value, so the links
    // have to be made by hand.
    for (int32_t i = 0; i < 3; ++i) b[i]->nextInGroup = b[(i + 1) % 3];
    // The window is already open on the second pass and only has to lay out the new buttons.
    if (unswitchable) w->RelayoutWindow();
    else Show();
    const std::string third = "w/" + b[2]->Id().ToUtf8();
    bed.Inject({{zmsg::kLeftDown, third, {}, zinput::kLeftButton}, {zmsg::kLeftUp, third}});
    EXPECT_EQ(group, 2);
    EXPECT_TRUE(b[2]->IsSwitched());
    EXPECT_FALSE(b[1]->IsSwitched());
    bed.Inject({{zmsg::kLeftDown, third, {}, zinput::kLeftButton}, {zmsg::kLeftUp, third}});
    // A second press on the button that is on changes nothing, unless it is unswitchable; then the
    // group takes its unswitchedValue, -1 by default.
    EXPECT_EQ(group, unswitchable ? -1 : 2) << unswitchable;
    // SetSwitched on a grouped button acts as a press, whatever its argument.
    group = 0;
    // The group value 0 has just made this button the one that is on, so a press either leaves 0
    // or, when unswitchable, gives -1.
    b[0]->SetSwitched(false);
    EXPECT_EQ(group, unswitchable ? -1 : 0) << unswitchable;
    // The buttons point to the group variable, which ends with this pass, so they have to go
    // first.
    for (ZButton* x : b) ZControl::Destroy(x);
  }
}

TEST_F(Buttons, ASwitchableButtonTogglesAndSavesItsState) {
  auto* s = Place("s", {10, 10, 59, 29}, Text("x"));
  auto* p = Place("p", {70, 10, 119, 29}, Text("y"));
  s->state |= ZButton::kSwitchable;
  Show();
  for (bool expect : {true, false, true}) {
    bed.Inject({{zmsg::kLeftDown, "w/s", {}, zinput::kLeftButton}, {zmsg::kLeftUp, "w/s"}});
    EXPECT_EQ(s->IsSwitched(), expect);
  }
  ZDataItem saved, plain;
  s->SaveState(saved);
  p->SaveState(plain);
  // The fallback of -1 tells a missing attribute from a saved 0. Three clicks from off leave the
  // button on, hence 1.
  EXPECT_EQ(saved.GetAttributeInt(ZHashedKey("switched"), -1), 1);
  EXPECT_FALSE(plain.HasAttribute(ZHashedKey("switched")));
}

TEST_F(Buttons, ModalValuesFromADefinition) {
  // The spaces and the capital in " Cancel " do not stop it from being read as 2, while an unknown
  // word gives 0, which is no modal value.
  auto* dialog = bed.WindowFromDefinition(R"(<d id="dialog"><horizontal>
        <button id="cancel" text="Cancel" modalvalue=" Cancel "/>
        <button id="bogus" text="Bogus" modalvalue="bogus"/>
      </horizontal></d>)",
                                           "dialog", {100, 100}, {16, 16}, false, &style);
  auto* cancel = static_cast<ZButton*>(bed.Find("dialog/cancel"));
  auto* bogus = static_cast<ZButton*>(bed.Find("dialog/bogus"));
  ASSERT_NE(cancel, nullptr);
  ASSERT_NE(bogus, nullptr);
  EXPECT_EQ(cancel->modalValue, 2);
  EXPECT_EQ(bogus->modalValue, 0);
  Clicks cancelClicks;
  cancelClicks.window = dialog;
  cancel->buttonClickEvent.Connect(&cancelClicks, &Clicks::OnClick);
  Clicks bogusClicks;
  bogus->buttonClickEvent.Connect(&bogusClicks, &Clicks::OnClick);

  dialog->modeless = false;
  // The bogus button comes first: its modal value of 0 leaves the loop running, so the script
  // still reaches cancel, which ends it with 2.
  bed.Script({ZScriptStep::Click("dialog/bogus"), ZScriptStep::Click("dialog/cancel")});
  EXPECT_EQ(dialog->ShowModal(), 2);
  EXPECT_EQ(cancelClicks.at.size(), 1u);
  EXPECT_TRUE(cancelClicks.windowOpenAtClick);  // its receivers ran before the loop ended
  bed.DrainPending();
  EXPECT_EQ(bogusClicks.at.size(), 1u);  // queued, run with the pending events
}

TEST_F(Buttons, StandardKindsAndTheirHeight) {
  struct Case {
    int32_t kind;
    const char* caption;
    int32_t modal;
  } cases[] = {{0, "Ok", 1},  {1, "Cancel", 2}, {2, "Close", 2},     {3, "Yes", 3},
               {4, "No", 4},  {5, "Process", 0}, {6, "", 0}};
  // Kind 6 lies outside the enumeration and shows the fallback: no caption and no modal value, but
  // still a framed button at least 24 high.
  for (const Case& k : cases) {
    ZButton b(w, ZString("std"), static_cast<ZStandardButtonKind>(k.kind));
    EXPECT_EQ(b.modalValue, k.modal) << k.kind;
    EXPECT_EQ(b.ControlType(), 8) << k.kind;
    EXPECT_EQ(b.minClientSize.y, 24) << k.kind;
    // The content may be null, as an unknown kind has no caption to hold; the comparison then uses
    // an empty string.
    const ZContent* c = b.GetContentRef()->Get();
    EXPECT_EQ(c ? c->Text().ToUtf8() : std::string(), k.caption) << k.kind;
  }
}

// The moments of the clicks themselves; posted receivers run later, when the
// window system next processes pending events.
struct TimedRepeater : ZRepeaterButton {
  using ZRepeaterButton::ZRepeaterButton;
  std::vector<int64_t> times;
  void Click(ZPoint at) override {
    times.push_back(ZNowMs());
    ZRepeaterButton::Click(at);
  }
};

TEST_F(Buttons, TheRepeaterClicksOnTheFakeClockNeverFasterThan40Ms) {
  auto* r = Place<TimedRepeater>("rep", {10, 10, 59, 29}, Text("+"));
  Show();
  const int64_t start = ZNowMs();
  bed.Inject({{zmsg::kLeftDown, "w/rep", {}, zinput::kLeftButton}});
  // The shrinking intervals add up to less than 500 / (1 - 0.9) = 5000 ms, so 6000 ms is enough to
  // reach the 40 ms floor and stay there.
  bed.RunFor(6000);
  const std::vector<int64_t>& t = r->times;
  ASSERT_GE(t.size(), 6u);
  std::vector<int64_t> first;
  for (size_t i = 0; i < 4; ++i) first.push_back(t[i] - start);
  // The first click comes with the press itself, then the waits are 500, 450 and 405 ms, each 0.9
  // times the last.
  EXPECT_EQ(first, (std::vector<int64_t>{0, 500, 950, 1355}));
  for (size_t i = 1; i < t.size(); ++i) EXPECT_GE(t[i] - t[i - 1], 40) << i;
  EXPECT_EQ(t.back() - t[t.size() - 2], 40);  // settled at the floor
  bed.Inject({{zmsg::kLeftUp, "w/rep"}});
  // The list is a reference to the button's own, so its size is copied here to compare with after
  // another second without the button held.
  const size_t held = t.size();
  bed.RunFor(1000);
  EXPECT_EQ(t.size(), held);
  EXPECT_EQ(clicks.at.size(), held);  // every click reached the receivers
}

TEST(BareButton, HighlightAlphaPerState) {
  ZControl placeholder{ZControl::kPlaceholder};
  auto* win = new ZControl(&placeholder, "w");
  auto* b = new ZButton(win, "b", Text("x"));
  b->SetShowBackground(false);
  b->placement.size = {20, 10};
  // The expected fills can be checked by hand. Pressed, the style's channels 100, 50 and 25 are
  // scaled by 2.55 to 255, 127 and 63, with alpha 230, about 0.9 of 255. Marked, the style colour
  // stays as it is with alpha 10. An explicit colour keeps its channels and only its alpha drops,
  // from 128 to 115.
  struct Case {
    const char* what;
    uint8_t state;
    uint32_t colour;  // the explicit colour; 0 for the style's
    const char* last;
  } cases[] = {
      {"idle, default colour", ZButton::kSwitchOnClick, 0, ""},
      {"pressed, default colour brightened", ZButton::kMousePressed, 0, "FillRectangle {0,0,19,9} E6FF7F3F 1"},
      {"marked", ZButton::kMarked, 0, "FillRectangle {0,0,19,9} 0A643219 1"},
      {"pressed, explicit", ZButton::kMousePressed, 0x80102030u, "FillRectangle {0,0,19,9} 73102030 1"},
  };
  for (const Case& k : cases) {
    ZRecordingDrawer rec;
    rec.styleColour = ZColor(0xFF643219u);
    // Assigned whole, so no flag of the previous case carries over.
    b->state = k.state;
    b->backgroundColour = k.colour;
    b->PaintFrame(rec);
    // Keeps the last fill drawn. It stays empty when nothing was filled, which is what the idle
    // case expects.
    std::string fill;
    for (const std::string& c : rec.calls)
      if (c.rfind("FillRectangle", 0) == 0) fill = c;
    EXPECT_EQ(fill, k.last) << k.what;
  }
  ZControl::Destroy(win);
}

TEST_F(Buttons, TabSkipsStaticsAndPanels) {
  auto* a = Place("a", {10, 10, 59, 29}, Text("A"));
  new ZStatic(w, ZString("s"), Text("s"), false);
  new ZPanel(w, ZString("p"), true);
  new ZLabel(w, ZString("l"), Text("l"));
  auto* c = Place("c", {70, 10, 119, 29}, Text("C"));
  // Gives the controls between the two buttons a real place and size, so that Tab passes them for
  // what they are and not because they are empty. That they overlap does not matter here.
  for (ZControl* x : w->Children())
    if (x != a && x != c) {
      x->placement.position = {10, 50};
      x->placement.size = {20, 10};
      x->autoSize = false;
    }
  Show();
  a->SetFocus();
  bed.Inject({{zmsg::kKeyDown, "w/a", {}, 0, 9}, {zmsg::kKeyUp, "w/a", {}, 0, 9}});
  EXPECT_EQ(w->FocusedControl(), c);
}

}  // namespace
