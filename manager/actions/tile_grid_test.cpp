// The tile grid keeps a tile's measure between layouts while nothing in it changed.
// Whatever happens to the tiles in between (hidden by a search and shown again, a
// text replaced while hidden, a part hidden, a part added, the scale changed), the
// page must end up where a page that measures every tile on every layout ends up
// after the same steps.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/static_controls.h"
#include "gui/factory/corner_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"
#include "manager/actions/tile_grid.h"

namespace {

ZContentRef Text(const std::string& text) {
  ZContentRef r;
  ZContentRef::FromText(r, ZString::FromUtf8(text), 24);
  return r;
}

// A page like the plug-in page: groups of tiles, each a caption above a state row.
struct Page {
  ZRecordingWindow* window = nullptr;
  ManagerTileGrid* grid = nullptr;
  std::vector<ZTilePanel*> tiles;
  std::vector<ZStatic*> captions;
  std::vector<ManagerStatusLabel*> states;

  Page(ZGuiTestBed& bed, ZFlatTestStyle& style, const std::vector<std::string>& names, const char* id) {
    window = bed.NewWindow(id, {50, 50}, {900, 500});
    window->SetStyle(&style);
    grid = new ManagerTileGrid(window, ZString("AddOns"), 2, 5);
    window->SetClientControl(grid);
    for (size_t i = 0; i < names.size(); ++i) {
      if (i % 4 == 0) {
        auto* header = new ZStatic(grid->Panel(), ZString("Category"), Text("Group"), true);
        grid->AddGroup(header, 4);
      }
      auto* tile = new ZTilePanel(grid->Panel(), ZString("T").Append(IntToString(int64_t(i))), false);
      tile->minClientSize.x = 60;
      new ZRectLayout(tile, 8, 8, 8, 8);
      grid->AddTile(tile);
      auto* caption = new ZStatic(tile, ZString("Caption"), Text(names[i]), true);
      (new ZSideLayout(tile, ZSideLayout::kTop))->AddControlAndResetPlacement(caption);
      auto* state = new ManagerStatusLabel(tile, ZString("State"), Text(""));
      state->layoutRatio.x = 100;
      (new ZSideLayout(tile, ZSideLayout::kTop))->AddControlAndResetPlacement(state);
      tiles.push_back(tile);
      captions.push_back(caption);
      states.push_back(state);
    }
  }
  void Show(ZGuiTestBed& bed) {
    window->modeless = true;
    window->Show();
    window->RelayoutWindow();
    bed.DrainPending();
  }
  // As the page's search does: the flags flip while the grid's content is hidden, then
  // the window is laid out once.
  void ShowOnly(const std::function<bool(size_t)>& shown) {
    grid->Panel()->SetVisible(false);
    for (size_t i = 0; i < tiles.size(); ++i) tiles[i]->SetVisible(shown(i));
    grid->Panel()->SetVisible(true);
    window->RelayoutWindow();
  }
};

struct Placed {
  bool shown;
  ZPoint minimal, size, origin;
  ZRect visible;
  bool operator==(const Placed&) const = default;
};

std::vector<Placed> PlacementOf(const Page& page) {
  std::vector<Placed> out;
  for (ZTilePanel* t : page.tiles) {
    out.push_back({ManagerTileGrid::IsShown(t), t->placement.minimalSize, t->placement.size,
                   {t->placement.origin.x - page.window->placement.origin.x,
                    t->placement.origin.y - page.window->placement.origin.y},
                   t->placement.visibleRect});
    for (ZControl* part : t->Children())
      out.push_back({part->IsVisible(), part->placement.minimalSize, part->placement.size,
                     {part->placement.origin.x - t->placement.origin.x, part->placement.origin.y - t->placement.origin.y},
                     part->placement.visibleRect});
  }
  return out;
}

std::string Describe(const std::vector<Placed>& p) {
  std::string s;
  for (const Placed& x : p)
    s += std::to_string(x.shown) + " " + std::to_string(x.minimal.x) + "x" + std::to_string(x.minimal.y) + " " +
         std::to_string(x.size.x) + "x" + std::to_string(x.size.y) + " @" + std::to_string(x.origin.x) + "," +
         std::to_string(x.origin.y) + " [" + std::to_string(x.visible.left) + "," + std::to_string(x.visible.top) +
         "," + std::to_string(x.visible.right) + "," + std::to_string(x.visible.bottom) + "]\n";
  return s;
}

struct TileGridMeasure : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZFlatTestStyle referenceStyle;
  std::vector<std::string> names{"delay 1", "reverb 2", "chorus 3", "echo 4", "delay 5",
                                 "drive 6", "filter 7", "limiter 8", "phaser 9", "delay 10"};
};

TEST_F(TileGridMeasure, AChangedTileEndsWhereMeasuringEveryTimeLeavesIt) {
  const char* const longName = "a very much longer plug-in name, wider than any other";
  struct Case {
    const char* name;
    std::function<void(Page&)> steps;
  } cases[] = {
      {"hidden by a search, shown again by Clear",
       [](Page& p) {
         p.ShowOnly([](size_t i) { return i % 3 == 0; });
         p.ShowOnly([](size_t) { return true; });
       }},
      {"the text changes while hidden, then shown",
       [&](Page& p) {
         p.ShowOnly([](size_t i) { return i != 2; });
         p.captions[2]->SetContent(Text(longName));
         p.window->RelayoutWindow();
         p.ShowOnly([](size_t) { return true; });
       }},
      {"a hidden tile's new text widens the columns of those shown",
       [&](Page& p) {
         p.ShowOnly([](size_t i) { return i != 5; });
         p.captions[5]->SetContent(Text(longName));
         p.window->RelayoutWindow();
       }},
      {"the text changes while shown",
       [&](Page& p) {
         p.captions[7]->SetContent(Text(longName));
         p.window->RelayoutWindow();
       }},
      {"a part of a tile is hidden",
       [&](Page& p) {
         p.captions[4]->SetContent(Text(longName));
         p.window->RelayoutWindow();
         p.captions[4]->SetVisible(false);
         p.window->RelayoutWindow();
       }},
      {"a part hidden with its tile is shown again",
       [&](Page& p) {
         p.captions[4]->SetContent(Text(longName));
         p.captions[4]->SetVisible(false);
         p.window->RelayoutWindow();
         p.ShowOnly([](size_t i) { return i != 4; });
         p.captions[4]->SetVisible(true);
         p.ShowOnly([](size_t) { return true; });
       }},
      {"a free part is added to a tile, beyond its edge and within it",
       [](Page& p) {
         auto* beyond = new ZStatic(p.tiles[8], ZString("Beyond"), Text("x"), true);
         beyond->placement.position = {300, 90};
         p.window->RelayoutWindow();
         auto* within = new ZStatic(p.tiles[8], ZString("Within"), Text("x"), true);
         within->placement.position = {10, 10};
         p.window->RelayoutWindow();
       }},
      {"a part is added to a hidden tile",
       [](Page& p) {
         p.ShowOnly([](size_t i) { return i != 1; });
         auto* extra = new ZStatic(p.tiles[1], ZString("Extra"), Text("a second line, long enough"), true);
         (new ZSideLayout(p.tiles[1], ZSideLayout::kTop))->AddControlAndResetPlacement(extra);
         p.ShowOnly([](size_t) { return true; });
       }},
      {"a part is deleted",
       [](Page& p) {
         ZControl::Destroy(p.captions[6]);
         p.window->RelayoutWindow();
       }},
      {"scrolled, then searched and cleared",
       [](Page& p) {
         p.window->ResizeTo({900, 200});
         p.window->RelayoutWindow();
         p.grid->VerticalBar()->SetPosition(70, true);
         p.ShowOnly([](size_t i) { return i % 2 == 1; });
         p.ShowOnly([](size_t) { return true; });
         p.grid->VerticalBar()->SetPosition(30, true);
       }},
      {"a tile's own minimal width grows",
       [](Page& p) {
         p.tiles[3]->minClientSize.x = 260;
         p.window->RelayoutWindow();
       }},
      {"the scale changes in the style itself",
       [](Page& p) {
         p.ShowOnly([](size_t i) { return i < 6; });
         static_cast<ZFlatTestStyle*>(p.window->Style())->scaleFactor = 1.5;
         p.window->RelayoutWindow();
         p.ShowOnly([](size_t) { return true; });
       }},
  };
  int32_t round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    style.scaleFactor = referenceStyle.scaleFactor = 1.0;
    // Names of their own: a window of a name used before would load the state it left.
    const std::string id = std::to_string(++round);
    Page page(bed, style, names, ("w" + id).c_str());
    Page reference(bed, referenceStyle, names, ("reference" + id).c_str());
    reference.grid->keepTileMeasures = false;
    for (Page* p : {&page, &reference}) {
      p->Show(bed);
      c.steps(*p);
      bed.DrainPending();
    }
    const std::vector<Placed> got = PlacementOf(page), want = PlacementOf(reference);
    EXPECT_EQ(page.grid->CurrentColumns(), reference.grid->CurrentColumns());
    EXPECT_TRUE(got == want) << "got\n" << Describe(got) << "want\n" << Describe(want);
    bed.Delete(reference.window);
    bed.Delete(page.window);
  }
}

}  // namespace
