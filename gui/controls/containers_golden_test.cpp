// A window of the containers painted headless under the flat test style, against its
// reviewed picture (KV_UPDATE_GOLDEN=1 rewrites it): a scrolling tab set with its
// buttons, a two-way splitter, a folded and an open collapsible container, and check
// boxes in their three states.
#include <gtest/gtest.h>

#include <string>

#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/controls/collapsible_container.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/splitter.h"
#include "gui/controls/static_controls.h"
#include "gui/controls/tab_set.h"
#include "gui/factory/object_layout.h"
#include "tests/support/gui_test_bed.h"

namespace {

ZContentRef Text(const char* t) {
  ZContentRef r;
  ZContentRef::FromText(r, ZString::FromUtf8(t), 24);
  return r;
}

// Builds the whole scene open, shows it, and only then folds a panel and selects a tab, so the
// picture also covers the relayout after such changes.
TEST(ContainersGolden, TabSetSplitterFoldsAndCheckBoxes) {
  ZGuiTestBed bed;
  // The text is drawn with the test's own fonts, so the picture does not hang on those installed
  // on the machine.
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  style.metrics[12] = 6;  // "TabSetLeftSize"
  style.metrics[13] = 6;  // "TabSetRightSize"
  style.metrics[14] = 2;  // "TabSetOverlapSize"
  style.metrics[23] = 4;  // "VSplitterSize"
  // The start size is far below the minimal width of 240 set further down, so the size of the
  // picture comes from the layout.
  auto* w = bed.NewWindow("shot", {100, 100}, {16, 16});
  w->SetStyle(&style);
  w->SetColorize(0xE8E8E8);
  // Narrower than the tabs need: the strip scrolls.
  w->minClientSize = {240, 0};
  auto* column = new ZObjectLayout(w, ZObjectLayout::kVertical);

  auto* tabs = new ZTabSet(w, "tabs", false);
  tabs->SetColorize(0xB8C8E0);
  column->AddControlAndResetPlacement(tabs);
  for (const char* caption : {"Plug-ins", "Addons", "Presets", "Folders", "Offline", "About"})
    tabs->AddTab(Text(caption), nullptr);
  for (ZButton* b : {static_cast<ZButton*>(tabs->LeftButton()), static_cast<ZButton*>(tabs->RightButton())}) {
    b->SetColorize(0x8FB0E0);
    b->minClientSize = {16, 16};
  }

  auto* split = new ZSplitter(w, "split", false);
  split->minClientSize = {0, 40};
  column->AddControlAndResetPlacement(split);
  split->SetGridSize(2, 1);
  auto* left = new ZStatic(split, "left", Text("Folders"), true);
  auto* right = new ZStatic(split, "right", Text("Files"), true);
  left->SetColorize(0xC8E0C0);
  right->SetColorize(0xE0D0B0);
  // The columns share the width 40 to 60, and both cells take the full height of their row.
  left->layoutRatio = {40, 100};
  right->layoutRatio = {60, 100};
  left->SetControlType(4);
  right->SetControlType(4);
  split->SetCell(0, 0, left);
  split->SetCell(1, 0, right);

  // Adds one panel with text buttons to the column and returns it, so that the caller can fold it
  // later. The two buttons get different colours, which lets the picture show which of them was
  // painted.
  auto add = [&](const char* id, const char* caption) {
    auto* box = new ZCollapsibleContainer(w, ZString(id), ZString::FromUtf8(caption), 1, 0, nullptr, true);
    box->SetColorize(0xE8E8E8);
    column->AddControlAndResetPlacement(box);
    box->CollapseButton()->SetColorize(0x8FB0E0);
    box->ExpandButton()->SetColorize(0xA0C0A0);
    auto* inside = new ZStatic(box->Inner(), "inside", Text("Inside the panel"), true);
    inside->SetColorize(0xB0B8C8);
    inside->SetControlType(4);
    new ZStackingTestLayout(box->Inner());
    box->Inner()->Layouts()[0]->AddControlAndResetPlacement(inside);
    // Folded, the panel takes no share of the column's height.
    box->LinkControl(box, {100, 0}, {100, 100});
    return box;
  };
  add("open", "Filters");
  ZCollapsibleContainer* folded = add("folded", "Details");

  const char* captions[3] = {"Off", "On", "Third"};
  for (int32_t s = 0; s < 3; ++s) {
    // The values 0, 1 and 2 give the three boxes their states in the order of the captions; the
    // third needs the three-state option set on the next line.
    auto* box = new ZCheckBox(w, ZString::FromUtf8(captions[s]), Text(captions[s]), ZBoolSource::Value(uint8_t(s)));
    box->options |= ZCheckBox::kThreeState;
    box->SetColorize(0xE8E8E8);
    column->AddControlAndResetPlacement(box);
  }
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  bed.DrainPending();
  // Only the second panel is folded, after the window has been laid out with both open, as a click
  // would do it.
  folded->Toggle();
  bed.DrainPending();
  // Tabs count from 0, so this selects "Presets", with tabs on both sides of it.
  tabs->SetSelection(ZIntSource::Value(2), false);
  w->RelayoutWindow();
  bed.RunFor(100);
  // These checks stop the test before the picture is compared. In a run that rewrites the picture
  // they also keep a wrong scene, such as one with no scrolling, from becoming the reference.
  ASSERT_TRUE(folded->IsFolded());
  ASSERT_TRUE(tabs->LeftButton()->IsVisible());
  ZBitmap shot;
  bed.ws->GetWindowScreenshot(w, shot);
  ASSERT_FALSE(shot.IsEmpty());
  ExpectGoldenPng(shot, "controls/containers");
}

}  // namespace
