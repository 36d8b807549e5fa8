// Caption bars of the textured style on the headless backend: their geometry, the
// buttons a caption offers and what clicking them does, double clicks on the bar,
// the placement of the caption text (through the recording drawer) and hostile
// styles and button lists.
#include "gui/styles/caption_buttons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/core/font_testing.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/content/content.h"
#include "gui/factory/object_layout.h"
#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"
#include "gui/window/control_help.h"
#include "gui/window/enable_switch.h"
#include "tests/support/gui_test_bed.h"

namespace {

std::unique_ptr<ZTexturedStyle> FixtureStyle(const std::vector<std::pair<std::string, std::string>>& edits = {}) {
  auto style = std::make_unique<ZTexturedStyle>();
  style->SetResources(StyleLibrary(FixtureStyleXml(edits), FixtureStyleResources()).release());
  style->Build(nullptr);
  return style;
}

struct Captions : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  std::unique_ptr<ZTexturedStyle> style;
  std::vector<std::unique_ptr<ZTexturedStyle>> more;

  void SetUp() override { style = FixtureStyle(); }
  // The windows let go of the styles before the styles and then the fonts go.
  void TearDown() override {
    for (ZControl* w : std::vector<ZControl*>(bed.windows->WindowList())) w->SetStyle(nullptr);
    more.clear();
    style.reset();
  }
  ZTexturedStyle* EditedStyle(const std::vector<std::pair<std::string, std::string>>& edits) {
    more.push_back(FixtureStyle(edits));
    return more.back().get();
  }

  ZRecordingWindow* Window(const char* id, ZPoint size = {320, 140}, ZTexturedStyle* with = nullptr) {
    auto* w = bed.NewWindow(id, {100, 100}, size);
    w->SetStyle(with ? with : style.get());
    w->SetControlType(2);
    w->SetCaption(ZString("Title"), 2);
    w->SetHelp(ZString("The window's help."));
    w->modeless = true;
    // Windows take their minimal size: this one keeps about the size asked for.
    w->minClientSize = {size.x - 8, size.y - 30};
    return w;
  }
  // A framed panel with a small caption, filling the window below its caption.
  ZControl* Panel(ZControl* w, const char* id) {
    auto* p = new ZPanel(w, ZString::FromUtf8(id), true);
    p->SetCaption(ZString("Group"), 1);
    p->SetHelp(ZString("The panel's help."));
    p->minClientSize = {200, 40};
    if (w->Layouts().empty()) new ZObjectLayout(w, ZObjectLayout::kVertical);
    w->Layouts()[0]->AddControlAndResetPlacement(p);
    return p;
  }
  void Show(ZControl* w) {
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
  static ZCaptionPanel* PanelOf(ZControl* c) {
    ZCaptionButtons* bar = ZCaptionButtons::Of(c);
    return bar ? bar->panel : nullptr;
  }
  // The ids in the caption row, left to right, of the visible entries.
  static std::vector<std::string> Row(ZControl* c) {
    std::vector<std::string> ids;
    ZCaptionPanel* p = PanelOf(c);
    if (!p) return ids;
    for (int32_t i = 0; i < p->row->Controls().Count(); ++i)
      if (p->row->Controls()[i]->IsVisible()) ids.push_back(p->row->Controls()[i]->Id().ToUtf8());
    return ids;
  }
  static ZHeaderButton* Definition(ZControl* owner, const char* name, uint8_t kind, bool gap = false) {
    auto* d = new ZHeaderButton(gap);
    d->name = ZString::FromUtf8(name);
    ZContentRef::FromText(d->icon, d->name, 24);
    d->kind = kind;
    owner->AddHeaderButton(d);
    return d;
  }
};

struct RecordingHelp : ZControlHelp {
  std::vector<ZControl*> shown;
  void ShowControlHelp(ZControl* c) override { shown.push_back(c); }
};

}  // namespace

TEST_F(Captions, TheBarTakesTheCaptionBandAndTheSpacerTheTextWidth) {
  auto* w = Window("w");
  Show(w);
  ZCaptionPanel* p = PanelOf(w);
  ASSERT_NE(p, nullptr);
  const ZCaptionElement* k = style->GetCaptionElement(2, 2);
  // The fixture's window caption: image height 16, content borders 3 (top), 6, 6.
  EXPECT_EQ(p->placement.position, (ZPoint{k->contentLeftBorder, k->contentTopBorder}));
  EXPECT_EQ(p->placement.size,
            (ZPoint{w->placement.size.x - k->contentLeftBorder - k->contentRightBorder,
                    k->captionImageHeight - k->contentTopBorder - k->contentBottomBorder}));
  const ZPoint extent = style->GetCaptionExtent(w);
  EXPECT_EQ(extent.x, p->placement.minimalSize.x);
  EXPECT_EQ(extent.y, k->captionHeight + style->TypeEntry(2).border.y);
  // The spacer keeps the text's width in the caption font ("large1", upper case) plus 8.
  w->flags.upperCase = w->flags.upperCaseCaption;
  ZFont* font = style->GetFont(k->captionFont, w, 1);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(p->spacer->placement.minimalSize.x, ZFont::GetTextExtent(*font, ZString("Title")).x + 8);
  // Without a caption type there is no record: twice the frame border, no panel shown.
  w->SetCaptionType(0);
  EXPECT_EQ(style->GetCaptionExtent(w), (ZPoint{0, 2 * style->TypeEntry(2).border.y}));
  w->RequestRelayout();
  EXPECT_FALSE(p->IsVisible());
  EXPECT_EQ(PanelOf(w), p);
}

TEST_F(Captions, CustomButtonsBySortedOrderThenTheStandardOnesAsTheirConditionsSay) {
  auto* w = Window("w");
  // Order bytes 3, -1, 3, 0: -1, 0, then the two 3s as listed; the first never
  // gets its gap, a later one has its gap after it.
  Definition(w, "A", 3);
  Definition(w, "B", 0xFF, true);
  Definition(w, "C", 3, true);
  Definition(w, "D", 0);
  Show(w);
  EXPECT_EQ(Row(w), (std::vector<std::string>{"Dummy", "B", "D", "A", "C", "Gap", "Help", "Minimize", "Maximize",
                                              "Close"}));

  struct Case {
    const char* name;
    std::function<void(ZControl*)> set;
    std::vector<std::string> row;
  } cases[] = {
      {"help taken from the parent", [](ZControl* c) { c->help.useParentHelp = true; },
       {"Dummy", "Minimize", "Maximize", "Close"}},
      {"resizable only horizontally", [](ZControl* c) { c->resizableFrameY = false; },
       {"Dummy", "Help", "Minimize", "Close"}},
      {"collapsable", [](ZControl* c) { c->collapse.collapsable = true; },
       {"Dummy", "Help", "Collapse", "Minimize", "Maximize", "Close"}},
      {"no window buttons", [](ZControl* c) { c->flags.closeButton = c->flags.minimizeButton = false; },
       {"Dummy", "Help", "Maximize"}},
      {"anchored, so not minimizable", [](ZControl* c) { c->anchoredTopLeft = true; },
       {"Dummy", "Help", "Maximize", "Close"}},
  };
  for (const Case& c : cases) {
    auto* x = Window(c.name);
    c.set(x);
    Show(x);
    EXPECT_EQ(Row(x), c.row) << c.name;
  }
  // A panel is no window: no minimize, maximize or close.
  auto* holder = Window("holder");
  ZControl* panel = Panel(holder, "group");
  panel->collapse.collapsable = true;
  Show(holder);
  EXPECT_EQ(Row(panel), (std::vector<std::string>{"Dummy", "Help", "Collapse"}));
  // Without help to show a caption offers no Help button.
  ZControl* quiet = Panel(holder, "quiet");
  quiet->help.text = ZString();
  holder->RequestRelayout();
  EXPECT_EQ(Row(quiet), (std::vector<std::string>{"Dummy"}));
}

TEST_F(Captions, ButtonsAreHiddenNeverDestroyedAndTheMaximizeButtonShowsTheState) {
  auto* w = Window("w");
  ZHeaderButton* d = Definition(w, "Pin", 0);
  Show(w);
  ZCaptionButtons* bar = ZCaptionButtons::Of(w);
  ZCaptionButton* close = bar->close;
  ZControl* pin = style->GetCaptionButtonOfDefinition(d);
  ASSERT_NE(close, nullptr);
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(pin->Parent(), bar->panel);
  const size_t children = bar->panel->Children().size();
  w->flags.closeButton = false;
  d->flags &= uint8_t(~ZHeaderButton::kShown);
  w->RequestRelayout();
  EXPECT_FALSE(close->IsVisible());
  EXPECT_FALSE(pin->IsVisible());
  w->flags.closeButton = true;
  d->flags |= ZHeaderButton::kShown;
  w->RequestRelayout();
  EXPECT_EQ(bar->close, close);
  EXPECT_TRUE(close->IsVisible());
  EXPECT_TRUE(pin->IsVisible());
  EXPECT_EQ(bar->panel->Children().size(), children);

  EXPECT_FALSE(bar->maximize->IsSwitched());
  w->Maximize();
  w->RequestRelayout();  // the headless backend sends no resize
  EXPECT_TRUE(w->IsMaximized());
  EXPECT_TRUE(bar->maximize->IsSwitched());
}

TEST_F(Captions, EachStandardButtonDoesItsActionAndACustomOneFiresItsEvent) {
  RecordingHelp help;
  ZSlot<ZControlHelp>::Override use(g_controlHelpSlot, &help);
  auto* w = Window("w");
  w->collapse.collapsable = true;
  ZHeaderButton* d = Definition(w, "Pin", 0);
  d->moreFlags |= ZHeaderButton::kSwitch;
  int32_t fired = 0, clicks = 0;
  struct Receiver : ZEventReceiver {
    int32_t* count;
    void On(ZEventArgs32*) { ++*count; }
  } receiver;
  receiver.count = &fired;
  d->events[0].Connect(&receiver, &Receiver::On);
  d->onClick = [&clicks] { ++clicks; };
  Show(w);

  bed.Click("w/CaptionPanel/Pin");
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(d->state.value, 1);  // the switch's state went into the definition

  bed.Click("w/CaptionPanel/Help");
  ASSERT_EQ(help.shown.size(), 1u);
  EXPECT_EQ(help.shown[0], w);

  bed.Click("w/CaptionPanel/Maximize");
  EXPECT_TRUE(w->IsMaximized());
  bed.Click("w/CaptionPanel/Maximize");
  EXPECT_FALSE(w->IsMaximized());

  bed.Click("w/CaptionPanel/Collapse");
  EXPECT_TRUE(w->IsCollapsed());
  bed.Click("w/CaptionPanel/Collapse");
  EXPECT_FALSE(w->IsCollapsed());

  bed.Click("w/CaptionPanel/Minimize");
  EXPECT_TRUE(bed.ws->IsWindowMinimized(w));
  bed.ws->RestoreWindow(w);
  bed.DrainPending();

  w->confirmClose = false;
  bed.Click("w/CaptionPanel/Close");
  EXPECT_FALSE(w->isOpen);
}

// Caption buttons stay mouse-only unless a definition asks to be a Tab stop: then it,
// its caption's Help and the Help of the window's panels are stops (Tab reaches them,
// Space clicks them), the window's own buttons and every other window's are not.
TEST_F(Captions, ADefinitionThatAsksForAStopMakesItAndItsHelpTabStops) {
  auto* w = Window("w");
  // Tab and Space as any window takes them; as the program's windows, no stop itself.
  w->answer = [w](ZInputEvent& e) { return w->ZControl::OnEvent(e); };
  w->flags.tabStop = false;
  w->collapse.collapsable = true;
  ZHeaderButton* stop = Definition(w, "Zoom", 0);
  stop->moreFlags |= ZHeaderButton::kFocusStop;
  int32_t clicks = 0;
  stop->onClick = [&clicks] { ++clicks; };
  Definition(w, "Pin", 1);
  ZControl* panel = Panel(w, "group");
  Show(w);
  auto* plain = Window("plain");
  Definition(plain, "Pin", 0);
  Show(plain);
  const struct {
    ZControl* owner;
    const char* id;
    bool stop;
  } rows[] = {
      {w, "Zoom", true},      {w, "Help", true},      {w, "Pin", false},      {w, "Collapse", false},
      {w, "Minimize", false}, {w, "Maximize", false}, {w, "Close", false},    {panel, "Help", true},
      {plain, "Pin", false},  {plain, "Help", false}, {plain, "Close", false},
  };
  for (const auto& row : rows) {
    ZControl* c = PanelOf(row.owner)->FindControlById(ZString(row.id));
    ASSERT_NE(c, nullptr) << row.owner->Id().ToUtf8() << "/" << row.id;
    EXPECT_EQ(c->CanTakeFocus(), row.stop) << row.owner->Id().ToUtf8() << "/" << row.id;
  }
  // Shown, the window focuses its first stop, the panel's Help; Tab walks on to the
  // caption's two in the row's order and round.
  auto at = [w] {
    ZControl* f = w->FocusedControl();
    return f != nullptr ? f->Parent()->Parent()->Id().ToUtf8() + "/" + f->Id().ToUtf8() : "(none)";
  };
  std::vector<std::string> walked{at()};
  for (int32_t i = 0; i < 4; ++i) {
    bed.Inject({{zmsg::kKeyDown, "w", {}, 0, zkey::kTab}, {zmsg::kKeyUp, "w", {}, 0, zkey::kTab}});
    walked.push_back(at());
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"group/Help", "w/Zoom", "w/Help", "group/Help", "w/Zoom"}));
  bed.Inject({{zmsg::kKeyDown, "w", {}, 0, zkey::kSpace}, {zmsg::kKeyUp, "w", {}, 0, zkey::kSpace}});
  EXPECT_EQ(clicks, 1);
}

// The "Enable" switch drives its target from its flag: enabled and disabled, or in
// the mark mode the target's contents only, its header staying usable.
TEST_F(Captions, TheEnableSwitchDrivesItsTargetEitherWay) {
  for (const bool markMode : {false, true}) {
    SCOPED_TRACE(markMode);
    auto* w = Window("w");
    new ZObjectLayout(w, ZObjectLayout::kVertical);
    auto* panel = new ZControl(w, ZString("panel"));
    panel->minClientSize = {40, 20};
    w->Layouts()[0]->AddControlAndResetPlacement(panel);
    auto* inside = new ZControl(panel, ZString("inside"));
    uint8_t flag = 0;
    ZControl* target = markMode ? static_cast<ZControl*>(w) : panel;
    auto* on = new ZEnableSwitch(&flag, target, markMode);
    struct Receiver : ZEventReceiver {
      std::vector<uint8_t> seen;
      uint8_t* flag = nullptr;
      void On(ZEventArgs24*) { seen.push_back(*flag); }
    } receiver;
    receiver.flag = &flag;
    on->changeEvent.Connect(&receiver, &Receiver::On);
    EXPECT_EQ(on->name.ToUtf8(), "Enable");
    EXPECT_EQ(on->kind, 10);
    EXPECT_NE(on->moreFlags & ZHeaderButton::kSwitch, 0);
    // Applied at once, before any click.
    EXPECT_FALSE(inside->IsEnabledInTree());
    EXPECT_EQ(panel->IsEnabled(), markMode);
    EXPECT_EQ(w->flags.enabledSubControls, !markMode);
    w->AddHeaderButton(on);
    Show(w);

    // A person clicks later than the pause after a window was shown.
    if (bed.windows->IsInputPaused(ZNowMs())) bed.clock.Advance(bed.windows->pauseEnd - ZNowMs() + 1);
    bed.Click("w/CaptionPanel/Enable");
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(inside->IsEnabledInTree());
    bed.Click("w/CaptionPanel/Enable");  // still usable while the contents are off
    EXPECT_EQ(flag, 0);
    EXPECT_FALSE(inside->IsEnabledInTree());
    EXPECT_EQ(receiver.seen, (std::vector<uint8_t>{1, 0}));

    // Applying without a click follows the flag too, and fires nothing.
    flag = 1;
    on->ApplyState();
    EXPECT_TRUE(inside->IsEnabledInTree());
    EXPECT_EQ(receiver.seen.size(), 2u);
    w->SetStyle(nullptr);
    bed.Delete(w);
  }
}

TEST_F(Captions, ADoubleClickMaximizesRestoresFoldsAndRelaysOut) {
  auto* w = Window("w");
  Show(w);
  auto doubleClick = [&](const char* path, uint8_t modifiers = 0) {
    // Left of the buttons, on the caption text's room.
    bed.Inject({{zmsg::kLeftDoubleClick, path, {4, 4}, modifiers, 0, true}});
  };
  doubleClick("w/CaptionPanel/Dummy");
  EXPECT_TRUE(w->IsMaximized());
  doubleClick("w/CaptionPanel/Dummy");
  EXPECT_FALSE(w->IsMaximized());
  doubleClick("w/CaptionPanel/Dummy", zinput::kCtrl);  // Ctrl: no maximizing
  EXPECT_FALSE(w->IsMaximized());

  // A collapsable panel folds, whatever the window's flags.
  auto* holder = Window("holder");
  ZControl* panel = Panel(holder, "group");
  panel->collapse.collapsable = true;
  Show(holder);
  doubleClick("holder/group/CaptionPanel");
  EXPECT_TRUE(panel->IsCollapsed());
  EXPECT_FALSE(holder->IsMaximized());
  doubleClick("holder/group/CaptionPanel");
  EXPECT_FALSE(panel->IsCollapsed());

  // Resizable only horizontally: restored, measured again and laid out.
  auto* wide = Window("wide");
  wide->resizableFrameY = false;
  Show(wide);
  wide->Maximize();
  bed.DrainPending();
  ASSERT_TRUE(wide->IsMaximized());
  const int32_t layouts = wide->placement.relayoutCount;
  doubleClick("wide/CaptionPanel/Dummy");
  EXPECT_FALSE(wide->IsMaximized());
  EXPECT_GT(wide->placement.relayoutCount, layouts);
  EXPECT_TRUE(wide->placement.minimalSizeValid);
}

TEST_F(Captions, AStateFileThatTurnsAToggleOnShowsItSwitched) {
  auto* w = Window("w");
  ZHeaderButton* d = Definition(w, "Pin", 0);
  d->moreFlags |= ZHeaderButton::kSwitch | ZHeaderButton::kToggle;
  Show(w);
  auto* pin = static_cast<ZButton*>(style->GetCaptionButtonOfDefinition(d));
  ASSERT_NE(pin, nullptr);
  EXPECT_FALSE(pin->IsSwitched());
  ZDataItem state("ControlState");
  state.SetAttribute(ZHashedKey("Pin"), ZVariant(int32_t(1)));
  w->LoadState(state);
  EXPECT_TRUE(d->changed);
  w->RequestRelayout();
  EXPECT_TRUE(pin->IsSwitched());
  EXPECT_FALSE(d->changed);
  // Loading the same state again changes nothing.
  w->LoadState(state);
  EXPECT_FALSE(d->changed);
}

TEST_F(Captions, RemovingTheButtonsLeavesNoAttachment) {
  auto* w = Window("w");
  ZHeaderButton* d = Definition(w, "Pin", 0);
  Show(w);
  ASSERT_NE(style->GetCaptionButtonOfDefinition(d), nullptr);
  style->RemoveCaptionButtons(w);
  EXPECT_EQ(ZCaptionButtons::Of(w), nullptr);
  EXPECT_EQ(d->handlers.Find(ZCaptionButtons::kHolderTag), nullptr);
  EXPECT_EQ(style->GetCaptionButtonOfDefinition(d), nullptr);
  EXPECT_EQ(w->FindControlById(ZString("CaptionPanel")), nullptr);
  // The next update makes them anew.
  w->RequestRelayout();
  EXPECT_NE(style->GetCaptionButtonOfDefinition(d), nullptr);
}

// ---- the caption text ----------------------------------------------------------

namespace {

// The one AlignedTextOut line of a caption paint.
std::string TextCall(ZTexturedStyle& style, ZControl* c) {
  ZRecordingDrawer rec;
  rec.width = rec.height = 2000;
  rec.clip = {0, 0, 1999, 1999};
  style.PaintCaption(c, rec);
  for (const std::string& call : rec.calls)
    if (call.rfind("AlignedTextOut", 0) == 0) return call;
  return std::string();
}

// The rectangle and alignment of a recorded AlignedTextOut.
std::string RectAndAlignment(const std::string& call) {
  const size_t open = call.find('{'), close = call.find('}');
  if (open == std::string::npos) return call;
  const size_t quoteEnd = call.find('"', call.find('"') + 1);
  const size_t alignEnd = call.find(' ', quoteEnd + 2);
  return call.substr(open, close - open + 1) + " " + call.substr(quoteEnd + 2, alignEnd - quoteEnd - 2);
}

std::string Rect(int32_t l, int32_t t, int32_t r, int32_t b) {
  return "{" + std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b) + "}";
}

}  // namespace

TEST_F(Captions, TheTextIsPlacedByTheCentringRules) {
  ZTexturedStyle* centred = EditedStyle({{"centertext=\"0\"", "centertext=\"1\""}});
  struct Case {
    const char* name;
    ZTexturedStyle* style;
    const char* caption;
    bool onControl;
    int32_t maxWidth;
  } cases[] = {
      {"left", style.get(), "Title", false, 0},
      {"centred in the spacer", centred, "Title", false, 0},
      {"wider than the spacer", centred, "A caption far too wide for its window", false, 160},
      {"centred on the control", style.get(), "Title", true, 0},
  };
  for (const Case& c : cases) {
    auto* w = Window(c.name, {320, 140}, c.style);
    w->SetCaption(ZString(c.caption), 2);
    w->flags.centerCaption = c.onControl;
    if (c.maxWidth) w->maximalSize.x = c.maxWidth;
    Show(w);
    ZCaptionPanel* p = PanelOf(w);
    ASSERT_NE(p, nullptr);
    const ZCaptionElement* k = c.style->GetCaptionElement(2, 2);
    ZControl* t = p->spacer;
    const ZRect& tc = t->placement.clientRect;
    const int32_t ox = w->placement.origin.x, oy = w->placement.origin.y;
    const int32_t x0 = t->placement.origin.x - ox + tc.left, x1 = t->placement.origin.x - ox + tc.right;
    const int32_t y0 = t->placement.origin.y - oy + tc.top + k->captionTextOffset, y1 = y0 + tc.Height() - 1;
    w->flags.upperCase = true;
    ZFont* font = c.style->GetFont(k->captionFont, w, 1);
    ASSERT_NE(font, nullptr);
    // The band grows around its centre to the font's line height.
    int32_t g0 = y0, g1 = y1;
    if (g1 - g0 + 1 < font->face->lineHeight) {
      g0 -= (font->face->lineHeight - (g1 - g0 + 1)) / 2;
      g1 = g0 + font->face->lineHeight - 1;
    }
    const int32_t textWidth = ZFont::GetTextWidth(*font, ZString(c.caption));
    std::string want;
    if (c.onControl) {
      // Symmetric about the control's middle, up to the first button.
      const int32_t mid = (w->placement.size.x - 1) / 2;
      int32_t leftmost = p->placement.origin.x - ox + p->placement.size.x;
      for (ZControl* b : p->Children())
        if (b->IsVisible() && dynamic_cast<ZCaptionButton*>(b))
          leftmost = std::min(leftmost, b->placement.origin.x - ox);
      const int32_t d = std::min(mid - (p->placement.origin.x - ox), leftmost - 1 - mid);
      ASSERT_GE(2 * d + 1, textWidth);
      want = Rect(mid - d, g0, mid + d, g1) + " 25";
    } else if (c.style == centred && textWidth < x1 - x0 + 1) {
      // The wanted rectangle: the spacer less the half margin, at its own height.
      const int32_t h = (x1 - x0 + 1 - textWidth) / 2;
      want = Rect(x0 + h, y0, x1 - h, y1) + " 24";
    } else {
      if (c.maxWidth) ASSERT_GT(textWidth, x1 - x0 + 1) << c.name;
      want = Rect(x0, g0, x1, g1) + " 24";
    }
    EXPECT_EQ(RectAndAlignment(TextCall(*c.style, w)), want) << c.name;
  }
}

TEST_F(Captions, TheTextColourFollowsTheDarkTextRuleAndTheStateAlphas) {
  auto* w = Window("w");
  Show(w);
  ZCaptionPanel* p = PanelOf(w);
  auto alphaOf = [&](uint8_t f) {
    float a = (f & 1) ? 1.0f : style->StateAlpha(0);
    for (int32_t bit = 1; bit < 4; ++bit)
      if (f & (1 << bit)) a *= style->StateAlpha(bit);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", unsigned(std::clamp(255.0f * a, 0.0f, 255.0f)));
    return std::string(hex);
  };
  // The fixture's window caption takes black or white by the dark-text rule.
  const std::string light = TextCall(*style, w);
  EXPECT_NE(light.find(" " + alphaOf(w->GetPaintState()) + "FFFFFF "), std::string::npos) << light;
  p->flags.darkTextFlip = true;  // the alternate set: black text
  const std::string dark = TextCall(*style, w);
  EXPECT_NE(dark.find(" " + alphaOf(w->GetPaintState()) + "000000 "), std::string::npos) << dark;
  p->flags.darkTextFlip = false;
  // Disabled and hovered: the disabled alpha (0.5) times the highlighted one.
  w->SetEnabled(false);
  w->hovered = w->flags.hoverHighlight = true;
  const uint8_t f = w->GetPaintState();
  ASSERT_EQ(f & 5, 4);
  const std::string faded = TextCall(*style, w);
  EXPECT_NE(faded.find(" " + alphaOf(f) + "FFFFFF "), std::string::npos) << faded;
  EXPECT_EQ(faded.find(" " + alphaOf(w->GetPaintState() | 1) + "FFFFFF "), std::string::npos) << faded;
}

TEST_F(Captions, ARichCaptionPaintsItsContentOnOneLineInTheBand) {
  // A recorder that answers the style's fonts, so that rich text lays out.
  struct FontedRecorder : ZRecordingDrawer {
    ZTexturedStyle* style = nullptr;
    ZFont* GetStyleFont(int32_t i) override { return style->GetFont(i < 0 ? 0 : i, static_cast<ZControl*>(nullptr), 1); }
  };
  auto* w = Window("w");
  ZContentRef rich;
  SetRichText(rich.MakeWritable(), ZString("<b>Two</b><br>lines"));
  w->SetCaptionContent(rich);
  Show(w);
  FontedRecorder rec;
  rec.style = style.get();
  rec.width = rec.height = 2000;
  rec.clip = {0, 0, 1999, 1999};
  style->PaintCaption(w, rec);
  ZCaptionPanel* p = PanelOf(w);
  const int32_t left = p->spacer->placement.origin.x - w->placement.origin.x;
  const int32_t top = p->spacer->placement.origin.y - w->placement.origin.y;
  const int32_t bottom = top + p->spacer->placement.size.y - 1;
  // Every glyph of both parts on the spacer's rows, in the text colour.
  int32_t glyphs = 0, firstTop = -1;
  for (const std::string& call : rec.calls) {
    if (call.rfind("AlphaMask", 0) != 0) continue;
    int32_t l, t, r, b;
    ASSERT_EQ(std::sscanf(call.c_str() + call.find('{'), "{%d,%d,%d,%d}", &l, &t, &r, &b), 4) << call;
    EXPECT_GE(l, left) << call;
    EXPECT_GE(t, top) << call;
    EXPECT_LE(b, bottom) << call;
    EXPECT_NE(call.find("FFFFFF 1"), std::string::npos) << call;
    if (firstTop < 0) firstTop = b;
    EXPECT_EQ(b, firstTop) << "one line: " << call;
    ++glyphs;
  }
  EXPECT_EQ(glyphs, 8);
  EXPECT_EQ(rec.clip, (ZRect{0, 0, 1999, 1999}));
}

TEST_F(Captions, HostileStylesAndButtonListsPaintInsideTheBand) {
  // Caption records without fonts or heights: every caption number at 0 and a font
  // index out of range.
  ZTexturedStyle* bare = EditedStyle({{"<normalcaption captionheight=\"20\" topborder=\"2\" captionimageheight=\"16\" "
                             "contenttopborder=\"3\"\n                   contentleftborder=\"6\" "
                             "contentrightborder=\"6\" resizetopborder=\"1\" captionfont=\"large1\"",
                             "<normalcaption captionfont=\"large9\""}});
  auto* w = Window("w", {320, 140}, bare);
  Show(w);
  ZRecordingDrawer rec;
  bare->PaintCaption(w, rec);
  EXPECT_EQ(rec.clip, (ZRect{0, 0, 99, 79}));  // restored

  // 300 header buttons: all made, each with its holder, and the paint stays in the
  // caption band.
  auto* many = Window("many");
  for (int32_t i = 0; i < 300; ++i) Definition(many, ("b" + std::to_string(i)).c_str(), uint8_t(i % 7), i % 3 == 0);
  Show(many);
  EXPECT_EQ(Row(many).size(), 300u + 100u - 1u + 5u);
  ZRecordingDrawer band;
  band.width = band.height = 2000;
  band.clip = {0, 0, 1999, 1999};
  style->PaintCaption(many, band);
  const ZCaptionElement* k = style->GetCaptionElement(2, 2);
  for (const std::string& call : band.calls)
    if (call.rfind("SetClipRect", 0) == 0 && call != "SetClipRect {0,0,1999,1999}") {
      const int32_t bottom = std::stoi(call.substr(call.rfind(',') + 1));
      EXPECT_LE(bottom, k->captionImageHeight) << call;
    }
}

TEST_F(Captions, ARichCaptionTallerThanItsBandGrowsItAroundItsCentre) {
  struct FontedRecorder : ZRecordingDrawer {
    ZTexturedStyle* style = nullptr;
    ZFont* GetStyleFont(int32_t i) override { return style->GetFont(i < 0 ? 0 : i, static_cast<ZControl*>(nullptr), 1); }
  };
  auto* w = Window("w");
  ZContentRef rich;
  SetRichText(rich.MakeWritable(), ZString("<table><tr height=40><td valign=top>Tall</td></tr></table>"));
  w->SetCaptionContent(rich);
  Show(w);
  FontedRecorder rec;
  rec.style = style.get();
  rec.width = rec.height = 2000;
  rec.clip = {0, 0, 1999, 1999};
  style->PaintCaption(w, rec);
  ZCaptionPanel* p = PanelOf(w);
  const int32_t top = p->spacer->placement.origin.y - w->placement.origin.y;
  const int32_t grownTop = top - (40 - p->spacer->placement.size.y) / 2;
  // The row's text, at the top of its 40 rows, starts above the spacer: in the band
  // grown to the content's height around the spacer's centre.
  int32_t glyphs = 0;
  for (const std::string& call : rec.calls) {
    if (call.rfind("AlphaMask", 0) != 0) continue;
    int32_t l, t, r, b;
    ASSERT_EQ(std::sscanf(call.c_str() + call.find('{'), "{%d,%d,%d,%d}", &l, &t, &r, &b), 4) << call;
    EXPECT_LT(t, top) << call;
    EXPECT_GE(t, grownTop) << call;
    EXPECT_LT(t, grownTop + 8) << call;
    ++glyphs;
  }
  EXPECT_EQ(glyphs, 4);
}
