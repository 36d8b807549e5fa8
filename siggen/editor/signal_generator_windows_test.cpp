// The editor's tool windows headless: the custom shape window's axis and presets, the
// advanced window's switches, sample controls, ranges and harmonic tags, and the
// harmonics generator's visibility rules, values, seed and sample analysis; and
// preset sample paths that name no regular file.
#include <gtest/gtest.h>
#include <fstream>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "audio/sample_buffer.h"
#include "core/random.h"
#include "envelope/editor/graph_editor.h"
#include "envelope/serializer.h"
#include "gui/controls/check_box.h"
#include "gui/controls/controls_testing.h"
#include "gui/controls/edit.h"
#include "gui/controls/value_controls.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/window/control_testing.h"
#include "gui/window/enable_switch.h"
#include "tests/support/gui_test_bed.h"
#include "io/file_stream.h"
#include "siggen/editor/advanced_window.h"
#include "siggen/editor/custom_shape_window.h"
#include "siggen/editor/harmonics_generator_window.h"
#include "siggen/sample_file.h"
#include "siggen/signal_generator.h"

namespace {

// The surroundings each window test needs. Members are destroyed in reverse order, so the
// generator goes first; a window opened on it holds its address and has to be destroyed by the
// test before the Owner ends.
struct Owner {
  ZDialogControlsScope controls;
  ZFlatTestStyle style;
  ZGuiTestBed bed;
  ZRecordingWindow* owner = nullptr;
  ZSignalGenerator generator;
  Owner() {
    owner = bed.NewWindow("owner", {20, 20}, {300, 200});
    owner->SetStyle(&style);
    owner->modeless = true;
    owner->Show();
  }
  template <class W>
  W* Open() {
    // The window is returned after its pending messages have been handled, so a test can look at
    // its controls at once. The caller destroys it.
    auto* w = new W(owner, &generator);
    ZTopLevel::ShowWindow(w);
    bed.DrainPending();
    return w;
  }
  std::string Dir() const { return bed.folders.dir.str(); }
  // A person clicks later than the pause after a window was shown.
  bool Click(const std::string& path) {
    // Moves the test clock one millisecond past the end of the pause, without real waiting. With
    // 300 ms left it advances by 301.
    if (bed.windows->IsInputPaused(ZNowMs())) bed.clock.Advance(bed.windows->pauseEnd - ZNowMs() + 1);
    return bed.Click(path);
  }
};

std::vector<std::string> Labels(ZGraphGrid& grid) {
  std::vector<std::string> out;
  // The lock is held for the whole walk over the lines. Lines with no label or an empty one are
  // left out, so the result counts labelled lines and not all lines.
  ZLockGuard guard(grid.Lock());
  for (ZGraphGridLine* line : grid.Lines())
    if (const ZContent* c = line->label.Get(); c && !c->Text().IsEmpty()) out.push_back(c->Text().ToUtf8());
  return out;
}

// --- custom shape window ---

TEST(CustomShapeWindow, BarsAndBeatsFromOneToFiveUnlessTheAlternateShapeSet) {
  Owner o;
  auto* w = o.Open<ZCustomShapeWindow>();
  EXPECT_EQ(w->Id().ToUtf8(), "SignalGenerator_EnvelopeEditor");
  EXPECT_EQ(w->Caption().ToUtf8(), "Edit the signal shape");
  EXPECT_EQ(w->Graph()->xGrid, &w->BarGrid());
  EXPECT_EQ(w->Graph()->xMin, 1.0);
  EXPECT_EQ(w->Graph()->xMax, 5.0);
  const std::vector<std::string> labels = Labels(w->BarGrid());
  // Four bars of four beats. A label's index is (bar - 1) * 4 + (beat - 1): index 1 is bar 1 beat
  // 2, and index 15 is bar 4 beat 4. The first beat of bar 1 shows the bar number alone.
  ASSERT_EQ(labels.size(), 16u);
  EXPECT_EQ(labels[0], "1");
  EXPECT_EQ(labels[1], "1.2");
  EXPECT_EQ(labels[15], "4.4");
  // The readout stays a plain number on the axis and does not use the bar and beat notation of the
  // grid labels.
  EXPECT_EQ(w->Graph()->xFormatter(*w->Graph(), 1.25).ToUtf8(), "1.25");
  EXPECT_EQ(w->Presets().Name().ToUtf8(), "ZOscillatorCustomShape");
  // The window edits the generator's own envelope.
  EXPECT_EQ(w->Layer().GetEnvelope(), &o.generator.shape.customShape);
  ZControl::Destroy(w);

  // Set before the second window is opened, after the first one is gone. That window has to use
  // its ordinary grid and an axis that ends at 1 instead of 5.
  o.generator.useAlternateShapeSet = 1;
  auto* alternate = o.Open<ZCustomShapeWindow>();
  EXPECT_EQ(alternate->Graph()->xGrid, &alternate->XGrid());
  EXPECT_EQ(alternate->Graph()->xMax, 1.0);
  ZControl::Destroy(alternate);
}

// --- advanced settings window ---

TEST(AdvancedWindow, ShowPositionOnlyWithAKnownPlaybackPosition) {
  // 0 is the smallest position that counts as known, so the pair tests both sides of the boundary.
  // Each round uses a fresh generator and window.
  for (double highlight : {-1.0, 0.0}) {
    Owner o;
    o.generator.highlightPosition = highlight;
    auto* w = o.Open<ZSignalGeneratorAdvancedWindow>();
    EXPECT_EQ(w->FindControlById(ZString("Position")) != nullptr, highlight >= 0) << highlight;
    // These controls do not depend on the position and must be there in both rounds.
    for (const char* id : {"Normalize", "Invert", "Crossfading", "Interpolate10"})
      EXPECT_NE(w->FindControlById(ZString(id)), nullptr) << id;
    ZControl::Destroy(w);
  }
}

TEST(AdvancedWindow, TransformationsStartCollapsedWhenBothAreOff) {
  for (int both : {0, 1}) {
    Owner o;
    // Only the amplitude transform is switched here; the other one keeps its default. One enabled
    // transformation is enough for the section to start open.
    o.generator.shape.amplitudeTransformEnable = uint8_t(both);
    auto* w = o.Open<ZSignalGeneratorAdvancedWindow>();
    ZControl* t = w->FindControlById(ZString("Transformations"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->collapse.collapsable, true);
    EXPECT_EQ(t->IsCollapsed(), both == 0) << both;
    ZControl::Destroy(w);
  }
}

// Each "Enable" switch governs its panel or editor: off, the contents are disabled
// while the panel itself stays enabled.
TEST(AdvancedWindow, EnableSwitchesGovernTheirPanels) {
  for (const uint8_t on : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(on));
    Owner o;
    o.generator.pendingShape.postEnable = on;
    o.generator.shape.transformEnable = on;
    o.generator.shape.amplitudeTransformEnable = on;
    auto* w = o.Open<ZSignalGeneratorAdvancedWindow>();
    // Pairs each panel with a control inside it. Two panels contain an EnvelopeEditorGraph, which
    // is why the lookup below starts from the panel and not from the window.
    const struct {
      const char* panel;
      const char* inside;
    } cases[] = {{"PostProcessing", "Offset"}, {"Transform", "EnvelopeEditorGraph"}, {"AmplitudeTransform", "EnvelopeEditorGraph"}};
    for (const auto& c : cases) {
      ZControl* panel = w->FindControlById(ZString(c.panel));
      ASSERT_NE(panel, nullptr) << c.panel;
      ZEnableSwitch* sw = nullptr;
      // The switch sits among the panel's header buttons and is found by name. The cast gives null
      // for a button of another type, which the assertion after the loop reports.
      for (ZHeaderButton* b : panel->HeaderButtons())
        if (b->name.ToUtf8() == "Enable") sw = dynamic_cast<ZEnableSwitch*>(b);
      ASSERT_NE(sw, nullptr) << c.panel;
      EXPECT_EQ(sw->state.value, on) << c.panel;
      EXPECT_TRUE(panel->IsEnabled()) << c.panel;
      // The panel stays enabled so that its switch can still be used, while the flag shuts off its
      // contents. IsEnabledInTree on the inner control shows that the flag really reaches it.
      EXPECT_EQ(panel->flags.enabledSubControls, on != 0) << c.panel;
      ZControl* inside = panel->FindControlById(ZString(c.inside));
      ASSERT_NE(inside, nullptr) << c.panel;
      EXPECT_EQ(inside->IsEnabledInTree(), on != 0) << c.panel;
    }
    ZControl::Destroy(w);
  }
}

TEST(AdvancedWindow, DepthAndClearNeedASample) {
  Owner o;
  auto* w = o.Open<ZSignalGeneratorAdvancedWindow>();
  ZControl* depth = w->FindControlById(ZString("Depth"));
  ZControl* clear = w->FindControlById(ZString("Clear"));
  ASSERT_NE(depth, nullptr);
  ASSERT_NE(clear, nullptr);
  EXPECT_FALSE(depth->IsEnabled());
  EXPECT_FALSE(clear->IsEnabled());
  ZControl::Destroy(w);

  ZSampleBuffer sample;
  // The 1000 points run in steps of 0.01 up to 9.99 radians, more than a full period, so the sine
  // comes close enough to 1 for the peak to be 2 within the tolerance used below.
  sample.SetFormat(2, 44100, 1000, true);
  for (int i = 0; i < 1000; ++i) sample.Channel(0)[i] = 2.0f * std::sin(i * 0.01f);
  o.generator.SetCustomSample(sample);
  w = o.Open<ZSignalGeneratorAdvancedWindow>();
  // The controls are looked up again, as the earlier pointers belonged to the window that was
  // destroyed.
  clear = w->FindControlById(ZString("Clear"));
  EXPECT_TRUE(w->FindControlById(ZString("Depth"))->IsEnabled());
  EXPECT_TRUE(clear->IsEnabled());
  // The largest point was 2: halved to 1.
  float peak = 0;
  for (float v : o.generator.shape.customSample) peak = std::max(peak, std::fabs(v));
  EXPECT_NEAR(peak, 1.0f, 1e-3);
  // The click goes through the window system by path, the window's id followed by the control's.
  // The same window stays open, so the checks after it show that its controls are disabled in
  // place.
  ASSERT_TRUE(o.Click("SignalGenerator_AdvancedSettings/Clear"));
  EXPECT_EQ(o.generator.shape.customSamplePresent, 0);
  EXPECT_FALSE(clear->IsEnabled());
  EXPECT_FALSE(w->FindControlById(ZString("Depth"))->IsEnabled());
  ZControl::Destroy(w);
}

TEST(AdvancedWindow, RangesHoldTheSettingsAndHarmonicRowsCarryTheirTags) {
  Owner o;
  // Set above the range before the window exists. Building the window binds the range to the
  // setting and cuts it to 10, which the control shows as a text starting with 1000; rfind with
  // position 0 is a test for the beginning.
  o.generator.pendingShape.postScale = 12;
  auto* w = o.Open<ZSignalGeneratorAdvancedWindow>();
  auto* scale = dynamic_cast<ZValueControl*>(w->FindControlById(ZString("Scale")));
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(o.generator.pendingShape.postScale, 10);
  EXPECT_EQ(scale->Value()->FormatValue().ToUtf8().rfind("1000", 0), 0u) << scale->Value()->FormatValue().ToUtf8();

  ZControl* level = w->FindControlById(ZString("3"));
  ZControl* phase = w->FindControlById(ZString("3phase"));
  ASSERT_NE(level, nullptr);
  ASSERT_NE(phase, nullptr);
  // Row 3 has the index 2, and its two controls carry 2 * 2 = 4 for the level and 2 * 2 + 1 = 5
  // for the phase.
  EXPECT_EQ(w->TagOf(level), 4);
  EXPECT_EQ(w->TagOf(phase), 5);
  // The row labelled 3 edits the harmonic stored as 4.
  auto* levelControl = dynamic_cast<ZValueControl*>(level);
  ASSERT_NE(levelControl, nullptr);
  // Moving the value to the top of its range must write through to the pending settings at index
  // 2, without any event being raised by hand.
  levelControl->Value()->SetPosition(1.0);
  EXPECT_EQ(o.generator.pendingShape.harmonics[2], 1.0);
  struct Receiver : ZEventReceiver {
    // Starts at -1, which is no row, so an event that never arrives cannot be mistaken for a
    // result.
    int64_t row = -1;
    void On(ZEventArgs32* a) { row = a->value2; }
  } receiver;
  o.generator.harmonicPhaseEvent.Connect(&receiver, &Receiver::On);
  // Raised by hand with the phase control as sender. The window has to find the row from that
  // sender, and tag 5 must come out as row 2.
  ZEventArgs24 change{nullptr, phase, 0};
  phase->changeEvent.ExecuteImmediately(&change);
  EXPECT_EQ(receiver.row, 2);
  ZControl::Destroy(w);
}

// Counts an event's calls and keeps the last sender.
struct Heard : ZEventReceiver {
  // One object is good for one round of checks, since the count is never set back.
  int32_t count = 0;
  void* sender = nullptr;
  void On(ZEventArgs24* a) { ++count, sender = a->sender; }
};

// A wheel notch over the control, or a click for a check box, as a person edits it.
void EditByInput(Owner& o, ZControl* c) {
  // A failed ASSERT leaves this helper only, not the test that called it. The caller goes on and
  // then fails on its event counts.
  ASSERT_NE(c, nullptr);
  if (o.bed.windows->IsInputPaused(ZNowMs())) o.bed.clock.Advance(o.bed.windows->pauseEnd - ZNowMs() + 1);
  const ZPoint at = ZGuiTestBed::CenterOf(c);
  const auto window = o.bed.H(c->Window());
  // The pointer is moved first, so that it is over the control when the button or wheel message
  // arrives.
  o.bed.backend->InjectMouse(window, zmsg::kMouseMove, at.x, at.y, 0);
  if (dynamic_cast<ZCheckBox*>(c) != nullptr) {
    o.bed.backend->InjectMouse(window, zmsg::kLeftDown, at.x, at.y, zinput::kLeftButton);
    o.bed.backend->InjectMouse(window, zmsg::kLeftUp, at.x, at.y, 0);
  } else {
    // 120 is the standard amount of one wheel notch, here in the positive direction.
    o.bed.backend->Inject(ZWindowMessage::Make(zmsg::kMouseWheel, window, 0, 120));
  }
  o.bed.DrainPending();
}

// The event is a pointer to a member, so the table names no generator; it is combined with the
// test's own one when the events are connected.
struct SettingEvent {
  const char* id;
  ZEvent24 ZSignalGenerator::*event;
};

// Each control edits its setting and raises the generator's event of that setting only.
void ExpectEachControlRaisesItsEvent(Owner& o, ZControl* w, const std::vector<SettingEvent>& cases) {
  for (const SettingEvent& c : cases) {
    SCOPED_TRACE(c.id);
    // New counters for each round, so an expected count of 1 means this edit alone. With eight
    // cases, one event leads to heard and the other seven to others; an event missing from the
    // list is not watched.
    Heard heard, others;
    for (const SettingEvent& other : cases)
      (o.generator.*other.event).Connect(other.event == c.event ? &heard : &others, &Heard::On);
    ZControl* control = w->FindControlById(ZString(c.id));
    EditByInput(o, control);
    EXPECT_EQ(heard.count, 1);
    // The sender must be the edited control itself, not the window that passes the event on.
    EXPECT_EQ(heard.sender, control);
    EXPECT_EQ(others.count, 0);
  }
}

TEST(AdvancedWindow, EachSettingsControlRaisesTheGeneratorsEventOfItsSetting) {
  Owner o;
  // Both flags are set before the window opens, because Depth is disabled without a sample and
  // Offset and Scale are disabled while post-processing is off. Input to a disabled control would
  // raise nothing.
  o.generator.shape.customSamplePresent = 1;
  o.generator.pendingShape.postEnable = 1;
  auto* w = o.Open<ZSignalGeneratorAdvancedWindow>();
  ExpectEachControlRaisesItsEvent(o, w,
                                  {{"Invert", &ZSignalGenerator::invertEvent},
                                   {"Depth", &ZSignalGenerator::customSampleDepthEvent},
                                   {"Phase", &ZSignalGenerator::phaseEvent},
                                   {"Skew", &ZSignalGenerator::skewEvent},
                                   {"FullSkew", &ZSignalGenerator::fullSkewEvent},
                                   {"Halve", &ZSignalGenerator::halveEvent},
                                   {"Offset", &ZSignalGenerator::postAddEvent},
                                   {"Scale", &ZSignalGenerator::postScaleEvent}});
  ZControl::Destroy(w);
}

TEST(HarmonicsGeneratorWindow, EachParameterKnobRaisesTheGeneratorsEventOfItsParameter) {
  Owner o;
  o.generator.sampleAvailable = 1;  // analysed harmonics from a preset: the ratio shows
  auto* w = o.Open<ZHarmonicsGeneratorWindow>();
  ExpectEachControlRaisesItsEvent(o, w,
                                  {{"Harmonicity", &ZSignalGenerator::harmonicityEvent},
                                   {"Slope", &ZSignalGenerator::slopeEvent},
                                   {"Fullness", &ZSignalGenerator::fullnessEvent},
                                   {"FundamentalMinimum", &ZSignalGenerator::fundamentalMinimumEvent},
                                   {"SampleRatio", &ZSignalGenerator::sampleRatioEvent},
                                   {"Sharpen", &ZSignalGenerator::sharpenEvent},
                                   {"Noise", &ZSignalGenerator::noiseEvent},
                                   {"Clean", &ZSignalGenerator::cleanEvent},
                                   {"Compress", &ZSignalGenerator::compressEvent},
                                   {"Harmonize", &ZSignalGenerator::harmonizeEvent}});
  ZControl::Destroy(w);
}

TEST(AdvancedWindow, PresetsHoldTheShapeOperations) {
  Owner o;
  auto* w = o.Open<ZSignalGeneratorAdvancedWindow>();
  EXPECT_EQ(w->Presets().Name().ToUtf8(), "ZOscillator_AdvancedSettings");
  // The value is saved, then overwritten with 0, so finding 0.5 again proves that it came from the
  // preset. The check of activeShape shows that loading also commits and does not stop at the
  // pending settings.
  o.generator.pendingShape.skew = 0.5;
  ZDataItem preset("preset");
  ASSERT_TRUE(w->SavePreset(preset, 0, nullptr, true, ZString()));
  o.generator.pendingShape.skew = 0;
  ASSERT_TRUE(w->LoadPreset(preset, nullptr));
  EXPECT_EQ(o.generator.pendingShape.skew, 0.5);
  EXPECT_EQ(o.generator.activeShape.skew, 0.5);
  ZControl::Destroy(w);
}

// --- harmonics generator window ---

bool Shown(ZControl* c) { return c && c->IsVisibleInTree(false); }

TEST(HarmonicsGeneratorWindow, WithoutASampleOnlyLoadFileShows) {
  Owner o;
  auto* w = o.Open<ZHarmonicsGeneratorWindow>();
  // The controls that need a sample are created all the same and are merely hidden, so the
  // accessors below return objects that can be tested for visibility.
  EXPECT_TRUE(Shown(w->FindControlById(ZString("File"))));
  // The casts bring the different control types to one base pointer, which the braced list needs
  // to have a single element type.
  for (ZControl* c : {static_cast<ZControl*>(w->SampleRatioKnob()), static_cast<ZControl*>(w->AveragingKnob()),
                      static_cast<ZControl*>(w->DetectionSwitcher()), static_cast<ZControl*>(w->SampleGraph()),
                      static_cast<ZControl*>(w->PeriodGraph()), static_cast<ZControl*>(w->Log())})
    EXPECT_FALSE(Shown(c)) << c->Id().ToUtf8();
  EXPECT_FALSE(Shown(w->FindControlById(ZString("DetectionModeLabel"))));
  ZControl::Destroy(w);
}

TEST(HarmonicsGeneratorWindow, TheSampleAnalyzersHelpTexts) {
  Owner o;
  auto* w = o.Open<ZHarmonicsGeneratorWindow>();
  const std::pair<const char*, const char*> texts[] = {
      {"SampleAnalyzer", "<name>Sample analyzer</name> panel contains parameters of the sample analyzer."},
      {"SampleAveraging",
       "<name>Averaging</name> controls the number of iterations performed when extracting the sample "
       "harmonics."},
      {"DetectionMode",
       "<name>Detection mode</name> controls the algorithm used to detect the signal properties."},
  };
  for (const auto& [id, begins] : texts) {
    ZControl* c = w->FindControlById(ZString(id));
    ASSERT_NE(c, nullptr) << id;
    ZDataItem help("help");
    // The help text is delivered as an attribute of a data item. Only its beginning is compared,
    // so wording added after it does not break the test.
    c->GetHelpText(help);
    EXPECT_EQ(help.GetAttributeText(ZHashedKey("info"), ZString()).ToUtf8().rfind(begins, 0), 0u) << id;
  }
  ZControl::Destroy(w);
}

TEST(HarmonicsGeneratorWindow, AMissingFileKeepsTheAnalysedHarmonicsAndSampleRatio) {
  Owner o;
  // The file does not exist, yet sampleAvailable says that harmonics were analysed before. The
  // ratio still has something to act on and stays visible, while averaging and the sample graph
  // need the sample itself. The path must survive opening the window.
  o.generator.sampleFilePath = ZString::FromUtf8(o.Dir() + "/gone.wav");
  o.generator.sampleAvailable = 1;
  auto* w = o.Open<ZHarmonicsGeneratorWindow>();
  EXPECT_TRUE(Shown(w->SampleRatioKnob()));
  EXPECT_FALSE(Shown(w->AveragingKnob()));
  EXPECT_FALSE(Shown(w->SampleGraph()));
  EXPECT_EQ(o.generator.analysisSample.Length(), 0);
  EXPECT_EQ(o.generator.sampleFilePath.ToUtf8(), o.Dir() + "/gone.wav");
  ZControl::Destroy(w);
}

TEST(HarmonicsGeneratorWindow, AveragingIsSquareLaw) {
  Owner o;
  auto* w = o.Open<ZHarmonicsGeneratorWindow>();
  ZSquareLawValue& v = *w->AveragingValue();
  v.SetPosition(0.5);
  // The value follows 1 + 255 * p * p. At p = 0.5 that is 1 + 255 * 0.25 = 64.75.
  EXPECT_DOUBLE_EQ(o.generator.sampleAveraging, 64.75);
  v.SetPosition(0);
  // One step moves the position by 0.00025, which raises the value by only about 0.000016. The
  // tolerance of 1e-9 is small enough to tell this from a value that did not move.
  v.StepBy(1, 0);
  EXPECT_NEAR(o.generator.sampleAveraging, 1 + 255 * 0.00025 * 0.00025, 1e-9);
  ZControl::Destroy(w);
}

TEST(HarmonicsGeneratorWindow, DetectionModeTexts) {
  int32_t mode = 0;
  ZDetectionModeValue v(&mode);
  const struct {
    const char* text;
    int32_t mode;
  } cases[] = {{"Quick", 0}, {"accurate by detection", 1}, {"Accurate by pitch", 2}, {"", 2}, {"Slow", 2}};
  for (const auto& c : cases) {
    // Reset each time, so a text that changes nothing would leave 0 and show up. The second text
    // differs in case and still matches; an empty or unknown text falls to mode 2.
    mode = 0;
    v.ParseDisplayText(ZString(c.text));
    EXPECT_EQ(mode, c.mode) << c.text;
  }
  EXPECT_EQ(v.FormatPosition(0).ToUtf8(), "Quick");
  // As a position the switch runs from 0 to 1, and its upper end is mode 2. An empty text parsed
  // as a position gives that same end.
  EXPECT_EQ(v.FormatPosition(1).ToUtf8(), "Accurate by pitch");
  EXPECT_EQ(v.ParsePosition(ZString()), 1.0);
}

TEST(HarmonicsGeneratorWindow, ASeedDrawOfAllOnesIsStoredAsZero) {
  Owner o;
  auto* w = o.Open<ZHarmonicsGeneratorWindow>();
  // The state whose next output is 0xFFFFFFFF: (s * a + 11) mod 2^48 = 0xFFFFFFFF0000.
  const uint64_t a = 25214903917ull, mask = (1ull << 48) - 1;
  // Finds the inverse of a modulo 2^64 by Newton's iteration, which works because a is odd. Each
  // step doubles the number of correct low bits: from 1 bit, six steps give 64, more than the 48
  // needed.
  uint64_t inverse = 1;
  for (int i = 0; i < 6; ++i) inverse = inverse * (2 - a * inverse);
  // Solves the generator's step backwards for the state before it. This comes after the window is
  // open, so random numbers drawn while opening cannot use up the prepared output.
  zrandom::Seed(((0xFFFFFFFF0000ull - 11) * inverse) & mask);
  // A value other than 0, so that the 0 expected below can only come from the click.
  o.generator.seed = 77;
  ASSERT_TRUE(o.Click("SignalGenerator_Harmonics_Generator/NewSeed"));
  EXPECT_EQ(o.generator.seed, 0);
  ZControl::Destroy(w);
}

TEST(HarmonicsGeneratorWindow, AnalysesASawLoadedFromAPreset) {
  Owner o;
  const std::string path = o.Dir() + "/saw.wav";
  // Half a second of a 220 Hz saw in one channel. A failing command skips the test instead of
  // failing it.
  const std::string command = "sox -n -r 44100 -b 16 -c 1 '" + path + "' synth 0.5 sawtooth 220 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "sox is not installed";
  ZDataItem preset("preset");
  // The path is in the generator only while the preset is written. It is cleared before the window
  // opens, so the analysis can start only from what LoadPreset brings.
  o.generator.sampleFilePath = ZString::FromUtf8(path);
  o.generator.SerializeHarmonicsGenerator(ZSerializer{kSerializeWrite, preset});
  o.generator.sampleFilePath = ZString();
  auto* w = o.Open<ZHarmonicsGeneratorWindow>();
  ASSERT_TRUE(w->LoadPreset(preset, nullptr));
  EXPECT_GT(o.generator.analysisSample.Length(), 0);
  ZString text;
  w->Log()->GetText(text);
  const std::string log = text.ToUtf8();
  EXPECT_EQ(log.rfind("Sample was analyzed successfully.", 0), 0u) << log;
  const size_t at = log.find("Detected pitch ");
  ASSERT_NE(at, std::string::npos);
  // The searched text is 15 characters long, so the number begins at at + 15; stod stops at the
  // first character that is not part of it.
  EXPECT_NEAR(std::stod(log.substr(at + 15)), 220, 3) << log;
  EXPECT_TRUE(Shown(w->SampleGraph()));
  EXPECT_TRUE(Shown(w->AveragingKnob()));
  ZControl::Destroy(w);
}

// --- preset sample paths ---

TEST(PresetSamplePath, OnlyARegularFileIsOpened) {
  Owner o;
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  // The other paths are an endless device, a missing file and a directory.
  const std::string fifo = o.Dir() + "/pipe.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ZSampleBuffer buffer;
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& p : {fifo, std::string("/dev/zero"), o.Dir() + "/missing.wav", o.Dir()})
    EXPECT_FALSE(LoadRegularAudioFile(buffer, ZString::FromUtf8(p))) << p;
  // Nothing waited for a writer: this is no timing of speed, only of not hanging.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(buffer.Length(), 0);

  // A preset naming the FIFO: the window opens, the rest of the preset loads, no sample.
  ZDataItem preset("preset");
  o.generator.sampleFilePath = ZString::FromUtf8(fifo);
  // A setting with no link to the sample. Set to 0 before loading, it shows that a refused sample
  // path does not stop the rest of the preset.
  o.generator.pendingHarmonics.slope = -0.25;
  o.generator.SerializeHarmonicsGenerator(ZSerializer{kSerializeWrite, preset});
  o.generator.pendingHarmonics.slope = 0;
  auto* w = o.Open<ZHarmonicsGeneratorWindow>();
  ASSERT_TRUE(w->LoadPreset(preset, nullptr));
  EXPECT_EQ(o.generator.pendingHarmonics.slope, -0.25);
  EXPECT_EQ(o.generator.analysisSample.Length(), 0);
  EXPECT_FALSE(Shown(w->SampleGraph()));
  ZControl::Destroy(w);
}

// A gigabyte of samples is not what the generator analyses: refused by its size, unread.
TEST(PresetSamplePath, AHugeFileIsRefusedUnread) {
  Owner o;
  const std::string path = o.Dir() + "/huge.wav";
  const uint32_t bytes = 1u << 30;
  std::string header = "RIFF";
  // WAV stores its numbers with the lowest byte first, so the bytes are taken out by shifting,
  // whatever the byte order of the machine.
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) header += char((v >> (8 * i)) & 0xFF); };
  auto put16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) header += char((v >> (8 * i)) & 0xFF); };
  // The RIFF size leaves out its own first 8 bytes: a 44-byte header plus the data, less 8, is 36
  // + bytes.
  put32(36 + bytes);
  header += "WAVEfmt ";
  put32(16);
  // The format fields have to agree with each other: PCM, 2 channels, 48000 frames a second, 4
  // bytes per frame and 16 bits per sample, hence 48000 * 4 bytes a second.
  put16(1);
  put16(2);
  put32(48000);
  put32(48000 * 4);
  put16(4);
  put16(16);
  header += "data";
  put32(bytes);
  {
    // The inner scope closes the stream, so the header is on disk before the file is resized.
    std::ofstream out(path, std::ios::binary);
    out << header;
  }
  // Extends the file to exactly the length its header announces, so it cannot be refused for being
  // cut short. The added part reads as zeros and need not be written out by the test.
  std::filesystem::resize_file(path, header.size() + bytes);
  ZSampleBuffer buffer;
  EXPECT_FALSE(LoadRegularAudioFile(buffer, ZString::FromUtf8(path)));
  EXPECT_EQ(buffer.Length(), 0);
}

}  // namespace
