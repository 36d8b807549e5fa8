// The value-entry panels on the headless backend: which frequency ranges get the
// note panel, the key picked from the edit's text, the frequency a key writes, the
// octave buttons, the note lengths of the tempo panel and the tap tempo.
#include "gui/controls/value_panels.h"

#include <gtest/gtest.h>

#include <string>

#include "graphics/core/recording_drawer_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/edit.h"
#include "gui/controls/piano.h"
#include "gui/factory/object_layout.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Each test makes its popup with MakePopup, adds a panel to it and only then calls Show, because
// Show gives sizes to whichever panel controls it finds by then.
struct Panels : ::testing::Test {
  // Members are destroyed in reverse order, so the bed goes before the style and the creator
  // scope. The popup is handed the style's address, so keep the style declared ahead of the bed.
  ZScrollBarTestStyle style;
  ZContentControlsScope controls;
  ZGuiTestBed bed;
  ZRecordingWindow* popup = nullptr;
  ZEdit* edit = nullptr;

  // The value entry's shape: a column with the edit "Value".
  void MakePopup(const char* text) {
    popup = bed.NewWindow("pop", {100, 100}, {300, 200});
    popup->SetStyle(&style);
    auto* column = new ZObjectLayout(popup, ZObjectLayout::kVertical);
    edit = new ZEdit(popup, ZString("Value"), ZString::FromUtf8(text), false);
    column->AddControlAndResetPlacement(edit);
  }
  void Show() {
    // The flat style measures no text: the controls get sizes of their own.
    edit->minClientSize = {120, 16};
    // The list holds the ids of both panels; those the popup does not have are skipped.
    for (const char* id : {"Tap", "Sync", "Tuning", "Octave up", "Octave down"})
      if (ZControl* c = popup->FindControlById(ZString(id))) c->minClientSize = {40, 16};
    popup->modeless = true;
    popup->Show();
    popup->RelayoutWindow();
    bed.DrainPending();
  }
  void Click(const std::string& path, ZPoint at = {}, bool offset = false) {
    bed.Inject({{zmsg::kLeftDown, path, at, zinput::kLeftButton, 0, offset}, {zmsg::kLeftUp, path, at, 0, 0, offset}});
  }
  std::string EditText() const { return edit->Text().ToUtf8(); }
};

TEST_F(Panels, FrequencyRangesThatGetTheNotePanel) {
  // A range gets the panel when it overlaps 20..20000 by more than an end point: 10..25 shares
  // 20..25, while 1..20 and 20000..30000 only touch a limit.
  struct Case {
    double minimum, maximum;
    bool panel;
  } cases[] = {{10, 25, true}, {20, 20000, true}, {1, 20, false}, {20000, 30000, false}, {19999, 30000, true}};
  for (const Case& k : cases) {
    MakePopup("440");
    ZFrequencyLinearValue value(440.0, k.minimum, k.maximum);
    ZValuePopupParent parent(*popup);
    EXPECT_EQ(value.CreatePopup(parent), k.panel) << k.minimum << ".." << k.maximum;
    EXPECT_EQ(popup->FindControlById(ZString("NoteToFrequency")) != nullptr, k.panel);
    bed.Delete(popup);
  }
}

TEST_F(Panels, TheEditTextPicksTheKey) {
  // 1500 Hz lies 12 * log2(1500 / 440) = 21.2 semitones above key 69, which rounds to 90 in each
  // spelling. 99999 is held to 20000 Hz, whose nearest note, 135, is then held to 127.
  struct Case {
    const char* text;
    int32_t key;
  } cases[] = {{"1.5 kHz", 90}, {"1500", 90}, {"1,5 KHZ", 90}, {"440", 69}, {"0", 0}, {"880", 81}, {"99999", 127}};
  for (const Case& k : cases) {
    MakePopup(k.text);
    auto* panel = new ZNoteFrequencyPanel(popup, 20, 20000);
    EXPECT_EQ(panel->Piano()->SelectedKey(), k.key) << k.text;
    bed.Delete(popup);
  }
  // "0" is raised to 0.00001 Hz, which is below 1 Hz: KeyOfFrequency gives -1, although the piano
  // reports key 0 for the same text.
  MakePopup("0");
  auto* panel = new ZNoteFrequencyPanel(popup, 20, 20000);
  EXPECT_EQ(panel->KeyOfFrequency(panel->GetEditFrequency()), -1);
  EXPECT_EQ(panel->KeyOfFrequency(1500), 90);
}

TEST_F(Panels, AKeyWritesItsFrequencyAtTheTuning) {
  MakePopup("440");
  auto* panel = new ZNoteFrequencyPanel(popup, 20, 20000);
  *panel->Tuning().value = 432;
  Show();
  ZPiano* piano = panel->Piano();
  // The key rectangles are read after a paint whose clip is far larger than the popup, so that
  // clipping leaves out no key.
  ZRecordingDrawer rec;
  rec.clip = {-5000, -5000, 5000, 5000};
  piano->PaintContent(rec);
  const ZRect r = piano->UpperRects()[69];
  // Were key 69 scrolled out to the left, the click below would miss it.
  ASSERT_GE(r.left, piano->placement.clientRect.left);
  Click("pop/NoteToFrequency/Piano", {(r.left + r.right) / 2, r.top + 2}, true);
  EXPECT_EQ(EditText(), "432.0000");
  Click("pop/NoteToFrequency/Octave up");
  EXPECT_EQ(EditText(), "864.0000");
  // Each click starts from the number the last one wrote: 864 goes through 432 to 216.
  Click("pop/NoteToFrequency/Octave down");
  Click("pop/NoteToFrequency/Octave down");
  EXPECT_EQ(EditText(), "216.0000");
}

TEST_F(Panels, NoteLengths) {
  // Steps come in threes (triplet, plain, dotted) and three steps up double the length. Step 22 is
  // two doublings above 16, so 500 * 4 = 2000 ms; step 37 is seven, so 500 * 128 = 64000 ms.
  EXPECT_DOUBLE_EQ(ZTempoSyncPanel::LengthMs(ZTempoSyncPanel::kQuarterNote), 500);
  EXPECT_DOUBLE_EQ(ZTempoSyncPanel::LengthMs(15), 500 / 1.5);  // "1/4 T"
  EXPECT_DOUBLE_EQ(ZTempoSyncPanel::LengthMs(17), 750);        // "1/4 D"
  EXPECT_DOUBLE_EQ(ZTempoSyncPanel::LengthMs(22), 2000);       // "1"
  EXPECT_DOUBLE_EQ(ZTempoSyncPanel::LengthMs(37), 64000);      // "32"

  MakePopup("100");
  ZTimeParamValue time(0.1, 0.0, 10.0);
  ZValuePopupParent parent(*popup);
  ASSERT_TRUE(time.CreatePopup(parent));
  // Both panels answer to this id, so it is the cast that proves a time got the tempo panel.
  auto* panel = dynamic_cast<ZTempoSyncPanel*>(popup->FindControlById(ZString("NoteToFrequency")));
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->Sync().FormatValue().ToUtf8(), "1/4");
  Show();
  // The wheel steps the length away and back: a quarter note writes its length.
  for (int32_t delta : {120, -120}) {
    // The move puts the pointer on the list first; the wheel message itself names only the window.
    bed.Inject({{zmsg::kMouseMove, "pop/NoteToFrequency/Sync", {}}});
    bed.backend->Inject(ZWindowMessage::Make(zmsg::kMouseWheel, bed.H(popup), 0, delta));
    bed.DrainPending();
  }
  EXPECT_EQ(*panel->Sync().value, ZTempoSyncPanel::kQuarterNote);
  EXPECT_EQ(EditText(), "500.0000");
}

TEST_F(Panels, TapTempo) {
  MakePopup("100");
  new ZTempoSyncPanel(popup);
  Show();
  // A single tap has no interval to measure, so the text stays.
  Click("pop/NoteToFrequency/Tap");
  EXPECT_EQ(EditText(), "100");
  for (int i = 0; i < 2; ++i) {
    // The result is the mean over all taps so far: 500 ms over 1 interval, then 1000 ms over 2.
    bed.clock.Advance(500);
    Click("pop/NoteToFrequency/Tap");
    EXPECT_EQ(EditText(), "500 ms") << i;
  }
  // A quick repeat is not counted; a long pause starts over.
  bed.clock.Advance(5);
  // The tap adds no interval but still moves the end time: 1005 ms over 2 intervals shows as 502.
  Click("pop/NoteToFrequency/Tap");
  EXPECT_EQ(EditText(), "502 ms");
  edit->SetText(ZString("x"));
  bed.clock.Advance(2001);
  // After 2001 ms this counts as a first tap again, so the marker "x" must survive it.
  Click("pop/NoteToFrequency/Tap");
  EXPECT_EQ(EditText(), "x");
  bed.clock.Advance(300);
  Click("pop/NoteToFrequency/Tap");
  EXPECT_EQ(EditText(), "300 ms");
}

struct CountingControl : ZControl {
  using ZControl::ZControl;
  int32_t invalidations = 0;
  void Invalidate() override {
    ++invalidations;
    ZControl::Invalidate();
  }
};

TEST_F(Panels, UpdateLayoutAndSetFont) {
  MakePopup("1");
  auto* c = new CountingControl(popup, ZString("c"));
  popup->Layouts().back()->AddControlAndResetPlacement(c);
  ZControl::UpdateLayout(c);
  EXPECT_EQ(c->invalidations, 0);  // the window was never laid out
  Show();
  c->invalidations = 0;
  ZControl::UpdateLayout(c);
  EXPECT_EQ(c->invalidations, 1);
  // A hidden control has nothing to repaint, so the count must stay at 0.
  c->SetVisible(false);
  c->invalidations = 0;
  ZControl::UpdateLayout(c);
  EXPECT_EQ(c->invalidations, 0);
  const int32_t before = popup->placement.relayoutCount;
  // A window is laid out again rather than just repainted, hence the other counter.
  ZControl::UpdateLayout(popup);
  EXPECT_GT(popup->placement.relayoutCount, before);
  ZControl::SetFont(c, 4);
  EXPECT_EQ(c->fontIndex, 4);
}

}  // namespace
