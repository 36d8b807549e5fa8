// Painting of the textured style's elements, checked as the drawer calls it makes:
// the state choice, the image choice, strips and arcs, the colourise cache, the
// state's rectangle, the dark-text rule, the grip, trackers and knobs.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/core/font_testing.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/controls/value_controls.h"
#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"
#include "gui/window/control.h"
#include "tests/support/gui_test_bed.h"
#include "param/param_value.h"

namespace {

// A state with images of the given sizes and minimal widths, labelled img0, img1...
struct States {
  // The element owns the states and their layers, and the recorder keeps a line of text for each
  // call made on it. A test paints a state into the recorder and compares text, so no pixels are
  // looked at.
  ZImageElement element;
  ZRecordingDrawer rec;
  // Marks the state present and appends a layer with an unfilled bitmap. The state owns the layer.
  // The returned pointer stays valid when more layers are added, because the list moves the unique
  // pointers and not the layers themselves.
  ZImageLayer* Add(ZImageState& s, int32_t w, int32_t h, int32_t minw = 0) {
    s.present = true;
    auto layer = std::make_unique<ZImageLayer>();
    layer->bitmap.SetSize(w, h);
    layer->minw = minw;
    ZImageLayer* p = layer.get();
    s.images.push_back(std::move(layer));
    return p;
  }
  // Leaves out calls whose text begins with "Get", which ask the drawer something and draw
  // nothing. An empty result therefore means that nothing was drawn, which several tests rely on.
  std::string Joined() const {
    std::string out;
    for (const std::string& c : rec.calls)
      if (c.rfind("Get", 0) != 0) out += c + "\n";
    return out;
  }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// ---- the state choice ---------------------------------------------------------------

TEST(ElementPainting, TheStateChoiceFallsBackAndKeepsTheAlphaOfTheAskedState) {
  ZImageElement e;
  // The alphas run 10, 20, ... 70 in state order, so the number that comes back tells which state
  // was asked for, even when another state's look is used in its place.
  for (int i = 0; i < kStateCount; ++i) e.stateAlpha[i] = uint8_t(10 * (i + 1));
  // Three of the seven states are present. The other four have to fall back to one of these while
  // keeping their own alpha.
  e.states[kStateNormal].present = true;
  e.states[kStateFocused].present = true;
  e.states[kStateHl].present = true;
  const struct {
    uint8_t paint;  // enabled 1, focused 2, hl 4, clicked 8
    int32_t state;
    uint8_t alpha;
  } cases[] = {
      {1, kStateNormal, 10},
      {1 | 2 | 4, kStateFocused, 40},   // no focusedhl: focused, with FocusedHLalpha
      {1 | 4, kStateHl, 30},
      {1 | 8, kStateNormal, 50},        // no clicked state: the rule below, Clickedalpha
      {1 | 8 | 4, kStateHl, 60},        // ClickedHLalpha
      {1 | 8 | 2, kStateFocused, 50},
      {0, kStateNormal, 70},            // no disabled state: normal, Disabledalpha
      {2 | 4 | 8, kStateNormal, 70},
  };
  for (const auto& c : cases) {
    uint8_t alpha = 0;
    // The result must be a reference into e.states and not a copy, as the next check takes the
    // state's index from its address.
    const ZImageState& s = e.SelectState(c.paint, alpha);
    EXPECT_EQ(&s - e.states, c.state) << int(c.paint);
    EXPECT_EQ(alpha, c.alpha) << int(c.paint);
  }
  // With the missing states filled in, each request gets its own state and no fallback. The last
  // check paints with bit 4 but without bit 1: not being enabled outweighs the highlight, so the
  // disabled state is chosen.
  e.states[kStateClicked].present = e.states[kStateDisabled].present = e.states[kStateClickedHl].present = true;
  uint8_t alpha = 0;
  EXPECT_EQ(&e.SelectState(1 | 8, alpha) - e.states, kStateClicked);
  EXPECT_EQ(&e.SelectState(1 | 8 | 4, alpha) - e.states, kStateClickedHl);
  EXPECT_EQ(&e.SelectState(4, alpha) - e.states, kStateDisabled);
}

// ---- one state ------------------------------------------------------------------------

TEST(ElementPainting, TheFirstImageThatFitsIsPainted) {
  States t;
  ZImageState& s = t.element.states[kStateNormal];
  // The layers go in from the widest demand to none, and the first that fits wins. At width 30 the
  // layer asking for 40 is passed over and img20 is taken, width 10 leaves img0, and width 45
  // already satisfies img40. With the layer of 0 in front, the others would not be reached.
  for (int32_t minw : {40, 20, 0}) t.rec.Label(&t.Add(s, 8, 8, minw)->bitmap, "img" + std::to_string(minw));
  const struct {
    int32_t width;
    const char* image;
  } cases[] = {{30, "img20"}, {10, "img0"}, {45, "img40"}};
  for (const auto& c : cases) {
    // The recorder adds to its list, so without clearing, the image of the previous case would
    // still be found.
    t.rec.calls.clear();
    // Rectangles include their right and bottom edges, so a width of 30 is written as 0 to 29.
    s.Paint(nullptr, t.rec, {0, 0, c.width - 1, 9}, 255, true);
    EXPECT_TRUE(Contains(t.Joined(), c.image)) << c.width << "\n" << t.Joined();
  }
  // None fits: only the rectangle would be drawn (none here).
  for (auto& im : s.images) im->minw = 50;
  t.rec.calls.clear();
  s.Paint(nullptr, t.rec, {0, 0, 29, 9}, 255, true);
  EXPECT_EQ(t.Joined(), "");
}

// Frames are squares stacked downwards, so 32x160 holds 160 / 32 = 5 frames, numbered 0 to 4, and
// the value is multiplied by 4. 0.125 gives 0.5 and goes to 0, while 0.375 gives 1.5 and goes to
// 2: a tie goes to the even frame. NaN counts as 0 and 7.0 is held to the last frame. A zero
// width, or a height below the width, gives -1.
TEST(ElementPainting, StripFramesRoundToEvenAndBrokenStripsDrawNothing) {
  const struct {
    int32_t w, h;
    double value;
    int32_t frame;
  } cases[] = {{32, 160, 0.5, 2},  {32, 160, 0.125, 0}, {32, 160, 0.375, 2}, {32, 160, 1.0, 4},
               {32, 160, NAN, 0},  {32, 160, 7.0, 4},   {0, 160, 0.5, -1},   {32, 31, 0.5, -1},
               {32, 32, 0.9, 0}};
  for (const auto& c : cases) EXPECT_EQ(ZImageState::StripFrame(c.w, c.h, c.value), c.frame) << c.w << "x" << c.h;

  // Painted: the frame's source rectangle; a strip shorter than a frame draws nothing.
  States t;
  ZImageState& s = t.element.states[kStateNormal];
  double v = 0.5;
  // The state keeps a pointer to the value and reads it when painting, so v has to outlive the
  // painting and a later change needs no further call.
  s.value = &v;
  t.rec.Label(&t.Add(s, 32, 160)->bitmap, "strip");
  s.Paint(nullptr, t.rec, {0, 0, 31, 31}, 255, true);
  // Value 0.5 picks frame 2, which begins at row 2 * 32 = 64.
  EXPECT_TRUE(Contains(t.Joined(), "strip (0,64)")) << t.Joined();
  s.images[0]->bitmap.SetSize(32, 20);
  t.rec.calls.clear();
  s.Paint(nullptr, t.rec, {0, 0, 31, 31}, 255, true);
  EXPECT_EQ(t.Joined(), "");
}

// The 10x30 image holds three frames. From 0 to 1 the whole arc shows, so the last frame, rows 20
// to 29, is stretched without angles. Any narrower range checked here goes through StretchBltArc
// with a start and an end angle.
TEST(ElementPainting, ArcsStretchWholeAndSweepBetweenTheValues) {
  States t;
  ZImageState& s = t.element.states[kStateNormal];
  double v = 1, start = 0;
  s.value = &v;
  s.startValue = &start;
  s.arc = true;
  s.baseAngle = 0.5;
  t.rec.Label(&t.Add(s, 10, 30)->bitmap, "arc");
  s.Paint(nullptr, t.rec, {0, 0, 9, 9}, 255, true);
  EXPECT_EQ(t.rec.Last(), "StretchBlt {0,0,9,9} arc {0,20,9,29} 255 1");
  // Both variables are read through the pointers set above, so assigning them is enough to change
  // what the next painting shows.
  start = 0.5, v = 0.75;
  s.Paint(nullptr, t.rec, {0, 0, 9, 9}, 255, true);
  // The base angle of 0.5 is left free at both ends of the turn, which leaves 2 pi - 2 * 0.5 for
  // the values. A value v then lies at v * span + 0.5.
  const double span = 2 * M_PI - 1.0;
  char want[128];
  // Frame 1.5 of 0..2: the tie goes to 2.
  std::snprintf(want, sizeof want, "StretchBltArc {0,0,9,9} arc {0,20,9,29} %g %g 255 1", 0.5 * span + 0.5,
                0.75 * span + 0.5);
  EXPECT_EQ(t.rec.Last(), want);
  // A rotating image turns by the value.
  s.arc = false;
  // Rotation takes the whole image, rows 0 to 29, and not one frame of it. The angle is negative
  // and leaves out the base angle: -span * 0.75.
  s.rotation = true;
  s.Paint(nullptr, t.rec, {0, 0, 9, 9}, 255, true);
  std::snprintf(want, sizeof want, "RotatedBlt {0,0,9,9} arc {0,0,9,29} %g 255 1", double(float(-span * 0.75)));
  EXPECT_EQ(t.rec.Last(), want);
}

// Forty different colours are painted through a cache that holds 33 copies, newest first, so the
// seven oldest must have been dropped by the end of the loop.
TEST(ElementPainting, TheColorizeCacheKeepsThirtyThreeCopies) {
  ZGuiTestBed bed;
  ZControl c(&bed.placeholder, "c");
  States t;
  ZImageState& s = t.element.states[kStateNormal];
  s.changeColorByColorize = 255;
  ZImageLayer* layer = t.Add(s, 4, 4);
  layer->bitmap.Fill(ZColor(0xFF808080u));
  for (uint32_t i = 0; i < 40; ++i) {
    // The red byte runs 0, 5, ... 195, so no colour repeats and each round needs a new copy. The
    // alpha stays FF, since a transparent colour would not colourise at all.
    c.SetColorize(0xFF000000u | (i * 5) << 16);
    s.Paint(&c, t.rec, {0, 0, 3, 3}, 255, true);
  }
  EXPECT_EQ(layer->cache.entries.size(), 33u);
  EXPECT_EQ(layer->cache.entries.front().first, 0xFF000000u | (39u * 5) << 16);
  // The oldest colours went; painting one again makes its copy anew, at the front.
  const ZBitmap* newest = layer->cache.entries.front().second.get();
  c.SetColorize(0xFF000000u);
  s.Paint(&c, t.rec, {0, 0, 3, 3}, 255, true);
  EXPECT_EQ(layer->cache.entries.front().first, 0xFF000000u);
  EXPECT_EQ(layer->cache.entries.size(), 33u);
  // A hit moves its copy to the front without making another.
  c.SetColorize(0xFF000000u | (39u * 5) << 16);
  s.Paint(&c, t.rec, {0, 0, 3, 3}, 255, true);
  EXPECT_EQ(layer->cache.entries.front().second.get(), newest);
  // No colourise amount, or a transparent colour: the image itself.
  s.changeColorByColorize = 0;
  // The label is given only now. Calls recorded earlier hold their text already and cannot contain
  // it, so the list needs no clearing here.
  t.rec.Label(&layer->bitmap, "own");
  s.Paint(&c, t.rec, {0, 0, 3, 3}, 255, true);
  EXPECT_TRUE(Contains(t.Joined(), " own ")) << t.Joined();
}

// The area {0,0,19,9} shrinks by the borders 2 and 1 on each side to {2,1,17,8}. The painting
// alpha of 127 scales the colour's own alpha, so 80 becomes 3F and FF becomes 7F. With a gradient
// of 16 the largest channel moves by 16 and the others follow in proportion: 200 goes down to 184
// and takes 100 to 92, while 100 goes up to 116 and takes 50 to 58.
TEST(ElementPainting, TheStatesRectangle) {
  const struct {
    int32_t op;
    bool image;
    uint32_t colour;
    int32_t gradient;
    const char* want;
  } cases[] = {
      {12, true, 0x80C86432u, 0, "FillRectangle {2,1,17,8} 3FC86432 1"},   // Copy with an image: blended
      {12, false, 0x80C86432u, 0, "FillRectangle {2,1,17,8} 3FC86432 12"}, // without one: copied
      {12, true, 0xFFC86432u, 0, "FillRectangle {2,1,17,8} 7FC86432 1"},
      {1, true, 0xFFC86432u, 16, "7FB85C2E"},   // 200,100,50 - 16: 184,92,46
      {1, true, 0xFF643219u, 16, "7F743A1D"},   // 100,50,25 + 16: 116,58,29
  };
  for (const auto& c : cases) {
    States t;
    ZImageState& s = t.element.states[kStateNormal];
    if (c.image) t.Add(s, 4, 4);
    s.op = c.op;
    s.color = ZColor(c.colour);
    s.gradient = c.gradient;
    s.gradientType = 2;
    s.rectangleBorderX = 2;
    s.rectangleBorderY = 1;
    s.Paint(nullptr, t.rec, {0, 0, 19, 9}, 127, true);
    EXPECT_TRUE(Contains(t.Joined(), c.want)) << c.want << "\n" << t.Joined();
  }
}

// ---- painting by control type -----------------------------------------------------------

namespace {

// The fonts are set up in a folder of the bed, so the bed has to be declared before them: members
// are built in the order of their declaration.
struct StyledControls : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  // Builds a style from the minimal style text, with extra elements in "more" and extra root
  // attributes in "root". The library is released from its unique pointer into SetResources. The
  // knob tests depend on the sizes here: pic is 40x40 and dot is 4x4.
  std::unique_ptr<ZTexturedStyle> Build(const std::string& more, const std::string& root = "") {
    auto s = std::make_unique<ZTexturedStyle>();
    s->SetResources(StyleLibrary(MinimalStyle(root, more), {{ZString("checkon"), MaskBytes(13, 13, 255)},
                                                            {ZString("pic"), TgaBytes(40, 40, 0xFF808080u)},
                                                            {ZString("dot"), TgaBytes(4, 4, 0xFFFFFFFFu)}})
                        .release());
    s->Build(nullptr);
    return s;
  }
};

}  // namespace

TEST_F(StyledControls, AutomaticDarkTextFollowsTheLightnessRule) {
  const struct {
    const char* physical;
    bool dark;
  } cases[] = {{"0", true}, {"1", false}};
  for (const auto& c : cases) {
    // The colour and the limit are the same in both cases and only this attribute differs, so the
    // opposite results show that it selects the rule.
    auto s = Build("", std::string("AutoColorInvertLimit=\"128\" AutoColorInvertPhysical=\"") + c.physical + "\"");
    ZControl control(&bed.placeholder, "c");
    ZImageState state;
    state.inversion = 3;
    state.color = ZColor(0xFF000080u);
    // The return value is not the flag: it is false in both cases, though the flag ends up true in
    // one of them.
    EXPECT_FALSE(s->ApplyInversion(state, &control));
    EXPECT_EQ(control.flags.darkText, c.dark) << c.physical;
  }
  auto s = Build("");
  ZControl parent(&bed.placeholder, "p");
  ZControl child(&parent, "c");
  parent.flags.darkText = true;
  ZImageState state;
  // With inversion 2 the child ends up with the flag of its parent, which was set by hand above.
  state.inversion = 2;
  EXPECT_TRUE(s->ApplyInversion(state, &child));
  EXPECT_TRUE(child.flags.darkText);
  // The alternate colours: the flag, turned by the flip bit.
  child.flags.darkTextFlip = true;
  // The dark text flag is true and the flip bit turns it round, so the alternate colours are not
  // used.
  EXPECT_FALSE(s->UsesAlternateColors(&child, 1));
}

// Panels and buttons take the inversion of the state their element shows, and a
// static text (no element of its own) the flag of its parent, so their texts turn
// light or dark with the style file.
TEST_F(StyledControls, PanelsButtonsAndStaticTextsTakeTheirStatesInversion) {
  auto s = Build(R"(<panel><image><normal linewidth="1" inversion="Inverted"/></image></panel>)"
                 R"(<button><image><normal linewidth="1" inversion="Inverted"/>)"
                 R"(<disabled linewidth="1" inversion="Not inverted"/></image></button>)");
  ZControl* w = bed.NewWindow("w", {10, 10}, {300, 200});
  auto* panel = new ZControl(w, "panel");
  panel->SetControlType(3);
  auto* text = new ZControl(panel, "text");
  text->SetControlType(7);
  auto* button = new ZControl(panel, "button");
  button->SetControlType(8);
  for (ZControl* c : {panel, text, button}) c->placement.size = {40, 20};
  ZRecordingDrawer rec;
  rec.state = 1;
  // The order of the cases matters. The text takes the flag from its parent, so the panel has to
  // be painted before it, and the panel must still be dark at that point.
  const struct {
    ZControl* control;
    bool enabled;
    bool dark;
  } cases[] = {
      {panel, true, true},     // "Inverted"
      {text, true, true},      // its parent's
      {button, true, true},    // "Inverted"
      {button, false, false},  // the disabled state: "Not inverted"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control->Id().ToUtf8() + (c.enabled ? "" : " disabled"));
    c.control->SetEnabled(c.enabled);
    // The flag starts at the opposite of what is expected, so a case passes only if the painting
    // really sets it.
    c.control->flags.darkText = !c.dark;
    s->PaintFrame(c.control, rec);
    EXPECT_EQ(c.control->flags.darkText, c.dark);
    EXPECT_EQ(s->UsesAlternateColors(c.control, c.control->GetPaintState()), c.dark);
  }
  // A static text under a panel that is not inverted is not either.
  panel->flags.darkText = false;
  text->flags.darkText = true;
  // The panel's flag was changed by hand without painting it, so this shows that the text follows
  // the parent's flag and not the state of the parent's element.
  s->UpdateControlInversion(text);
  EXPECT_FALSE(text->flags.darkText);
}

TEST_F(StyledControls, AResizableWindowGetsItsGrip) {
  auto s = Build(R"(<window><image borderx="6" bordery="6"><normal linewidth="1"/></image></window>)");
  ZControl* w = bed.NewWindow("w", {10, 10}, {300, 200});
  w->SetControlType(2);
  w->placement.size = {300, 200};
  ZRecordingDrawer rec;
  rec.state = 1;
  ASSERT_TRUE(s->PaintElement(w, rec));
  // The window's last pixel is (299,199). The triangle has its right angle two pixels inside, at
  // (297,197), with legs of 7 pixels to the left and upwards. Being the last call, it lies over
  // the frame.
  EXPECT_EQ(rec.Last(), "FillTriangle (290,197) (297,197) (297,190) FF000000 1");
  w->frameResizable = false;
  rec.calls.clear();
  s->PaintElement(w, rec);
  EXPECT_EQ(rec.Last().rfind("FillTriangle", 0), std::string::npos);
}

// A value button of 60 is shown from a width of 78 on; at 77 its rectangle is empty. It sits at
// the right end, from 77 - 60 = 17 to 77.
TEST_F(StyledControls, TrackerGeometry) {
  ZTexturedStyle s;
  ZValueElement v;
  v.enableValueButton = 1;
  v.valueButton.states[kStateNormal].width = 60;
  for (int32_t width : {78, 77}) {
    ZRect q{0, 0, width - 1, 19};
    const auto g = s.GetTrackerGeometry(v, nullptr, q, true);
    EXPECT_EQ(g.valueButton.IsEmpty(), width < 78) << width;
    if (width == 78) EXPECT_EQ(g.valueButton, (ZRect{17, 0, 77, 19}));
  }
  ZValueElement p;
  p.enablePointer = 1;
  p.resizePointerY = 0;
  p.borderSize = 2;
  p.valueBorderSize = 1;
  p.pointer.states[kStateNormal].width = 10;
  p.pointer.states[kStateNormal].height = 12;
  ZRect q{0, 0, 99, 19};
  const auto g = s.GetTrackerGeometry(p, nullptr, q, false);
  // The travel is shortened by the border 2, the value border 1 and half the pointer's width 5,
  // together 8. It therefore runs from 8 to 99 - 8 = 91, and the pointer's middle can reach both
  // ends without the pointer leaving the frame.
  EXPECT_EQ(g.start, 8);
  EXPECT_EQ(g.end, 91);
  EXPECT_EQ(g.pointer, (ZPoint{10, 12}));
}

// Rows count downwards, so the lower end at 110 - 10 = 100 stays fixed and the upper edge rises
// with the value: 100 at value 0 and 9 at value 1. Without a value the span is the bare track, 10
// to 100.
TEST_F(StyledControls, AVerticalTrackersSpanRunsUpward) {
  ZTexturedStyle s;
  ZValueElement v;
  v.vertical = true;
  v.borderSize = 10;
  const struct {
    double value;
    const char* clip;
  } cases[] = {{0.0, "SetClipRect {0,100,19,100}"}, {1.0, "SetClipRect {0,9,19,100}"},
               {ZTexturedStyle::kNoValue, "SetClipRect {0,10,19,100}"}};
  for (const auto& c : cases) {
    ZRecordingDrawer rec;
    // The clip in force before painting, which has to be back in place at the end.
    rec.clip = {0, 0, 19, 110};
    s.PaintTracker(v, nullptr, rec, ZTexturedStyle::kNoValue, c.value, {0, 0, 19, 110}, 1, false);
    std::vector<std::string> clips;
    for (const std::string& call : rec.calls)
      if (call.rfind("SetClipRect", 0) == 0) clips.push_back(call);
    ASSERT_FALSE(clips.empty());
    // The track below the span, then the selector over it; the clip goes back.
    EXPECT_EQ(clips[clips.size() - 2], c.clip) << c.value;
    EXPECT_EQ(clips.back(), "SetClipRect {0,0,19,110}");
  }
}

TEST_F(StyledControls, TrackerValuesAreHeldAndNoneWithoutValues) {
  ZControl plain(&bed.placeholder, "plain");
  // The outputs start at 0, which differs from the expected results, so a call that left them
  // untouched would be noticed.
  double a = 0, b = 0;
  ZTexturedStyle::TrackerValues(&plain, a, b);
  EXPECT_EQ(a, ZTexturedStyle::kNoValue);
  EXPECT_EQ(b, ZTexturedStyle::kNoValue);
  ZRangedParamValue<double> low(0.25, 0.0, 1.0), high(0.75, 0.0, 1.0);
  auto* one = new ZTracker(&bed.placeholder, ZString("one"), &low, false);
  // A single parameter is reported as the second value, and the first stays without one. With two
  // parameters the first is the start and the second the end.
  ZTexturedStyle::TrackerValues(one, a, b);
  EXPECT_EQ(a, ZTexturedStyle::kNoValue);
  EXPECT_DOUBLE_EQ(b, 0.25);
  auto* two = new ZTracker(&bed.placeholder, ZString("two"), &low, false, &high, false);
  ZTexturedStyle::TrackerValues(two, a, b);
  EXPECT_DOUBLE_EQ(a, 0.25);
  EXPECT_DOUBLE_EQ(b, 0.75);
  // The trackers were built on the addresses of the two local parameters, so they are deleted
  // while those still exist.
  delete one;
  delete two;
}

// The base angle is a quarter of pi, so position 0 points to the lower left and 0.5 straight up.
// The pointer's radius is 0.5 * 20 = 10. At 0 that is about 7 each way from (19,19), so the middle
// is (12,26) and the 4x4 box begins at (10,24). At 0.5 the middle is (19,9) and the box begins at
// (17,7).
TEST_F(StyledControls, TheKnobPointerTurnsWithTheValue) {
  auto s = Build(R"(<knob enablepointer="1" baseangle="0.7853981633974483" selectorratio="0.5">
                      <image><normal><image id="pic"/></normal></image>
                      <selector><normal><image id="dot"/></normal></selector></knob>)");
  ZRangedParamValue<double> value(0.0, 0.0, 1.0);
  auto* k = new ZKnob(&bed.placeholder, ZString("k"), ZString(), &value, false);
  k->placement.size = {40, 40};
  const ZImageLayer* dot = s->knob.selector.states[kStateNormal].images.at(0).get();
  const struct {
    double position;
    const char* rect;  // the pointer's 4 x 4 box around the centre (19, 19)
  } cases[] = {{0.0, "{10,24,13,27}"}, {0.5, "{17,7,20,10}"}};
  for (const auto& c : cases) {
    value.SetPosition(c.position);
    ZRecordingDrawer rec;
    rec.Label(&dot->bitmap, "dot");
    s->PaintKnob(s->knob, k, rec, 1);
    std::string pointer;
    for (const std::string& call : rec.calls)
      if (Contains(call, " dot ")) pointer = call;
    EXPECT_TRUE(Contains(pointer, c.rect)) << c.position << ": " << pointer;
  }
  // Without images the knob has no size: nothing is fitted or painted.
  ZKnobElement bare;
  ZRecordingDrawer rec;
  s->PaintKnob(bare, k, rec, 1);
  for (const std::string& call : rec.calls) EXPECT_EQ(call.find("Blt"), std::string::npos) << call;
  delete k;
}

// A knob's label in capitals keeps the case of a path marked in it as every label
// does, when it is drawn as when it is measured.
TEST_F(StyledControls, AKnobLabelDrawsByTheRuleItIsMeasuredWith) {
  auto s = Build(R"(<knob fontlabel="0" fontunits="3"><image><normal><image id="pic"/></normal></image></knob>)");
  ZRangedParamValue<double> value(1.0, 0.0, 10.0);
  ZRecordingWindow* win = bed.NewWindow("w", {0, 0}, {200, 60});
  win->SetStyle(s.get());
  auto* k = new ZKnob(win, ZString("k"), ZString("Level ").Append(MarkLabelData(ZString("~/Kv.vst"))), &value, false);
  // Capitals are asked for the whole label, but the marked part must come out as it was given:
  // "Level " changes and the path does not.
  k->flags.upperCase = true;
  k->placement.size = {160, 40};
  k->placement.clientRect = {0, 0, 159, 39};
  ZRecordingDrawer rec;
  s->PaintKnob(s->knob, k, rec, 1);
  std::string label;
  for (const std::string& call : rec.calls)
    if (Contains(call, "AlignedTextOut") && Contains(call, "~/")) label = call;
  EXPECT_TRUE(Contains(label, "\"LEVEL ~/Kv.vst\"")) << label;
  // The test owns the style and the window holds a plain pointer to it, so the window lets go of
  // it before either is destroyed.
  win->SetStyle(nullptr);
  bed.Delete(win);
}

// A knob that fits its texts is measured with its value text in the units font and
// draws that text uncut; both texts keep the content's horizontal border.
TEST_F(StyledControls, AKnobFittedToItsTextsMeasuresAndDrawsTheValueText) {
  auto s = Build(R"(<knob fontlabel="0" fontunits="3"><image><normal><image id="pic"/></normal></image></knob>)");
  ZRangedParamValue<double> value(123456.0, 0.0, 1000000.0);
  for (const bool fit : {true, false}) {
    SCOPED_TRACE(fit);
    ZRecordingWindow* win = bed.NewWindow("w", {0, 0}, {100, 60});
    win->SetStyle(s.get());
    auto* k = new ZKnob(win, ZString("k"), ZString("G"), &value, false);
    // The flag is on in a new knob, so only the second round has to change it.
    if (!fit) k->knobFlags &= uint8_t(~ZKnob::kFitToTexts);
    k->placement.size = {60, 40};
    k->placement.clientRect = {0, 0, 59, 39};

    k->fontIndex = s->knob.fontUnits;
    int32_t vw = 0, vh = 0;
    // The qualified name calls the base class's measurement directly, even if the knob overrides
    // it. With the units font selected above, it gives the size of the value text, against which
    // the knob's own result is compared.
    k->ZValueControl::GetContentSize(vw, vh);
    int32_t w = 0, h = 0;
    s->MeasureKnobTexts(s->knob, k, w, h);
    ASSERT_GT(vw, 0);
    if (fit) {
      EXPECT_GE(w, vw);
      EXPECT_GE(h, vh);
    } else {
      EXPECT_LT(w, vw);  // the label "G" alone
    }
    // The units font was selected before the call, so the measurement has to finish by selecting
    // the label font itself.
    EXPECT_EQ(k->fontIndex, s->knob.fontLabel);

    ZRecordingDrawer rec;
    s->PaintKnob(s->knob, k, rec, 1);
    std::string label, units;
    bool clipped = false;
    for (const std::string& call : rec.calls) {
      if (Contains(call, "AlignedTextOut") && Contains(call, "\"G\"")) label = call;
      if (Contains(call, "AlignedTextOut") && Contains(call, "123")) units = call;
      // This is the rectangle of the value text. A clip set to it means the text may be cut off,
      // which is expected only when the knob does not fit its texts.
      if (Contains(call, "SetClipRect {4,19,55,39}")) clipped = true;
    }
    // The recording drawer's horizontal content border is 4.
    EXPECT_TRUE(Contains(label, "{4,0,55,19}")) << label;
    // The client area 0 to 59 loses 4 on each side, giving 4 to 55. The height is divided at row
    // 19, with the label above and the value below.
    EXPECT_TRUE(Contains(units, "{4,19,55,39}")) << units;
    EXPECT_EQ(clipped, !fit);
    win->SetStyle(nullptr);
    bed.Delete(win);
  }
}
