// The step sequencer window in both uses, headless, by injected input: the count held
// to the storage, random values and shapes, Cancel, the value axis, the preset keys
// and hostile presets, the envelope use through its slot, and the shape icons.
#include "siggen/editor/step_sequencer_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/random.h"
#include "envelope/editor/graph_editor.h"
#include "envelope/editor/step_sequence_editing.h"
#include "graphics/core/raster_testing.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/value_controls.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/factory/grid_layout.h"
#include "gui/window/control_testing.h"
#include "gui/window/header_button.h"
#include "tests/support/gui_test_bed.h"
#include "siggen/signal_generator.h"

namespace {

constexpr const char* kGeneratorWindow = "SignalGenerator_StepSequencer";

// The fixture: an owner window, a generator and one sequencer window over them. A test sets the
// generator's fields before Open, because the constructor clamps them, copies them for Cancel and
// builds the axes from them.
struct Sequencer {
  ZDialogControlsScope controls;
  ZFlatTestStyle style;
  ZGuiTestBed bed;
  ZRecordingWindow* owner = nullptr;
  ZSignalGenerator generator;
  ZStepSequencerEditor* window = nullptr;
  int32_t changes = 0;
  // Counts the window's change events through a pointer to changes, which the fixture's
  // constructor fills in before any window is opened.
  struct Counter : ZEventReceiver {
    int32_t* n;
    void OnChange(ZEventArgs24*) { ++*n; }
  } counter;

  Sequencer() {
    owner = bed.NewWindow("owner", {50, 50}, {200, 100});
    owner->SetStyle(&style);
    // Modeless, so that showing the owner returns and the test can go on. Show does the same for
    // the sequencer window.
    owner->modeless = true;
    owner->Show();
    counter.n = &changes;
  }
  // The window is destroyed here, while the generator, counter and style it refers to are still
  // alive. The members go only after this body.
  ~Sequencer() { Close(); }
  void Open() {
    window = new ZStepSequencerEditor(owner, &generator);
    window->changeEvent.Connect(&counter, &Counter::OnChange);
    Show();
  }
  // Passes no generator. The count and values belong to the test and have to outlive the window,
  // which edits them in place.
  void OpenEnvelopeUse(int32_t* count, double* values) {
    window = new ZStepSequencerEditor(owner, ZString("EnvelopeStepSequencerEditor"),
                                      ZString("Step sequencer"), count, values, nullptr);
    Show();
  }
  // Layout and pending messages are settled before returning, so clicks by path and checks on
  // controls find their final places.
  void Show() {
    window->modeless = true;
    ZTopLevel::Show(window);
    window->RelayoutWindow();
    bed.DrainPending();
  }
  // Resets the pointer, so the destructor may call it again after a test has closed the window
  // itself.
  void Close() {
    if (window) ZControl::Destroy(window);
    window = nullptr;
  }
  // Builds the path from the window's own id, so it fits both uses of the window.
  std::string Path(const std::string& id) const { return window->Id().ToUtf8() + "/" + id; }
  bool Has(const std::string& id) { return window->FindControlById(ZString::FromUtf8(id)) != nullptr; }
  // Copies of the pending values, all 32 of them, so a comparison also covers the steps past the
  // count.
  std::vector<double> Values() const {
    return std::vector<double>(generator.pendingShape.stepValues,
                               generator.pendingShape.stepValues + kMaxSteps);
  }
  std::vector<int32_t> Types() const {
    return std::vector<int32_t>(std::begin(generator.shape.stepTypes), std::end(generator.shape.stepTypes));
  }
};

// Every labelled line of a grid as "label@position".
std::vector<std::string> Labels(ZGraphGrid& grid) {
  std::vector<std::string> out;
  // Lines without text are left out, so the result counts labels and not lines. Positions are cut
  // to three digits, which makes 0.25 read "@0.25" and 1 read "@1".
  for (ZGraphGridLine* line : grid.Lines()) {
    const ZContent* c = line->label.Get();
    if (!c || c->Text().IsEmpty()) continue;
    char at[32];
    std::snprintf(at, sizeof at, "@%.3g", line->position);
    out.push_back(c->Text().ToUtf8() + at);
  }
  return out;
}

TEST(StepSequencerWindow, TheCountIsHeldToTheStorage) {
  // One value above the range and one below: 40 ends as 32 and 0 as 2, while the knob's default
  // keeps the number that was stored.
  for (int32_t stored : {40, 0}) {
    Sequencer s;
    s.generator.shape.stepItemCount = stored;
    s.Open();
    EXPECT_EQ(s.generator.shape.stepItemCount, stored > 32 ? 32 : 2);
    EXPECT_EQ(s.window->CountValue().defaultValue, stored);
    ASSERT_NE(s.window->CountKnob(), nullptr);
    EXPECT_EQ(s.window->CountKnob()->Id().ToUtf8(), "Count");
    // The x grid numbers the steps from 1, at the left edge of each.
    const std::vector<std::string> labels = Labels(s.window->StepGrid());
    EXPECT_EQ(labels.front(), "1@0");
    // As many labels as steps: the closing edge after the last step carries none.
    EXPECT_EQ(int32_t(labels.size()), s.generator.shape.stepItemCount);
  }
}

TEST(StepSequencerWindow, RandomValuesFollowTheQuantizationAndKeepTheUnusedSteps) {
  // 1 is Off and draws freely, while 3 allows only the levels -1, 0 and 1.
  for (int32_t q : {1, 3}) {
    Sequencer s;
    s.generator.shape.stepItemCount = 10;
    s.generator.shape.stepQuantization = q;
    for (double& v : s.generator.pendingShape.stepValues) v = 5;  // a mark no draw gives
    s.Open();
    EXPECT_EQ(s.window->QuantizationValue().FormatValue().ToUtf8(), q == 1 ? "Off" : "3");
    // A fixed seed makes the draws repeatable, so the check for more than three different values
    // cannot fail by chance.
    zrandom::Seed(1234);
    // Reset after opening, so that only events from the click count.
    s.changes = 0;
    ASSERT_TRUE(s.bed.Click(s.Path("RandomValues")));
    std::set<double> seen;
    for (int32_t i = 0; i < 10; ++i) {
      const double v = s.generator.pendingShape.stepValues[i];
      EXPECT_TRUE(v >= -1 && v <= 1) << v;
      // Each draw is stored by way of a float, so turning it into a float and back must change
      // nothing.
      EXPECT_EQ(v, double(float(v)));
      seen.insert(v);
    }
    // With three levels k is 0, 1 or 2, and 2 * k / 2 - 1 gives exactly -1, 0 or 1, so comparing
    // with == is fine.
    if (q == 3)
      for (double v : seen) EXPECT_TRUE(v == -1 || v == 0 || v == 1) << v;
    else
      EXPECT_GT(seen.size(), 3u);
    // Steps 10 to 31 are past the count and must still hold the mark.
    for (int32_t i = 10; i < 32; ++i) EXPECT_EQ(s.generator.pendingShape.stepValues[i], 5);
    EXPECT_GE(s.changes, 1);
    // Committed: the active settings have them too.
    EXPECT_EQ(s.generator.activeShape.stepValues[3], s.generator.pendingShape.stepValues[3]);
  }
}

TEST(StepSequencerWindow, RandomShapesKeepValuesAndTheUnusedSteps) {
  Sequencer s;
  s.generator.shape.stepItemCount = 12;
  // Type 5 marks every step. The 20 steps past the count must still have it at the end, while the
  // first 12 may draw any type, 5 included.
  std::fill(std::begin(s.generator.shape.stepTypes), std::end(s.generator.shape.stepTypes), 5);
  s.Open();
  const std::vector<double> values = s.Values();
  zrandom::Seed(99);
  ASSERT_TRUE(s.bed.Click(s.Path("RandomShapes")));
  std::set<int32_t> seen;
  for (int32_t i = 0; i < 12; ++i) {
    EXPECT_TRUE(s.generator.shape.stepTypes[i] >= 0 && s.generator.shape.stepTypes[i] < 37);
    seen.insert(s.generator.shape.stepTypes[i]);
  }
  EXPECT_GT(seen.size(), 3u);
  for (int32_t i = 12; i < 32; ++i) EXPECT_EQ(s.generator.shape.stepTypes[i], 5);
  // Compares all 32 values, so a draw that touched any of them would show.
  EXPECT_EQ(s.Values(), values);
}

TEST(StepSequencerWindow, CancelRestoresValuesCountAndTypesButNotTheQuantization) {
  Sequencer s;
  s.generator.shape.stepItemCount = 6;
  s.Open();
  // Taken after opening, which is the state Cancel goes back to.
  const std::vector<double> values = s.Values();
  const std::vector<int32_t> types = s.Types();
  // Values and types are changed by the buttons, and the count and quantization by a preset, so
  // every kind of stored state differs before Cancel.
  ASSERT_TRUE(s.bed.Click(s.Path("RandomValues")));
  ASSERT_TRUE(s.bed.Click(s.Path("RandomShapes")));
  ZDataItem preset("preset");
  preset.SetAttribute(ZHashedKey("Count"), ZVariant(int32_t(20)));
  preset.SetAttribute(ZHashedKey("Quantization"), ZVariant(int32_t(5)));
  ASSERT_TRUE(s.window->LoadPreset(preset, nullptr));
  EXPECT_EQ(s.generator.shape.stepItemCount, 20);
  ZControl* cancel = ZGuiTestBed::FindByCaption(s.window, ZString("Cancel"));
  ASSERT_NE(cancel, nullptr);
  // The button is found by its caption and has no path here, so the press and release are injected
  // at its centre in window coordinates.
  const ZPoint at = ZGuiTestBed::CenterOf(cancel);
  s.bed.backend->InjectMouse(s.bed.H(s.window), zmsg::kLeftDown, at.x, at.y, zinput::kLeftButton);
  s.bed.backend->InjectMouse(s.bed.H(s.window), zmsg::kLeftUp, at.x, at.y, 0);
  s.bed.DrainPending();
  EXPECT_EQ(s.Values(), values);
  EXPECT_EQ(s.Types(), types);
  EXPECT_EQ(s.generator.shape.stepItemCount, 6);
  // The preset's 5 stays, because the constructor keeps no copy of the quantization for Cancel.
  EXPECT_EQ(s.generator.shape.stepQuantization, 5);
}

TEST(StepSequencerWindow, TheValueAxisFollowsBaseAndQuantization) {
  {
    Sequencer s;
    s.generator.shape.stepBaseLowest = 1;
    s.Open();
    // Quantization is at its default here, so the percent grid is expected and not the level grid.
    EXPECT_EQ(s.window->Graph()->yGrid, &s.window->PercentGrid());
    const std::vector<std::string> labels = Labels(s.window->PercentGrid());
    // Positions run from 0 to 1 along the axis. With the base at 0% a label's position is its
    // percentage: 50% lies at 0.5.
    EXPECT_NE(std::find(labels.begin(), labels.end(), "0%@0"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "50%@0.5"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "100%@1"), labels.end());
    EXPECT_EQ(s.window->Graph()->yMin, 0);
  }
  {
    Sequencer s;
    s.generator.shape.stepBaseLowest = 0;
    s.Open();
    const std::vector<std::string> labels = Labels(s.window->PercentGrid());
    // With the base off the axis covers -100% to 100%, which moves 0% to the middle, at 0.5.
    EXPECT_NE(std::find(labels.begin(), labels.end(), "-100%@0"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "0%@0.5"), labels.end());
    EXPECT_EQ(s.window->Graph()->yMin, -1);
  }
  {
    Sequencer s;
    s.generator.shape.stepQuantization = 5;
    s.Open();
    EXPECT_EQ(s.window->Graph()->yGrid, &s.window->LevelGrid());
    // Five levels divide the axis into four equal parts, and the labels are level numbers instead
    // of percentages.
    EXPECT_EQ(Labels(s.window->LevelGrid()),
              (std::vector<std::string>{"0@0", "1@0.25", "2@0.5", "3@0.75", "4@1"}));
    EXPECT_EQ(s.window->Layer().levelCount, 5);
  }
}

TEST(StepSequencerWindow, TheQuantizationListReadsOffOnlyForItsFirstEntry) {
  int32_t q = 1;
  ZSpecialParamValue value(&q, 1, 100, 1, ZString("Off"));
  // List positions count from 0 and values from 1, so position 0 is the value 1, which reads
  // "Off", and position 1 is the value 2.
  EXPECT_EQ(value.GetStepCount(), 100);
  EXPECT_EQ(value.GetStepContent(0).Get()->Text().ToUtf8(), "Off");
  EXPECT_EQ(value.GetStepContent(1).Get()->Text().ToUtf8(), "2");
  EXPECT_EQ(value.GetStepContent(2).Get()->Text().ToUtf8(), "3");
  // Writes the variable behind the value directly, to show that FormatValue reads it anew on each
  // call.
  q = 7;
  EXPECT_EQ(value.FormatValue().ToUtf8(), "7");
}

TEST(StepSequencerWindow, PresetKeys) {
  Sequencer s;
  // Each number differs from what a reader falls back to, so a key that was not saved or read
  // would be noticed.
  s.generator.shape.stepItemCount = 7;
  s.generator.shape.stepQuantization = 4;
  s.generator.shape.stepTypes[2] = 9;
  s.Open();
  ZDataItem saved("preset");
  ASSERT_TRUE(s.window->SavePreset(saved, 0, nullptr, true, ZString()));
  EXPECT_EQ(saved.GetAttributeText(ZHashedKey("Count"), ZString()).ToUtf8(), "7");
  EXPECT_EQ(saved.GetAttributeText(ZHashedKey("Quantization"), ZString()).ToUtf8(), "4");
  // All 32 values are saved although only 7 steps are in use.
  EXPECT_TRUE(saved.HasAttribute(ZHashedKey("Item31")));
  EXPECT_EQ(saved.GetAttributeText(ZHashedKey("Types2"), ZString()).ToUtf8(), "9");
  EXPECT_FALSE(saved.HasAttribute(ZHashedKey("STEPPRESET")));

  // Without "Count" the count stays; without "Quantization" it is Off.
  ZDataItem bare("preset");
  bare.SetAttribute(ZHashedKey("Item0"), ZVariant(0.5));
  ASSERT_TRUE(s.window->LoadPreset(bare, nullptr));
  EXPECT_EQ(s.generator.shape.stepItemCount, 7);
  EXPECT_EQ(s.generator.shape.stepQuantization, 1);
  EXPECT_EQ(s.generator.pendingShape.stepValues[0], 0.5);
  EXPECT_EQ(s.generator.pendingShape.stepValues[1], 0);
  // Going from 4 levels to Off must also bring the percent axis back, which shows that a load
  // rebuilds the grids.
  EXPECT_EQ(s.window->Graph()->yGrid, &s.window->PercentGrid());

  // A write of quantization Off leaves the key out; a read gives back what was saved.
  ZDataItem again("preset");
  ASSERT_TRUE(s.window->SavePreset(again, 0, nullptr, true, ZString()));
  EXPECT_FALSE(again.HasAttribute(ZHashedKey("Quantization")));
  // Loads the first preset over the changed state, so the 4 must come from the preset and not from
  // what was there before.
  ASSERT_TRUE(s.window->LoadPreset(saved, nullptr));
  EXPECT_EQ(s.generator.shape.stepQuantization, 4);
  EXPECT_EQ(s.generator.shape.stepTypes[2], 9);
}

TEST(StepSequencerWindow, AHostilePresetOpensWithTheHeldValues) {
  Sequencer s;
  // Neither the depth nor the base is a key of a step preset. They get known numbers here and must
  // have them after the load.
  s.generator.pendingShape.stepDepth = 0.4;
  s.generator.shape.stepBaseLowest = 0;
  s.Open();
  ZDataItem preset("preset");
  preset.SetAttribute(ZHashedKey("Count"), ZVariant(int32_t(99)));
  // A number far above the range, stored as a double: it fits in 32 bits and is then cut to 100.
  preset.SetAttribute(ZHashedKey("Quantization"), ZVariant(1e9));
  preset.SetAttribute(ZHashedKey("Item3"), ZVariant(std::numeric_limits<double>::quiet_NaN()));
  preset.SetAttribute(ZHashedKey("Item4"), ZVariant(std::numeric_limits<double>::infinity()));
  preset.SetAttribute(ZHashedKey("Item5"), ZVariant(0.25));
  preset.SetAttribute(ZHashedKey("Types1"), ZVariant(int32_t(400)));
  ASSERT_TRUE(s.window->LoadPreset(preset, nullptr));
  EXPECT_EQ(s.generator.shape.stepItemCount, 32);
  EXPECT_EQ(s.generator.shape.stepQuantization, 100);
  // One grid line per level, so the limit of 100 also bounds the number of lines.
  EXPECT_EQ(s.window->LevelGrid().Lines().Count(), 100);
  // NaN and infinity both read as 0, while the finite 0.25 next to them comes through unchanged.
  EXPECT_EQ(s.generator.pendingShape.stepValues[3], 0);
  EXPECT_EQ(s.generator.pendingShape.stepValues[4], 0);
  EXPECT_EQ(s.generator.pendingShape.stepValues[5], 0.25);
  // 400 is no shape type and becomes 0, so it can never be used as an index into the shapes.
  EXPECT_EQ(s.generator.shape.stepTypes[1], 0);
  EXPECT_EQ(s.generator.pendingShape.stepDepth, 0.4);
  EXPECT_EQ(s.generator.shape.stepBaseLowest, 0);
}

TEST(StepSequencerWindow, TheEnvelopeUseHasNoGeneratorControls) {
  Sequencer s;
  int32_t count = 4;
  double values[kMaxSteps] = {};
  s.OpenEnvelopeUse(&count, values);
  EXPECT_TRUE(s.Has("Count"));
  EXPECT_TRUE(s.Has("graph"));
  // The controls that are made only with a generator must all be missing.
  for (const char* id : {"Types", "Type0", "Quantization", "RandomValues", "RandomShapes"})
    EXPECT_FALSE(s.Has(id)) << id;
  std::set<std::string> header;
  for (const ZHeaderButton* b : s.window->HeaderButtons()) header.insert(b->name.ToUtf8());
  EXPECT_EQ(header.count("StepBaseLowest"), 0u);
  // The preset bar is there in both uses.
  EXPECT_EQ(header.count("Presets"), 1u);
  EXPECT_EQ(header.count("Copy"), 1u);
  // Each grid layout found overwrites the answer, so it is the last one that decides.
  bool twoColumns = false;
  for (ZLayout* layout : s.window->Layouts())
    if (auto* grid = dynamic_cast<ZGridLayout*>(layout)) twoColumns = grid->Columns() == 2;
  EXPECT_TRUE(twoColumns);
  // The bars, and a reset to the owner's base value.
  s.window->Layer().minimum = -2, s.window->Layer().maximum = 2, s.window->Layer().baseValue = 0.5;
  // Away from the base value 0.5, so that a reset can be seen.
  values[1] = 1.5;
  g_guiSettings.rightClickDefault = true;  // a plain right click resets
  ZGraphEditor* graph = s.window->Graph();
  const ZRect& plot = graph->PlotArea();
  // With 4 steps the second covers 1/4 to 2/4 of the width, so its centre is at 3/8. That is the
  // step with index 1.
  const ZPoint at{plot.left + (plot.right - plot.left) * 3 / 8, (plot.top + plot.bottom) / 2};
  s.bed.Inject({{zmsg::kRightDown, s.Path("graph"), at, zinput::kRightButton, 0, true},
                {zmsg::kRightUp, s.Path("graph"), at, 0, 0, true}});
  // The reset takes the base set on the layer after opening, and writes it into the caller's
  // array.
  EXPECT_EQ(values[1], 0.5);
  // Without a generator there is no "Base on 0%", so the axis begins at -100%, even with the
  // layer's range set to -2..2.
  EXPECT_EQ(Labels(s.window->PercentGrid()).front(), "-100%@0");
}

TEST(StepSequencerWindow, TheEnvelopeSlotEditsModallyAndCancelPutsBack) {
  ZDialogControlsScope controls;
  ZFlatTestStyle style;
  ZGuiTestBed bed;
  // Fills the slot as a program would at its start. The window is reached only through the
  // interface from here on.
  RegisterStepSequencer();
  ZStepSequenceEditing* editing = g_stepSequenceEditingSlot.Get();
  ASSERT_NE(editing, nullptr);
  auto* owner = bed.NewWindow("owner", {50, 50}, {200, 100});
  owner->SetStyle(&style);
  // Above the storage on purpose: the window brings it down to 32 and, as Ok is pressed, it stays
  // so.
  int32_t count = 50;
  double values[kMaxSteps] = {};
  // A press at the graph's centre sets the step there to about the middle of the range.
  bed.Script({ZScriptStep::Wait(50), ZScriptStep::Click("EnvelopeStepSequencerEditor/graph"),
              ZScriptStep::Press("Ok")});
  EXPECT_TRUE(editing->EditSteps(owner, &count, values, 0, 10, 2));
  EXPECT_FALSE(bed.scriptFailed);
  EXPECT_EQ(count, 32);
  // One step, near the middle of 0..10.
  const double* set = std::find_if(values, values + kMaxSteps, [](double v) { return v != 0; });
  ASSERT_NE(set, values + kMaxSteps);
  // The middle of 0..10 is 5. The tolerance allows for the click landing on a whole pixel.
  EXPECT_NEAR(*set, 5, 0.5);
  // All other steps must still be exactly 0, so one click edits one step.
  EXPECT_EQ(std::count(values, values + kMaxSteps, 0.0), kMaxSteps - 1);
  bed.Script({ZScriptStep::Wait(50), ZScriptStep::Click("EnvelopeStepSequencerEditor/graph"),
              ZScriptStep::Press("Cancel")});
  // 9 is well away from the 5 that a click at the centre gives, so a value that was not put back
  // would be found.
  std::fill(values, values + kMaxSteps, 9.0);
  count = 12;
  EXPECT_FALSE(editing->EditSteps(owner, &count, values, 0, 10, 2));
  EXPECT_EQ(std::count(values, values + kMaxSteps, 9.0), kMaxSteps);
  EXPECT_EQ(count, 12);
  // Empties the slot again, so tests that run later in the same process do not find it filled.
  g_stepSequenceEditingSlot.Set(nullptr);
}

TEST(StepSequencerWindow, TheShapeIcons) {
  Sequencer s;
  s.Open();
  // Type buttons carry their icons, switch the selected type and switch off again.
  ASSERT_TRUE(s.Has("Types"));
  for (int32_t t = 0; t < 37; ++t) EXPECT_TRUE(s.Has("Type" + std::to_string(t))) << t;
  // The first click stores the button's switched value, 17. The second stores the unswitched one,
  // -1, which leaves no type selected.
  ASSERT_TRUE(s.bed.Click(s.Path("Types/Type17")));
  EXPECT_EQ(s.window->Layer().selectedType, 17);
  ASSERT_TRUE(s.bed.Click(s.Path("Types/Type17")));
  EXPECT_EQ(s.window->Layer().selectedType, -1);
  // The 37 icons side by side, 8 to a row, on a grey ground.
  ZBitmap grid(8 * 34, 5 * 34);
  for (int32_t y = 0; y < grid.Height(); ++y)
    for (int32_t x = 0; x < grid.Width(); ++x) grid.PixelWord(x, y) = 0xFF808080u;
  for (int32_t t = 0; t < 37; ++t) {
    const ZBitmap& icon = s.window->Icon(t);
    ASSERT_EQ(icon.Width(), 32);
    ASSERT_EQ(icon.Height(), 32);
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 32; ++x) {
        // PixelWord is called through a const_cast because Icon returns a const reference. The
        // pixel is only read.
        const uint32_t p = const_cast<ZBitmap&>(icon).PixelWord(x, y);
        const uint32_t a = p >> 24;
        uint32_t out = 0xFF000000u;
        // Blends each channel over the grey by the pixel's alpha: alpha 0 leaves 0x80 and alpha
        // 255 gives the icon's own colour. The result is opaque, so the picture also shows where
        // an icon is transparent.
        for (int32_t shift : {0, 8, 16}) {
          const uint32_t c = (p >> shift) & 0xFF, g = 0x80;
          out |= ((c * a + g * (255 - a)) / 255) << shift;
        }
        // Type 17 is in column 1 and row 2, so its top left pixel goes to x = 1 + 34 = 35 and y =
        // 1 + 68 = 69.
        grid.PixelWord(1 + (t % 8) * 34 + x, 1 + (t / 8) * 34 + y) = out;
      }
  }
  // One picture covers all the icons, so a change to any shape, to the fill or to the style colour
  // shows up here.
  ExpectGoldenPng(grid, "siggen/step_shape_icons");
}

}  // namespace
