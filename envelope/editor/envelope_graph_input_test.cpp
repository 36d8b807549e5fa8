// The envelope graph's gestures as event scripts on the headless backend, the
// announcements they make, the cursor table, and a property run of random events.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "envelope/editor/envelope_graph.h"
#include "envelope/editor/envelope_graph_testing.h"

namespace {

// Each of the three mask values carries one button's bit. They are OR'ed into the same byte as the
// modifier bits, so a message says both what is held and what was pressed.
constexpr uint8_t kL = zinput::kLeftButton, kM = zinput::kMiddleButton, kR = zinput::kRightButton;
constexpr uint8_t kCtrl = zinput::kCtrl, kAlt = zinput::kAlt, kShift = zinput::kShift;
constexpr uint32_t kFree = kPointDefaultFlags;
// Both markers are negative and stand in the message field of a Step. Play compares against them
// before it treats the field as a backend message, so neither may equal a zmsg value that a script
// uses.
constexpr int32_t kWheel = -1000, kKey = -1001;

// One record of a script: a backend message at plot pixel (x, y) with modifiers; a
// wheel turn (extra = delta) or a key release (extra = key code).
struct Step {
  int32_t message;
  int32_t x = 0, y = 0;
  // Modifier and button bits together, as they stand after the event. A move during a drag
  // therefore still has its button bit, and a release has lost it.
  uint8_t mods = 0;
  int32_t extra = 0;
};

// The release carries only the modifiers, since the button is already up by then.
std::vector<Step> Click(int32_t x, int32_t y, uint8_t mods = 0) {
  return {{zmsg::kLeftDown, x, y, uint8_t(mods | kL)}, {zmsg::kLeftUp, x, y, mods}};
}
// The second press arrives as kLeftDoubleClick in place of another kLeftDown, so the script has
// one down, one double click and two releases. The first click runs its full course before the
// double click is seen.
std::vector<Step> DoubleClick(int32_t x, int32_t y) {
  return {{zmsg::kLeftDown, x, y, kL}, {zmsg::kLeftUp, x, y}, {zmsg::kLeftDoubleClick, x, y, kL}, {zmsg::kLeftUp, x, y}};
}
// A drag is a press at a, a move to the integer midpoint, a move to b and a release at b. Tests
// that count steps rely on exactly two moves: from (100, 100) to (100, 60) the pointer passes
// (100, 80). A button other than kL and kM is played as the right one.
std::vector<Step> Drag(ZPoint a, ZPoint b, uint8_t mods = 0, uint8_t button = kL) {
  const int32_t down = button == kL ? zmsg::kLeftDown : button == kM ? zmsg::kMiddleDown : zmsg::kRightDown;
  const int32_t up = button == kL ? zmsg::kLeftUp : button == kM ? zmsg::kMiddleUp : zmsg::kRightUp;
  return {{down, a.x, a.y, uint8_t(mods | button)},
          {zmsg::kMouseMove, (a.x + b.x) / 2, (a.y + b.y) / 2, uint8_t(mods | button)},
          {zmsg::kMouseMove, b.x, b.y, uint8_t(mods | button)},
          {up, b.x, b.y, mods}};
}

// Feeds the records to the bed in script order, with no reset between them. Calling it twice on
// one bed continues from the state the first script left, as the menu test does.
void Play(ZEnvelopeGraphBed& b, const std::vector<Step>& script) {
  for (const Step& s : script) {
    if (s.message == kWheel)
      b.Wheel(s.x, s.y, s.extra, s.mods);
    else if (s.message == kKey)
      b.KeyUp(s.extra, s.mods);
    else
      b.Mouse(s.message, s.x, s.y, s.mods);
  }
}

// One row of the table. The points are set first, then setup runs, then the script, then the text
// comparison and last check, so setup can edit points that already exist and check sees the final
// state.
struct Gesture {
  const char* name;
  std::vector<ZTestPoint> points;
  std::vector<Step> script;
  // An empty text skips the comparison, for rows whose result lies only in check.
  std::string expected;  // the points after the script
  // A null function is skipped by the runner, so a row can leave out either hook.
  std::function<void(ZEnvelopeGraphBed&)> setup = nullptr;
  std::function<void(ZEnvelopeGraphBed&)> check = nullptr;
};

// One character per point in index order: with the first two of three points selected the result
// is 110.
std::string Selected(ZEnvelope& e) {
  std::string s;
  for (int32_t i = 0; i < e.Count(); ++i) s += (e.Point(i).flags & kPointSelected) ? '1' : '0';
  return s;
}

// The plot is 200 pixels each way over the range 0 to 1 with y upwards, so a pixel is 0.005. These
// points sit at x pixels 50, 100 and 150, all at y pixel 100. A pointer at (120, 60) is therefore
// the value (0.6, 0.7).
const ZTestPoint kA{0.25, 0.5}, kB{0.5, 0.5}, kC{0.75, 0.5};
// The text of the three points when nothing moved. It holds x and y to three decimals, so a change
// of curvature, smoothing or selection does not show in it and needs a check of its own.
const char* const kABC = "(0.250,0.500) (0.500,0.500) (0.750,0.500)";

TEST(EnvelopeGraphInput, GestureTable) {
  std::vector<Gesture> table = {
      {"rubber band selects what it spans", {kA, kB, kC}, Drag({10, 10}, {110, 190}), kABC, nullptr,
       [](ZEnvelopeGraphBed& b) { EXPECT_EQ(Selected(b.E()), "110"); }},
      {"Shift keeps the selection", {kA, kB, kC}, [] {
         // The first band spans x 0.05 to 0.3 and selects point 0. The second, with Shift, spans
         // 0.7 to 0.8 and adds point 2. Without the kept selection the result would be 001.
         auto s = Drag({10, 10}, {60, 190});
         for (const Step& t : Drag({140, 10}, {160, 190}, kShift)) s.push_back(t);
         return s;
       }(), kABC, nullptr, [](ZEnvelopeGraphBed& b) { EXPECT_EQ(Selected(b.E()), "101"); }},
      {"a point drags absolutely", {kA, kB, kC}, Drag({100, 100}, {120, 60}),
       "(0.250,0.500) (0.600,0.700) (0.750,0.500)"},
      {"Shift drags finely", {kA, kB, kC}, {{zmsg::kLeftDown, 100, 100, kL}, {zmsg::kMouseMove, 150, 100, uint8_t(kL | kShift)},
        {zmsg::kLeftUp, 150, 100, kShift}}, "(0.250,0.500) (0.505,0.500) (0.750,0.500)"},
      {"a pinned point does not move", {kA, {0.5, 0.5, kFree | kPointFixedX | kPointFixedY}, kC},
       {{zmsg::kLeftDown, 100, 100, kL}, {zmsg::kMouseMove, 120, 60, kL}, {zmsg::kLeftUp, 120, 60}}, kABC},
      // Alt at the press would start the editor's zoom rectangle: it is taken during the drag.
      {"Alt snaps to both grids", {kA, kB, kC},
       {{zmsg::kLeftDown, 100, 100, kL}, {zmsg::kMouseMove, 62, 86, uint8_t(kL | kAlt)}, {zmsg::kLeftUp, 62, 86}},
       "(0.250,0.500) (0.250,0.500) (0.750,0.500)", [](ZEnvelopeGraphBed& b) {
         // Five divisions over 0 to 1 put grid lines a quarter apart, so the pointer at (0.31,
         // 0.57) lands on (0.25, 0.5). The next row drags to the same pixel without Alt and keeps
         // the raw values.
         b.E().gridDivisionsX = b.E().gridDivisionsY = 5;
         b.layer.UpdateGrids(*b.editor);
         // With subdivisions the nearest line could be one between the quarters, and the expected
         // text would no longer hold.
         b.editor->xSubdivisions = b.editor->ySubdivisions = 0;
         ZBitmap shot;
         b.bed.ws->GetWindowScreenshot(b.window, shot);  // the painted grid is what snaps
       }},
      {"without Alt nothing snaps", {kA, kB, kC}, Drag({100, 100}, {62, 86}),
       "(0.250,0.500) (0.310,0.570) (0.750,0.500)"},
      {"a selection moves together", {kA, {0.5, 0.5, kFree | kPointSelected}, {0.75, 0.5, kFree | kPointSelected}},
       Drag({100, 100}, {120, 80}), "(0.250,0.500) (0.600,0.600) (0.850,0.600)"},
      {"the only selected point is dragged alone", {kA, {0.5, 0.5, kFree | kPointSelected}, kC},
       Drag({100, 100}, {100, 80}), "(0.250,0.500) (0.500,0.600) (0.750,0.500)", nullptr,
       [](ZEnvelopeGraphBed& b) { EXPECT_EQ(Selected(b.E()), "000"); }},
      {"a line drags both ends", {kA, kB, kC}, Drag({80, 100}, {80, 80}), "(0.250,0.600) (0.500,0.600) (0.750,0.500)"},
      {"a curvature handle drags relatively", {kA, kB}, Drag({75, 100}, {75, 80}), "(0.250,0.500) (0.500,0.500)",
       nullptr, [](ZEnvelopeGraphBed& b) { EXPECT_NEAR(b.E().Point(0).c, 0.1, 1e-12); }},
      {"a rod drags its smoothing", {{0.25, 0.5, kPointProportional}, kB, kC}, Drag({58, 100}, {62, 100}), "",
       nullptr, [](ZEnvelopeGraphBed& b) {
         EXPECT_NEAR(b.E().Point(0).smoothX2, 0.48, 1e-12);  // 0.31: 0.06 of the 0.125 to 0.375
         // The left side stays at zero: a drag of the right rod must not touch it.
         EXPECT_EQ(b.E().Point(0).smoothX1, 0);
       }},
      {"a double click deletes a point", {kA, kB, kC}, DoubleClick(100, 100), "(0.250,0.500) (0.750,0.500)"},
      {"a double click straightens a curve", {kA, kB}, DoubleClick(75, 100), "(0.250,0.500) (0.500,0.500)",
       [](ZEnvelopeGraphBed& b) { b.E().Point(0).c = 0.4; }, [](ZEnvelopeGraphBed& b) {
         EXPECT_EQ(b.E().Point(0).c, 0);
       }},
      {"a double click zeroes a rod", {{0.25, 0.5, kFree | kPointFixedX | kPointFixedY}, kC}, DoubleClick(50, 100),
       "(0.250,0.500) (0.750,0.500)", [](ZEnvelopeGraphBed& b) { b.E().Point(0).smoothX1 = 0.5; },
       [](ZEnvelopeGraphBed& b) { EXPECT_EQ(b.E().Point(0).smoothX1, 0); }},
      {"a double click by a lone pinned point inserts", {{0.25, 0.5, kFree | kPointFixedX | kPointFixedY}},
       DoubleClick(53, 100), "(0.250,0.500) (0.265,0.500)"},
      {"Ctrl draws a point and removes those it passes", {kA, kB, kC}, Drag({95, 100}, {105, 40}, kCtrl),
       "(0.250,0.500) (0.475,0.500) (0.500,0.650) (0.525,0.800) (0.750,0.500)"},
      {"the middle button strokes too", {kA, kB, kC}, Drag({98, 60}, {102, 60}, 0, kM),
       "(0.250,0.500) (0.490,0.700) (0.500,0.700) (0.510,0.700) (0.750,0.500)"},
      {"a stroke leaves a FixedY point in place", {kA, {0.5, 0.5, kFree | kPointFixedY}, kC},
       {{zmsg::kLeftDown, 100, 40, uint8_t(kL | kCtrl)}, {zmsg::kLeftUp, 100, 40, kCtrl}}, kABC},
      {"a stroke levels a FixedX point and inserts none", {kA, {0.5, 0.5, kFree | kPointFixedX}, kC},
       {{zmsg::kLeftDown, 100, 40, uint8_t(kL | kCtrl)}, {zmsg::kLeftUp, 100, 40, kCtrl}},
       "(0.250,0.500) (0.500,0.800) (0.750,0.500)"},
      {"Ctrl+right erases right of a still pointer", {kA, {0.49, 0.5}, {0.51, 0.5}, kC},
       {{zmsg::kRightDown, 100, 100, uint8_t(kR | kCtrl)}, {zmsg::kRightUp, 100, 100, kCtrl}},
       "(0.250,0.500) (0.490,0.500) (0.750,0.500)"},
      {"Ctrl+right erases where it moves", {kA, {0.49, 0.5}, {0.51, 0.5}, kC},
       {{zmsg::kRightDown, 96, 100, uint8_t(kR | kCtrl)}, {zmsg::kMouseMove, 106, 100, uint8_t(kR | kCtrl)},
        {zmsg::kRightUp, 106, 100, kCtrl}}, "(0.250,0.500) (0.750,0.500)"},
      {"the wheel turns an unselected rod alone", {kA, {0.5, 0.5, kFree | kPointSelected}, {0.75, 0.5, kFree | kPointSelected}},
       {{kWheel, 50, 100, 0, 240}}, kABC, nullptr, [](ZEnvelopeGraphBed& b) {
         // A wheel delta of 240 over the point adds 0.1. Points 1 and 2 are selected, but the one
         // under the pointer is not, so the turn must not spread to the selection.
         EXPECT_NEAR(b.E().Point(0).smoothX1, 0.1, 1e-12);
         EXPECT_EQ(b.E().Point(1).smoothX1, 0);
       }},
      {"Ctrl+A selects all", {kA, kB, kC}, {{kKey, 0, 0, kCtrl, 0x41}}, kABC, nullptr,
       [](ZEnvelopeGraphBed& b) { EXPECT_EQ(Selected(b.E()), "111"); }},
      {"Delete stops at minPoints", {kA, kB, kC}, {{kKey, 0, 0, kCtrl, 0x41}, {kKey, 0, 0, 0, 0x2E}},
       "(0.250,0.500) (0.500,0.500)", [](ZEnvelopeGraphBed& b) { b.layer.minPoints = 2; }},
      // The window losing the focus takes it from the editor: every drag record ends.
      {"a cancel ends the drag", {kA, kB, kC},
       {{zmsg::kLeftDown, 100, 100, kL}, {zmsg::kMouseMove, 100, 80, kL}, {zmsg::kKillFocus, 0, 0}},
       "(0.250,0.500) (0.500,0.600) (0.750,0.500)", [](ZEnvelopeGraphBed& b) { b.editor->SetFocus(); },
       [](ZEnvelopeGraphBed& b) { EXPECT_EQ(b.layer.pointers[0].index, -1); }},
  };
  // Every row gets a fresh bed, so no selection, drag record or grid setting leaks from one
  // gesture into the next.
  for (const Gesture& g : table) {
    // Puts the row's name into the failure message, since all rows share the same expectations.
    SCOPED_TRACE(g.name);
    ZEnvelopeGraphBed b;
    b.Set(g.points);
    if (g.setup) g.setup(b);
    Play(b, g.script);
    if (!g.expected.empty()) EXPECT_EQ(b.Points(), g.expected);
    if (g.check) g.check(b);
  }
}

// Records what the envelope announces. Handlers run inside the announcement, so the lock depth
// they read is the depth at the moment listeners are called.
struct Heard : ZEventReceiver {
  // The changed point's index from each announcement, in order; -1 where the announcement names no
  // single point.
  std::vector<int64_t> indexes;
  int32_t posted = 0, plain = 0, lockedWhileHeard = 0;
  // May be null, in which case the lock is not looked at.
  ZCountingLock* lock = nullptr;
  void Changed(ZEventArgs32B* a) {
    indexes.push_back(a->value2);
    if (lock && lock->depth != 0) ++lockedWhileHeard;
  }
  void Posted(ZEventArgs24*) { ++posted; }
  void Plain(ZEventArgs24*) { ++plain; }
  // Connect after the points are set, or the announcements of the setup could be counted too.
  void Listen(ZEnvelope& e, ZCountingLock* l) {
    lock = l;
    e.changed.Connect(this, &Heard::Changed);
    e.posted.Connect(this, &Heard::Posted);
    e.immediate.Connect(this, &Heard::Plain);
  }
};

// The same drag runs twice, first with the default flags and then with kImmediateNotify cleared.
// The first run must announce both moves; the second must stay quiet until the release and then
// announce once. Neither may call a listener with the lock held.
TEST(EnvelopeGraphInput, AnnouncementsImmediateOrOnceAtRelease) {
  {
    ZEnvelopeGraphBed b;
    b.Set({kA, kB, kC});
    Heard h;
    h.Listen(b.E(), &b.lock);
    Play(b, Drag({100, 100}, {100, 60}));
    EXPECT_EQ(h.indexes, (std::vector<int64_t>{1, 1}));  // every step, the dragged point
    EXPECT_EQ(h.posted, 2);
    EXPECT_EQ(h.plain, 2);
    EXPECT_EQ(h.lockedWhileHeard, 0);
  }
  ZEnvelopeGraphBed b;
  b.Set({kA, kB, kC});
  // Only this bit is cleared; the other graph flags keep their defaults.
  b.layer.graphFlags &= ~ZEnvelopeGraph::kImmediateNotify;
  Heard h;
  h.Listen(b.E(), &b.lock);
  // Taken after the points are set, so the difference below counts the drag alone.
  const int32_t before = b.E().changeCounter;
  Play(b, Drag({100, 100}, {100, 60}));
  // The single late announcement carries -1 and not the dragged point's index 1.
  EXPECT_EQ(h.indexes, (std::vector<int64_t>{-1}));
  EXPECT_EQ(b.E().changeCounter, before + 3);  // each step counts, the release announces
  EXPECT_EQ(h.lockedWhileHeard, 0);
}

TEST(EnvelopeGraphInput, TouchDoublesTheTolerances) {
  ZEnvelopeGraphBed b;
  b.Set({kA, kB, kC});
  // Eight pixels off the point: out of reach of the mouse (5), in reach of a finger.
  Play(b, Drag({108, 100}, {108, 60}));
  // Only x and y are compared here: the press may still act on something else near the point, such
  // as its rod, as long as no point moves.
  EXPECT_EQ(b.Points(), kABC);
  b.Touch(zmsg::kTouchDown, 5, 108, 100);
  b.Touch(zmsg::kTouchUpdate, 5, 108, 60);
  b.Touch(zmsg::kTouchUp, 5, 108, 60);
  // The point jumps to the finger and does not keep the eight pixel offset: pixel 108 is x 0.54,
  // and pixel 60 is y 0.7.
  EXPECT_EQ(b.Points(), "(0.250,0.500) (0.540,0.700) (0.750,0.500)");
}

// The positions are checked first with no drag running, then once more during a drag, and last in
// drawing mode. The order matters because all of them share one bed.
TEST(EnvelopeGraphInput, CursorTable) {
  ZEnvelopeGraphBed b;
  b.Set({kA, kB, {0.75, 0.5, kFree | kPointLocked}});
  struct Case {
    const char* what;
    ZPoint at;
    uint8_t keys;
    int32_t cursor;
  } cases[] = {
      {"point", {50, 100}, 0, 9},       {"handle", {75, 100}, 0, 4},
      {"rod", {57, 100}, 0, 12},        {"line", {80, 101}, 0, 11},
      {"a locked point offers nothing", {150, 100}, 0, 0},
      {"a line to a locked point", {130, 101}, 0, 0}, {"nothing", {20, 20}, 0, 0},
      {"nothing with Ctrl", {20, 20}, kCtrl, 6}, {"Alt", {50, 100}, kAlt, -1},
  };
  ZCursorImage* custom = nullptr;
  for (const Case& c : cases) {
    // The modifiers are set on the backend because GetCursorAt is given none. They are put back to
    // zero after the loop, or the last case's Alt would stay on for the drag below.
    b.bed.backend->modifiers = c.keys;
    // The cases are in plot pixels while GetCursorAt is given window pixels, so the plot's origin
    // is added.
    const ZPoint w{b.editor->placement.origin.x + c.at.x, b.editor->placement.origin.y + c.at.y};
    EXPECT_EQ(b.layer.GetCursorAt(*b.editor, w, custom), c.cursor) << c.what;
  }
  b.bed.backend->modifiers = 0;
  // While a drag runs the cursor tells its kind; in fine mode it hides.
  b.Mouse(zmsg::kLeftDown, 50, 100, kL);
  // The position (0, 0) is far from the point; the answer comes from the running drag and not from
  // what lies under the pointer.
  EXPECT_EQ(b.layer.GetCursorAt(*b.editor, {0, 0}, custom), 9);
  b.Mouse(zmsg::kMouseMove, 60, 100, kL | kShift);
  EXPECT_EQ(b.layer.GetCursorAt(*b.editor, {0, 0}, custom), 13);
  b.Mouse(zmsg::kLeftUp, 60, 100);
  b.E().drawingMode = kEnvelopeDrawing;
  // Drawing mode gives 6 without Ctrl, the same cursor that Ctrl gives in the table above.
  EXPECT_EQ(b.layer.GetCursorAt(*b.editor, {0, 0}, custom), 6);
}

// Three right clicks check which points the menu is offered for: the one hit, both ends of a line,
// or all of them when nothing is hit.
TEST(EnvelopeGraphInput, RightReleaseOpensTheMenuThroughItsHook) {
  struct Hook : ZEnvelopeGraphMenuHook {
    std::vector<int32_t> points;
    bool insert = false;
    int32_t calls = 0;
    void ShowMenu(ZGraphEditor&, ZEnvelopeGraph&, ZPoint, std::vector<int32_t>& p, bool i) override {
      // The list is copied because the argument is a reference that the test reads only after the
      // call has returned.
      points = p, insert = i, ++calls;
    }
  } hook;
  // The hook is in place only while this object lives. It is declared after the hook, so it is
  // destroyed first and the slot never outlasts the object it points to.
  ZSlot<ZEnvelopeGraphMenuHook>::Override use(g_envelopeGraphMenuSlot, &hook);
  ZEnvelopeGraphBed b;
  b.Set({kA, kB, kC});
  Play(b, {{zmsg::kRightDown, 100, 100, kR}, {zmsg::kRightUp, 100, 100}});
  EXPECT_EQ(hook.points, (std::vector<int32_t>{1}));
  EXPECT_FALSE(hook.insert);
  Play(b, {{zmsg::kRightDown, 115, 101, kR}, {zmsg::kRightUp, 115, 101}});  // a line: both ends
  EXPECT_EQ(hook.points, (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(hook.insert);
  Play(b, {{zmsg::kRightDown, 20, 20, kR}, {zmsg::kRightUp, 20, 20}});  // nothing: every point
  EXPECT_EQ(hook.points, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(hook.calls, 3);
}

// Inserting next to a point that lies on the straight line from its neighbour used
// to delete it even when it was held in place.
TEST(EnvelopeGraphInput, CollinearCleanUpSparesHeldPointsAndMinPoints) {
  // The three flags and no flag at all. Inserting makes four points, and point 1 then lies on the
  // line from (0, 0) to (0.5, 0.5). A free point 1 is removed, leaving three; a held one stays,
  // leaving four.
  for (uint32_t held : {kPointLocked, kPointFixedX, kPointFixedY, 0u}) {
    ZEnvelopeGraphBed b;
    b.Set({{0.0, 0.0}, {0.25, 0.25, kFree | held}, {1.0, 1.0}});
    b.layer.InsertPoint(*b.editor, 0, 100, 100, -1, false);  // (0.5, 0.5): point 1 on the line
    EXPECT_EQ(b.E().Count(), held ? 4 : 3) << held;
  }
  ZEnvelopeGraphBed b;
  b.Set({{0.0, 0.0}, {0.25, 0.25}, {1.0, 1.0}});
  // Here point 1 is free and collinear, but removing it would take the count from four to three,
  // below the minimum.
  b.layer.minPoints = 4;
  b.layer.InsertPoint(*b.editor, 0, 100, 100, -1, false);
  EXPECT_EQ(b.E().Count(), 4);
}

TEST(EnvelopeGraphInput, ASmoothingRodWithoutRoomKeepsItsSmoothing) {
  ZEnvelopeGraphBed b;
  // Two points at one x: the proportional rod has no length to divide by.
  b.Set({{0.5, 0.5, kPointProportional}, {0.5, 0.5, kPointProportional}});
  b.E().Point(0).smoothX2 = 0.3;
  // The drag record is filled in by hand, so the move below goes to the right rod of point 0
  // without a press and a hit test that would have to choose between two points at one place.
  b.layer.pointers[0].index = 0;
  b.layer.pointers[0].kind = kDragSmoothRight;
  b.Mouse(zmsg::kMouseMove, 120, 100, kL);
  // Compared exactly: the value must be left alone, not recomputed to something close.
  EXPECT_EQ(b.E().Point(0).smoothX2, 0.3);
}

// Random event streams over pointer numbers 0..31 through the editor: after each
// event the envelope stays sorted, inside its ranges, finite and within its point
// counts, and no announcement comes while the lock is held.
TEST(EnvelopeGraphInput, RandomEventStreamsKeepTheEnvelopeSound) {
  // A fixed seed and plain remainders, with no library distribution, give the same stream on each
  // run, so a reported run and step can be replayed. An extra draw anywhere shifts all that
  // follows.
  std::mt19937 rng(20270101);
  for (int32_t run = 0; run < 40; ++run) {
    ZEnvelopeGraphBed b;
    b.Set({{0, 0.2}, {0.3, 0.7}, {0.6, 0.1}, {1, 0.9}});
    b.layer.minPoints = 2;
    b.layer.maxPoints = 12;
    // One run in five is in drawing mode, one in seven snaps in x and every second one announces
    // late. The periods differ, so the settings also meet: run 24 has both drawing mode and
    // snapping.
    b.E().drawingMode = run % 5 == 4 ? kEnvelopeDrawing : kEnvelopeNormal;
    b.E().snapToGridX = run % 7 == 3;
    if (run % 2) b.layer.graphFlags &= ~ZEnvelopeGraph::kImmediateNotify;
    Heard h;
    h.Listen(b.E(), &b.lock);
    // Type 9 stands four times among fourteen entries, so it makes up about two sevenths of the
    // events.
    static const int32_t kTypes[] = {0, 1, 2, 3, 4, 5, 6, 9, 9, 9, 9, 10, 14, 17};
    for (int32_t step = 0; step < 300; ++step) {
      ZInputEvent e;
      e.type = kTypes[rng() % std::size(kTypes)];
      e.contact = static_cast<int32_t>(rng() % 32);
      // Offsets run from -20 to 219, so some events fall outside the 200 pixel plot on each side.
      e.x = b.editor->placement.origin.x + static_cast<int32_t>(rng() % 240) - 20;
      e.y = b.editor->placement.origin.y + static_cast<int32_t>(rng() % 240) - 20;
      e.modifiers = static_cast<uint8_t>(rng() & 0x77);
      e.key = rng() % 2 ? 0x2E : 0x41;
      // From -360 to 360 inclusive, so turns that are no multiple of a notch and turns of zero
      // occur too.
      e.wheelDelta = static_cast<int32_t>(rng() % 721) - 360;
      b.editor->OnEvent(e);
      const ZEnvelope& env = b.E();
      // ASSERT ends the whole test at the first broken rule, before later events can bury its
      // cause.
      ASSERT_GE(env.Count(), b.layer.minPoints) << run << " " << step;
      ASSERT_LE(env.Count(), b.layer.maxPoints) << run << " " << step;
      for (int32_t i = 0; i < env.Count(); ++i) {
        const ZEnvelopePoint& p = env.Point(i);
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.c) && std::isfinite(p.cx) &&
                    std::isfinite(p.smoothX1) && std::isfinite(p.smoothX2));
        ASSERT_TRUE(p.x >= env.minX && p.x <= env.maxX && p.y >= env.minY && p.y <= env.maxY)
            << run << " " << step << " " << b.Points();
        // Equal x is allowed, and so is a step back of up to 1e-10. The range check above has no
        // such slack.
        if (i > 0) ASSERT_LE(env.Point(i - 1).x, p.x + 1e-10) << run << " " << step;
      }
    }
    EXPECT_EQ(h.lockedWhileHeard, 0);
    // A stream may stop in the middle of a drag; even then no lock may be left held.
    EXPECT_EQ(b.lock.depth, 0);
  }
}

}  // namespace
