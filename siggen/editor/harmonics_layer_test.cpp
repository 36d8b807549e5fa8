// The harmonics layer: its bars, octave bands and labels on the recording drawer, and
// its pointer editing by injected input (plain and snapped drags, Ctrl drags that hold
// the pointer, right clicks as "RightClickDefault" says, the parameter menu).
#include "siggen/editor/harmonics_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "graphics/core/font_testing.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/lists/popup_menu.h"
#include "gui/window/control_help.h"
#include "gui/window/dialog_buttons.h"
#include "siggen/editor/graph_layer_testing.h"

namespace {

// The recording drawer with a real font, so that labels are drawn.
struct FontDrawer : ZRecordingDrawer {
  ZFont* font = nullptr;
  ZFont* GetStyleFont(int32_t) override { return font; }
};

std::vector<std::string> CallsStarting(const std::vector<std::string>& calls, const std::string& head) {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.rfind(head, 0) == 0) out.push_back(c);
  return out;
}

// The rectangle and colour of each FillRectangle call.
struct Fill {
  ZRect r;
  uint32_t colour;
};
std::vector<Fill> Fills(const std::vector<std::string>& calls) {
  std::vector<Fill> out;
  for (const std::string& c : CallsStarting(calls, "FillRectangle ")) {
    Fill f;
    unsigned colour = 0;
    std::sscanf(c.c_str(), "FillRectangle {%d,%d,%d,%d} %X", &f.r.left, &f.r.top, &f.r.right, &f.r.bottom,
                &colour);
    f.colour = colour;
    out.push_back(f);
  }
  return out;
}

struct Spectrum {
  float levels[256] = {};
  int32_t count = 8;
  ZHarmonicsGraphLayer layer;
  std::vector<int64_t> edits;
  struct Listener : ZEventReceiver {
    std::vector<int64_t>* edits;
    void OnEdit(ZEventArgs32B* a) { edits->push_back(a->value2); }
  } listener;
  Spectrum() {
    layer.levels = levels;
    layer.count = &count;
    listener.edits = &edits;
    layer.editEvent.Connect(&listener, &Listener::OnEdit);
  }
};

// A graph editor without a window, sized by hand, for painting.
struct Bare {
  ZControl placeholder{ZControl::kPlaceholder};
  ZControl* window = new ZControl(&placeholder, "w");
  ZGraphEditor* editor = new ZGraphEditor(window, "graph");
  Bare() {
    editor->flags &= ~(ZGraphEditor::kZoomX | ZGraphEditor::kZoomY | ZGraphEditor::kLabelsX |
                       ZGraphEditor::kLabelsLeft | ZGraphEditor::kLabelsRight | ZGraphEditor::kAxisLines);
  }
  ~Bare() { ZControl::Destroy(window); }
  void Size(int32_t w, int32_t h) {
    editor->placement.size = {w, h};
    editor->UpdatePlotArea();
  }
};

TEST(HarmonicsLayerPaint, NothingWhenAHarmonicIsNarrowerThanAPixel) {
  Bare b;
  Spectrum s;
  s.count = 256;
  std::fill(std::begin(s.levels), std::end(s.levels), 0.5f);
  b.editor->AddLayer(&s.layer, true);
  for (int32_t width : {200, 257, 258, 300}) {
    b.Size(width, 100);
    ZRecordingDrawer d;
    d.width = width, d.clip = {0, 0, width - 1, 99};
    s.layer.Paint(*b.editor, d);
    // The plot is the editor itself; 256 harmonics need 256 pixels inside its frame.
    EXPECT_EQ(CallsStarting(d.calls, "FillRectangle").empty(), width < 258) << width;
  }
  s.count = 0;
  b.Size(600, 100);
  ZRecordingDrawer d;
  s.layer.Paint(*b.editor, d);
  EXPECT_TRUE(d.calls.empty());
}

TEST(HarmonicsLayerPaint, OctavesGetBandsAndLabels) {
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts(folders.dir / "fonts");
  ZFont font;
  font.SelectSystemFont({ZString("DejaVu Sans"), false, false, true, 12, 0});
  EXPECT_EQ(ZHarmonicsGraphLayer::LabelOf(0).ToUtf8(), "Fundamental");
  EXPECT_EQ(ZHarmonicsGraphLayer::LabelOf(1).ToUtf8(), "+1 oct");
  EXPECT_EQ(ZHarmonicsGraphLayer::LabelOf(3).ToUtf8(), "+2 oct");
  EXPECT_EQ(ZHarmonicsGraphLayer::LabelOf(7).ToUtf8(), "+3 oct");
  EXPECT_TRUE(ZHarmonicsGraphLayer::LabelOf(2).IsEmpty());

  Bare b;
  Spectrum s;
  std::fill(std::begin(s.levels), std::end(s.levels), 1.0f);
  b.editor->AddLayer(&s.layer, true);
  b.Size(402, 200);  // 400 pixels between the edges: 50 per harmonic
  FontDrawer d;
  d.font = &font;
  d.width = 402, d.height = 200, d.clip = {0, 0, 401, 199};
  d.styleColour = ZColor(0xFFFFFFFFu);  // bright bars: black labels
  s.layer.Paint(*b.editor, d);
  // The band (alpha 100 of 256 of the highlight colour) spans the plot's height
  // under each octave; no band for harmonic 2.
  std::set<int32_t> bandLefts;
  for (const Fill& f : Fills(d.calls))
    if (f.r.top == 1 && f.r.bottom == 198 && (f.colour >> 24) == 100) bandLefts.insert(f.r.left);
  EXPECT_EQ(bandLefts, (std::set<int32_t>{1, 51, 151, 351}));
  for (int32_t i : {0, 1, 3, 7}) {
    const ZHarmonicLabel* label = s.layer.CachedLabel(i);
    ASSERT_NE(label, nullptr) << i;
    EXPECT_EQ(label->text, ZHarmonicsGraphLayer::LabelOf(i));
    // Turned upward: taller than wide.
    EXPECT_GT(label->mask.Height(), label->mask.Width());
  }
  EXPECT_EQ(s.layer.CachedLabel(2), nullptr);
  const auto masks = CallsStarting(d.calls, "AlphaMask");
  ASSERT_EQ(masks.size(), 4u);
  for (const std::string& m : masks) EXPECT_NE(m.find(" DC000000 "), std::string::npos) << m;

  // More harmonics: the new octave gets its label, the cached ones keep theirs.
  s.count = 16;
  b.Size(802, 200);
  d.calls.clear();
  d.width = 802, d.clip = {0, 0, 801, 199};
  s.layer.Paint(*b.editor, d);
  ASSERT_NE(s.layer.CachedLabel(15), nullptr);
  EXPECT_EQ(s.layer.CachedLabel(15)->text.ToUtf8(), "+4 oct");
  EXPECT_EQ(CallsStarting(d.calls, "AlphaMask").size(), 5u);

  // Rows: the labels are written as text, white on a dark bar colour.
  s.layer.options &= static_cast<uint8_t>(~ZHarmonicsGraphLayer::kColumns);
  d.styleColour = ZColor(0xFF202020u);
  d.calls.clear();
  s.layer.Paint(*b.editor, d);
  const auto texts = CallsStarting(d.calls, "AlignedTextOut");
  ASSERT_EQ(texts.size(), 5u);
  for (const std::string& t : texts) EXPECT_NE(t.find(" DCFFFFFF "), std::string::npos) << t;
}

TEST(HarmonicsLayerPaint, AlternatingOpacities) {
  Bare b;
  Spectrum s;
  std::fill(std::begin(s.levels), std::end(s.levels), 1.0f);
  s.layer.options = ZHarmonicsGraphLayer::kColumns;  // alternating shades
  b.editor->AddLayer(&s.layer, true);
  b.Size(402, 200);
  ZRecordingDrawer d;
  d.width = 402, d.height = 200, d.clip = {0, 0, 401, 199};
  d.styleColour = ZColor(0xFF000000u);  // no label, no mixing: only the alphas differ
  s.layer.Paint(*b.editor, d);
  // Bar alpha 220 of 256, then 200, 180, 100, 80 of 256 of that for bars 0, 1, 4, 5.
  auto barAlpha = [&](int32_t i) -> int32_t {
    for (const Fill& f : Fills(d.calls))
      if (f.r.left == 1 + 50 * i + 1) return int32_t(f.colour >> 24);
    return -1;
  };
  EXPECT_EQ(barAlpha(0), (221 * 200) >> 8);
  EXPECT_EQ(barAlpha(1), (221 * 180) >> 8);
  EXPECT_EQ(barAlpha(4), (221 * 100) >> 8);
  EXPECT_EQ(barAlpha(5), (221 * 80) >> 8);
}

struct LiveSpectrum : ZLiveGraph {
  Spectrum s;
  LiveSpectrum() {
    g->AddLayer(&s.layer, true);
    bed.DrainPending();
  }
  // The centre of harmonic i's column at a height fraction.
  ZPoint Bar(int32_t i, double fy) const { return At((i + 0.5) / s.count, fy); }
};

TEST(HarmonicsLayerInput, PlainDragsSetAndSnap) {
  LiveSpectrum l;
  l.bed.Inject({l.R(zmsg::kLeftDown, l.Bar(2, 0.3), zinput::kLeftButton)});
  EXPECT_NEAR(l.s.levels[2], 0.3, 0.01);
  l.bed.Inject(
      {l.R(zmsg::kMouseMove, l.Bar(4, 0.6), zinput::kLeftButton), l.R(zmsg::kLeftUp, l.Bar(4, 0.6))});
  EXPECT_NEAR(l.s.levels[4], 0.6, 0.01);
  EXPECT_EQ(l.s.levels[3], 0.0f);  // passed over between two moves
  EXPECT_EQ(l.s.edits, (std::vector<int64_t>{2, 4}));

  l.s.layer.levelCount = 5;
  std::set<float> seen;
  for (double fy = 0.02; fy < 1; fy += 0.07) {
    l.bed.Inject({l.R(zmsg::kLeftDown, l.Bar(1, fy), zinput::kLeftButton), l.R(zmsg::kLeftUp, l.Bar(1, fy))});
    seen.insert(l.s.levels[1]);
  }
  EXPECT_EQ(seen, (std::set<float>{0, 0.25f, 0.5f, 0.75f, 1}));
}

TEST(HarmonicsLayerInput, ACtrlDragChangesOneHarmonicFinelyAndHoldsThePointer) {
  LiveSpectrum l;
  l.s.layer.levelCount = 5;  // fine drags never snap
  l.s.levels[3] = 0.5f;
  const ZPoint start = l.Bar(3, 0.5);
  const uint8_t ctrl = zinput::kCtrl;
  l.bed.Inject({l.R(zmsg::kLeftDown, start, zinput::kLeftButton | ctrl),
                l.R(zmsg::kMouseMove, {start.x, start.y - 100}, zinput::kLeftButton | ctrl)});
  EXPECT_NEAR(l.s.levels[3], 0.6, 1e-6);
  EXPECT_EQ(l.Pointer(), start);
  // While the drag goes on the pointer is hidden as long as Ctrl is held.
  ZCursorImage* custom = nullptr;
  l.bed.backend->modifiers = ctrl;
  EXPECT_EQ(l.s.layer.GetCursorAt(*l.g, start, custom), 13);
  l.bed.backend->modifiers = 0;
  EXPECT_EQ(l.s.layer.GetCursorAt(*l.g, start, custom), 6);
  // Sideways onto another bar: still harmonic 3, which the drag locked.
  l.bed.Inject({l.R(zmsg::kMouseMove, {l.Bar(6, 0.5).x, start.y - 500}, zinput::kLeftButton | ctrl),
                l.R(zmsg::kLeftUp, start)});
  EXPECT_EQ(l.s.levels[3], 1.0f);
  EXPECT_EQ(l.s.levels[6], 0.0f);
  EXPECT_EQ(l.s.layer.GetCursorAt(*l.g, start, custom), -1);  // the editor chooses
}

TEST(HarmonicsLayerInput, RightClicksFollowTheSetting) {
  ZDialogControlsScope controls;
  LiveSpectrum l;
  l.s.layer.baseValue = 0.25;
  struct Case {
    bool setting;
    uint8_t mods;
    bool resets;
  } cases[] = {{false, 0, false},
               {false, zinput::kCtrl, true},
               {false, uint8_t(zinput::kCtrl | zinput::kAlt), false},
               {true, 0, true},
               {true, zinput::kCtrl, false}};
  for (const Case& k : cases) {
    g_guiSettings.rightClickDefault = k.setting;
    l.s.levels[5] = 0.9f;
    l.bed.Inject({l.R(zmsg::kRightDown, l.Bar(5, 0.5), zinput::kRightButton | k.mods),
                  l.R(zmsg::kRightUp, l.Bar(5, 0.5), k.mods)});
    EXPECT_EQ(l.s.levels[5], k.resets ? 0.25f : 0.9f) << k.setting << " " << int(k.mods);
    EXPECT_EQ(ZDialogRows::ContextMenu() != nullptr, !k.resets) << k.setting << " " << int(k.mods);
    ZDialogRows::ReplaceContextMenu(nullptr);
    l.bed.RunFor(150);
  }
  // A right drag with Ctrl resets every harmonic it passes.
  g_guiSettings.rightClickDefault = false;
  std::fill(l.s.levels, l.s.levels + 8, 0.9f);
  const uint8_t held = zinput::kRightButton | zinput::kCtrl;
  l.bed.Inject({l.R(zmsg::kRightDown, l.Bar(1, 0.5), held), l.R(zmsg::kMouseMove, l.Bar(2, 0.5), held),
                l.R(zmsg::kMouseMove, l.Bar(3, 0.5), held),
                l.R(zmsg::kRightUp, l.Bar(3, 0.5), zinput::kCtrl)});
  EXPECT_EQ(std::vector<float>(l.s.levels, l.s.levels + 5),
            (std::vector<float>{0.9f, 0.25f, 0.25f, 0.25f, 0.9f}));
}

TEST(HarmonicsLayerInput, PointersBeyondTheKeptStatesAreNotHandled) {
  LiveSpectrum l;
  // The window system numbers touch contacts below 16; a record beyond the kept
  // states can only be made by hand.
  for (int32_t contact : {16, 40, -1}) {
    ZInputEvent e;
    e.type = zinput::kLeftDown;
    const ZPoint p = l.Bar(2, 0.5);
    e.x = p.x + l.g->placement.origin.x, e.y = p.y + l.g->placement.origin.y;
    e.modifiers = zinput::kLeftButton;
    e.contact = contact;
    EXPECT_EQ(l.s.layer.OnEvent(*l.g, e), 0) << contact;
  }
  EXPECT_EQ(l.s.levels[2], 0.0f);
}

TEST(HarmonicsLayerInput, AZeroSpanRangeDividesByNothing) {
  LiveSpectrum l;
  l.s.layer.minimum = l.s.layer.maximum = 0.5;
  l.s.layer.levelCount = 3;
  l.bed.Inject({l.R(zmsg::kLeftDown, l.Bar(1, 0.8), zinput::kLeftButton), l.R(zmsg::kLeftUp, l.Bar(1, 0.8))});
  EXPECT_EQ(l.s.levels[1], 0.5f);
  ZRecordingDrawer d;
  d.width = 500, d.height = 400, d.clip = {0, 0, 499, 399};
  l.s.layer.Paint(*l.g, d);
  for (const Fill& f : Fills(d.calls)) EXPECT_GT(f.r.top, -100000);
}

TEST(ParameterMenu, DefaultValueOnOneHarmonicAndTheHelp) {
  ZDialogControlsScope controls;
  struct RecordingHelp : ZControlHelp {
    std::vector<ZControl*> shown;
    void ShowControlHelp(ZControl* c) override { shown.push_back(c); }
  } help;
  ZSlot<ZControlHelp>::Override useHelp(g_controlHelpSlot, &help);
  LiveSpectrum l;
  l.s.layer.baseValue = 0.125;
  std::fill(l.s.levels, l.s.levels + 8, 0.75f);
  auto open = [&](int32_t bar) -> ZPopupMenu* {
    l.bed.RunFor(150);
    l.bed.Inject(
        {l.R(zmsg::kRightDown, l.Bar(bar, 0.5), zinput::kRightButton), l.R(zmsg::kRightUp, l.Bar(bar, 0.5))});
    return dynamic_cast<ZPopupMenu*>(ZDialogRows::ContextMenu());
  };
  auto choose = [&](ZPopupMenu* menu, int32_t row) {
    l.bed.RunFor(150);
    const ZRect r = menu->GetItemRect(row);
    const ZPoint at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    l.bed.Inject({{zmsg::kLeftDown, "Menu", at, zinput::kLeftButton, 0, true},
                  {zmsg::kLeftUp, "Menu", at, 0, 0, true}});
  };
  // Without a help text of the editor's own: "Default value" alone.
  ZPopupMenu* first = open(2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetCount(), 1);
  // A second popup replaces the first (which the GUI closes and deletes).
  l.g->SetHelp(ZString("Shows the spectrum."));
  ZContextMenu* second = ShowParameterMenu(*l.g, nullptr);
  EXPECT_EQ(ZDialogRows::ContextMenu(), second);
  EXPECT_NE(static_cast<ZContextMenu*>(first), second);
  ZDialogRows::ReplaceContextMenu(nullptr);
  ZPopupMenu* menu = open(5);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->GetCount(), 2);
  l.s.edits.clear();
  choose(menu, 0);
  EXPECT_EQ(std::vector<float>(l.s.levels, l.s.levels + 8),
            (std::vector<float>{0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.125f, 0.75f, 0.75f}));
  EXPECT_EQ(l.s.edits, (std::vector<int64_t>{5}));
  menu = open(1);
  ASSERT_NE(menu, nullptr);
  choose(menu, 1);
  ASSERT_EQ(help.shown.size(), 1u);
  EXPECT_EQ(help.shown[0], l.g);
  EXPECT_EQ(l.s.levels[1], 0.75f);
}

}  // namespace
