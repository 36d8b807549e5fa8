// The scroller container on the headless backend: the panel filling a larger
// container, the bars' ranges and the panel's offset in a smaller one, scrolling
// off, the wheel's modifier rule, scrolling a control into view, and the
// information viewer's window.
#include "gui/controls/scroller_container.h"

#include <gtest/gtest.h>

#include <cmath>

#include "graphics/core/font_testing.h"
#include "gui/content/content.h"
#include "gui/controls/controls_testing.h"
#include "gui/lists/lists_testing.h"
#include "gui/window/gui_settings.h"
#include "tests/support/gui_test_bed.h"

namespace {

struct Scrollers : ::testing::Test {
  ZFlatTestStyle style;
  ZGuiTestBed bed;
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {400, 300});
  ZScrollerContainer* scroller = nullptr;
  ZControl* inside = nullptr;

  Scrollers() { w->SetStyle(&style); }
  // A free container of the given size over a panel whose content needs `needs`.
  void Make(ZPoint size, ZPoint needs, uint8_t directions = ZScrollerContainer::kHorizontal | ZScrollerContainer::kVertical) {
    scroller = new ZScrollerContainer(w, "s", directions, 3);
    scroller->autoSize = false;
    scroller->placement.size = size;
    for (ZScrollBar* bar : {scroller->HorizontalBar(), scroller->VerticalBar()}) bar->minClientSize = {12, 12};
    inside = new ZControl(scroller->Panel(), ZString("inside"));
    inside->minClientSize = needs;
    inside->layoutRatio = {100, 100};
    scroller->Panel()->SetClientControl(inside);
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
  void Wheel(int32_t delta, uint8_t mods) {
    bed.Inject({{zmsg::kMouseMove, "w/s/ScrollerContainer/inside"}});
    bed.backend->modifiers = mods;
    bed.backend->Inject(ZWindowMessage::Make(zmsg::kMouseWheel, bed.H(w), 0, delta));
    bed.DrainPending();
    bed.backend->modifiers = 0;
  }
};

TEST_F(Scrollers, ASmallPanelFillsTheClientArea) {
  Make({200, 150}, {50, 40});
  const ZRect& c = scroller->placement.clientRect;
  EXPECT_EQ(scroller->Panel()->placement.size.x, c.right - c.left + 1);
  EXPECT_EQ(scroller->Panel()->placement.size.y, c.bottom - c.top + 1);
  EXPECT_EQ(scroller->HorizontalBar()->Position(), 0);
  EXPECT_EQ(scroller->VerticalBar()->Position(), 0);
  EXPECT_FALSE(scroller->HorizontalBar()->IsEnabled());
  EXPECT_EQ(scroller->GetResizability(), 3);
}

TEST_F(Scrollers, ANarrowContainerScrollsThePanelByTheBar) {
  Make({200, 150}, {500, 40});
  const ZRect& c = scroller->placement.clientRect;
  const int32_t clientW = c.right - c.left + 1;
  ZScrollBar* h = scroller->HorizontalBar();
  const int32_t minimal = scroller->Panel()->placement.minimalSize.x;
  EXPECT_EQ(h->Minimum(), 0);
  EXPECT_EQ(h->Maximum(), minimal);
  EXPECT_EQ(h->PageSize(), clientW);
  EXPECT_EQ(scroller->Panel()->placement.size.x, minimal);
  h->SetPosition(120, true);
  bed.DrainPending();
  EXPECT_EQ(scroller->Panel()->placement.origin.x, scroller->placement.origin.x + c.left - 120);
  // A control wider than the page shows from its start; a span's right end comes
  // just into view.
  scroller->ScrollControlIntoView(inside);
  EXPECT_EQ(h->Position(), 0);
  scroller->ScrollIntoView(inside, {400, 0, 480, 10});
  EXPECT_EQ(h->Position(), 481 - clientW);
  // Scrolling off: no bars, the panel fills the container.
  scroller->scrollingOn = false;
  w->RelayoutWindow();
  EXPECT_FALSE(h->IsVisible());
  EXPECT_FALSE(scroller->VerticalBar()->IsVisible());
  EXPECT_EQ(scroller->Panel()->placement.origin.x, scroller->placement.origin.x);
}

TEST_F(Scrollers, TheWheelNeedsAModifierUnlessASettingSaysOtherwise) {
  Make({200, 150}, {50, 900}, ZScrollerContainer::kVertical);
  ZScrollBar* v = scroller->VerticalBar();
  struct Case {
    bool global, own;
    uint8_t mods;
    bool scrolls;
  } cases[] = {{false, false, 0, false},
               {false, false, zinput::kCtrl, true},
               {true, false, 0, true},
               {false, true, 0, true}};
  for (const Case& k : cases) {
    v->SetPosition(300, false);
    g_guiSettings.enableScrollingWithoutCtrl = k.global;
    scroller->wheelWithoutModifier = k.own;
    Wheel(120, k.mods);
    EXPECT_EQ(v->Position() != 300, k.scrolls) << k.global << k.own << int(k.mods);
  }
  g_guiSettings.enableScrollingWithoutCtrl = false;
}

TEST(InformationViewer, TitleAndTheSizeRule) {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZListControlsScope controls;
  auto* owner = bed.NewWindow("owner", {0, 0}, {300, 200});
  owner->SetStyle(&style);
  bed.ws->GetScale(owner);
  ZContentRef text;
  ZContentRef::FromText(text, ZString("A short note about the plug-in folders that the manager keeps."), 0);
  auto* window = new ZControl(&bed.placeholder, ZString("x"));
  CreateInformationViewer(window, owner, text, ZString(), ZString("info"), false, ZContentRef(), ZContentRef());
  EXPECT_EQ(window->Caption().ToUtf8(), "Information");
  EXPECT_EQ(window->Id().ToUtf8(), "info");
  auto* viewer = dynamic_cast<ZScrollerContainer*>(window->FindControlById(ZString("viewer")));
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->wheelWithoutModifier);
  EXPECT_EQ(viewer->Directions(), ZScrollerContainer::kVertical);
  ZControl* content = window->FindControlById(ZString("static"));
  ASSERT_NE(content, nullptr);
  // The content's area in the proportions of half the screen, but lines of a readable
  // length (400 units at the test bed's scale of 1) where the text has them.
  ZRect area = bed.ws->GetWindowWorkArea(owner);
  const int32_t halfW = (area.Width() + 1) / 2, halfH = (area.Height() + 1) / 2;
  ZBitmap none;
  ZDrawerToZBitmap drawer(none, content->MakeStyleContext());
  auto* shown = static_cast<ZContentControl*>(content)->GetContentRef();
  const ZPoint natural = GetContentSize(*shown, drawer);
  ASSERT_LT(natural.x, halfW);
  const int32_t measure = std::min(natural.x, 400);
  const int32_t wantW =
      std::min(halfW, std::max(measure, int32_t(std::sqrt(double(halfW) * natural.x * natural.y / halfH))));
  EXPECT_EQ(content->minClientSize.x, wantW);
  EXPECT_EQ(viewer->minClientSize.x, wantW);
  // The height is the text's at that width as the window lays it out, up to half the
  // screen: a short text shows whole without scrolling.
  EXPECT_EQ(viewer->visibleHeight, halfH);
  window->ComputeMinimalSize();
  const int32_t textHeight = GetContentHeightForWidth(*shown, drawer, wantW, nullptr);
  EXPECT_GE(viewer->Panel()->placement.minimalSize.y, textHeight);
  EXPECT_GE(viewer->placement.minimalSize.y, textHeight);
  EXPECT_NE(window->FindControlById(ZString("Close")), nullptr);
  ZControl::Destroy(window);
}

}  // namespace
