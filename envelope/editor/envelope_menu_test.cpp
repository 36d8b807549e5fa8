// The envelope graph menu, headless: what it offers for a target list, and what its
// commands do to the envelope when clicked (injected input), with the change events
// delivered after the lock is released.
#include "envelope/editor/envelope_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/module.h"
#include "core/random.h"
#include "envelope/editor/envelope_graph_testing.h"
#include "envelope/editor/step_sequence_editing.h"
#include "graphics/core/raster_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/controls/controls_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/lists/popup_menu.h"
#include "gui/controls/selector.h"
#include "gui/controls/static_controls.h"
#include "gui/lists/list_item.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/header_button.h"

namespace {

// Every descendant whose face reads the text.
ZControl* ByText(ZControl* root, const std::string& text) {
  // The search goes depth first and hands back the first match: a child is tested before its own
  // descendants. Visibility is asked of the matching control itself, not of its parents, and a
  // hidden match is passed over while its children are still searched.
  for (ZControl* c : root->Children()) {
    if (auto* cc = dynamic_cast<ZContentControl*>(c)) {
      const ZContentRef* r = cc->GetContentRef();
      if (r && r->Get() && r->Get()->Text().ToUtf8() == text && c->IsVisible()) return c;
    }
    if (ZControl* below = ByText(c, text)) return below;
  }
  return nullptr;
}

// Holds at most one open menu over the bed's envelope and counts the change events that envelope
// sends. Set the points first, then call Open; the counts read afterwards belong to the commands
// alone.
struct MenuBed : ZEnvelopeGraphBed {
  ZDialogControlsScope controls;
  ZEnvelopeGraphMenu* menu = nullptr;
  int32_t changes = 0;
  int32_t openingEvents = 0;
  int32_t heldDuringEvents = 0;
  struct Listener : ZEventReceiver {
    MenuBed* bed;
    void OnChanged(ZEventArgs32B*) {
      ++bed->changes;
      // Adds the lock's depth at the moment of delivery, so a sum of 0 means no event arrived
      // while the lock was held.
      bed->heldDuringEvents += bed->lock.depth;
    }
  } listener;

  MenuBed() {
    listener.bed = this;
    // Connected before a menu exists, so the event that opening causes is counted as well.
    E().changed.Connect(&listener, &Listener::OnChanged);
  }
  // The body runs before members and base are torn down, so the menu goes while the editor and
  // layer it was built on still exist.
  ~MenuBed() { Close(); }
  void Open(std::vector<int32_t> targets, bool insert = true, ZPoint click = {100, 100}) {
    // The old menu goes before the count is reset, so nothing its closing might send is charged to
    // the new one.
    Close();
    changes = 0;
    menu = new ZEnvelopeGraphMenu(*editor, layer, targets, click, insert);
    // Modeless, so that Show returns with the menu still open and the test can go on working it.
    menu->modeless = true;
    ZTopLevel::Show(menu);
    menu->RelayoutWindow();
    // Pending work has to be drained before the count is taken; an opening event delivered later
    // would be mistaken for the effect of a command.
    bed.DrainPending();
    openingEvents = changes;
    changes = 0;
  }
  void Close() {
    if (menu) ZControl::Destroy(menu);
    // Cleared so that a second Close, as from Open and then the destructor, does not destroy the
    // menu twice.
    menu = nullptr;
  }
  // The indices are those at the time of the call, so Set must come first; for three points the
  // result is 0, 1, 2.
  std::vector<int32_t> All() {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < E().Count(); ++i) v.push_back(i);
    return v;
  }
  bool Has(const std::string& text) { return ByText(menu, text) != nullptr; }
  // A click at the centre of the control showing the text, through the window.
  void Press(const std::string& text) {
    ZControl* c = ByText(menu, text);
    // A failed assertion leaves Press but not the calling test, which goes on to its own checks
    // without a click having happened.
    ASSERT_NE(c, nullptr) << text;
    bed.RunFor(150);  // past the input pause of a window that just closed
    const ZPoint at = ZGuiTestBed::CenterOf(c);
    const ZPoint corner{menu->placement.origin.x + menu->placement.visibleRect.left,
                        menu->placement.origin.y + menu->placement.visibleRect.top};
    // The injected point counts from the visible corner of the window, not from the origin that
    // CenterOf uses. With a centre at (130, 90) and a corner at (100, 60) the click goes to (30,
    // 30).
    const ZPoint offset{at.x - corner.x, at.y - corner.y};
    bed.Inject({{zmsg::kLeftDown, "EnvelopeMenu", offset, zinput::kLeftButton, 0, true},
                {zmsg::kLeftUp, "EnvelopeMenu", offset, 0, 0, true}});
  }
};

constexpr uint32_t kFree = kPointDefaultFlags;
constexpr uint32_t kFixedX = kPointDefaultFlags | kPointFixedX;
constexpr uint32_t kLockedPoint = kPointDefaultFlags | kPointLocked;

TEST(EnvelopeGraphMenu, WhatItOffersFollowsTheTargets) {
  struct Case {
    const char* name;
    std::vector<int32_t> targets;
    bool insert;
    const char* caption;
    bool clear, distribute, tools, sections;
  };
  // Distribute is expected where the targets are the whole envelope, here three of three but not
  // two of three. Clear and the other point tools need at least one target, while the step
  // sequencer and the file and expression buttons stay even with none.
  const Case cases[] = {
      {"all three points", {0, 1, 2}, true, "Properties of all points", true, true, true, true},
      {"one point, right-clicked", {1}, false, "Point properties", true, false, true, true},
      {"two of three", {0, 2}, true, "Properties of 2 points", true, false, true, true},
      {"no points", {}, true, "Properties of 0 points", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuBed b;
    b.Set({{0, 0, kFixedX}, {0.5, 0.5}, {1, 1, kFixedX}});
    b.Open(c.targets, c.insert);
    EXPECT_EQ(b.menu->Caption().ToUtf8(), c.caption);
    EXPECT_EQ(b.menu->FindControlById(ZString("Insert")) != nullptr, c.insert);
    EXPECT_NE(b.menu->FindControlById(ZString("StepSequencer")), nullptr);
    EXPECT_EQ(b.Has("Clear points"), c.clear);
    EXPECT_EQ(b.Has("Distribute points"), c.distribute);
    for (const char* t : {"Randomize", "Mirror X", "Mirror Y"}) EXPECT_EQ(b.Has(t), c.tools) << t;
    for (const char* t : {"Export CSV", "Import CSV", "Expression evaluator", "Analyse audio"})
      EXPECT_TRUE(b.Has(t)) << t;
    // The section panels depend on the targets: two of them as soon as there is a target, none for
    // an empty list.
    EXPECT_EQ(b.menu->SectionPanels().size(), c.sections ? 2u : 0u);
    // Opening announces a change of its own.
    EXPECT_EQ(b.openingEvents, 1);
  }
  // A single point that is the whole envelope is "all points"; the expression help ends
  // with the text table's function list.
  ModuleTextTable().Set(ZString("F_Expressions"), ZString("sin, cos, ln"));
  MenuBed b;
  b.Set({{0.5, 0.5}});
  b.Open({0});
  // One target of three read "Point properties" above; here one target is one of one, and the
  // wording for the whole envelope wins.
  EXPECT_EQ(b.menu->Caption().ToUtf8(), "Properties of all points");
  const std::string help = ByText(b.menu, "Expression evaluator")->help.text.ToUtf8();
  // The expected tail is 18 characters long: 6 for the two paragraph marks and 12 for the list. A
  // help text shorter than that would make substr throw instead of failing the comparison.
  EXPECT_EQ(help.substr(help.size() - 18), "<p><p>sin, cos, ln") << help;
  ModuleTextTable().Set(ZString("F_Expressions"), ZString());
}

TEST(EnvelopeGraphMenu, TheModeSelectorOffersBellsOnlyWhereAllowedAndBellsDisablesTheSections) {
  for (bool bells : {false, true}) {
    MenuBed b;
    b.Set({{0, 0}, {1, 1}});
    if (bells) b.E().options |= kEnvelopeAllowBells;
    // 7 comes down to 2 in both passes, also where the selector has just two items, so the
    // sections start out disabled either way.
    b.E().drawingMode = 7;  // clamped on opening
    b.Open(b.All());
    ASSERT_NE(b.menu->ModeSelector(), nullptr);
    EXPECT_EQ(b.menu->ModeSelector()->Items().size(), bells ? 3u : 2u);
    EXPECT_EQ(b.E().drawingMode, 2);
    for (ZPanel* p : b.menu->SectionPanels()) EXPECT_FALSE(p->IsEnabled());
    // Normal chosen on the selector enables them again.
    const ZRect normal = b.menu->ModeSelector()->Items()[0].rect;
    const ZRect& seen = b.menu->ModeSelector()->placement.visibleRect;
    // The item's rectangle is in the selector's own coordinates; taking off the visible corner
    // turns its centre into the offset that the injected click expects.
    const ZPoint at{(normal.left + normal.right) / 2 - seen.left, (normal.top + normal.bottom) / 2 - seen.top};
    b.bed.Inject({{zmsg::kLeftDown, "EnvelopeMenu/Mode", at, zinput::kLeftButton, 0, true},
                  {zmsg::kLeftUp, "EnvelopeMenu/Mode", at, 0, 0, true}});
    EXPECT_EQ(b.E().drawingMode, 0);
    for (ZPanel* p : b.menu->SectionPanels()) EXPECT_TRUE(p->IsEnabled());
  }
  // The mode value's texts and positions.
  ZEnvelopeModeValue v;
  EXPECT_TRUE(v.ParseDisplayText(ZString("bElLs")));
  EXPECT_EQ(*v.value, 2);
  // Reset so that the flag seen below can come only from the next parse. That text names no mode,
  // which gives 0, and going from 2 to 0 counts as a change.
  v.changed = false;
  EXPECT_TRUE(v.ParseDisplayText(ZString("Spiral")));
  EXPECT_EQ(*v.value, 0);
  EXPECT_TRUE(v.changed);
  // The samples fit three equal bands: 0.3 * 3 = 0.9 is still band 0, 0.5 gives 1.5 and band 1,
  // 0.9 gives 2.7 and band 2. The end 1.0 would give 3 and belongs to the last band.
  const std::pair<double, const char*> positions[] = {
      {0.0, "Normal"}, {0.3, "Normal"}, {0.5, "Drawing"}, {0.9, "Bells"}, {1.0, "Bells"}};
  for (auto [p, name] : positions) EXPECT_EQ(v.FormatPosition(p).ToUtf8(), name) << p;
  // The way back yields 0, 0.5 and 1, each of which lies in the band of its own name, so text to
  // position to text is stable.
  EXPECT_EQ(v.ParsePosition(ZString("Normal")), 0.0);
  EXPECT_EQ(v.ParsePosition(ZString("Drawing")), 0.5);
  EXPECT_EQ(v.ParsePosition(ZString("Bells")), 1.0);
}

TEST(EnvelopeGraphMenu, CommandsByClick) {
  struct Case {
    const char* name;
    std::vector<ZTestPoint> points;
    std::vector<int32_t> targets;
    // Null stands for a command whose button is not offered; the loop then checks its absence and
    // calls the handler directly.
    const char* button;
    const char* after;
    int32_t events;
  };
  // Distribute spaces x evenly between the outer targets, so four points from 0 to 1 land on 1/3
  // and 2/3. Mirror X turns x into 1 - x and reverses the order: (0.1, 0.2) and (0.4, 0.9) become
  // (0.6, 0.9) and (0.9, 0.2). Two x-fixed ends keep their places and swap y. Mirror Y turns 0.75
  // into 0.25 and passes over a y-fixed point.
  const Case cases[] = {
      {"Distribute with two targets does nothing", {{0, 0}, {0.1, 0.5}, {1, 1}}, {0, 1}, nullptr,
       "(0.000,0.000) (0.100,0.500) (1.000,1.000)", 0},
      {"Distribute with three", {{0, 0}, {0.1, 0.5}, {1, 1}}, {0, 1, 2}, "Distribute points",
       "(0.000,0.000) (0.500,0.500) (1.000,1.000)", 1},
      {"Distribute moves locked and x-fixed points", {{0, 0}, {0.1, 0.5, kLockedPoint}, {0.2, 0.5, kFixedX}, {1, 1}},
       {0, 1, 2, 3}, "Distribute points", "(0.000,0.000) (0.333,0.500) (0.667,0.500) (1.000,1.000)", 1},
      {"Mirror X moves locked points", {{0.1, 0.2, kLockedPoint}, {0.4, 0.9}}, {0, 1}, "Mirror X",
       "(0.600,0.900) (0.900,0.200)", 1},
      {"Mirror X, odd", {{0.1, 0.1}, {0.4, 0.4}, {0.7, 0.7}}, {0, 1, 2}, "Mirror X",
       "(0.300,0.700) (0.600,0.400) (0.900,0.100)", 1},
      {"Mirror X, two fixed", {{0, 0.2, kFixedX}, {1, 0.9, kFixedX}}, {0, 1}, "Mirror X",
       "(0.000,0.900) (1.000,0.200)", 1},
      {"Mirror X, fixed then free", {{0, 0.2, kFixedX}, {0.3, 0.6}}, {0, 1}, "Mirror X",
       "(0.000,0.200) (1.000,0.600)", 1},
      {"Mirror Y", {{0, 0}, {0.5, 0.25, kFree | kPointFixedY}, {1, 0.75}}, {0, 1, 2}, "Mirror Y",
       "(0.000,1.000) (0.500,0.250) (1.000,0.250)", 1},
      {"Clear points down to minPoints", {{0, 0, kFixedX}, {0.3, 0}, {0.5, 0}, {0.7, 0}, {1, 1, kFixedX}},
       {0, 1, 2, 3, 4}, "Clear points", "(0.000,0.000) (0.700,0.000) (1.000,1.000)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuBed b;
    // This floor shows in the Clear case: of five points 0.3 and 0.5 go, then three are left and
    // 0.7 survives between the x-fixed ends.
    b.layer.minPoints = 3;
    b.Set(c.points);
    b.Open(c.targets);
    if (c.button)
      b.Press(c.button);
    else
      EXPECT_FALSE(b.Has("Distribute points"));
    // Goes past the missing button to show that the command itself refuses two targets: no point
    // moves and no event is sent.
    if (!c.button) b.menu->OnDistribute();
    EXPECT_EQ(b.Points(), c.after);
    EXPECT_EQ(b.changes, c.events);
    EXPECT_EQ(b.heldDuringEvents, 0);
  }
}

TEST(EnvelopeGraphMenu, RandomizeByClickIsTheSeededDrawAndKeepsYFixedPoints) {
  MenuBed b;
  b.Set({{0, 0.5, kFree | kPointFixedY}, {0.3, 0.5}, {0.6, 0.5, kLockedPoint}, {1, 0.5}});
  b.Open(b.All());
  // Seeded after Open, so random numbers drawn while opening could not shift the sequence. The
  // second seeding rewinds the generator, and the click then draws the same three numbers as the
  // test did.
  zrandom::Seed(99);
  const double u1 = zrandom::NextUnit(), u2 = zrandom::NextUnit(), u3 = zrandom::NextUnit();
  zrandom::Seed(99);
  b.Press("Randomize");
  // The y-fixed point uses up no draw, which is why point 1 gets u1 and not u2.
  EXPECT_EQ(b.E().Point(0).y, 0.5);
  // The draw maps to at most 0.1 either side of the old value: 0 gives 0.4, 0.5 leaves 0.5 and
  // 0.75 gives 0.55.
  EXPECT_DOUBLE_EQ(b.E().Point(1).y, 0.5 + 0.1 * (2 * u1 - 1));
  EXPECT_DOUBLE_EQ(b.E().Point(2).y, 0.5 + 0.1 * (2 * u2 - 1)) << "locked points move";
  EXPECT_DOUBLE_EQ(b.E().Point(3).y, 0.5 + 0.1 * (2 * u3 - 1));
  EXPECT_EQ(b.changes, 1);
  EXPECT_EQ(b.heldDuringEvents, 0);
}

TEST(EnvelopeGraphMenu, PropertiesReachLockedPointsAndAnEmptyListStillNotifies) {
  MenuBed b;
  b.Set({{0, 0}, {0.5, 0.5, kLockedPoint}, {1, 1}});
  b.Open(b.All());
  // Point 1 is the locked one, so finding its values cleared below proves that the lock does not
  // hold back the Clear buttons.
  for (int32_t i = 0; i < 2; ++i) b.E().Point(i).c = 0.5, b.E().Point(i).smoothX1 = 0.25;
  ASSERT_TRUE(b.bed.Click("EnvelopeMenu/Curvature/Clear"));
  ASSERT_TRUE(b.bed.Click("EnvelopeMenu/Smoothing/Clear"));
  EXPECT_EQ(b.E().Point(0).c, 0);
  EXPECT_EQ(b.E().Point(0).smoothX1, 0);
  EXPECT_EQ(b.E().Point(1).c, 0);
  EXPECT_EQ(b.E().Point(1).smoothX1, 0);
  // One event for each click, however many points it touched.
  EXPECT_EQ(b.changes, 2);
  // The Locked switch: ticked when every target is locked; a click locks them all.
  ZControl* locked = b.menu->FindControlById(ZString("Locked"));
  ASSERT_NE(locked, nullptr);
  // One of the three targets is locked, which is not enough for a tick.
  EXPECT_EQ(static_cast<ZCheckBox*>(locked)->GetState(), 0);
  ASSERT_TRUE(b.bed.Click("EnvelopeMenu/Locked"));
  for (int32_t i = 0; i < 3; ++i) EXPECT_NE(b.E().Point(i).flags & kPointLocked, 0u) << i;
  EXPECT_EQ(b.heldDuringEvents, 0);

  b.Set({{0, 0}, {1, 1}});
  b.Open({});
  // Called directly because a menu without targets has no section panels to click in. The event is
  // due even though no point can change.
  b.menu->OnClearCurvature();
  EXPECT_EQ(b.changes, 1);
}

TEST(EnvelopeGraphMenu, InsertAndTheStepSequencerEndTheMenu) {
  struct Steps : ZStepSequenceEditing {
    // Answers in place of the real step window: eight values from 0 to 0.875, and true for
    // accepted. The caller's array must have room for them.
    bool EditSteps(ZControl*, int32_t* count, double* values, double, double, double) override {
      *count = 8;
      for (int32_t i = 0; i < 8; ++i) values[i] = i / 8.0;
      return true;
    }
  } steps;
  // Declared before the bed, so that it is undone after the menu has gone; the object it points to
  // lives longer still.
  ZSlot<ZStepSequenceEditing>::Override use(g_stepSequenceEditingSlot, &steps);
  MenuBed b;
  b.Set({{0, 0, kFixedX}, {1, 1, kFixedX}});
  b.Open(b.All());
  b.Press("Step sequencer");
  // Eight steps need nine points: the last one closes the final step and so repeats its value,
  // 7/8.
  ASSERT_EQ(b.E().Count(), 9);
  EXPECT_EQ(b.E().Point(8).y, 7 / 8.0);
  EXPECT_NE(b.E().Point(0).flags & kPointFixedX, 0u);
  EXPECT_NE(b.E().Point(8).flags & kPointFixedX, 0u);
  // The result can still be read because the modeless menu object stays until Close destroys it.
  EXPECT_EQ(b.menu->modalResult, 1);
  EXPECT_EQ(b.heldDuringEvents, 0);

  b.Set({{0, 0}, {1, 1}});
  b.Open(b.All(), true, {100, 150});  // plot pixel (100, 150): value (0.5, 0.25)
  b.Press("Insert points");
  ASSERT_EQ(b.E().Count(), 3);
  EXPECT_NEAR(b.E().Point(1).x, 0.5, 0.01);
  // After the insertion the pointer holds no point; -1 stands where an index would be.
  EXPECT_EQ(b.layer.pointers[0].index, -1);
  EXPECT_EQ(b.menu->modalResult, 1);
}

TEST(EnvelopeGraphMenu, TheGridPopupStoresItsDivisions) {
  MenuBed b;
  b.Set({{0, 0}, {1, 1}});
  b.Open(b.All());
  // Entry 0 stores 0, and the entries after it run from 3 to 16, so entry n stores n + 2: 1 gives
  // 3 and 14 gives 16. The second SnapX round must overwrite the 16 left by the first.
  for (auto [button, entry, expected] : {std::tuple{"SnapX", 14, 16}, std::tuple{"SnapX", 0, 0},
                                         std::tuple{"SnapY", 1, 3}}) {
    b.bed.RunFor(150);
    ASSERT_TRUE(b.bed.Click(std::string("EnvelopeMenu/") + button));
    auto* popup = dynamic_cast<ZPopupMenu*>(ZDialogRows::ContextMenu());
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->GetCount(), 15);
    EXPECT_EQ(popup->Item(0)->UserValue(), 0);
    EXPECT_EQ(popup->Item(14)->UserValue(), 16);
    b.bed.RunFor(150);
    const ZRect r = popup->GetItemRect(entry);
    const ZPoint at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    b.bed.Inject({{zmsg::kLeftDown, "Menu", at, zinput::kLeftButton, 0, true}, {zmsg::kLeftUp, "Menu", at, 0, 0, true}});
    EXPECT_EQ(std::string(button) == "SnapX" ? b.E().gridDivisionsX : b.E().gridDivisionsY, expected) << button;
  }
  // The ticked entry is the current count.
  b.bed.RunFor(150);
  ASSERT_TRUE(b.bed.Click("EnvelopeMenu/SnapY"));
  auto* popup = dynamic_cast<ZPopupMenu*>(ZDialogRows::ContextMenu());
  ASSERT_NE(popup, nullptr);
  // The last round of the loop stored 3 for y, which is entry 1.
  EXPECT_EQ(popup->Item(1)->GetCheck(), 1);
  EXPECT_EQ(popup->Item(0)->GetCheck(), 0);
  // No entry was chosen this time, so the popup is still up and has to be taken down here.
  ZDialogRows::ReplaceContextMenu(nullptr);
}

TEST(EnvelopeMenuBlocks, MaskLinesAndDiscs) {
  ZAlphaMask mask;
  mask.SetSize(48, 48);
  mask.SetClipRect({0, 0, 47, 47});
  mask.Fill(0);
  // A horizontal line at an integral y covers one row; twice adds up, saturating.
  AddMaskLine(mask, {5, 10}, {20, 10}, 255);
  // Counts the rows with any coverage, to catch a line that bleeds into the row above or below.
  int32_t rows = 0;
  for (int32_t y = 0; y < 48; ++y) {
    bool any = false;
    for (int32_t x = 0; x < 48; ++x) any |= mask.At(x, y) != 0;
    rows += any;
  }
  EXPECT_EQ(rows, 1);
  const uint8_t once = mask.At(12, 10);
  EXPECT_GT(once, 0);
  AddMaskLine(mask, {5, 10}, {20, 10}, 255);
  // A coverage of 100 would become 200, but 255 must stay 255; plain 8-bit addition would wrap it
  // to 254.
  EXPECT_EQ(mask.At(12, 10), std::min(255, 2 * once));
  // Wholly outside: nothing.
  ZAlphaMask empty;
  empty.SetSize(48, 48);
  empty.SetClipRect({0, 0, 47, 47});
  empty.Fill(0);
  // The rows from 5 to 40 are inside the mask; it is the columns from 60 on that lie beyond the
  // last one, 47.
  AddMaskLine(empty, {60, 5}, {90, 40}, 255);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 48; ++x) ASSERT_EQ(empty.At(x, y), 0);
  // A disc of radius 2 stays in its 5 x 5 box, full at the centre.
  AddMaskDisc(empty, {24, 24}, 2, 255);
  EXPECT_EQ(empty.At(24, 24), 255);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 48; ++x)
      if (std::abs(x - 24) > 2 || std::abs(y - 24) > 2) ASSERT_EQ(empty.At(x, y), 0) << x << "," << y;
  // A selector's item goes only from inside its list.
  ZFlatTestStyle style;
  ZGuiTestBed bed;
  ZControl* w = bed.NewWindow("w");
  ZEnvelopeModeValue value;
  auto* selector = new ZSelector(w, ZString("Mode"), &value, false, true);
  ASSERT_EQ(selector->Items().size(), 3u);
  // 3 is one past the last index and -1 lies before the first; both are ignored.
  selector->RemoveItemAt(3);
  selector->RemoveItemAt(-1);
  EXPECT_EQ(selector->Items().size(), 3u);
  selector->RemoveItemAt(2);
  EXPECT_EQ(selector->Items().size(), 2u);
}


}  // namespace

namespace {

// The 13 curvature previews side by side, 7 to a row, light on dark, as the
// Curvature selector shows them.
TEST(EnvelopeMenuGolden, CurvePreviews) {
  // Cells are 50 pixels apart for previews of 48, which leaves a border of one pixel on each side.
  // The 14th cell has no preview and stays background.
  ZBitmap sheet(7 * 50, 2 * 50);
  ZColor* px = sheet.Pixels();
  for (int32_t i = 0; i < sheet.Width() * sheet.Height(); ++i) px[i] = ZColor(0xFF202830u);
  for (int32_t m = 0; m < kCurveModeCount; ++m) {
    ZAlphaMask mask;
    // The mask comes in without a size; the drawing gives it one, and the loops below rely on its
    // being 48.
    DrawCurvePreview(mask, m);
    ASSERT_EQ(mask.Width(), 48);
    // Preview 8 sits in column 1 of row 1, so its top left pixel is (51, 51).
    const int32_t ox = (m % 7) * 50 + 1, oy = (m / 7) * 50 + 1;
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 48; ++x) {
        const uint32_t a = mask.At(x, y);
        // Coverage runs from grey 32 to grey 240: 128 gives 32 + 128 * 208 / 255 = 136, rounded
        // down.
        const uint32_t g = 0x20 + (a * (0xF0 - 0x20)) / 255;
        px[(oy + y) * sheet.Width() + ox + x] = ZColor(0xFF000000u | (g << 16) | (g << 8) | g);
      }
  }
  ExpectGoldenPng(sheet, "envelope/envelope_menu_curve_previews");
}

}  // namespace

namespace {

// Export CSV through its file window, answered as a person would: the folder typed
// into the path field, a name, Ok.
TEST(EnvelopeGraphMenu, ExportCsvThroughItsFileWindow) {
  MenuBed b;
  b.Set({{0, 0}, {0.5, 0.25}, {1, 1}});
  b.Open(b.All());
  const std::string folder = b.bed.folders.dir / "csv";
  // The folder must exist before its path is typed into the window.
  std::filesystem::create_directories(folder);
  b.bed.RunFor(150);
  // Queued before the click, because the file window is opened and answered while Press is still
  // running. The export window goes by the id File_ImportCSV too. Ctrl+A selects what a field
  // holds, so that typing replaces it, and key 13 is Enter, which confirms the folder.
  b.bed.Script({ZScriptStep::Wait(50), ZScriptStep::Click("File_ImportCSV/path"), ZScriptStep::Key('A', zinput::kCtrl),
                ZScriptStep::Type(folder), ZScriptStep::Key(13), ZScriptStep::Wait(50),
                ZScriptStep::Click("File_ImportCSV/filename"), ZScriptStep::Key('A', zinput::kCtrl),
                ZScriptStep::Type("shape"), ZScriptStep::Click("File_ImportCSV/ok"), ZScriptStep::Wait(200)});
  b.Press("Export CSV");
  EXPECT_FALSE(b.bed.scriptFailed);
  // The name was typed without an extension, so the export has to add it. Binary mode keeps the
  // \r\n pairs as written, and a missing file shows up as empty text in the comparison.
  std::ifstream in(folder + "/shape.csv", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "0.000000;0.000000\r\n0.500000;0.250000\r\n1.000000;1.000000\r\n");
}

}  // namespace
