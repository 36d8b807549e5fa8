// Random trees of every layout kind, with ratios, spans, spaces and sizes chosen to
// provoke overflow and division faults, arranged in rectangles down to 0 x 0. Run
// under the sanitizers it finds crashes and undefined arithmetic; everywhere it checks
// that no ratio child gets a negative extent and that a second arrange changes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gui/factory/corner_layout.h"
#include "gui/factory/grid_layout.h"
#include "gui/factory/layout_testing.h"
#include "gui/factory/object_layout.h"

namespace {

// Every choice comes from the one generator, so a seed number is enough to rebuild a failing tree.
// The vector only lists the controls for reading back; it doesn't own them.
struct Builder {
  std::mt19937 rng;
  std::vector<ZControl*> all;
  explicit Builder(uint32_t seed) : rng(seed) {}

  // The list must not be empty, because size() - 1 would wrap round. Its entries are evaluated
  // before the choice is made, so a Between inside a list uses up a draw even when another entry
  // wins.
  int32_t Pick(std::initializer_list<int32_t> values) {
    return *(values.begin() + std::uniform_int_distribution<size_t>(0, values.size() - 1)(rng));
  }
  int32_t Between(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
  bool Chance(int percent) { return Between(0, 99) < percent; }

  // Zero stands twice so that fixed children turn up often. The two extremes of int32_t make any
  // product or sum of ratios that is kept in 32 bits overflow.
  int32_t Ratio() { return Pick({0, 0, 1, 100, 300, -5, -100, 2147483647, -2147483647 - 1, Between(-1000, 1000)}); }

  void Leaf(ZControl* parent, ZLayout* layout) {
    ZControl* c = Chance(15) ? new ZPlasticTestControl(parent, Between(0, 5000)) : new ZControl(parent);
    // Turned off so that a relayout keeps the minimal sizes drawn on the next line.
    c->autoMinimalWidth = c->autoMinimalHeight = false;
    c->placement.minimalSize = {Pick({0, 1, 10, Between(0, 300)}), Pick({0, 1, 10, Between(0, 300)})};
    c->placement.size = {Between(0, 300), Between(0, 300)};
    c->layoutRatio = {Ratio(), Ratio()};
    c->layoutBorder = {Between(0, 3), Between(0, 3)};
    // A negative maximum is drawn on purpose: the share computed from it has to end at 0 and not
    // below.
    if (Chance(20)) c->maximalSize = {Between(-5, 200), Between(-5, 200)};
    c->layoutStretchX = Chance(70);
    c->layoutStretchY = Chance(70);
    c->layoutSaveRatioX = Chance(8);
    c->layoutSaveRatioY = Chance(8);
    c->flags.transparent = Chance(10);
    c->layoutPlacement = static_cast<uint8_t>(Between(0, 16));
    if (Chance(10)) c->OwnCollapsedState().value = 1;
    c->collapse.collapsedSize = {Between(0, 40), Between(0, 40)};
    if (Chance(15)) c->SetVisible(false);
    Join(c, layout);
    all.push_back(c);
  }

  // Corner layouts are handled first and return early, as they need a target with each control.
  // Grid children get spans where the others get extra room in layoutParameter, including zero,
  // negative and huge spans.
  void Join(ZControl* c, ZLayout* layout) {
    if (auto* corner = dynamic_cast<ZCornerLayout*>(layout)) {
      corner->AddToTarget(c, static_cast<ZCornerLayout::Target>(Between(0, 7)));
      c->layoutParameter = Pick({0, 3, -2, Between(0, 50)});
      return;
    }
    layout->AddControlAndResetPlacement(c);
    if (auto* grid = dynamic_cast<ZGridLayout*>(layout)) {
      grid->SetSpan(c, Pick({1, 1, 2, 3, 0, -7, 40000, 2147483647}), Chance(50));
      grid->SetRowSpan(c, Pick({1, 1, 2, 5, 0, 70000}));
      if (Chance(10)) grid->SkipCell();
      if (Chance(5)) grid->AddRow();
    } else {
      c->layoutParameter = Pick({0, 0, 3, -2, Between(0, 50)});
    }
  }

  ZLayout* NewLayout(ZControl* owner) {
    ZLayout* l = nullptr;
    switch (Between(0, 6)) {
      case 0: l = new ZObjectLayout(owner, Between(0, 1)); break;
      case 1: l = new ZSideLayout(owner, Between(0, 3)); break;
      case 2: l = new ZOverlayLayout(owner); break;
      case 3: l = new ZGridLayout(owner, Pick({0, 1, 2, 3, 7})); break;
      case 4: l = new ZCornerLayout(owner); break;
      case 5: l = new ZRectLayout(owner, Between(-5, 30), Between(-5, 30), Between(-5, 30), Between(-5, 30)); break;
      default: l = new ZLayout(owner); break;
    }
    l->layoutSpace = Pick({0, 0, 2, 5, -3, Between(-10, 20)});
    // The cast also matches ZSideLayout, which derives from ZObjectLayout, so docked strips get
    // reversed too.
    if (auto* obj = dynamic_cast<ZObjectLayout*>(l)) obj->reverse = Chance(30);
    if (auto* grid = dynamic_cast<ZGridLayout*>(l)) grid->verticalFill = Chance(50);
    return l;
  }

  // Several layouts on one owner make the later ones work in whatever the earlier ones left.
  // Panels open at depths 0 and 1 only, so the recursion ends at depth 2, where just leaves are
  // made.
  void Fill(ZControl* owner, int depth) {
    int layouts = Between(1, 3);
    for (int i = 0; i < layouts; ++i) {
      ZLayout* l = NewLayout(owner);
      int kids = Between(0, 8);
      for (int k = 0; k < kids; ++k) {
        if (depth < 2 && Chance(20)) {
          auto* panel = new ZControl(owner);
          panel->layoutRatio = {Ratio(), Ratio()};
          Join(panel, l);
          // Listed before its own children. The deleting loop in the test therefore meets a panel
          // while its children still exist, and skips it.
          all.push_back(panel);
          Fill(panel, depth + 1);
        } else {
          Leaf(owner, l);
        }
      }
    }
  }
};

struct Cells {
  std::vector<ZRect> rects;
  bool operator==(const Cells&) const = default;
};

// The last two fields of each rectangle hold width and height here, not the right and bottom
// edges.
Cells Read(const std::vector<ZControl*>& controls) {
  Cells cells;
  for (const ZControl* c : controls)
    cells.rects.push_back({c->placement.position.x, c->placement.position.y, c->placement.size.x,
                           c->placement.size.y});
  return cells;
}

std::string Describe(const ZControl* c) {
  const ZLayout* l = c->ownerLayout;
  // The side test must come before the object test, since a side layout would pass both.
  std::string kind = !l                                          ? "client"
                     : dynamic_cast<const ZGridLayout*>(l)        ? "grid"
                     : dynamic_cast<const ZSideLayout*>(l)        ? "side"
                     : dynamic_cast<const ZObjectLayout*>(l)      ? "object"
                     : dynamic_cast<const ZOverlayLayout*>(l)     ? "overlay"
                                                                  : "other";
  return kind + " ratio " + std::to_string(c->layoutRatio.x) + "," + std::to_string(c->layoutRatio.y) + " size " +
         std::to_string(c->placement.size.x) + "," + std::to_string(c->placement.size.y) + " plastic " +
         std::to_string(c->plastic) + " max " + std::to_string(c->maximalSize.y) + " keep " +
         std::to_string(c->layoutSaveRatioX) + std::to_string(c->layoutSaveRatioY);
}

using LayoutProperty = ZLayoutTree;

TEST_F(LayoutProperty, RandomTreesArrangeSoundlyAndStably) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SetSpacing(static_cast<int32_t>(seed % 7), static_cast<int32_t>(seed % 5));
    auto* root = new ZControl(win, "root");
    win->SetClientControl(root);
    Builder b(seed);
    b.Fill(root, 0);
    // Some controls go before the pass; their layouts must forget them.
    for (size_t i = 0; i < b.all.size(); ++i)
      if (b.Chance(5) && b.all[i]->Children().empty()) {
        delete b.all[i];
        // The index steps back because erase moves the next control into this slot. At 0 it wraps
        // to the largest size_t and the loop's increment brings it back to 0, which is defined for
        // unsigned types.
        b.all.erase(b.all.begin() + static_cast<std::ptrdiff_t>(i--));
      }
    win->autoSize = false;
    win->flags.autoSaveState = false;
    win->placement.size = {b.Pick({0, 1, 2, 50, 300}), b.Pick({0, 1, 2, 40, 300})};
    win->placement.minimalSizeValid = false;
    win->RelayoutWindow();
    Cells first = Read(b.all);
    for (const ZControl* c : b.all) {
      if (!c->IsVisible() || !c->flags.managedByParent || (c->layoutSaveRatioX && c->layoutSaveRatioY)) continue;
      ZPoint s = c->placement.size, border = c->placement.effectiveBorder;
      // The border is added back because the check is on the cell and not on the control inside
      // it: a cell of width 0 with a border of 3 can leave a size of -6, and -6 + 6 = 0 passes.
      if (c->layoutRatio.x > 0) EXPECT_GE(s.x + 2 * border.x, 0) << "seed " << seed << " " << Describe(c);
      // A collapsed child takes its collapsed height in a column instead of a ratio share, so the
      // rule doesn't cover it.
      if (c->layoutRatio.y > 0 && !c->IsCollapsed())
        EXPECT_GE(s.y + 2 * border.y, 0) << "seed " << seed << " " << Describe(c);
    }
    // Cleared again so that both passes start from the same state of this flag.
    win->placement.minimalSizeValid = false;
    win->RelayoutWindow();
    Cells second = Read(b.all);
    for (size_t i = 0; i < b.all.size(); ++i)
      EXPECT_EQ(second.rects[i], first.rects[i]) << "seed " << seed << " " << Describe(b.all[i]);
    // The root is detached before it is deleted, so the window isn't left with a dangling client.
    win->SetClientControl(nullptr);
    delete root;
    // Stops at the first failing seed, so the output describes one tree only.
    if (HasFailure()) break;
  }
}

}  // namespace
