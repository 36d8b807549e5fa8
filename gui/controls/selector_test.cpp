// The selector: items from a value's steps or a definition, their sizes and cells,
// the selection by click and keys, its state, and the selection's painting.
#include "gui/controls/selector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/data_item.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/controls/value_testing.h"

namespace {

// The destructor body deletes the window before the members go, because C++ destroys members only
// after that body has run. The style set on the window and the change counter connected to its
// controls therefore outlive it.
struct Selectors : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZValueTestStyle style;
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {400, 300});
  ZChangeCounter changes;
  Selectors() { w->SetStyle(&style); }
  ~Selectors() override { bed.Delete(w); }
  // The rectangle includes its right and bottom edges, hence the + 1: {10,10,89,29} becomes a
  // control of 80 by 20. Turning autoSize off keeps that size, which the pixel numbers in the
  // tests rely on.
  ZSelector* Place(ZSelector* s, ZRect r) {
    s->placement.position = {r.left, r.top};
    s->placement.size = {r.right - r.left + 1, r.bottom - r.top + 1};
    s->autoSize = false;
    s->changeEvent.Connect(&changes, &ZChangeCounter::OnChange);
    return s;
  }
  // Call this after the controls are placed. It lays the window out and empties the pending queue,
  // so that injected input finds finished item rectangles.
  void Show() {
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
  static ZContentRef Text(const char* t) {
    ZContentRef r;
    ZContentRef::FromText(r, ZString(t), 24);
    return r;
  }
};

TEST_F(Selectors, ItemsFollowTheValuesStepsAndEmptyOnesAskFor16By16) {
  ZIntParamValue none(0, 0, 0);  // one step
  ZSelector one(w, ZString("one"), &none, false, true);
  EXPECT_EQ(one.Items().size(), 1u);
  EXPECT_EQ(one.SelectedIndex(), 0);
  static const char* const kNames[] = {"a"};
  ZLiteralListParamValue empty(kNames, 0);
  ZSelector zero(w, ZString("zero"), &empty, false, true);
  EXPECT_TRUE(zero.Items().empty());
  int32_t width = 0, height = 0;
  zero.GetContentSize(width, height);
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 16);
  // An empty row-mode selector, and a grid whose columns were set below 1, place
  // without dividing by zero.
  zero.placement.size = {50, 20};
  zero.UpdatePlacement();
  zero.gridMode = true;
  zero.columns = 0;
  zero.AddItem(Text("x"));
  zero.UpdatePlacement();
  // The columns value of 0 counts as 1, so the single item spans the whole 50 pixels, 0 to 49.
  EXPECT_EQ(zero.Items()[0].rect.right, 49);
  zero.GetContentSize(width, height);
  EXPECT_GT(width, 0);
  // 0.5 of four steps is step 2 (halves away from zero).
  ZIntParamValue four(0, 0, 3);
  four.SetPosition(0.5);
  EXPECT_EQ(*four.value, 2);
  ZSelector fromValue(w, ZString("four"), &four, false, true);
  // The position 0.5 over steps 0 to 3 is 0.5 * 3 = 1.5, which rounds to 2.
  EXPECT_EQ(fromValue.SelectedIndex(), 2);
}

TEST_F(Selectors, FiveItemsInThreeColumnsFormTwoRowsOfThirds) {
  // The control is 90 by 40. Three columns give cells 30 wide, and five items need two rows of 20,
  // so the last cell of the second row stays empty.
  auto* s = Place(new ZSelector(w, ZString("grid"), nullptr, false, false), {10, 10, 99, 49});
  for (const char* t : {"1", "2", "3", "4", "5"}) s->AddItem(Text(t));
  s->gridMode = true;
  s->columns = 3;
  Show();
  s->UpdatePlacement();
  struct Cell {
    ZRect rect;
  } cells[] = {{{0, 0, 29, 19}}, {{30, 0, 59, 19}}, {{60, 0, 89, 19}}, {{0, 20, 29, 39}}, {{30, 20, 59, 39}}};
  for (size_t i = 0; i < 5; ++i) {
    const ZRect& r = s->Items()[i].rect;
    EXPECT_EQ(ZRecordingWindowSystem::Text(r), ZRecordingWindowSystem::Text(cells[i].rect)) << i;
  }
  EXPECT_EQ(s->GetResizability(), 3);
}

TEST_F(Selectors, ClicksAndArrowsSelectAndPostTheChange) {
  static const char* const kNames[] = {"Off", "1/4", "1/8", "1/16"};
  ZLiteralListParamValue sync(kNames, 4);
  // Four items share 80 pixels, 20 each, so the click at x = 50 lands in the third, which covers
  // 40 to 59.
  auto* s = Place(new ZSelector(w, ZString("sync"), &sync, false, true), {10, 10, 89, 29});
  Show();
  s->SetFocus();
  bed.Inject({{zmsg::kLeftDown, "w/sync", {50, 5}, zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "w/sync", {50, 5}, 0, 0, true}});
  EXPECT_EQ(s->SelectedIndex(), 2);
  // The click must reach the bound value as well as the selector's own index.
  EXPECT_EQ(*sync.value, 2);
  EXPECT_EQ(changes.count, 1);
  bed.Inject({{zmsg::kKeyDown, "w/sync", {}, 0, 0x27}, {zmsg::kKeyUp, "w/sync", {}, 0, 0x27}});
  EXPECT_EQ(s->SelectedIndex(), 3);
  bed.Inject({{zmsg::kKeyDown, "w/sync", {}, 0, 0x27}, {zmsg::kKeyUp, "w/sync", {}, 0, 0x27}});
  EXPECT_EQ(s->SelectedIndex(), 3);  // the last stays, nothing posted
  EXPECT_EQ(changes.count, 2);
  // A change of the value moves the selection, without an event.
  sync.SetStep(0);
  s->Actualise();
  EXPECT_EQ(s->SelectedIndex(), 0);
  bed.Inject({{zmsg::kKeyDown, "w/sync", {}, 0, 0x25}, {zmsg::kKeyUp, "w/sync", {}, 0, 0x25}});
  EXPECT_EQ(s->SelectedIndex(), 0);
  // Still 2: neither the change made through the value nor the key pressed at the first item has
  // posted anything.
  EXPECT_EQ(changes.count, 2);
}

TEST_F(Selectors, LoadingSelectedClampsToTheItems) {
  auto* s = Place(new ZSelector(w, ZString("s"), nullptr, false, false), {10, 10, 89, 29});
  for (const char* t : {"a", "b", "c", "d"}) s->AddItem(Text(t));
  // Four items allow the indices 0 to 3, so 99 falls to 3 and -5 rises to 0. The valid 2 comes
  // last because the saved state below is expected to hold it.
  struct Case {
    int32_t selected;
    int32_t index;
  } cases[] = {{99, 3}, {-5, 0}, {2, 2}};
  for (const Case& k : cases) {
    ZDataItem state("state");
    state.SetAttribute(ZHashedKey("selected"), ZVariant(k.selected));
    s->LoadState(state);
    EXPECT_EQ(s->SelectedIndex(), k.index) << k.selected;
  }
  ZDataItem saved("state");
  s->SaveState(saved);
  EXPECT_EQ(saved.GetAttributeInt(ZHashedKey("selected"), -1), 2);
  // Loading a state moves the selection silently, even when the index had to be clamped.
  EXPECT_EQ(changes.count, 0);
}

TEST_F(Selectors, TheSelectionGetsTheContrastGradientAndTheHoverAFaintFill) {
  auto* s = Place(new ZSelector(w, ZString("s"), nullptr, false, false), {10, 10, 89, 29});
  for (const char* t : {"a", "b"}) s->AddItem(Text(t));
  Show();
  s->UpdatePlacement();
  // Painting takes the contrast step from this metric, so it must be set before PaintContent and
  // match the 40 given to SelectorContrastColour below.
  style.metrics[34] = 40;
  ZRecordingDrawer rec;
  s->PaintContent(rec);
  // 0xC04060C0: m = 0xC0 is 128 or more, so it falls by 40 to 0x98; alpha kept.
  const ZColor contrast = SelectorContrastColour(ZColor(0xC04060C0u), 40);
  // The other channels scale by 0x98 / 0xC0 = 152 / 192: 0x40 gives 50 (0x32) and 0x60 gives 76
  // (0x4C).
  EXPECT_EQ(contrast.value, 0xC0324C98u);
  std::vector<std::string> fills;
  for (const std::string& c : rec.calls)
    if (c.rfind("Fill", 0) == 0) fills.push_back(c);
  // Stops the test here if too few fills were recorded, since the next lines index the first two.
  ASSERT_GE(fills.size(), 2u);
  // The selected cell is 40 by 20 and is painted as two halves: the gradient runs to the contrast
  // colour at the middle and back again.
  EXPECT_EQ(fills[0], "FillRectangleGradient {0,0,39,9} C04060C0 C0324C98 0 1");
  EXPECT_EQ(fills[1], "FillRectangleGradient {0,10,39,19} C0324C98 C04060C0 0 1");
  EXPECT_EQ(SelectorContrastColour(ZColor(0xFF102030u), 40).value, 0xFF1D3A58u);  // below 128: 48 up to 88, in proportion
  EXPECT_EQ(SelectorContrastColour(ZColor(0x80000000u), 40).value, 0x80282828u);  // black: all to the new maximum
  // Two items of 40 pixels each put x = 60 over the second, which is not the selected one.
  bed.Inject({{zmsg::kMouseMove, "w/s", {60, 5}, 0, 0, true}});
  EXPECT_EQ(s->HoveredIndex(), 1);
  ZRecordingDrawer hovered;
  s->PaintContent(hovered);
  bool faint = false;
  // Alpha ((0xC0 + 1) * 30) >> 8 = 0x16.
  for (const std::string& c : hovered.calls) faint |= c == "FillRectangle {40,0,79,19} 164060C0 1";
  EXPECT_TRUE(faint);
}

TEST_F(Selectors, ADefinitionsItemsBecomeItems) {
  ZValueControlsScope keys;
  auto* d = bed.WindowFromDefinition<ZRecordingWindow>(
      R"(<d id="d"><vertical><selector id="pick"><item>Red</item><item>Green</item><item>Blue</item></selector></vertical></d>)",
      "d", {100, 100}, {16, 16}, true, &style);
  auto* s = dynamic_cast<ZSelector*>(bed.Find("d/pick"));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->Items().size(), 3u);
  EXPECT_EQ(s->Items()[1].content.GetText().ToUtf8(), "Green");
  EXPECT_EQ(s->Items()[1].content.Get()->definitionAlignment, 0);
  // The fixture deletes only w, so this test removes its own window.
  bed.Delete(d);
}

}  // namespace
