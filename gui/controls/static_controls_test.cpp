// Statics, labels, panels and tiles: what the definition keys build, how their
// content sizes them, how the background and the tiles paint, and a content
// replaced from another thread.
#include "gui/controls/static_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <typeinfo>

#include "graphics/core/font_testing.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/content/content.h"
#include "gui/content/rich_text_testing.h"
#include "gui/window/control_help.h"
#include "gui/window/layout.h"
#include "gui/window/control_testing.h"
#include "gui/controls/controls_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

ZContentRef Text(const char* text) {
  ZContentRef r;
  ZContentRef::FromText(r, ZString(text), 0x18);
  return r;
}

// Members are built in declaration order, so bed must stay above fonts: the font folder is a path
// below bed.folders.dir, which has to be there before fonts is constructed.
struct Statics : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZContentControlsScope controls;
  // Turns XML text into a laid-out window. The style is set before the definition is built, and
  // DrainPending runs last, so a test starts after the work queued by building and showing is
  // done.
  ZRecordingWindow* Build(const std::string& xml) {
    auto* w = bed.NewWindow("def", {100, 100}, {300, 200});
    w->SetStyle(&style);
    ZDataItem root;
    ReadDefinitionText(xml, ZString("def.xml"), root);
    BuildDefinition(*w, root);
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
    return w;
  }
};

// The huge label has a minimum width of 99999999, a negative minimum height and a maximum width of
// 0. It must still come out as a ZLabel of type 7, so a bad size may not stop the build.
TEST_F(Statics, EachKeyBuildsItsClassEvenFromBadInput) {
  auto* w = Build(R"(<w id="def"><vertical>
      <panel id="framed"><vertical><label id="name" text="Name"/></vertical></panel>
      <container id="plain"><static id="empty"/></container>
      <static id="title" text="Title"/>
      <multilinestatic id="long" text="a text that wraps"/>
      <label id="huge" text="x" minwidth="99999999" minheight="-5" maxwidth="0"/>
    </vertical></w>)");
  // A path need not spell out the nesting: the label inside the framed panel is found as def/name.
  // The control type sets the panels apart, 3 for the framed one and 0 for the container, though
  // both are ZPanel.
  struct Case {
    const char* path;
    const std::type_info& type;
    int32_t controlType;
  } cases[] = {
      {"def/framed", typeid(ZPanel), 3},   {"def/plain", typeid(ZPanel), 0},  {"def/name", typeid(ZLabel), 7},
      {"def/empty", typeid(ZStatic), 7},   {"def/title", typeid(ZStatic), 7}, {"def/long", typeid(ZStatic), 7},
      {"def/huge", typeid(ZLabel), 7},
  };
  for (const Case& k : cases) {
    ZControl* c = bed.Find(k.path);
    ASSERT_NE(c, nullptr) << k.path;
    // typeid(*c) gives the dynamic type, so a class derived from the expected one fails here as
    // well.
    EXPECT_EQ(typeid(*c), k.type) << k.path;
    EXPECT_EQ(c->ControlType(), k.controlType) << k.path;
    EXPECT_FALSE(c->flags.tabStop) << k.path;
  }
  auto* title = static_cast<ZStatic*>(bed.Find("def/title"));
  EXPECT_TRUE(title->GetContentRef()->Get()->Text() == "Title");
  EXPECT_EQ(title->contentAlpha, 180);
  EXPECT_EQ(title->layoutRatio, (ZPoint{0, 100}));  // the factory's statics do not grow
  EXPECT_TRUE(bed.Find("def/plain")->help.useParentHelp);
  EXPECT_FALSE(bed.Find("def/framed")->help.useParentHelp);
  // A container is a help root, and its exported structure says so.
  for (const auto& [path, root] : {std::pair{"def/plain", true}, std::pair{"def/framed", false}}) {
    ZControl* c = bed.Find(path);
    EXPECT_EQ(c->help.helpRoot, root) << path;
    // A fresh node for each control, so the attribute can only come from this WriteStructure call.
    // The default 0 covers a node without the attribute.
    ZDataItem node;
    c->WriteStructure(node);
    EXPECT_EQ(node.GetAttributeInt(ZHashedKey("HelpRoot"), 0), root ? 1 : 0) << path;
  }
  (void)w;
}

TEST_F(Statics, ALabelIsWiderThanItsContentByLabelSpaceAndClearedFlagsMeasureNothing) {
  // Metric 7 is the extra width a label asks for. It is set before the relayout, so the label must
  // measure the content's width + 9, with the height unchanged.
  style.metrics[7] = 9;
  auto* w = bed.NewWindow("w");
  w->SetStyle(&style);
  auto* label = new ZLabel(w, "l", Text("Name"));
  auto* bare = new ZStatic(w, "s", Text("Name"), false);
  w->RelayoutWindow();
  ZBitmap none;
  // Nothing is drawn here. The drawer over an empty bitmap measures with the static's own style
  // context, so the result can be compared exactly with minimalSize.
  ZDrawerToZBitmap measure(none, bare->MakeStyleContext());
  const ZPoint content = GetContentSize(Text("Name"), measure);
  // With a width of 0 the comparisons below would also hold for controls that measured nothing.
  ASSERT_GT(content.x, 0);
  EXPECT_EQ(bare->placement.minimalSize, content);
  EXPECT_EQ(label->placement.minimalSize, (ZPoint{content.x + 9, content.y}));

  // Only the height follows: the width keeps what the caller passed in.
  int32_t width = 77, height = 0;
  bare->autoSizeFlags = ZContentControl::kAutoHeight;
  bare->GetContentSize(width, height);
  EXPECT_EQ(width, 77);
  EXPECT_EQ(height, content.y);
  bare->autoSizeFlags = 0;
  // No measurement gives -1, so finding it again shows that neither value was written.
  width = height = -1;
  bare->GetContentSize(width, height);
  EXPECT_EQ(width, -1);
  EXPECT_EQ(height, -1);
}

TEST(ContentBackground, BrightensTheShapeColour) {
  // The fill keeps the alpha and depends on the largest colour byte. Below 128 the bytes are
  // scaled until the largest is 255: 64 32 19 hex is 100, 50 and 25, and 50 * 255 / 100 = 127
  // (7F), 25 * 255 / 100 = 63 (3F), rounded down. From 128 on the fill is black.
  struct Case {
    uint32_t shape;
    const char* filled;
  } cases[] = {
      {0x80643219u, "80FF7F3F"},  // largest byte 100: to 255, the others by 255 / 100
      {0xFFC81010u, "FF000000"},  // largest 200: black
      {0x40000000u, "40FFFFFF"},  // black: white
      {0xFF7F7F7Fu, "FFFFFFFF"},  // 127 still brightens
      {0xFF808080u, "FF000000"},  // 128 does not
  };
  // The placeholder serves as the window's parent, so no test bed is needed. win is on the heap
  // and goes through ZControl::Destroy while the placeholder is still alive.
  ZControl placeholder{ZControl::kPlaceholder};
  auto* win = new ZControl(&placeholder, "w");
  auto* c = new ZContentControl(win, "c");
  c->SetControlType(0);
  c->placement.size = {30, 10};
  for (const Case& k : cases) {
    ZRecordingDrawer rec;
    rec.styleColour = ZColor(k.shape);
    c->ownBackground = true;
    EXPECT_TRUE(c->PaintFrame(rec));
    // Edges are inclusive: a size of 30 by 10 gives 0,0 to 29,9.
    EXPECT_EQ(rec.Last(), std::string("FillRectangle {0,0,29,9} ") + k.filled + " 1") << std::hex << k.shape;
  }
  ZRecordingDrawer rec;
  c->ownBackground = false;
  c->PaintFrame(rec);
  EXPECT_TRUE(rec.calls.empty());  // a type-0 control without its own background
  ZControl::Destroy(win);
}

TEST(ContentPaintClip, AControlOutsideTheClipPaintsNothingAndKeepsTheClip) {
  ZControl placeholder{ZControl::kPlaceholder};
  auto* win = new ZControl(&placeholder, "w");
  auto* c = new ZStatic(win, "c", Text("x"), false);
  // This rectangle lies beyond the recorder's clip. The loop looks just for SetClipRect, since a
  // clip set here and left behind would cut off whatever is painted next.
  c->placement.visibleRect = {200, 200, 220, 210};
  ZRecordingDrawer rec;
  c->PaintContent(rec);
  for (const std::string& call : rec.calls) EXPECT_EQ(call.rfind("SetClipRect", 0), std::string::npos) << call;
  ZControl::Destroy(win);
}

// The counts tell the two threads apart: a change on this thread leaves the queue at 0, one from
// the worker adds an entry. GetPaintContent returns the new content even before ProcessEvents
// works that entry off.
TEST_F(Statics, SetContentOffTheGuiThreadQueuesACrossThreadUpdate) {
  auto* w = bed.NewWindow("w");
  auto* label = new ZLabel(w, "l", Text("before"));
  w->Show();
  w->RelayoutWindow();
  bed.DrainPending();
  EXPECT_EQ(bed.windows->QueuedUpdateCount(), 0);
  label->SetContent(Text("here"));  // the GUI thread repaints at once
  EXPECT_EQ(bed.windows->QueuedUpdateCount(), 0);
  std::thread worker([&] { label->SetContent(Text("from a worker")); });
  // Joined before the count is read, so the check does not race with the worker.
  worker.join();
  EXPECT_EQ(bed.windows->QueuedUpdateCount(), 1);
  EXPECT_TRUE(label->GetPaintContent(nullptr, {0, 0}).Get()->Text() == "from a worker");
  bed.windows->ProcessEvents();
  EXPECT_EQ(bed.windows->QueuedUpdateCount(), 0);
}

// A tile paints the shape of its bitmap layout with a frame of that shape; the main
// window's tile is rounded by the style's metric and, selected, fades downwards under
// a check-mark badge.
TEST_F(Statics, TilesPaintTheirShapeAndTheMainWindowsItsSelection) {
  auto* w = bed.NewWindow("w", {100, 100}, {200, 100});
  // Drops the recorded calls that start with Get, so the expected lists hold what is drawn and not
  // what the tile looks up on the way.
  auto drawn = [](ZTilePanel* tile) {
    ZRecordingDrawer rec;
    tile->PaintContent(rec);
    std::vector<std::string> out;
    for (const std::string& c : rec.calls)
      if (c.rfind("Get", 0) != 0) out.push_back(c);
    return out;
  };
  using Calls = std::vector<std::string>;
  auto* plain = new ZTilePanel(w, "plain");
  plain->placement.size = {100, 60};
  plain->fillAlpha = 16;
  plain->frameAlpha = 255;
  // The fill lies one pixel inside the frame. The alphas become the top byte of the colour: 16 is
  // 10 hex and 255 is FF.
  EXPECT_EQ(drawn(plain), (Calls{"FillRectangle {1,1,98,58} 10123456 1", "Rectangle {0,0,99,59} FF123456 1"}));
  ZBoxFrame rounded;
  rounded.shape = 1;
  rounded.cornerSize = 8;
  plain->bitmapLayout = &rounded;
  // With shape 1 the fill and the frame share the full rectangle and the corner size of 8.
  EXPECT_EQ(drawn(plain), (Calls{"FillRoundRectangle {0,0,99,59} 8 10123456 1",
                                 "RoundRectangle {0,0,99,59} 8 FF123456 1"}));

  // The recording drawer's metrics are twice their number: radius 12, badge 36.
  auto* tile = new ZMainWindowTile(w, "tile");
  tile->placement.size = {100, 60};
  tile->fillAlpha = 16;
  tile->frameAlpha = 255;
  EXPECT_EQ(drawn(tile), (Calls{"FillRoundRectangle {0,0,99,59} 12 10123456 1",
                                "RoundRectangle {0,0,99,59} 12 FF123456 1"}));
  // pressedLook makes the tile selectable. Press(false) then toggles it on and raises fillAlpha
  // from 16 to 55, the 55 in the sums below.
  tile->flags.pressedLook = true;
  tile->Press(false);
  ASSERT_TRUE(tile->selected);
  const Calls selected = drawn(tile);
  // The fade has three bands. The top and bottom 12 rows, as high as the radius, are clipped
  // pieces of the round rectangle; the 36 rows between them are a gradient from alpha 11 to 05
  // hex. Calls 2 and 6 are not compared.
  ASSERT_EQ(selected.size(), 11u);
  EXPECT_EQ(selected[0], "SetClipRect {0,0,99,11}");
  EXPECT_EQ(selected[1], "FillRoundRectangle {0,0,99,59} 12 11123456 1");  // (55 * 80 + 80) / 256
  EXPECT_EQ(selected[3], "FillRectangleGradient {0,12,99,47} 11123456 05123456 2 1");
  EXPECT_EQ(selected[4], "SetClipRect {0,48,99,59}");
  EXPECT_EQ(selected[5], "FillRoundRectangle {0,0,99,59} 12 05123456 1");  // (55 * 24 + 24) / 256
  EXPECT_EQ(selected[7], "RoundRectangle {0,0,99,59} 12 FF123456 1");
  // A badge of 36 has the radius 18. Its centre leaves 6 pixels to the top and right edges: 100 -
  // 6 - 18 = 76 and 6 + 18 = 24.
  EXPECT_EQ(selected[8], "FillCircle (76,24) 18 19123456 1");  // 55 * 121 / 256
  EXPECT_EQ(selected[9].rfind("FillPolygonF", 0), 0u) << selected[9];
  // The check mark has the full selected alpha, 55 or 37 hex, and is placed at the badge's top
  // left: 76 - 18 = 58, 24 - 18 = 6.
  EXPECT_NE(selected[10].find("37123456 1 (58,6)"), std::string::npos) << selected[10];
}

TEST_F(Statics, TilesToggleOrActivateOnAnInjectedPress) {
  auto* w = bed.NewWindow("w", {100, 100}, {200, 100});
  auto* tile = new ZTilePanel(w, "tile");
  tile->placement.position = {10, 10};
  tile->placement.size = {80, 40};
  tile->autoSize = false;
  w->modeless = true;
  w->Show();
  int32_t selects = 0;
  tile->selectHandler = [&](ZTilePanel*, bool) { ++selects; };
  ZString activated;
  tile->activateHandler = [&](const ZString& key) { activated = key; };
  tile->keyText = ZString("pack");
  const ZInputRecord press{zmsg::kLeftDown, "w/tile", {}, zinput::kLeftButton};
  const ZInputRecord release{zmsg::kLeftUp, "w/tile"};

  bed.Inject({press, release});  // a plain tile hands on its key text
  EXPECT_TRUE(activated == "pack");
  EXPECT_EQ(selects, 0);

  tile->flags.pressedLook = true;  // selectable
  // The tile starts unselected; three clicks turn it on, off and on again, and Press(true) leaves
  // it on instead of toggling. The handler runs for the forced press too, which makes 4 calls.
  struct Step {
    bool forced;
    bool selected;
    uint8_t alpha;
  } steps[] = {{false, true, 55}, {false, false, 16}, {false, true, 55}, {true, true, 55}};
  for (const Step& s : steps) {
    if (s.forced)
      tile->Press(true);
    else
      bed.Inject({press, release});
    EXPECT_EQ(tile->selected, s.selected);
    EXPECT_EQ(tile->fillAlpha, s.alpha);
  }
  EXPECT_EQ(selects, 4);
}

TEST_F(Statics, AVerticalCaptionRendersOnceUntilTheFontChanges) {
  auto* w = bed.NewWindow("w");
  w->SetStyle(&style);
  auto* c = new ZStatic(w, "v", Text("x"), false);
  c->placement.visibleRect = {0, 0, 39, 99};
  c->SetVerticalText(ZString("Volume"), true);
  ZRecordingDrawer rec;
  c->PaintContent(rec);
  const ZContent* first = c->GetPaintContent(nullptr, {0, 0}).Get();
  ASSERT_NE(first, nullptr);
  // The turned text is kept as an alpha mask inside an icon content, so its size is read from the
  // icon bitmap.
  ASSERT_TRUE(first->Has(ZContent::kIconSet));
  auto* mask = static_cast<ZAlphaMask*>(first->IconBitmap());
  const int32_t height = mask->Height();
  EXPECT_GT(height, mask->Width());  // turned: taller than wide
  c->PaintContent(rec);
  // Measuring must not render again either, so it runs before the pointers are compared. The sizes
  // themselves are not checked.
  int32_t w1 = 0, h1 = 0;
  c->GetContentSize(w1, h1);
  EXPECT_EQ(c->GetPaintContent(nullptr, {0, 0}).Get(), first);  // the same rendering
  c->fontIndex = 7;  // "large4": a new face
  c->PaintContent(rec);
  const ZContent* again = c->GetPaintContent(nullptr, {0, 0}).Get();
  EXPECT_NE(again, first);
  EXPECT_GT(static_cast<ZAlphaMask*>(again->IconBitmap())->Height(), height);
}

TEST_F(Statics, StaticTextsPaintAt180) {
  ZStyledRecordingDrawer rec;
  rec.style = &style.drawerStyle;
  rec.width = 200;
  rec.height = 50;
  rec.clip = {0, 0, 199, 49};
  auto* w = bed.NewWindow("w");
  w->SetStyle(&style);
  auto* s = new ZStatic(w, "s", Text("Quiet"), false);
  s->placement.visibleRect = {0, 0, 99, 19};
  s->PaintContent(rec);
  std::string text;
  for (const std::string& c : rec.calls)
    if (c.rfind("AlignedTextOut", 0) == 0) text = c;
  ASSERT_FALSE(text.empty()) << rec.Drawn();
  // The "text" colour 0xFF202020 at 180/255.
  EXPECT_NE(text.find("\"Quiet\""), std::string::npos) << text;
  // 180 is B4 hex. It takes the place of the alpha byte FF, while the colour 202020 stays as it
  // is.
  EXPECT_NE(text.find(" B4202020 "), std::string::npos) << text;
}

// Remembers the control whose help was asked for instead of showing anything.
struct HelpShown : ZControlHelp {
  ZControl* shown = nullptr;
  void ShowControlHelp(ZControl* c) override { shown = c; }
};

TEST_F(Statics, ATilesHelpButtonOpensTheHelpOfTheTile) {
  HelpShown help;
  // Declared after help and so destroyed before it, which keeps the slot from referring to a dead
  // object.
  ZSlot<ZControlHelp>::Override use(g_controlHelpSlot, &help);
  auto* w = bed.NewWindow("w", {100, 100}, {200, 100});
  w->SetStyle(&style);
  auto* tile = new ZTilePanel(w, ZString("tile"), true);
  tile->placement.position = {10, 10};
  tile->placement.size = {120, 60};
  tile->autoSize = false;
  ASSERT_NE(tile->HelpButton(), nullptr);
  EXPECT_FALSE(tile->help.useParentHelp);
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  // The click goes to the tile's Help child, yet the control handed to the help must be the tile,
  // not the button.
  bed.Inject({{zmsg::kLeftDown, "w/tile/Help", {}, zinput::kLeftButton}, {zmsg::kLeftUp, "w/tile/Help"}});
  EXPECT_EQ(help.shown, tile);
}

TEST(LinkLabel, TheHandOnlyWithATargetAndAnEmptyOneOpensNothing) {
  ZControl placeholder{ZControl::kPlaceholder};
  auto* win = new ZControl(&placeholder, "w");
  auto* link = new ZLinkLabel(win, "l", Text("site"), ZString());
  ZCursorImage* custom = nullptr;
  EXPECT_NE(link->GetCursorAt({1, 1}, custom), 4);
  link->Open();  // nothing to open
  // From here on just the cursor is asked for; Open is not called once there is a target.
  link->target = ZString("https://example.invalid/");
  EXPECT_EQ(link->GetCursorAt({1, 1}, custom), 4);
  ZControl::Destroy(win);
}

TEST(CaptionLabel, AGridWhenThereIsNoLayoutElseTheLastOne) {
  ZControl placeholder{ZControl::kPlaceholder};
  auto* win = new ZControl(&placeholder, "w");
  auto* edit = new ZControl(win, "path");
  // Without a layout in win the call makes a grid and puts the label before the edit. The label's
  // id is the control's id plus "Label", and the edit is the one that takes the spare width.
  ZLabel* label = CreateCaptionLabel(win, Text("Folder"), edit);
  ASSERT_EQ(win->Layouts().size(), 1u);
  ZLayout* grid = win->Layouts()[0];
  ASSERT_EQ(grid->Controls().Count(), 2);
  EXPECT_EQ(grid->Controls()[0], label);
  EXPECT_EQ(grid->Controls()[1], edit);
  EXPECT_TRUE(label->Id() == "pathLabel");
  EXPECT_EQ(label->layoutRatio, (ZPoint{0, 0}));
  EXPECT_EQ(edit->layoutRatio.x, 100);
  // Now a layout exists, so the second pair is appended to it: still one layout, with 4 controls
  // instead of 2.
  auto* second = new ZControl(win, "name");
  CreateCaptionLabel(win, Text("Name"), second);
  EXPECT_EQ(win->Layouts().size(), 1u);
  EXPECT_EQ(grid->Controls().Count(), 4);
  ZControl::Destroy(win);
}

TEST(ColorBox, TheHandWhileClickableAndAFillScaledByItsAlphas) {
  ZControl placeholder{ZControl::kPlaceholder};
  auto* win = new ZControl(&placeholder, "w");
  win->placement.size = {100, 100};
  auto* box = new ZColorBox(win, "box");
  box->placement.visibleRect = {0, 0, 19, 9};
  // On inclusive edges an inset of 2 turns 0,0 to 19,9 into 2,2 to 17,7.
  box->inset = 2;
  box->customColour = 0xFF336699u;
  box->fillAlpha = 127;
  ZCursorImage* custom = nullptr;
  EXPECT_NE(box->GetCursorAt({5, 5}, custom), 4);
  box->clickable = true;
  EXPECT_EQ(box->GetCursorAt({5, 5}, custom), 4);
  ZRecordingDrawer rec;
  // Just the alpha of this colour counts: its black does not reach the fill, which keeps 336699.
  // The result 64 is 40 hex.
  rec.styleColour = ZColor(0x80000000u);  // the style's shape colour at half alpha
  box->PaintContent(rec);
  // (255 + 1) * 127 / 256 = 127, then (127 + 1) * 128 / 256 = 64.
  EXPECT_EQ(rec.Last(), "FillRectangle {2,2,17,7} 40336699 1");
  // The box asks for 1 by 1, although its visible rectangle is 20 by 10.
  int32_t w = 0, h = 0;
  box->GetContentSize(w, h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  ZControl::Destroy(win);
}

}  // namespace
