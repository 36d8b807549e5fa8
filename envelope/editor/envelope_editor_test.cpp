// The envelope editor control: its own envelope or a lent one, enabling, sizes, the
// change event, repaints from the posted event, and its preset bar.
#include "envelope/editor/envelope_editor.h"

#include <gtest/gtest.h>

#include "envelope/editor/envelope_graph_testing.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

struct EditorBed {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZControl* window = nullptr;
  EditorBed() {
    for (auto [k, v] : std::vector<std::pair<int32_t, int32_t>>{{2, 3}, {3, 3}, {4, 4}, {6, 5}, {8, 8}, {10, 8}, {48, 48}, {38, 90}, {39, 40}, {40, 255}})
      style.metrics[k] = v;
    window = bed.NewWindow("w", {100, 100}, {16, 16});
    window->SetStyle(&style);
  }
  void Show(ZControl* client) {
    window->SetClientControl(client);
    window->modeless = true;
    window->Show();
    window->RelayoutWindow();
    bed.DrainPending();
  }
  ~EditorBed() { bed.Delete(window); }
};

TEST(EnvelopeEditor, WithoutEnvelopeItStartsDisabledUntilCreatedForUse) {
  EditorBed b;
  auto* plain = new ZEnvelopeEditor(b.window, ZString("Plain"), nullptr, ZString(), 0, 1);
  EXPECT_FALSE(plain->IsEnabled());
  EXPECT_EQ(plain->GraphEditor()->minClientSize, (ZPoint{0, 0}));  // size 0: the editor's own default
  EXPECT_EQ(plain->GraphEditor()->Id().ToUtf8(), "EnvelopeEditorGraph");
  ZEnvelopeEditor* made = CreateEnvelopeEditor(b.window, ZString("Made"), 120, 1);
  EXPECT_TRUE(made->IsEnabled());
  EXPECT_EQ(made->GraphEditor()->minClientSize, (ZPoint{120, 120}));
  const ZEnvelope& e = *made->Layer().Envelope();
  ASSERT_EQ(e.Count(), 2);
  EXPECT_EQ(e.Point(0).x, 0);
  EXPECT_EQ(e.Point(0).y, 0);
  EXPECT_EQ(e.Point(1).x, 1);
  EXPECT_EQ(e.Point(1).y, 1);
  EXPECT_EQ(made->Presets().Name().ToUtf8(), "zenvelope");
  EXPECT_FALSE(made->HeaderButtons().empty());  // the preset bar
}

TEST(EnvelopeEditor, ALentEnvelopeIsEditedAndAnnouncedThroughTheControl) {
  EditorBed b;
  ZEnvelope lent;
  ZLock lock;
  lent.lock = &lock;
  lent.ResetToLine(0.2, 0.2);
  auto* editor = new ZEnvelopeEditor(b.window, ZString("Env"), &lent, ZString("Shape"), 200, 0);
  EXPECT_TRUE(editor->IsEnabled());
  EXPECT_EQ(editor->Layer().Envelope(), &lent);
  EXPECT_EQ(editor->GraphEditor()->xGrid->Lines().Count(), 101);  // percent lines 0..100
  b.Show(editor);
  struct Heard : ZEventReceiver {
    int32_t n = 0;
    void On(ZEventArgs24*) { ++n; }
  } heard;
  editor->changeEvent.Connect(&heard, &Heard::On);
  // A double click on the flat line (away from its curvature handle in the middle)
  // inserts a point there.
  ZGraphEditor* g = editor->GraphEditor();
  const ZRect& plot = g->PlotArea();
  const ZPoint at{(3 * plot.left + plot.right) / 4, GraphPixel(editor->Layer().ToPixelY(0.2))};
  b.bed.Inject({{zmsg::kLeftDown, "w/Env/EnvelopeEditorGraph", at, zinput::kLeftButton, 0, true},
                {zmsg::kLeftUp, "w/Env/EnvelopeEditorGraph", at, 0, 0, true},
                {zmsg::kLeftDoubleClick, "w/Env/EnvelopeEditorGraph", at, zinput::kLeftButton, 0, true},
                {zmsg::kLeftUp, "w/Env/EnvelopeEditorGraph", at, 0, 0, true}});
  EXPECT_EQ(lent.Count(), 3);
  EXPECT_GE(heard.n, 1);
  // A change made elsewhere reaches the graph through the posted event.
  b.bed.DrainPending();
  ZEventArgs24 posted{nullptr, nullptr, 0};
  lent.posted.Post(&g_mainEventQueue, posted);
  EXPECT_EQ(g_mainEventQueue.Count(), 1);
  b.bed.DrainPending();
  EXPECT_EQ(g_mainEventQueue.Count(), 0);
  // The mouse leaves the plot, so that no value box covers the picture.
  b.bed.Inject({{zmsg::kMouseMove, "w/Env/EnvelopeEditorGraph", {2, 2}, 0, 0, true}});
  ZBitmap shot;
  b.bed.ws->GetWindowScreenshot(b.window, shot);
  ExpectGoldenPng(shot, "envelope/envelope_editor");
}

}  // namespace

namespace {

// What CreateEnvelopeEditor shows: its own envelope, the line rising from 0 to 1.
TEST(EnvelopeEditor, CreatedEditorShowsTheRisingLine) {
  EditorBed b;
  ZEnvelopeEditor* made = CreateEnvelopeEditor(b.window, ZString("Made"), 160, 1);
  b.Show(made);
  b.bed.Inject({{zmsg::kMouseMove, "w/Made/EnvelopeEditorGraph", {2, 2}, 0, 0, true}});
  ZBitmap shot;
  b.bed.ws->GetWindowScreenshot(b.window, shot);
  ExpectGoldenPng(shot, "envelope/envelope_editor_created");
}

}  // namespace
