// The zoomer on the headless backend: zooming by its buttons down to the smallest
// page, the scroll bar's mapping of the range, the lock, definitions and state
// (with doubles that are not finite), zooming by events, linked zoomers, and the
// bar's drag and wheel moving the position.
#include "gui/controls/zoomer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "data/data_item.h"
#include "data/variant.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/controls/button.h"
#include "gui/controls/controls_testing.h"
#include "gui/factory/object_layout.h"
#include "tests/support/gui_test_bed.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Serves two kinds of event: OnChange only counts changeEvent, while OnZoom plays an owner that
// picks the page, so zoomer and newPage must be set before a zoom event reaches it.
struct Changes : ZEventReceiver {
  int32_t count = 0;
  ZZoomer* zoomer = nullptr;
  double newPage = 0;
  void OnChange(ZEventArgs24*) { ++count; }
  // The owner's side of zooming by events: it sets the page itself.
  void OnZoom(ZEventArgs24* args) {
    ++count;
    EXPECT_EQ(args->sender, zoomer);
    // Passes the position on unchanged, so any recentring seen afterwards comes from the zoomer.
    // Without notify, setting the page here does not raise changeEvent from inside the zoom event.
    zoomer->SetRange(zoomer->Minimum(), zoomer->Maximum(), zoomer->Position(), newPage, false);
  }
};

// The style is declared before the bed and so is destroyed after it, because windows of the bed
// are given its address.
struct Zoomers : ::testing::Test {
  ZScrollBarTestStyle style;
  ZContentControlsScope controls;
  ZGuiTestBed bed;
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {400, 60});
  Changes changes;

  Zoomers() { w->SetStyle(&style); }
  // The zoomer is created as a child of w with all four buttons. Every changeEvent it fires raises
  // changes.count, so tests can also prove that a call stayed silent.
  ZZoomer* Make(double minimum, double maximum, double minimumPage, const char* id = "z") {
    auto* z = new ZZoomer(w, ZString(id), 1, minimum, maximum, ZZoomer::kAllButtons, minimumPage);
    z->changeEvent.Connect(&changes, &Changes::OnChange);
    return z;
  }
  // The layout has to be done and pending work drained before a test clicks, since input is aimed
  // at controls by their path and placement.
  void Show(ZControl* client) {
    w->SetClientControl(client);
    client->minClientSize = {360, 16};
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
  // Sends a real press and release instead of calling the handler, so a disabled button ignores it
  // just as it would for a user.
  void Click(const std::string& path) {
    bed.Inject({{zmsg::kLeftDown, path, {}, zinput::kLeftButton}, {zmsg::kLeftUp, path, {}}});
  }
  // The attributes are pasted into the definition text as they are, so they must be well formed.
  // The result is null if the definition did not produce a ZZoomer.
  ZZoomer* FromDefinition(const std::string& attributes) {
    bed.WindowFromDefinition<ZRecordingWindow>("<window><zoomer id=\"z\" " + attributes + "/></window>", "d",
                                               {100, 100}, {300, 60}, true, &style);
    return dynamic_cast<ZZoomer*>(bed.Find("d/z"));
  }
};

TEST_F(Zoomers, ZoomInButtonStepsDownToTheSmallestPageAndThenDisables) {
  ZZoomer* z = Make(0, 1, 0.1);
  Show(z);
  ASSERT_TRUE(z->ZoomInButton()->IsEnabled());
  // The page starts as the whole range, so there is nothing to zoom out to.
  EXPECT_FALSE(z->ZoomOutButton()->IsEnabled());
  double want = 1;
  for (int i = 0; i < 10; ++i) {
    Click("w/z/ZoomIn");
    want *= 0.8;
    EXPECT_DOUBLE_EQ(z->PageSize(), want) << i;
    // The centre stays at 0.5.
    EXPECT_NEAR(z->Position() + z->PageSize() / 2, 0.5, 1e-12) << i;
  }
  // Ten steps give 0.8^10, about 0.107, which is still above the smallest page of 0.1. The
  // eleventh would give about 0.086 and is held at 0.1, which disables the button.
  EXPECT_TRUE(z->ZoomInButton()->IsEnabled());
  Click("w/z/ZoomIn");
  EXPECT_DOUBLE_EQ(z->PageSize(), 0.1);
  EXPECT_FALSE(z->ZoomInButton()->IsEnabled());
  EXPECT_TRUE(z->ZoomOutButton()->IsEnabled());
  EXPECT_TRUE(z->ScrollBar()->IsEnabled());
  // One change for each of the eleven clicks, the clamped one included.
  EXPECT_EQ(changes.count, 11);

  Click("w/z/ZoomOut");
  // Zooming out divides by the factor: 0.1 / 0.8 = 0.125.
  EXPECT_DOUBLE_EQ(z->PageSize(), 0.125);
  Click("w/z/ZoomDefault");
  EXPECT_DOUBLE_EQ(z->PageSize(), 1);
  EXPECT_DOUBLE_EQ(z->Position(), 0);
  EXPECT_FALSE(z->ZoomDefaultButton()->IsEnabled());
}

TEST_F(Zoomers, TheRangeMapsOntoTheScrollBar) {
  struct Case {
    const char* what;
    double minimum, maximum, minimumPage, position, page;
    // The values after clamping. For example, position 9.5 with page 2 in 0..10 moves back to 10 -
    // 2 = 8.
    double wantPosition, wantPage;
    // The position is cut to an integer and the page rounded: a quarter of kBarRange is
    // 268435455.75, giving position 268435455 but page 268435456. An empty range maps as if it
    // were 1 wide, and a page larger than the range is capped at kBarRange + 1.
    int32_t barPosition, barPage;
    bool barEnabled;
  } cases[] = {
      {"empty range", 0, 0, 0.1, 5, 3, 0, 0.1, 0, 107374182, true},
      {"thumb at a quarter", -1, 1, 0.1, -0.5, 0.5, -0.5, 0.5, 268435455, 268435456, true},
      {"whole range", 0, 10, 1, 3, 10, 0, 10, 0, 0x3FFFFFFF, true},
      {"page below the smallest", 0, 10, 1, 2, 0.5, 2, 1, 214748364, 107374182, true},
      {"position past the end", 0, 10, 1, 9.5, 2, 8, 2, 858993458, 214748365, true},
      // The smallest page wins over the range.
      {"smallest page above the range", 0, 1, 2, 0.5, 0.5, 0, 2, 0, 0x40000000, false},
  };
  ZZoomer* z = Make(0, 1, 0.1);
  Show(z);
  for (const Case& k : cases) {
    // Set before SetRange, because SetMinimumPageSize only stores the value and the clamping
    // happens in SetRange.
    z->SetMinimumPageSize(k.minimumPage);
    z->SetRange(k.minimum, k.maximum, k.position, k.page, false);
    EXPECT_DOUBLE_EQ(z->Position(), k.wantPosition) << k.what;
    EXPECT_DOUBLE_EQ(z->PageSize(), k.wantPage) << k.what;
    EXPECT_EQ(z->ScrollBar()->Position(), k.barPosition) << k.what;
    EXPECT_EQ(z->ScrollBar()->PageSize(), k.barPage) << k.what;
    EXPECT_EQ(z->ScrollBar()->IsEnabled(), k.barEnabled) << k.what;
  }
  EXPECT_EQ(changes.count, 0);
}

TEST_F(Zoomers, LockDisablesTheButtonsButForceStillZooms) {
  ZZoomer* z = Make(0, 1, 0.1);
  Show(z);
  // Half the range, away from both page limits, so that only the lock can be what disables the
  // three zoom buttons.
  z->SetRange(0, 1, 0.25, 0.5, false);
  Click("w/z/ZoomLock");
  ASSERT_TRUE(z->IsLocked());
  EXPECT_TRUE(z->LockButton()->IsSwitched());
  for (ZButton* b : {z->ZoomInButton(), z->ZoomOutButton(), z->ZoomDefaultButton()}) EXPECT_FALSE(b->IsEnabled());
  for (const char* path : {"w/z/ZoomIn", "w/z/ZoomOut", "w/z/ZoomDefault"}) Click(path);
  z->ZoomIn(true, false);
  z->ZoomOutAt(0.5, true, false);
  EXPECT_DOUBLE_EQ(z->PageSize(), 0.5);
  // Neither the ignored zooms nor the click on the lock itself may count as a change.
  EXPECT_EQ(changes.count, 0);
  z->ZoomIn(true, true);
  EXPECT_DOUBLE_EQ(z->PageSize(), 0.4);
  EXPECT_EQ(changes.count, 1);

  // The lock bound to the owner's bool, written through, and bound back.
  bool owners = false;
  // The lock is now read from owners, which is false, so the zoomer unlocks although its own
  // storage still holds true from the click.
  z->SetValue(false, &owners, false, false);
  EXPECT_FALSE(z->IsLocked());
  EXPECT_TRUE(z->ZoomInButton()->IsEnabled());
  // With no target and copy set, the value goes into the bool bound at that moment, here owners.
  z->SetValue(true, nullptr, true, false);
  EXPECT_TRUE(owners);
  // Without copy the passed false is not stored; the call only ends the binding to owners.
  z->SetValue(false, nullptr, false, false);
  EXPECT_TRUE(z->IsLocked());  // the own storage still holds the clicked lock
  // The click now toggles the own storage alone, so owners keeps its true.
  Click("w/z/ZoomLock");
  EXPECT_FALSE(z->IsLocked());
  EXPECT_TRUE(owners);
}

TEST_F(Zoomers, ZoomAroundAValue) {
  ZZoomer* z = Make(0, 100, 1);
  Show(z);
  z->SetRange(0, 100, 20, 50, false);
  // The value 40 lies 0.4 of the way into the page and must stay there: the page shrinks to 50 *
  // 0.8 = 40 and the position becomes 40 - 0.4 * 40 = 24. Zooming out at the same value undoes
  // this exactly.
  z->ZoomInAt(40, false, false);
  EXPECT_DOUBLE_EQ(z->PageSize(), 40);
  EXPECT_DOUBLE_EQ(z->Position(), 24);
  z->ZoomOutAt(40, false, false);
  EXPECT_DOUBLE_EQ(z->PageSize(), 50);
  EXPECT_DOUBLE_EQ(z->Position(), 20);
}

TEST_F(Zoomers, ZoomByEventsKeepsTheCentre) {
  ZZoomer* z = Make(0, 100, 1);
  Show(z);
  z->SetRange(0, 100, 30, 40, false);
  z->zoomerFlags |= ZZoomer::kZoomByEvents;
  // OnZoom dereferences this pointer, so it has to be set before the first click.
  changes.zoomer = z;
  z->zoomInEvent.Connect(&changes, &Changes::OnZoom);
  z->zoomOutEvent.Connect(&changes, &Changes::OnZoom);
  changes.newPage = 10;
  Click("w/z/ZoomIn");
  EXPECT_DOUBLE_EQ(z->PageSize(), 10);
  // The old centre is 30 + 40 / 2 = 50. The owner leaves the position at 30, and the zoomer then
  // moves it to 50 - 10 / 2 = 45.
  EXPECT_DOUBLE_EQ(z->Position(), 45);
  changes.newPage = 60;
  Click("w/z/ZoomOut");
  EXPECT_DOUBLE_EQ(z->PageSize(), 60);
  EXPECT_DOUBLE_EQ(z->Position(), 20);
  // Around a value the owner alone decides.
  changes.newPage = 30;
  z->ZoomInAt(90, false, false);
  EXPECT_DOUBLE_EQ(z->PageSize(), 30);
  EXPECT_DOUBLE_EQ(z->Position(), 20);
}

TEST_F(Zoomers, LinkedZoomersShowOneState) {
  auto* panel = new ZControl(w, ZString("p"));
  auto* layout = new ZObjectLayout(panel, ZObjectLayout::kVertical);
  ZZoomer* a = new ZZoomer(panel, ZString("a"), 1, 0, 1, ZZoomer::kAllButtons, 0.1);
  ZZoomer* b = new ZZoomer(panel, ZString("b"), 1, 0, 1, ZZoomer::kAllButtons, 0.1);
  layout->AddControlAndResetPlacement(a);
  layout->AddControlAndResetPlacement(b);
  // The clicks below go to both members of the pair, so the sharing is tested in each direction
  // whatever the argument order.
  ZZoomer::Link(b, a);
  Show(panel);
  Click("w/p/a/ZoomIn");
  EXPECT_DOUBLE_EQ(b->PageSize(), 0.8);
  EXPECT_EQ(b->ScrollBar()->PageSize(), a->ScrollBar()->PageSize());
  EXPECT_EQ(b->ScrollBar()->Position(), a->ScrollBar()->Position());
  Click("w/p/b/ZoomLock");
  EXPECT_TRUE(a->IsLocked());
  EXPECT_FALSE(b->ZoomInButton()->IsEnabled());
  Click("w/p/a/ZoomIn");
  EXPECT_DOUBLE_EQ(b->PageSize(), 0.8);
}

TEST_F(Zoomers, DragAndWheelMoveThePosition) {
  ZZoomer* z = Make(0, 1, 0.1);
  Show(z);
  z->SetRange(0, 1, 0, 0.5, false);
  ZScrollBar* bar = z->ScrollBar();
  ASSERT_GT(bar->placement.size.x, 100);
  ZRecordingDrawer rec;
  bar->PaintFrame(rec);
  // Five pixels past the thumb's start, so the press grabs the thumb and not the track before it.
  const int32_t grab = bar->ThumbStart() + 5;
  const int32_t y = bar->placement.size.y / 2;
  bed.Inject({{zmsg::kLeftDown, "w/z/ScrollBar", {grab, y}, zinput::kLeftButton, 0, true}});
  ASSERT_TRUE(bar->IsDragging());
  bed.Inject({{zmsg::kMouseMove, "w/z/ScrollBar", {grab + 40, y}, zinput::kLeftButton, 0, true},
              {zmsg::kLeftUp, "w/z/ScrollBar", {grab + 40, y}, 0, 0, true}});
  EXPECT_GT(z->Position(), 0.05);
  // The range is 0..1, so the position is the bar's fraction. The tolerance is about one bar unit,
  // 1 / 1073741823.
  EXPECT_NEAR(z->Position(), bar->Position() / double(ZZoomer::kBarRange), 1e-9);
  // A lower bound only, as the move and the release may each report a change.
  EXPECT_GE(changes.count, 1);

  const double before = z->Position();
  // The wheel message below is addressed to the window and not to the bar, so the pointer is put
  // over the bar first.
  bed.Inject({{zmsg::kMouseMove, "w/z/ScrollBar"}});
  bed.backend->Inject(ZWindowMessage::Make(zmsg::kMouseWheel, bed.H(w), 0, -120));
  bed.DrainPending();
  EXPECT_NE(z->Position(), before);
  EXPECT_NEAR(z->Position(), bar->Position() / double(ZZoomer::kBarRange), 1e-9);
  EXPECT_LE(z->Position() + z->PageSize(), 1.0);

  // Steps of a sixteenth of the thumb, held at the ends.
  z->SetRange(0, 1, 0, 0.5, false);
  z->ScrollSteps(-2, true);
  // Page 0.5 makes a thumb of 536870912 units, so one step is 33554432 and two forward steps reach
  // 67108864, or about 0.0625 of the range.
  EXPECT_EQ(bar->Position(), 2 * (536870912 / 16));
  EXPECT_DOUBLE_EQ(z->Position(), bar->Position() * (1.0 / ZZoomer::kBarRange));
  // A hundred steps back come to 3355443200 units, more than an int32_t holds, and must still stop
  // at 0.
  z->ScrollSteps(100, true);
  EXPECT_EQ(bar->Position(), 0);
  EXPECT_DOUBLE_EQ(z->Position(), 0);
}

TEST_F(Zoomers, Definitions) {
  struct Case {
    const char* attributes;
    bool horizontal;
    double minimum, maximum, position, page;
  } cases[] = {
      {"", false, 0, 1, 0, 1},
      {"vertical=\"0\"", true, 0, 1, 0, 1},
      {"vertical=\"1\" mmin=\"-2\" mmax=\"2\" minpagesize=\"0.5\" pagesize=\"1\" position=\"0.5\"", false, -2, 2, 0.5,
       1},
      {"mmax=\"10\" pagesize=\"0.01\" position=\"20\"", false, 0, 10, 9.9, 0.1},
  };
  // In the last case the page 0.01 is raised to the default smallest page 0.1, which then limits
  // position 20 to 10 - 0.1 = 9.9. Without the vertical attribute a defined zoomer is vertical.
  for (const Case& k : cases) {
    ZZoomer* z = FromDefinition(k.attributes);
    ASSERT_TRUE(z) << k.attributes;
    EXPECT_EQ(z->IsHorizontal(), k.horizontal) << k.attributes;
    EXPECT_EQ(z->ScrollBar()->IsHorizontal(), k.horizontal) << k.attributes;
    EXPECT_DOUBLE_EQ(z->Minimum(), k.minimum) << k.attributes;
    EXPECT_DOUBLE_EQ(z->Maximum(), k.maximum) << k.attributes;
    EXPECT_DOUBLE_EQ(z->Position(), k.position) << k.attributes;
    EXPECT_DOUBLE_EQ(z->PageSize(), k.page) << k.attributes;
    // All four buttons, zoom-default first, then the bar fills what they leave.
    std::string ids;
    for (ZControl* c : z->Children()) ids += c->Id().ToUtf8() + " ";
    EXPECT_EQ(ids, "ScrollBar ZoomDefault ZoomOut ZoomIn ZoomLock ") << k.attributes;
    EXPECT_EQ(z->ClientControl(), z->ScrollBar());
    // The next case builds its window under the same id, and Find must not meet this one.
    bed.Delete(z->Window());
  }
}

TEST_F(Zoomers, StateRoundTripsAndRefusesDoublesThatAreNotFinite) {
  ZZoomer* z = Make(0, 10, 1);
  Show(z);
  z->SetRange(-5, 5, 1, 2, false);
  ZDataItem saved(ZString("z"));
  ASSERT_TRUE(z->SaveState(saved));
  EXPECT_DOUBLE_EQ(saved.FindAttribute(ZHashedKey("mmin"))->AsDouble(), -5);
  EXPECT_DOUBLE_EQ(saved.FindAttribute(ZHashedKey("mmax"))->AsDouble(), 5);
  EXPECT_DOUBLE_EQ(saved.FindAttribute(ZHashedKey("pos"))->AsDouble(), 1);
  EXPECT_DOUBLE_EQ(saved.FindAttribute(ZHashedKey("pagesize"))->AsDouble(), 2);

  // Starts with another range, so position 1 and page 2 survive only if they are clamped against
  // the loaded range and not against 0..1.
  ZZoomer* other = Make(0, 1, 0.1, "y");
  other->LoadState(saved);
  EXPECT_DOUBLE_EQ(other->Minimum(), -5);
  EXPECT_DOUBLE_EQ(other->Maximum(), 5);
  EXPECT_DOUBLE_EQ(other->PageSize(), 2);
  EXPECT_DOUBLE_EQ(other->Position(), 1);

  // Only "pos": range and page stay, the position is clamped.
  ZDataItem onlyPos(ZString("z"));
  onlyPos.SetAttribute(ZHashedKey("pos"), ZVariant(4.5));
  z->LoadState(onlyPos);
  EXPECT_DOUBLE_EQ(z->Minimum(), -5);
  EXPECT_DOUBLE_EQ(z->Maximum(), 5);
  EXPECT_DOUBLE_EQ(z->PageSize(), 2);
  // 4.5 is held at 5 - 2 = 3.
  EXPECT_DOUBLE_EQ(z->Position(), 3);

  // NaN makes every ordered comparison false, so a clamp built on comparisons could let it
  // through. Each bad value must therefore be refused, leaving the earlier state whole.
  for (double bad : {kNaN, kInf, -kInf}) {
    ZDataItem item(ZString("z"));
    for (const char* key : {"mmin", "mmax", "pos", "pagesize"}) item.SetAttribute(ZHashedKey(key), ZVariant(bad));
    z->LoadState(item);
    EXPECT_DOUBLE_EQ(z->Minimum(), -5);
    EXPECT_DOUBLE_EQ(z->Maximum(), 5);
    EXPECT_DOUBLE_EQ(z->PageSize(), 2);
    EXPECT_DOUBLE_EQ(z->Position(), 3);
    // A definition node with the same doubles.
    item.SetAttribute(ZHashedKey("position"), ZVariant(bad));
    item.SetAttribute(ZHashedKey("minpagesize"), ZVariant(bad));
    // Definitions use "position" where saved state uses "pos", and add "minpagesize", so both
    // readers need their own check.
    z->ReadAttributes(item);
    EXPECT_DOUBLE_EQ(z->MinimumPageSize(), 1);
    EXPECT_DOUBLE_EQ(z->PageSize(), 2);
    EXPECT_DOUBLE_EQ(z->Position(), 3);
  }
}

TEST_F(Zoomers, HelpText) {
  ZZoomer* z = Make(0, 1, 0.1);
  ZDataItem node(ZString("help"));
  // The zoomer was never shown, so its help may not depend on a layout.
  z->GetHelpText(node);
  EXPECT_EQ(node.GetAttributeText(ZHashedKey("controlname"), ZString()).ToUtf8(), "Zoomer");
  EXPECT_EQ(node.SubItemCount(), 4);
  EXPECT_TRUE(z->HasOwnHelp());
}

}  // namespace
