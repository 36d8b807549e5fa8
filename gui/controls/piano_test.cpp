// The piano on the headless backend: the key rectangles at zoom 1 and 2 and in fit
// mode, the key colours, clicks in each mode, the wheel and Ctrl+wheel zoom, the
// refresh tick's signature, and a keyboard without keys.
#include "gui/controls/piano.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/data_item.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/zoomer.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Standard colour i answers 0xFF0000i0, so each layer's colour shows in the calls.
struct ColourDrawer : ZRecordingDrawer {
  ZColor& GetStyleColor(ZColor& out, int32_t i) override {
    out = ZColor(0xFF000000u | uint32_t(i) << 4);
    return out;
  }
};

// Counts the repaint requests and still passes them on.
struct CountingPiano : ZPiano {
  using ZPiano::ZPiano;
  int32_t invalidations = 0;
  void Invalidate() override {
    ++invalidations;
    ZPiano::Invalidate();
  }
};

struct Events : ZEventReceiver {
  int32_t changes = 0, clicks = 0;
  void OnChange(ZEventArgs24*) { ++changes; }
  void OnClick(ZEventArgs24*) { ++clicks; }
};

// The style and the controls scope are declared before bed and so outlive it, along with the
// windows that use them.
struct Pianos : ::testing::Test {
  ZScrollBarTestStyle style;
  ZContentControlsScope controls;
  ZGuiTestBed bed;
  ZRecordingWindow* w = bed.NewWindow("w", {100, 100}, {400, 100});
  Events events;

  Pianos() { w->SetStyle(&style); }
  // The flags replace the set chosen by the constructor, so octave labels are off unless a test
  // asks for them. The closing paint is needed because the key rectangles exist only after one.
  CountingPiano* Make(int32_t scrollKind, int32_t keys, uint8_t flags, ZPoint size = {336, 60}) {
    auto* p = new CountingPiano(w, ZString("piano"), scrollKind);
    p->keyCount = keys;
    p->pianoFlags = flags;
    p->minClientSize = size;
    p->changeEvent.Connect(&events, &Events::OnChange);
    p->clickEvent.Connect(&events, &Events::OnClick);
    w->SetClientControl(p);
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
    Paint(p);
    return p;
  }
  std::vector<std::string> Paint(ZPiano* p) {
    ColourDrawer rec;
    // A clip far larger than the control keeps painting from stopping early, so the rectangles are
    // filled in.
    rec.clip = {-1000, -1000, 5000, 5000};
    p->PaintContent(rec);
    return rec.calls;
  }
  void Wheel(int32_t delta, uint8_t mods) {
    // The pointer is moved over the piano before the wheel turns. The modifiers are set only after
    // that move and cleared again, so they do not reach later input.
    bed.Inject({{zmsg::kMouseMove, "w/piano", {}}});
    bed.backend->modifiers = mods;
    bed.backend->Inject(ZWindowMessage::Make(zmsg::kMouseWheel, bed.H(w), 0, delta));
    bed.DrainPending();
    bed.backend->modifiers = 0;
  }
  // Aims at the middle of the upper part, which black and white keys both have. It relies on the
  // rectangles of the last paint.
  void ClickKey(ZPiano* p, int32_t key) {
    const ZRect& r = p->UpperRects()[key];
    const ZPoint at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    bed.Inject({{zmsg::kLeftDown, "w/piano", at, zinput::kLeftButton, 0, true},
                {zmsg::kLeftUp, "w/piano", at, 0, 0, true}});
  }
};

// Upper and lower horizontal extents of the twelve keys at zoom 1, from the
// keyboard's table; black keys have no lower part.
struct Extent {
  int32_t upperLeft, upperRight, lowerLeft, lowerRight;
};
constexpr Extent kOctave[12] = {{0, 9, 0, 14},     {10, 19, 0, -1},   {20, 27, 16, 30},  {28, 37, 0, -1},
                                {38, 45, 32, 45},  {47, 55, 47, 61},  {56, 65, 0, -1},   {66, 73, 63, 77},
                                {74, 83, 0, -1},   {84, 91, 79, 93},  {92, 101, 0, -1},  {102, 109, 95, 109}};

TEST_F(Pianos, KeyRectanglesAtZoomOneAndTwo) {
  // No flags are set, so without labels the keys reach down to the client area's bottom edge.
  CountingPiano* p = Make(2, 24, 0, {400, 60});
  const ZRect c = p->placement.clientRect;
  const int32_t split = c.top + (c.bottom - c.top) * 2 / 3;
  for (int32_t k = 0; k < 24; ++k) {
    const Extent& e = kOctave[k % 12];
    const int32_t o = c.left + (k / 12) * 112;
    EXPECT_EQ(p->UpperRects()[k], (ZRect{o + e.upperLeft, c.top, o + e.upperRight, split})) << k;
    const ZRect lower = e.lowerRight < 0 ? ZRect{0, 0, -1, -1}
                                         : ZRect{o + e.lowerLeft, split + 1, o + e.lowerRight, c.bottom};
    EXPECT_EQ(p->LowerRects()[k], lower) << k;
  }
  Wheel(120, zinput::kCtrl);
  ASSERT_EQ(p->Zoom(), 2);
  // Zooming may have moved the view; from position 0 the expected ends can be counted from the
  // left edge again. The rectangles follow only with the next paint.
  p->SetScrollPosition(0);
  Paint(p);
  // Zoom 2 doubles the ends; the gaps after E and B stay one pixel.
  const int32_t upperRight2[12] = {18, 38, 54, 74, 91, 110, 130, 146, 166, 182, 202, 219};
  const int32_t lowerRight2[12] = {29, -1, 61, -1, 91, 123, -1, 155, -1, 187, -1, 219};
  for (int32_t k = 0; k < 12; ++k) {
    EXPECT_EQ(p->UpperRects()[k].right, c.left + upperRight2[k]) << k;
    EXPECT_EQ(p->LowerRects()[k].right, lowerRight2[k] < 0 ? -1 : c.left + lowerRight2[k]) << k;
  }
  EXPECT_EQ(p->UpperRects()[12].left, c.left + 224);
}

TEST_F(Pianos, KeyRectanglesInFitMode) {
  // 24 keys in 336 pixels: a factor of 1.5, ends rounded to even.
  CountingPiano* p = Make(0, 24, ZPiano::kFitToWidth, {336, 60});
  const ZRect c = p->placement.clientRect;
  // The expected numbers hold only for this width: 24 keys are 224 units, and 336 / 224 is 1.5.
  ASSERT_EQ(c.right - c.left + 1, 336);
  // Key 12 shows the second octave: (112 + 9) * 1.5 = 181.5 goes up to 182, while (112 + 15) * 1.5
  // = 190.5 goes down to 190 and loses one for the gap.
  struct Case {
    int32_t key, upperLeft, upperRight, lowerRight;
  } cases[] = {
      {0, 0, 14, 21},    // 13.5 -> 14, 22.5 -> 22
      {1, 15, 28, -1},   // 28.5 -> 28
      {2, 29, 40, 45},   // 40.5 -> 40, 46.5 -> 46
      {4, 57, 68, 68},   // 69 less the gap
      {11, 153, 164, 164},
      {12, 168, 182, 189},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(p->UpperRects()[k.key].left, c.left + k.upperLeft) << k.key;
    EXPECT_EQ(p->UpperRects()[k.key].right, c.left + k.upperRight) << k.key;
    EXPECT_EQ(p->LowerRects()[k.key].right, k.lowerRight < 0 ? -1 : c.left + k.lowerRight) << k.key;
  }
}

TEST_F(Pianos, CKeysDarkenFromThirteenKeys) {
  for (int32_t keys : {12, 13}) {
    CountingPiano* p = Make(0, keys, ZPiano::kFitToWidth);
    // In the default mode 1, key 0 would be painted as the selected key in a layer colour; mode 0
    // lets its plain colour show.
    p->mode = 0;
    const std::vector<std::string> calls = Paint(p);
    const std::string want = keys >= 13 ? "FFB4B4B4" : "FFF0F0F0";
    const ZRect& r = p->UpperRects()[0];
    const std::string head = "FillRectangleGradient {" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                             std::to_string(r.right) + "," + std::to_string(r.bottom) + "}";
    bool found = false;
    for (const std::string& s : calls)
      if (s.rfind(head, 0) == 0) {
        found = true;
        // The wanted colour is the gradient's second one, the key's unchanged colour; the first is
        // a lighter shade of it.
        EXPECT_NE(s.find(" " + want + " 2 1"), std::string::npos) << keys << ": " << s;
      }
    EXPECT_TRUE(found) << keys;
    // Each key count gets a fresh window. It needs its style set again, since the fixture's
    // constructor did that only for the first.
    bed.Delete(w);
    w = bed.NewWindow("w", {100, 100}, {400, 100});
    w->SetStyle(&style);
  }
}

TEST_F(Pianos, ClicksByMode) {
  CountingPiano* p = Make(0, 24, ZPiano::kFitToWidth);
  p->mode = 0;
  ClickKey(p, 5);
  EXPECT_EQ(p->SelectedKey(), 0);
  EXPECT_EQ(events.clicks + events.changes, 0);

  uint8_t layer2[24] = {};
  p->mode = 2;
  p->marks[1] = layer2;
  // Key 5 is pressed twice and ends unmarked, key 7 once and stays marked. Each of the three
  // presses is both a click and a change, and the selected key stays at 0.
  ClickKey(p, 5);
  ClickKey(p, 7);
  ClickKey(p, 5);
  EXPECT_EQ(layer2[5], 0);
  EXPECT_EQ(layer2[7], 1);
  EXPECT_EQ(p->SelectedKey(), 0);
  EXPECT_EQ(events.clicks, 3);
  EXPECT_EQ(events.changes, 3);
  EXPECT_EQ(p->KeyLayer(7), 2);

  // Without the array a click selects, and the key paints in colour 3.
  p->marks[1] = nullptr;
  ClickKey(p, 9);
  EXPECT_EQ(p->SelectedKey(), 9);
  EXPECT_EQ(p->KeyLayer(9), 2);
  ClickKey(p, 9);  // unchanged: a click, no change
  EXPECT_EQ(events.changes, 4);
  EXPECT_EQ(events.clicks, 5);
  p->mode = 0;  // no hover, so the plain colour shows
  p->mode = 2;
  // Takes the pointer off key 9, because a hovered key is painted lighter.
  bed.Inject({{zmsg::kMouseMove, "w/piano", {0, 0}, 0, 0, true}});
  const std::vector<std::string> calls = Paint(p);
  const ZRect& r = p->UpperRects()[9];
  const std::string head = "FillRectangleGradient {" + std::to_string(r.left) + ",";
  bool found = false;
  for (const std::string& s : calls)
    if (s.rfind(head, 0) == 0) found = s.find(" FF000030 2 1") != std::string::npos;
  EXPECT_TRUE(found);
}

TEST_F(Pianos, WheelScrollsAndCtrlWheelZooms) {
  CountingPiano* p = Make(1, 128, ZPiano::kMayShrink, {300, 60});
  p->SetScrollPosition(100);
  // Each row starts from the position the one before left, beginning at 100: +20, -40, +20 because
  // Ctrl has no zoomer to act on here, no move with Alt, then -20 for the smallest turn.
  struct Case {
    int32_t delta;
    uint8_t mods;
    int32_t want;
  } cases[] = {{60, 0, 120}, {-240, 0, 80}, {120, zinput::kCtrl, 100}, {120, zinput::kAlt, 100}, {-1, 0, 80}};
  for (const Case& k : cases) {
    Wheel(k.delta, k.mods);
    EXPECT_EQ(p->ScrollPosition(), k.want) << k.delta << " " << int(k.mods);
  }
  EXPECT_EQ(w->Count(zinput::kMouseWheel), 1);  // the Alt turn went to the parent

  CountingPiano* z = Make(2, 128, ZPiano::kMayShrink, {300, 60});
  // Twenty turns are more than the fifteen steps between zoom 1 and 16, so both limits are
  // reached.
  for (int i = 0; i < 20; ++i) Wheel(120, zinput::kCtrl);
  EXPECT_EQ(z->Zoom(), 16);
  for (int i = 0; i < 20; ++i) Wheel(-120, zinput::kCtrl);
  EXPECT_EQ(z->Zoom(), 1);
  // The range is the unzoomed width of the keys, 1194 in whole numbers, so zooming in and out
  // leaves it alone.
  EXPECT_DOUBLE_EQ(z->Zoomer()->Maximum(), 112 * 128 / 12);
}

TEST_F(Pianos, RefreshRepaintsOnlyWhenTheSignatureChanged) {
  uint8_t layer1[24] = {};
  CountingPiano* p = Make(0, 24, ZPiano::kFitToWidth);
  p->marks[0] = layer1;
  // The first tick compares with an empty list and asks for a repaint, so the counter is reset
  // only after the ticks have settled.
  bed.RunFor(200);
  p->invalidations = 0;
  bed.RunFor(200);
  EXPECT_EQ(p->invalidations, 0);
  // Written straight into the array with no call to the piano, so only the tick can notice it. The
  // ticks after that one see no further difference, hence a single repaint.
  layer1[3] = 1;
  bed.RunFor(200);
  EXPECT_EQ(p->invalidations, 1);
}

TEST_F(Pianos, AKeyboardWithoutKeysPaintsAndHitsNothing) {
  CountingPiano* p = Make(0, 0, ZPiano::kFitToWidth);
  EXPECT_TRUE(p->UpperRects().empty());
  EXPECT_EQ(p->HitTest({10, 10}), -1);
  // The default mode 1 accepts the press, but no key is found, so nothing is selected and no
  // change is posted.
  bed.Inject({{zmsg::kLeftDown, "w/piano", {10, 10}, zinput::kLeftButton, 0, true}});
  EXPECT_EQ(events.changes, 0);
  EXPECT_EQ(p->SelectedKey(), 0);
}

}  // namespace
