// The control map a window publishes for outside tools: what shows is in it with the
// rectangle a click must hit, what does not show is not, and the parts and texts a
// tool finds controls by.
#include "gui/window/control_map.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "graphics/core/font_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/scroller_container.h"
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

struct Line {
  std::string rect, flags, text;
};

// Path (with "/" for the separator) to its line.
std::map<std::string, Line> Parse(const std::string& map) {
  std::map<std::string, Line> out;
  std::istringstream in(map);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string path;
    Line l;
    std::getline(fields, path, '\t');
    std::getline(fields, l.rect, '\t');
    std::getline(fields, l.flags, '\t');
    std::getline(fields, l.text);
    for (char& c : path)
      if (c == '\x1f') c = '/';
    EXPECT_EQ(out.count(path), 0u) << "twice: " << path;
    out[path] = l;
  }
  return out;
}

std::string RectOf(ZControl* c, const ZRect& r) {
  const ZPoint o = c->placement.origin;
  return std::to_string(o.x + r.left) + " " + std::to_string(o.y + r.top) + " " + std::to_string(o.x + r.right) + " " +
         std::to_string(o.y + r.bottom);
}

struct ControlMap : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {400, 300});
  ~ControlMap() override { bed.Delete(w); }
};

TEST_F(ControlMap, ListsWhatShowsWhereAClickHitsIt) {
  w->SetStyle(&style);
  auto* column = new ZObjectLayout(w, ZObjectLayout::kVertical);
  auto* tabs = new ZTabSet(w, "tabs", true);
  tabs->minClientSize = {10, 20};
  column->AddControlAndResetPlacement(tabs);
  ZControl* pages[2];
  for (int32_t i = 0; i < 2; ++i) {
    pages[i] = new ZControl(w, ZString::FromUtf8(("page" + std::to_string(i)).c_str()));
    pages[i]->minClientSize = {100, 40};
    column->AddControlAndResetPlacement(pages[i]);
    tabs->AddTab(Text(i == 0 ? "Plug-ins" : "Settings"), pages[i]);
  }
  // An id with a slash, disabled; one hidden; one without an id around one with.
  auto* install = new ZButton(pages[0], ZString("INSTALL / CHANGE"), Text("INSTALL / CHANGE"));
  install->SetEnabled(false);
  (new ZObjectLayout(pages[0], ZObjectLayout::kVertical))->AddControlAndResetPlacement(install);
  auto* hidden = new ZButton(w, ZString("hidden"), Text("Hidden"));
  column->AddControlAndResetPlacement(hidden);
  hidden->SetVisible(false);
  auto* scroller = new ZScrollerContainer(w, "scroller", ZScrollerContainer::kVertical, 3);
  scroller->minClientSize = {100, 60};
  column->AddControlAndResetPlacement(scroller);
  auto* tall = new ZStatic(scroller->Panel(), ZString("tall"), Text("Tall text"), false);
  tall->minClientSize = {80, 400};
  (new ZObjectLayout(scroller->Panel(), ZObjectLayout::kVertical))->AddControlAndResetPlacement(tall);
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  bed.DrainPending();

  const std::map<std::string, Line> map = Parse(DescribeShowingControls(w));
  ASSERT_TRUE(map.count("w/tabs/Plug-ins")) << DescribeShowingControls(w);
  // A tab is a part: its rectangle is the one the tab set hit-tests.
  EXPECT_EQ(map.at("w/tabs/Plug-ins").rect, RectOf(tabs, tabs->GetTabRect(0)));
  EXPECT_EQ(map.at("w/tabs/Settings").text, "Settings");
  // The selected page and what lies on it; the other page and the hidden button not.
  EXPECT_TRUE(map.count("w/page0"));
  EXPECT_FALSE(map.count("w/page1"));
  EXPECT_FALSE(map.count("w/hidden"));
  ASSERT_TRUE(map.count("w/page0/INSTALL / CHANGE"));
  const Line& button = map.at("w/page0/INSTALL / CHANGE");
  EXPECT_EQ(button.rect, RectOf(install, install->placement.visibleRect));
  EXPECT_EQ(button.flags, "-");
  EXPECT_EQ(button.text, "INSTALL / CHANGE");
  // Only the top of the tall text shows inside its scroller: marked clipped.
  const std::string tallPath = "w/scroller/ScrollerContainer/tall";
  ASSERT_TRUE(map.count(tallPath)) << DescribeShowingControls(w);
  EXPECT_EQ(map.at(tallPath).flags, "ec");
  EXPECT_EQ(map.at(tallPath).text, "Tall text");

  // Another tab selected: its page shows instead.
  tabs->SetSelection(ZIntSource::Value(1), true);
  w->RelayoutWindow();
  bed.DrainPending();
  const std::map<std::string, Line> after = Parse(DescribeShowingControls(w));
  EXPECT_TRUE(after.count("w/page1"));
  EXPECT_FALSE(after.count("w/page0/INSTALL / CHANGE"));
}

// The backend hears the map with each paint that leaves nothing to repaint, so a
// tool waiting on it sees every change; also from a window whose surface keeps
// nothing between frames (a GL window without a frame buffer), which repaints whole.
TEST_F(ControlMap, EachFinishedPaintPublishesTheMapAlsoWhenTheWindowRepaintsWhole) {
  w->SetStyle(&style);
  auto* column = new ZObjectLayout(w, ZObjectLayout::kVertical);
  auto* button = new ZButton(w, ZString("step"), Text("1 / 3"));
  column->AddControlAndResetPlacement(button);
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  bed.DrainPending();
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "repaints whole" : "repaints what changed");
    w->SetRepaintAll(whole);
    for (const char* text : {"2 / 3", "3 / 3"}) {
      const int32_t before = bed.backend->PaintedCount(bed.H(w));
      button->SetContent(Text(text));
      // Windows repaint on the GUI's timer.
      EXPECT_TRUE(bed.PumpUntil([&] { return bed.backend->PaintedCount(bed.H(w)) > before; }, 500));
      const std::map<std::string, Line> map = Parse(bed.backend->PublishedControls(bed.H(w)));
      ASSERT_TRUE(map.count("w/step")) << bed.backend->PublishedControls(bed.H(w));
      EXPECT_EQ(map.at("w/step").text, text);
    }
  }
  w->SetRepaintAll(false);
}

}  // namespace
