// The scroll bar on the headless backend: range normalisation, the wheel, keys,
// arrows, track and thumb driven by injected input, the thumb's geometry, a bar too
// short for a thumb, definitions and state.
#include "gui/controls/scroll_bar.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "data/data_item.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/controls/controls_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Counts how often a bar fires changeEvent. The bars made by Place share the one counter of the
// fixture, so a test zeroes count before the action it measures.
struct Changes : ZEventReceiver {
  int32_t count = 0;
  void OnChange(ZEventArgs24*) { ++count; }
};

// Common ground for the tests: a recording window painted by a test style, and the change counter.
// style is declared before bed because members are destroyed in reverse order, so the windows in
// bed go first while their style still exists.
struct ScrollBars : ::testing::Test {
  ZScrollBarTestStyle style;  // outlives the windows
  ZGuiTestBed bed;
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {400, 300});
  Changes changes;

  ScrollBars() { w->SetStyle(&style); }
  // The corners of r are inclusive, hence the + 1: {0, 0, 19, 199} gives a bar 20 wide and 200
  // long. autoSize is off so that the bar keeps exactly this size, on which the pixel numbers in
  // the tests rest. A new bar has range 0 to 100, position 0 and page 10.
  ZScrollBar* Place(const char* id, int32_t orientation, ZRect r) {
    auto* b = new ZScrollBar(w, ZString::FromUtf8(id), orientation, 0, 100, 0, 10);
    b->placement.position = {r.left, r.top};
    b->placement.size = {r.right - r.left + 1, r.bottom - r.top + 1};
    b->autoSize = false;
    b->changeEvent.Connect(&changes, &Changes::OnChange);
    return b;
  }
  void Show() {
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
  // The thumb as the style paints it.
  void Paint(ZScrollBar* b) {
    ZRecordingDrawer rec;
    b->PaintFrame(rec);
  }
  // The wheel message names only the window, so the mouse is first moved onto the control at path.
  // A delta of 120 is one notch.
  void Wheel(const char* path, int32_t delta) {
    bed.Inject({{zmsg::kMouseMove, path}});
    bed.backend->Inject(ZWindowMessage::Make(zmsg::kMouseWheel, bed.H(w), 0, delta));
    bed.DrainPending();
  }
};

// The last position is maximum - page + 1, so that the final page ends exactly on maximum: 0 to
// 100 with page 10 gives 91. A page of 20 over the ten values 0 to 9 is cut to 10, which leaves
// position 0 alone and disables the bar. A zero or negative page becomes 1.
TEST_F(ScrollBars, RangeNormalisesPageAndPositionAndSetsTheEnabledState) {
  auto* b = Place("b", 0, {0, 0, 19, 199});
  struct Case {
    int32_t minimum, maximum, position, page;
    int32_t wantPage, wantPosition;
    bool enabled;
  } cases[] = {
      {0, 9, 5, 20, 10, 0, false},
      {0, 100, 95, 10, 10, 91, true},
      {0, 100, 5, 0, 1, 5, true},
      {0, 100, 5, -3, 1, 5, true},
      {10, 20, 0, 5, 5, 10, true},
      // Sizes that overflow 32 bits.
      {INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MAX, 1, true},
      {-5, INT_MAX, INT_MAX, 100, 100, INT_MAX - 99, true},
      // An inverted range.
      {10, 0, 3, 5, 1, 10, false},
  };
  // The same bar runs through the cases, so each SetRange has to replace everything the one before
  // it left, the enabled state included.
  for (const Case& k : cases) {
    changes.count = 0;
    b->SetRange(k.minimum, k.maximum, k.position, k.page, true);
    EXPECT_EQ(b->PageSize(), k.wantPage) << k.minimum << ".." << k.maximum;
    EXPECT_EQ(b->Position(), k.wantPosition) << k.minimum << ".." << k.maximum;
    EXPECT_EQ(b->IsEnabled(), k.enabled) << k.minimum << ".." << k.maximum;
    // SetRange with notify fires once even when nothing changes: the case with page -3 ends in the
    // same range, page 1 and position 5 as the case before it, and still counts one event.
    EXPECT_EQ(changes.count, 1);
  }
  b->SetRange(0, 100, 40, 10, false);
  changes.count = 0;
  // Unlike SetRange, SetPosition stays silent when the position is already the wanted one. The
  // jump to 200 is cut to 91 and fires, so one event remains for the two calls.
  EXPECT_FALSE(b->SetPosition(40, true));
  EXPECT_TRUE(b->SetPosition(200, true));
  EXPECT_EQ(b->Position(), 91);
  EXPECT_EQ(changes.count, 1);
}

// The end of the span is exclusive. From position 0 with page 10, showing 50 to 55 scrolls just
// far enough, to 55 - 10 = 45. A span of 20 does not fit the page, so its start wins and the
// position is 50. A span already in view, or one clamped back to 0, moves nothing and fires
// nothing.
TEST_F(ScrollBars, EnsureVisible) {
  auto* b = Place("b", 0, {0, 0, 19, 199});
  struct Case {
    int32_t from, to, want;
    int32_t fired;
  } cases[] = {{50, 55, 45, 1}, {50, 70, 50, 1}, {2, 8, 0, 0}, {-20, -10, 0, 0}};
  for (const Case& k : cases) {
    b->SetRange(0, 100, 0, 10, false);
    changes.count = 0;
    b->EnsureVisible(k.from, k.to, true);
    EXPECT_EQ(b->Position(), k.want) << k.from << ".." << k.to;
    EXPECT_EQ(changes.count, k.fired) << k.from << ".." << k.to;
  }
}

// A page of 64 gives a step of 4 and a page of 20 a step of 1. Two notches at page 64 move 2 * 4 =
// 8, down to 92 on the vertical bar and up to 108 on the horizontal one. The keys act alike on
// both. Page Up goes to 100 - 64 = 36, and End to 1000 - 64 + 1 = 937.
TEST_F(ScrollBars, WheelAndKeysByInjectedInput) {
  auto* v = Place("v", 0, {0, 0, 19, 199});
  auto* h = Place("h", 1, {40, 0, 239, 19});
  Show();
  struct Case {
    const char* what;
    int32_t page, delta, key;
    int32_t vertical, horizontal;  // positions from 100
  } cases[] = {
      {"two notches, step 4", 64, 240, 0, 92, 108},
      {"half a notch is one step", 64, 60, 0, 96, 104},
      {"toward the user", 64, -120, 0, 104, 96},
      {"small page, step 1", 20, 240, 0, 98, 102},
      {"Down", 64, 0, 40, 104, 104},
      {"Left like Down", 64, 0, 37, 104, 104},
      {"Up", 64, 0, 38, 96, 96},
      {"Right like Up", 64, 0, 39, 96, 96},
      {"Page Up", 64, 0, 33, 36, 36},
      {"Page Down", 64, 0, 34, 164, 164},
      {"Home", 64, 0, 36, 0, 0},
      {"End", 64, 0, 35, 937, 937},
  };
  for (const Case& k : cases) {
    // Both bars report to the same counter, so a count of 1 also shows that the other bar did not
    // move along with the addressed one.
    for (ZScrollBar* b : {v, h}) {
      b->SetRange(0, 1000, 100, k.page, false);
      changes.count = 0;
      const char* path = b == v ? "w/v" : "w/h";
      if (k.key) {
        // Never reached by Tab, so focused here as an owner that forwards keys would.
        b->flags.tabStop = true;
        b->SetFocus();
        // The key is released as well, and the single event expected below shows that the release
        // adds no second step.
        bed.Inject({{zmsg::kKeyDown, path, {}, 0, k.key}, {zmsg::kKeyUp, path, {}, 0, k.key}});
      } else {
        Wheel(path, k.delta);
      }
      EXPECT_EQ(b->Position(), b == v ? k.vertical : k.horizontal) << k.what << " " << path;
      EXPECT_EQ(changes.count, 1) << k.what << " " << path;
    }
  }
}

// With page 200 an arrow moves by 12 and a click on the track by the whole page, so 500 becomes
// 300 or 700. In the drag the thumb's start follows the mouse to 110 - 5 = 105, which is 89 pixels
// into a track of 168, and 89 * 1000 / 168 gives 529. A minimum of 1000 only shifts the result to
// 1529.
TEST_F(ScrollBars, ArrowsTrackAndThumbByInjectedInput) {
  // Length 200 and arrows of 16: the track runs from 16 to 183.
  auto* b = Place("b", 0, {0, 0, 19, 199});
  Show();
  struct Case {
    const char* what;
    int32_t minimum, position;
    int32_t press, move;  // pixels from the bar's top; move -1: none
    int32_t want;
  } cases[] = {
      {"start arrow", 0, 500, 5, -1, 488},
      {"end arrow", 0, 500, 195, -1, 512},
      {"track before the thumb", 0, 500, 40, -1, 300},
      {"track after the thumb", 0, 500, 170, -1, 700},
      // The thumb of position 500 starts at 16 + 83.5, rounded to even: pixel 100.
      {"thumb grabbed 5 below its start", 0, 500, 105, 110, 529},
      {"from a nonzero minimum", 1000, 1500, 105, 110, 1529},
  };
  for (const Case& k : cases) {
    b->SetRange(k.minimum, k.minimum + 999, k.position, 200, false);
    // Painting computes the thumb for the range just set. Without it the press would be judged
    // against the thumb of the case before.
    Paint(b);
    changes.count = 0;
    bed.Inject({{zmsg::kLeftDown, "w/b", {0, k.press}, zinput::kLeftButton, 0, true}});
    if (k.move >= 0) {
      EXPECT_EQ(b->ThumbStart(), 100) << k.what;
      EXPECT_TRUE(b->IsDragging()) << k.what;
      bed.Inject({{zmsg::kMouseMove, "w/b", {0, k.move}, zinput::kLeftButton, 0, true}});
      Paint(b);
      // The thumb stays under the mouse.
      EXPECT_NEAR(b->ThumbStart(), k.move - 5, 1) << k.what;
    }
    // The button comes up at the pressed pixel, not where the drag ended, so the position expected
    // below also shows that a release does not move the thumb.
    bed.Inject({{zmsg::kLeftUp, "w/b", {0, k.press}, 0, 0, true}});
    EXPECT_FALSE(b->IsDragging()) << k.what;
    EXPECT_EQ(b->Position(), k.want) << k.what;
    // At least one event is asked for, not an exact number, because a gesture is made of several
    // messages.
    EXPECT_GE(changes.count, 1) << k.what;
  }
  // A move without a button held ends the drag: the release happened elsewhere.
  b->SetRange(0, 999, 500, 10, false);
  Paint(b);
  bed.Inject({{zmsg::kLeftDown, "w/b", {0, 96}, zinput::kLeftButton, 0, true}});
  ASSERT_TRUE(b->IsDragging());
  bed.Inject({{zmsg::kMouseMove, "w/b", {0, 120}, 0, 0, true}});
  EXPECT_FALSE(b->IsDragging());
}

// The track again runs from 16 to 183. Ten values of 1000 would give a thumb of under two pixels,
// so it takes the minimum of 20, and at position 990 it is pushed back to end on 183. Half the
// range takes about half the track, 16 to 100.
TEST_F(ScrollBars, ThumbGeometryAndCursors) {
  auto* b = Place("b", 0, {0, 0, 19, 199});
  struct Case {
    int32_t minimum, maximum, position, page;
    int32_t start, end;
  } cases[] = {
      {0, 999, 990, 10, 164, 183},  // short thumb grown to the minimum, kept inside
      {0, 999, 0, 10, 16, 35},
      {0, 99, 0, 50, 16, 100},
      {10, 0, 0, 1, 16, 183},  // inverted: the whole track
  };
  for (const Case& k : cases) {
    b->SetRange(k.minimum, k.maximum, k.position, k.page, false);
    Paint(b);
    EXPECT_EQ(b->ThumbStart(), k.start) << k.position << "/" << k.page;
    EXPECT_EQ(b->ThumbEnd(), k.end) << k.position << "/" << k.page;
  }
  // The thumb now covers pixels 16 to 35, so y = 20 lies on it, 100 on the bare track, and 5 and
  // 195 on the two arrows.
  b->SetRange(0, 999, 0, 10, false);
  Paint(b);
  ZCursorImage* custom = nullptr;
  EXPECT_EQ(b->GetCursorAt({5, 20}, custom), 9);   // thumb
  EXPECT_EQ(b->GetCursorAt({5, 5}, custom), 4);    // arrow
  EXPECT_EQ(b->GetCursorAt({5, 100}, custom), 0);  // track
  EXPECT_EQ(b->GetCursorAt({5, 195}, custom), 4);
}

// The two arrows take 2 * 16 = 32 pixels, so 20 and 32 leave no track, and 33 leaves a single
// pixel of it.
TEST_F(ScrollBars, ABarNoLongerThanItsArrowsHasNoThumbAndIgnoresDrags) {
  for (int32_t length : {20, 32, 33}) {
    const std::string id = "b" + std::to_string(length);
    const std::string path = "w/" + id;
    // Painted long first: its thumb covers pixels 16 to 35.
    auto* b = Place(id.c_str(), 0, {0, 0, 19, 199});
    Show();
    b->SetRange(0, 999, 0, 10, false);
    Paint(b);
    // The bar is shortened without being painted, so the thumb of the long bar is still stored
    // when the press arrives. The press must be judged by the new length.
    b->SetSize({20, length});
    // Pixel 16 lies between the arrows of a 32 or 33 pixel bar, on the old thumb.
    bed.Inject({{zmsg::kLeftDown, path, {0, 16}, zinput::kLeftButton, 0, true}});
    EXPECT_EQ(b->IsDragging(), length == 33) << length;
    // Taken after the press, because the press itself may move the bar. What is checked for the
    // short bars is that the moves and the release that follow change nothing.
    const int32_t pressed = b->Position();
    bed.Inject({{zmsg::kMouseMove, path, {0, 0}, zinput::kLeftButton, 0, true},
                {zmsg::kMouseMove, path, {0, length - 1}, zinput::kLeftButton, 0, true},
                {zmsg::kLeftUp, path, {0, 0}, 0, 0, true}});
    if (length < 33) EXPECT_EQ(b->Position(), pressed) << length;
    ZRecordingDrawer rec;
    b->PaintFrame(rec);
    // One pixel of track still holds a thumb; shorter bars paint only the fill.
    EXPECT_EQ(b->HasThumb(), length == 33) << length;
    EXPECT_EQ(rec.calls.size(), length == 33 ? 2u : 1u) << length;
    // The three bars are placed at the same spot, so this one has to go before the next is made.
    bed.Delete(b);
  }
}

// Covers the defaults of a bar made from a definition, attributes kept as written, and the round
// trip through a state node.
TEST_F(ScrollBars, DefinitionsAndState) {
  ZContentControlsScope controls;
  auto* d = bed.WindowFromDefinition(R"(<d id="d"><vertical>
        <scrollbar id="plain"/>
        <scrollbar id="wide" vertical="0" mmin="5" mmax="50" pagesize="100" position="500"/>
      </vertical></d>)",
                                     "d", {100, 100}, {16, 16}, false, &style);
  // A null from Find stays null through the cast, so the assertion below catches a missing bar
  // before it is used.
  auto* plain = static_cast<ZScrollBar*>(bed.Find("d/plain"));
  auto* wide = static_cast<ZScrollBar*>(bed.Find("d/wide"));
  ASSERT_TRUE(plain && wide);
  EXPECT_EQ(plain->ControlType(), ZScrollBar::kVerticalType);
  EXPECT_EQ(plain->layoutRatio, (ZPoint{0, 100}));
  EXPECT_EQ(plain->Maximum(), 100);
  EXPECT_EQ(plain->PageSize(), 10);
  EXPECT_FALSE(plain->flags.tabStop);
  EXPECT_EQ(wide->ControlType(), ZScrollBar::kHorizontalType);
  EXPECT_EQ(wide->layoutRatio, (ZPoint{100, 0}));
  // Stored as read until the next range or position change.
  EXPECT_EQ(wide->Position(), 500);
  EXPECT_EQ(wide->PageSize(), 100);
  EXPECT_EQ(wide->Minimum(), 5);

  ZDataItem state;
  plain->SetRange(0, 100, 30, 10, false);
  plain->SaveState(state);
  EXPECT_EQ(state.GetAttributeInt(ZHashedKey("pos"), -1), 30);
  // Loading normalises like SetRange and fires nothing.
  state.SetAttribute(ZHashedKey("pos"), ZVariant(int32_t(95)));
  plain->changeEvent.Connect(&changes, &Changes::OnChange);
  // The state saved by one bar is loaded into the other. Position 95 can become 91 only if the
  // range 0 to 100 and the page 10 came along with it, since wide had 5 to 50 and page 100 before.
  wide->LoadState(state);
  EXPECT_EQ(wide->Position(), 91);
  EXPECT_EQ(wide->PageSize(), 10);
  EXPECT_TRUE(wide->IsEnabled());
  EXPECT_EQ(changes.count, 0);
  // Keys absent from the node keep their values.
  ZDataItem onlyPosition;
  onlyPosition.SetAttribute(ZHashedKey("pos"), ZVariant(int32_t(20)));
  wide->LoadState(onlyPosition);
  EXPECT_EQ(wide->Position(), 20);
  EXPECT_EQ(wide->PageSize(), 10);
  // Reset discards the range, page 10 and position 30 that plain held, leaves a disabled bar with
  // page 100, and fires once because notify is set.
  plain->Reset(true);
  EXPECT_EQ(plain->PageSize(), 100);
  EXPECT_FALSE(plain->IsEnabled());
  EXPECT_EQ(changes.count, 1);
  (void)d;
}

}  // namespace
