// Control and window state: the size in style units both ways, both separators, a
// vanished monitor, the maximized mark, children by id, header toggles, presets that
// keep the collapse state, and the state file written on destroy and read once.
#include <gtest/gtest.h>

#include <cmath>

#include "data/data_item.h"
#include "data/variant.h"
#include "gui/window/control_testing.h"
#include "gui/window/window_state_file.h"
#include "tests/support/gui_test_bed.h"
#include "io/file.h"
#include "io/file_stream.h"

namespace {

struct ScaledStyle : ZFlatTestStyle {
  double factor = 1.0;
  int32_t ScaleValue(ZControl*, int32_t v, bool) override { return int32_t(std::lround(v * factor)); }
};

std::string Text(const ZDataItem& item, const char* key) {
  return item.GetAttributeText(ZHashedKey(key), ZString()).ToUtf8();
}
void Set(ZDataItem& item, const char* key, const char* text) {
  item.SetAttribute(ZHashedKey(key), ZVariant(ZString::FromUtf8(text)));
}

struct State : ::testing::Test {
  ZGuiTestBed bed;
  ScaledStyle style;
  ZDataItem root{"ControlState"};
  ZRecordingWindow* Window(const char* id, ZPoint pos = {100, 100}, ZPoint size = {300, 200}) {
    auto* w = bed.NewWindow(id, pos, size);
    w->SetStyle(&style);
    w->placement.size = size;  // the style change asked for a new measure
    w->keepWindowSize = true;  // no layouts: the measure would shrink it to nothing
    return w;
  }
};

TEST_F(State, SizeIsKeptInStyleUnits) {
  style.factor = 1.5;
  auto* a = Window("a", {100, 100}, {800, 600});
  EXPECT_TRUE(a->SaveState(root));
  EXPECT_EQ(Text(root, "WindowSize"), "533,400");
  EXPECT_EQ(Text(root, "WindowPos"), "100,100");

  auto* b = Window("b", {0, 0});
  b->LoadState(root);
  EXPECT_EQ(b->placement.size, (ZPoint{800, 600}));  // 533 x 1.5 = 799.5
  EXPECT_EQ(b->placement.position, (ZPoint{100, 100}));
  EXPECT_TRUE(b->stateLoaded);
  EXPECT_EQ(bed.ws->GetWindowFrameRect(b), (ZRect{100, 100, 899, 699}));

  style.factor = 1.0;
  auto* c = Window("c", {0, 0});
  c->LoadState(root);
  EXPECT_EQ(c->placement.size, (ZPoint{533, 400}));
}

TEST_F(State, SemicolonsVanishedMonitorsAndThePositionAlone) {
  struct Case { const char* pos; const char* size; ZPoint wantPos, wantSize; };
  // The one monitor is 1920 x 1080 with a 40-pixel panel at the bottom.
  for (Case k : {Case{"40;50", "320;240", {40, 50}, {320, 240}},
                 Case{"3000,200", "500,400", {1420, 200}, {500, 400}},     // its monitor is gone
                 Case{"2000;100", "2500;1500", {0, 0}, {1920, 1040}}}) {  // and no larger than the area
    ZDataItem item("ControlState");
    Set(item, "WindowPos", k.pos);
    Set(item, "WindowSize", k.size);
    auto* w = Window("w");
    w->LoadState(item);
    EXPECT_EQ(w->placement.position, k.wantPos) << k.pos;
    EXPECT_EQ(w->placement.size, k.wantSize) << k.pos;
    bed.Delete(w);
  }
  Set(root, "WindowPos", "60,70");
  Set(root, "WindowSize", "900,700");
  auto* w = Window("posOnly");
  w->saveWindowSize = false;
  w->LoadState(root);
  EXPECT_EQ(w->placement.position, (ZPoint{60, 70}));
  EXPECT_EQ(w->placement.size, (ZPoint{300, 200}));
}

// A window closed maximised keeps the rectangle it is restored to, not the work area:
// the next one opens maximised over the work area and its restore goes back there.
TEST_F(State, AMaximizedWindowOpensMaximizedAndRestoresToItsOwnRectangle) {
  auto* a = Window("a", {120, 90}, {300, 200});
  a->Maximize();
  ASSERT_TRUE(a->IsMaximized());
  a->SaveState(root);
  EXPECT_EQ(Text(root, "maximized"), "1");
  EXPECT_EQ(Text(root, "WindowPos"), "120,90");
  EXPECT_EQ(Text(root, "WindowSize"), "300,200");
  auto* b = Window("b", {40, 30});
  b->LoadState(root);
  bed.DrainPending();
  EXPECT_TRUE(b->IsMaximized());
  // The one monitor's work area: 1920 x 1080 less a 40-pixel panel.
  EXPECT_EQ(bed.ws->GetWindowFrameRect(b), (ZRect{0, 0, 1919, 1039}));
  EXPECT_EQ(b->placement.size, (ZPoint{1920, 1040}));
  b->Restore();
  bed.DrainPending();
  EXPECT_FALSE(b->IsMaximized());
  EXPECT_EQ(bed.ws->GetWindowFrameRect(b), (ZRect{120, 90, 419, 289}));
  // Restored, the window's own rectangle is kept again.
  a->Restore();
  bed.DrainPending();
  a->SaveState(root);
  EXPECT_EQ(root.FindAttribute(ZHashedKey("maximized")), nullptr);
  EXPECT_EQ(Text(root, "WindowSize"), "300,200");
}

// Back from the icon a maximised window is still maximised: the next Maximize click
// (a toggle) restores it rather than taking the work area as its own rectangle.
TEST_F(State, AMaximizedWindowStaysMaximizedThroughMinimizeAndRestore) {
  auto* a = Window("a", {120, 90}, {300, 200});
  a->modeless = true;
  a->Show();
  const ZRect shown = bed.ws->GetWindowFrameRect(a);
  a->Maximize();
  a->Minimize();
  bed.DrainPending();
  a->Restore();
  bed.DrainPending();
  EXPECT_TRUE(a->IsMaximized());
  a->ToggleMaximize();
  bed.DrainPending();
  EXPECT_FALSE(a->IsMaximized());
  EXPECT_EQ(bed.ws->GetWindowFrameRect(a), shown);
}

TEST_F(State, ChildrenByIdAndHeaderToggles) {
  auto build = [&](const char* id) {
    auto* w = Window(id);
    for (const char* child : {"panel", "off", "quiet"}) {
      auto* c = new ZControl(w, ZString::FromUtf8(child));
      c->collapse.collapsable = std::string(child) != "quiet";
      c->enableSaveState = std::string(child) != "off";
    }
    (new ZControl(w))->collapse.collapsable = true;  // no id
    auto* pin = new ZHeaderButton;
    pin->name = ZString("pin");
    pin->moreFlags |= ZHeaderButton::kToggle;
    w->AddHeaderButton(pin);
    return w;
  };
  auto* a = build("a");
  a->FindControlById(ZString("panel"))->ToggleCollapsed();
  a->HeaderButtons()[0]->state.value = 1;
  a->SaveState(root);
  ASSERT_NE(root.FindSubItem(ZString("panel")), nullptr);
  EXPECT_EQ(Text(*root.FindSubItem(ZString("panel")), "collapsed"), "1");
  EXPECT_EQ(root.FindSubItem(ZString("off")), nullptr);
  EXPECT_EQ(root.FindSubItem(ZString("quiet")), nullptr);  // wrote nothing: removed again
  EXPECT_EQ(root.FindSubItem(ZString("IDNotDefined")), nullptr);
  EXPECT_EQ(Text(root, "pin"), "1");

  root.GetOrAddSubItem(ZString("off"))->SetAttribute(ZHashedKey("collapsed"), ZVariant(int32_t(1)));
  auto* b = build("b");
  b->LoadState(root);
  EXPECT_TRUE(b->FindControlById(ZString("panel"))->IsCollapsed());
  EXPECT_FALSE(b->FindControlById(ZString("off"))->IsCollapsed());
  EXPECT_EQ(b->HeaderButtons()[0]->state.value, 1);
}

TEST_F(State, PresetsKeepTheCollapseStateAndTheWindowRectangle) {
  auto* w = Window("w", {100, 100});
  w->collapse.collapsable = true;
  auto* panel = new ZControl(w, ZString("panel"));
  panel->collapse.collapsable = true;
  auto* knob = new ZControl(panel, ZString("knob"));
  knob->collapse.collapsable = true;

  ZDataItem preset("Preset");
  ASSERT_TRUE(panel->SavePreset(preset, 0, nullptr, true, ZString()));
  ASSERT_NE(preset.FindSubItem(ZString("state")), nullptr);
  EXPECT_EQ(Text(*preset.FindSubItem(ZString("state")), "collapsed"), "0");

  ZDataItem* state = preset.GetOrAddSubItem(ZString("state"));
  Set(*state, "collapsed", "1");
  Set(*state->GetOrAddSubItem(ZString("knob")), "collapsed", "1");
  EXPECT_TRUE(panel->LoadPreset(preset, nullptr));
  EXPECT_FALSE(panel->IsCollapsed());
  EXPECT_TRUE(knob->IsCollapsed());  // the children do take the preset

  Set(*state, "WindowPos", "5,5");
  Set(*state, "WindowSize", "50,50");
  ZDataItem windowPreset("Preset");
  windowPreset.GetOrAddSubItem(ZString("state"))->Assign(*state);
  EXPECT_TRUE(w->LoadPreset(windowPreset, nullptr));
  EXPECT_EQ(w->placement.position, (ZPoint{100, 100}));
  EXPECT_EQ(w->placement.size, (ZPoint{300, 200}));
  EXPECT_FALSE(w->IsCollapsed());
  EXPECT_TRUE(w->saveWindowPos && w->saveWindowSize);
}

TEST_F(State, TheStateFileIsWrittenOnDestroyAndReadOnTheFirstLayout) {
  ZWindowStateFiles files(ZString("kvstate"));
  ZSlot<ZWindowStateSaver>::Override use{g_windowStateSaverSlot, &files};
  auto* a = Window("../main", {200, 150}, {400, 300});
  ZString path = files.GetStateFilePath(a);
  EXPECT_TRUE(path.ToUtf8().size() > 24 &&
              path.ToUtf8().compare(path.ToUtf8().size() - 24, 24, "/Window____main.winstate") == 0)
      << path.ToUtf8();
  ZTopLevel::DestroyWindow(a);
  ASSERT_TRUE(ZFile::Exists(path));

  auto* b = Window("../main", {10, 10}, {100, 100});
  b->RelayoutWindow();
  EXPECT_TRUE(b->stateLoaded);
  EXPECT_EQ(b->placement.position, (ZPoint{200, 150}));
  EXPECT_EQ(b->placement.size, (ZPoint{400, 300}));
  // Read once: later layouts keep what the window has become.
  b->placement.position = {20, 20};
  b->RelayoutWindow();
  EXPECT_EQ(b->placement.position, (ZPoint{20, 20}));

  // A damaged file loads nothing and the window stays as it was.
  {
    ZFileStream out(path, ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    out.Write("garbage", 7);
  }
  auto* c = Window("../main", {10, 10}, {100, 100});
  c->LoadStateFileOnce();
  EXPECT_EQ(c->placement.position, (ZPoint{10, 10}));
}

}  // namespace
