/*
 * Builds the harmonics generator window, whose controls write straight into the signal generator's
 * fields, and turns changes into a new set of harmonics. Handlers lead to RegenerateHarmonics,
 * which generates from pendingHarmonics, commits and renders as its argument and deferredRendering
 * decide, then refreshes the log, the period graph and the owner panel. Averaging, detection mode
 * and the position mark run AnalyzeSample first. UpdateControls hides the sample graphs while no
 * sample is loaded. The window keeps pointers into the generator, so the generator must outlive
 * it.
 */
#include "siggen/editor/harmonics_generator_window.h"

#include <algorithm>
#include <cmath>

#include "audio/sample_buffer.h"
#include "core/exception.h"
#include "core/random.h"
#include "envelope/editor/graph_editor.h"
#include "envelope/serializer.h"
#include "gui/dialogs/audio_file_dialog.h"
#include "gui/controls/button.h"
#include "gui/controls/edit.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/controls/static_controls.h"
#include "gui/controls/value_controls.h"
#include "gui/factory/grid_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/presetgui/preset_bar.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/top_level_window.h"
#include "siggen/sample_file.h"
#include "siggen/signal_generator.h"

// --- values ---

void ZSquareLawValue::ShapeInverseArray(double* values, int32_t count) {
  // Squares each position in place: 0 and 1 stay where they are and 0.5 becomes 0.25, so the low
  // end of the range gets more of the knob's travel. The float version has to keep the same curve.
  for (int32_t i = 0; i < count; ++i) values[i] *= values[i];
}

void ZSquareLawValue::ShapeInverseArrayFloat(float* values, int32_t count) {
  for (int32_t i = 0; i < count; ++i) values[i] *= values[i];
}

// Moves in equal steps of position, not of value: one count is 0.00025, so 4000 counts cross the
// whole range, and the clamp stops at either end. The shift argument has no effect here.
bool ZSquareLawValue::StepBy(int32_t count, int32_t shift) {
  (void)shift;
  const double p = std::clamp(GetPosition() + 0.00025 * count, 0.0, 1.0);
  return SetPosition(p);
}

namespace {

// The index in this table is the mode number kept in the variable, so reordering the names would
// change which mode an existing number shows.
const char* const kDetectionItems[3] = {"Quick", "Accurate by detection", "Accurate by pitch"};

}  // namespace

ZDetectionModeValue::ZDetectionModeValue(int32_t* variable) : ZIntParamValue(variable, 0, 2) {
  // ItemOf and ParsePosition fall back to this same item, so the three places have to change
  // together.
  defaultValue = 2;
  increment = 1;
  maxIncrement = 1;
}

// Ignores case. Text that matches none of the names, empty text included, gives 2.
int32_t ZDetectionModeValue::ItemOf(const ZString& text) {
  for (int32_t i = 0; i < 3; ++i)
    if (CompareAsciiNoCase(text.Src(), ZString(kDetectionItems[i]).Src()) == 0) return i;
  return 2;
}

ZContentRef ZDetectionModeValue::GetStepContent(int32_t index) {
  ZContentRef r;
  ZContentRef::FromText(r, ZString(kDetectionItems[std::clamp(index, 0, 2)]), 24);
  return r;
}

// An index outside the table selects the nearest end: -1 becomes 0 and 7 becomes 2.
bool ZDetectionModeValue::SetStep(int32_t index) { return Assign(std::clamp(index, 0, 2)); }

ZString ZDetectionModeValue::FormatPosition(double position) {
  // Splits the travel into three equal parts: 0.2 gives 0.1 and rounds to item 0, 0.5 gives 1.0
  // and item 1, 0.9 gives 2.2 and item 2. The ends need the clamp, because lround takes halves
  // away from zero: position 0 yields -1 and position 1 yields 3.
  const int32_t i = std::clamp(static_cast<int32_t>(std::lround(3 * position - 0.5)), 0, 2);
  return ZString(kDetectionItems[i]);
}

double ZDetectionModeValue::ParsePosition(const ZString& text) {
  if (text.IsEmpty()) return 1.0;
  // The names land on 0, 0.5 and 1, which FormatPosition turns back into the same names.
  return ItemOf(text) * 0.5;
}

ZString ZDetectionModeValue::FormatNumber(int32_t v) { return ZString(kDetectionItems[std::clamp(v, 0, 2)]); }

// Accepts whatever is typed: an unknown name is not an error but becomes item 2.
bool ZDetectionModeValue::ParseNumber(const ZString& text, int32_t& out) {
  out = ItemOf(text);
  return true;
}

// --- the window ---

namespace {

ZContentRef Text(const char* text) {
  ZContentRef r;
  ZContentRef::FromText(r, ZString(text), 24);
  return r;
}

// Makes a percent value that edits the double at the given address in place. One increment is a
// 4000th of the range and the largest is ten times that: for -1 to 1 they are 0.0005 and 0.005.
ZPercentParamValue* Percent(double* at, double minimum, double maximum, double defaultValue) {
  auto* v = new ZPercentParamValue(0.0, minimum, maximum);
  v->value = at;
  // The pointer has to be set by now, since it is the setting behind it that must lie within the
  // range.
  v->Clamp();
  v->increment = (maximum - minimum) * 0.00025;
  v->maxIncrement = v->increment * 10;
  v->defaultValue = defaultValue;
  // The ranges that go below zero are the symmetric ones from -1 to 1, where 0 sits at position
  // 0.5; the others are centred on their lower end.
  v->centre = minimum < 0 ? 0.5 : 0;
  return v;
}

ZPanel* Framed(ZControl* parent, const char* id, const char* caption, const char* help) {
  auto* p = new ZPanel(parent, ZString(id), true);
  p->SetCaption(ZString(caption), 2);
  p->SetHelp(ZString(help));
  return p;
}

}  // namespace

ZHarmonicsGeneratorWindow::ZHarmonicsGeneratorWindow(ZControl* ownerPanel, ZSignalGenerator* generator)
    : ZControl(nullptr, ZString("SignalGenerator_Harmonics_Generator")),
      generator_(generator),
      ownerPanel_(ownerPanel) {
  ZTopLevel::CreateWindow(this, ownerPanel, ZString("Harmonics generator"), 1, {0, 0}, {1, 1}, 0, 0);
  // The owner panel is optional: without one there is no style to inherit, and RegenerateHarmonics
  // skips the owner's refresh.
  if (ownerPanel) InheritStyle(ownerPanel);
  grid_.SetPercentLines(-100, 100, 50);
  SetCaptionType(2);
  SetHelp(ZString("<name>Harmonics generator</name> creates harmonics-based timbres. It can generate them from a few "
                  "parameters, analyze a sample file and extract the harmonics from it, or mix both."));
  ZDialogRows::AddCloseButtonRow(this, ZContentRef());
  // The window is its own preset source, so the preset buttons made below work through SavePreset
  // and LoadPreset of this class.
  presets_.SetSource(this, ZString("ZOscillator_HarmonicGenerator"), this, ZString());
  CreateRandomButton(presets_, this, true, true);
  CreatePresetButtons(presets_, this, 1, false, true, true);
  CreateClipboardButtons(presets_, this);

  // A reference, not a copy: the knobs below receive addresses inside pendingHarmonics and write
  // there for as long as the window exists.
  ZHarmonicsSettings& h = generator_->pendingHarmonics;
  auto* top = new ZSideLayout(this, ZSideLayout::kTop);
  auto knob = [&](ZControl* panel, const char* id, const char* caption, ZParamValue* v, const char* help) {
    ZKnob* k = CreateKnob(panel, Text(caption), ZString(id), v, true);
    if (help) k->SetHelp(ZString(help));
    return k;
  };
  struct Row {
    const char* id;
    const char* caption;
    double* at;
    double minimum, maximum, defaultValue;
    const char* help;
    ZEvent24* event;  // the generator's change event of the parameter
  };
  ZSignalGenerator& g = *generator_;

  ZPanel* gen = Framed(this, "Generator", "Generator",
                       "<name>Generator</name> panel contains parameters of the harmonics generator. Changing any of "
                       "them changes the harmonics, however only the <reference>Random seed</reference> button "
                       "changes the structure completely. Use the other parameters to tweak the result.");
  top->AddControlAndResetPlacement(gen);
  auto* genButtons = new ZSideLayout(gen, ZSideLayout::kBottom);
  new ZGridLayout(gen, 4);
  // Each row's limits and default go to Percent, and its event is the generator's own for that
  // parameter. A new row needs both the setting's address and the matching event, or the
  // generator's listeners would hear of the wrong parameter.
  const Row genRows[] = {
      {"Harmonicity", "Harmonicity", &h.harmonicity, -1, 1, 0.5,
       "<name>Harmonicity</name> controls the ratio between natural harmonics and those which sound disharmonic "
       "(even though they are still called harmonics). At 100% only octaves are allowed; lowering the value admits "
       "more and more disharmonic harmonics; at 0% all frequencies are allowed, and below 0% the disharmonic ones "
       "are preferred.", &g.harmonicityEvent},
      {"Slope", "Slope", &h.slope, -1, 1, -0.5,
       "<name>Slope</name> defines the level of higher harmonics compared to lower ones. At 0% the higher harmonics "
       "have the same levels as the lower ones. Typically you use values below 0%, which attenuate the higher "
       "harmonics, making the resulting sound darker. Similarly, values above 0% make the sound brighter.", &g.slopeEvent},
      {"Fullness", "Fullness", &h.fullness, 0, 1, 0.5,
       "<name>Fullness</name> controls the number of generated harmonics. With values around 0% the resulting "
       "timbre contains only a few harmonics, making the sound clear. Higher values increase the number of "
       "harmonics, making the timbre rich.", &g.fullnessEvent},
      {"FundamentalMinimum", "Fundamental", &h.fundamentalMinimum, 0, 1, 0.75,
       "<name>Fundamental</name> controls the minimum level of the fundamental (the 1st harmonic). Most sounds have "
       "a very strong fundamental as it carries the pitch.", &g.fundamentalMinimumEvent},
  };
  for (const Row& r : genRows) {
    ZKnob* k = knob(gen, r.id, r.caption, Percent(r.at, r.minimum, r.maximum, r.defaultValue), r.help);
    // Two connections per knob: this one regenerates the harmonics, the next passes the change on
    // to the generator's event for the parameter.
    k->changeEvent.Connect(this, &ZHarmonicsGeneratorWindow::OnGeneratorParameterChanged);
    k->changeEvent.Connect(r.event, &ZEvent24::Forward);
  }
  auto* seed = new ZButton(gen, ZString("NewSeed"), Text("Random seed"));
  seed->SetHelp(ZString("<name>Random seed</name> button generates a new series of harmonics. Pressing this button "
                        "will create a whole new timbre."));
  seed->buttonClickEvent.Connect(this, &ZHarmonicsGeneratorWindow::OnNewSeed);
  genButtons->AddControlAndResetPlacement(seed);

  ZPanel* post = Framed(this, "PostProcessor", "Post-processor",
                        "<name>Post-processor</name> panel contains parameters of the harmonics post-processor. The "
                        "generator and the sample analyzer first create a series of harmonics, the timbre, and these "
                        "harmonics are mixed according to the <reference>Sample ratio</reference> parameter. The "
                        "post-processor then transforms the mixed harmonics further in several ways.");
  top->AddControlAndResetPlacement(post);
  new ZGridLayout(post, 4);
  const Row postRows[] = {
      {"Sharpen", "Sharpen", &h.sharpen, -1, 1, 0,
       "<name>Sharpen</name> works as a soft expander or compressor of the harmonic levels. Values above 0% decrease "
       "the levels of quiet harmonics, while values below 0% increase them.", &g.sharpenEvent},
      {"Noise", "Noise", &h.noise, 0, 1, 0,
       "<name>Noise</name> defines the amount of noise added to the timbre. Noise makes the result dirtier, providing "
       "much richer timbres.", &g.noiseEvent},
      {"Clean", "Clean", &h.clean, 0, 1, 0,
       "<name>Clean</name> controls the threshold of a gate, which attenuates or removes harmonics below this level, "
       "making the output cleaner.", &g.cleanEvent},
      {"Compress", "Compress", &h.compress, 0, 1, 0,
       "<name>Compress</name> reduces the dynamic range of the harmonics by increasing the levels of the quiet ones, "
       "while keeping the levels of the loud ones.", &g.compressEvent},
      {"Harmonize", "Harmonize", &h.harmonize, 0, 1, 0,
       "<name>Harmonize</name> creates additional higher harmonics from existing ones. This is especially useful to "
       "transform rich dirty disharmonic timbres into similarly rich but more harmonic timbres.", &g.harmonizeEvent},
  };
  for (const Row& r : postRows) {
    ZKnob* k = knob(post, r.id, r.caption, Percent(r.at, r.minimum, r.maximum, r.defaultValue), r.help);
    k->changeEvent.Connect(this, &ZHarmonicsGeneratorWindow::OnGeneratorParameterChanged);
    k->changeEvent.Connect(r.event, &ZEvent24::Forward);
  }

  ZPanel* analyzer =
      Framed(this, "SampleAnalyzer", "Sample analyzer",
             "<name>Sample analyzer</name> panel contains parameters of the sample analyzer. With no "
             "sample loaded the analyzer is off. It takes the selected sample and a position in it, "
             "analyses one period there and extracts its harmonics, which <reference>Sample "
             "ratio</reference> mixes with those of the generator. The sample itself is not stored "
             "with the settings, only its path and the analysed harmonics, so on a computer without "
             "the file the last analysed harmonics stay in use, but the analysis parameters cannot "
             "be changed.");
  SetClientControl(analyzer);
  new ZGridLayout(analyzer, 6);
  sampleRatio_ = knob(analyzer, "SampleRatio", "Sample ratio", Percent(&h.sampleRatio, 0, 1, 1),
                      "<name>Sample ratio</name> controls the ratio between the harmonics generator and the sample "
                      "analyzer. When this is 0% the sample analyzer is disabled. When this is 100% the harmonics "
                      "generator is disabled.");
  // Changing the ratio only mixes again, so it takes the generator path and not the analysis path
  // used by the other sample controls.
  sampleRatio_->changeEvent.Connect(this, &ZHarmonicsGeneratorWindow::OnGeneratorParameterChanged);
  sampleRatio_->changeEvent.Connect(&g.sampleRatioEvent, &ZEvent24::Forward);
  averagingValue_ = new ZSquareLawValue(1.0, 1.0, 256.0);
  averagingValue_->value = &generator_->sampleAveraging;
  averagingValue_->Clamp();
  // The range is 255 wide, so one increment is 0.06375 and the largest is 0.6375, the same
  // proportions as in Percent.
  averagingValue_->increment = 255 * 0.00025;
  averagingValue_->maxIncrement = averagingValue_->increment * 10;
  averagingValue_->defaultValue = 1;
  averagingValue_->format = ZTinyString("{0.1}x");
  averaging_ =
      knob(analyzer, "SampleAveraging", "Averaging", averagingValue_,
           "<name>Averaging</name> controls the number of iterations performed when extracting the "
           "sample harmonics. A single iteration is prone to errors, more iterations reduce them. A higher "
           "value costs more processor time, but only while the sample is analysed.");
  averaging_->changeEvent.Connect(this, &ZHarmonicsGeneratorWindow::OnAnalysisParameterChanged);
  // The stored mode is brought into range before the switcher takes its address, because the mode
  // doubles as an index into the three names.
  generator_->detectionMode = std::clamp(generator_->detectionMode, 0, 2);
  detection_ = new ZValueSwitcher(analyzer, ZString("DetectionMode"), new ZDetectionModeValue(&generator_->detectionMode),
                                  true, true);
  detection_->SetHelp(ZString(
      "<name>Detection mode</name> controls the algorithm used to detect the signal properties. "
      "<i>Quick</i> needs the least processor time and is the least accurate. <i>Accurate by detection</i> "
      "and <i>Accurate by pitch</i> cost about the same and differ mainly in the accuracy of the "
      "harmonics; neither is generally better sounding."));
  CreateCaptionLabel(analyzer, Text("Detection mode"), detection_);
  detection_->changeEvent.Connect(this, &ZHarmonicsGeneratorWindow::OnAnalysisParameterChanged);
  auto* fileSide = new ZSideLayout(analyzer, ZSideLayout::kTop);
  auto* file = new ZButton(analyzer, ZString("File"), Text("Load file"));
  file->SetHelp(ZString("<name>Load file</name> button lets you select a sample file to analyse."));
  file->buttonClickEvent.Connect(this, &ZHarmonicsGeneratorWindow::OnLoadFile);
  fileSide->AddControlAndResetPlacement(file);
  auto* logSide = new ZSideLayout(analyzer, ZSideLayout::kBottom);
  log_ = new ZEdit(analyzer, ZString("Log"), ZString(), false);
  log_->options |= ZEdit::kMultiLine | ZEdit::kWrapLines;
  log_->SetReadOnly(true);
  log_->SetControlType(ZControlType::kWindow);
  log_->SetText(generator_->analysisMessage);
  logSide->AddControlAndResetPlacement(log_);
  auto* graphs = new ZObjectLayout(analyzer, 0);
  // Both graphs share grid_ and a fixed vertical range of -1 to 1, so the waveforms are drawn to
  // the same scale. UpdatePlotArea() comes after the limits and label flags it has to take into
  // account.
  auto makeGraph = [&](const char* id, const char* caption, ZGraphLayer* first, ZGraphLayer* second,
                       const char* help) {
    auto* g = new ZGraphEditor(analyzer, ZString(id));
    g->SetCaption(ZString(caption), 1);
    g->SetHelp(ZString(help));
    g->AddLayer(first, true);
    if (second) g->AddLayer(second, true);
    g->minClientSize = {250, 150};
    g->yGrid = &grid_;
    g->yMin = -1;
    g->yMax = 1;
    g->flags &= ~ZGraphEditor::kLabelsX;
    g->UpdatePlotArea();
    graphs->AddControlAndResetPlacement(g);
    return g;
  };
  // The mark edits samplePosition in place, so dragging it has already moved the analysed position
  // when the handler runs.
  positionMark_.value = &generator_->samplePosition;
  positionMark_.colourIndex = 2;
  positionMark_.changeEvent.Connect(this, &ZHarmonicsGeneratorWindow::OnAnalysisParameterChanged);
  sampleGraph_ = makeGraph("Sample", "Sample", &positionMark_, &sampleLayer_,
                           "<name>Sample</name> graph shows the analyzed sample with a position mark, which shows the "
                           "position in the sample that is analyzed and from which the harmonics are extracted. Drag "
                           "this vertical line to change the position.");
  // A sample the generator already holds is kept, and the file is read only when there is none.
  // AnalyzeSample() is not called here, so opening the window does not replace the harmonics in
  // use.
  if (!SampleLoaded()) LoadNamedSample();
  periodGraph_ = makeGraph("SamplePeriod", "Period", &periodLayer_, nullptr,
                           "<name>Period</name> graph shows one period of the analyzed signal.");
  // This shares a handler with the knobs, which tells the two apart by the sender.
  generator_->tableUpdated.Connect(this, &ZHarmonicsGeneratorWindow::OnGeneratorParameterChanged);
  UpdateControls();
}

ZHarmonicsGeneratorWindow::~ZHarmonicsGeneratorWindow() {
  // Handlers are cut off first, so that no event arrives while the window is being taken apart.
  DisconnectAll();
  // The graphs hold a plain pointer to grid_, a member that is gone before the base class is
  // destroyed, so they must drop it here.
  for (ZGraphEditor* g : {sampleGraph_, periodGraph_})
    if (g) g->yGrid = nullptr;
  // The grid's lock is held while its lines are removed, so that other holders of the lock do not
  // see them half cleared.
  ZLockGuard guard(grid_.Lock());
  grid_.ClearLines();
}

bool ZHarmonicsGeneratorWindow::SampleLoaded() const {
  const ZSampleBuffer& s = generator_->analysisSample;
  // Both tests are needed: a buffer may have channels but no samples, and neither the graphs nor
  // the analysis have anything to work on then.
  return s.ChannelCount() > 0 && s.Length() > 0;
}

void ZHarmonicsGeneratorWindow::LoadNamedSample() {
  // An empty path means no sample, so whatever an earlier setting left in the buffer is cleared.
  if (generator_->sampleFilePath.IsEmpty()) {
    generator_->analysisSample.Clear();
    return;
  }
  // No result is passed on; callers find out through SampleLoaded() what the buffer holds.
  LoadRegularAudioFile(generator_->analysisSample, generator_->sampleFilePath);
}

// Generates the harmonics from the pending settings and brings the display up to date. With
// deferredRendering and an assignable generator, commit alone decides whether the settings are
// committed, and nothing is rendered here. In all other cases the settings are committed and
// Update() runs, even when commit is false.
void ZHarmonicsGeneratorWindow::RegenerateHarmonics(bool commit) {
  ZSignalGenerator& g = *generator_;
  g.GenerateHarmonics(g.pendingHarmonics);
  g.changed = 1;
  g.keepSpectrum = 0;
  g.PostChange();
  if (commit) g.CommitSettings();
  if (!(deferredRendering && g.assignable)) {
    g.CommitSettings();
    g.Update();
  }
  if (log_) log_->SetText(g.analysisMessage);
  periodLayer_.sample = &g.analysedPeriod;
  // The period buffer stays at the same address while its contents change, so the layer has to be
  // told to render again.
  periodLayer_.sampleFlags |= ZSampleGraphLayer::kRenderAgain;
  if (periodGraph_) periodGraph_->Invalidate();
  if (ownerPanel_) {
    ownerPanel_->Invalidate();
    // The owner is told last, when the generator already holds the new harmonics.
    ExecuteOnChange(ownerPanel_);
  }
}

// Matches the visible controls to the sample state and lays the window out again. It has to follow
// every step that may load or clear the sample.
void ZHarmonicsGeneratorWindow::UpdateControls() {
  const bool loaded = SampleLoaded();
  // The ratio knob also stays without a loaded file when sampleAvailable is set, since harmonics
  // analysed earlier can still be mixed in.
  if (sampleRatio_) sampleRatio_->SetVisible(loaded || generator_->sampleAvailable);
  for (ZControl* c : {static_cast<ZControl*>(sampleGraph_), static_cast<ZControl*>(periodGraph_),
                      static_cast<ZControl*>(log_), static_cast<ZControl*>(averaging_),
                      static_cast<ZControl*>(detection_)})
    if (c) c->SetVisible(loaded);
  // The caption label is not kept in a member, so it is found by its id; renaming the detection
  // switcher may break this lookup.
  if (ZControl* label = FindControlById(ZString("DetectionModeLabel"))) label->SetVisible(loaded);
  if (loaded) {
    sampleLayer_.sample = &generator_->analysisSample;
    sampleLayer_.sampleFlags |= ZSampleGraphLayer::kRenderAgain;
    const ZSampleBuffer& p = generator_->analysedPeriod;
    // With no analysed period yet the layer keeps the sample it had.
    if (p.ChannelCount() > 0 && p.Length() > 0) {
      periodLayer_.sample = &generator_->analysedPeriod;
      periodLayer_.sampleFlags |= ZSampleGraphLayer::kRenderAgain;
    }
  }
  // Hiding or showing controls changes the room needed, so the minimal size is computed before the
  // layout that relies on it.
  ComputeMinimalSize();
  UpdateLayout(this);
}

void ZHarmonicsGeneratorWindow::OnGeneratorParameterChanged(ZEventArgs24* arg) {
  // A table update from the generator only needs a repaint. Going on from here would regenerate
  // the harmonics in answer to a render.
  if (arg && arg->sender == generator_) {
    Invalidate();
    return;
  }
  // A generator rendered elsewhere commits with its render, not on every knob move.
  RegenerateHarmonics(false);
}

void ZHarmonicsGeneratorWindow::OnAnalysisParameterChanged(ZEventArgs24*) {
  // The analysis comes first because RegenerateHarmonics works with its results and shows the
  // message and the period. It commits at once, unlike a generator knob.
  generator_->AnalyzeSample();
  RegenerateHarmonics(true);
  UpdateControls();
}

void ZHarmonicsGeneratorWindow::OnNewSeed(ZEventArgs32*) {
  const uint32_t draw = zrandom::Next32();
  // A draw of 0xFFFFFFFF is replaced by 0, so this button never stores that value as a seed.
  generator_->seed = draw == 0xFFFFFFFFu ? 0 : draw;
  RegenerateHarmonics(true);
}

void ZHarmonicsGeneratorWindow::OnLoadFile(ZEventArgs32*) {
  ZString path;
  // When the dialog returns false, this method leaves the path, the harmonics and the controls as
  // they were.
  if (!LoadAudioFileWithDialog(this, generator_->analysisSample, ZString("Analyse audio file"),
                               ZString("AudioFileAnalysis"), &path, 0))
    return;
  try {
    // The path is recorded along with the sample, because LoadNamedSample reads the file again
    // from it. An exception further down does not undo this; the message is shown and the controls
    // follow the sample now in the buffer.
    generator_->sampleFilePath = path;
    sampleLayer_.sample = &generator_->analysisSample;
    sampleLayer_.sampleFlags |= ZSampleGraphLayer::kRenderAgain;
    if (sampleGraph_) sampleGraph_->Invalidate();
    RegenerateHarmonics(true);
    UpdateControls();
  } catch (const ZException& e) {
    ZContentRef message;
    ZContentRef::FromText(message, e.message, 24);
    ShowErrorMessage(this, message, ZString());
    UpdateControls();
  }
}

bool ZHarmonicsGeneratorWindow::SavePreset(ZDataItem& preset, int32_t index, void* parentControl, bool quick,
                                           const ZString& name) {
  // The base class goes first, and if it refuses, no harmonics settings are written into the
  // preset.
  if (!ZPresetable::SavePreset(preset, index, parentControl, quick, name)) return false;
  generator_->SerializeHarmonicsGenerator(ZSerializer{kSerializeWrite, preset});
  return true;
}

bool ZHarmonicsGeneratorWindow::LoadPreset(ZDataItem& preset, void*) {
  // The same routine that writes the preset reads it when the mode is 0, so both directions share
  // one list of fields.
  generator_->SerializeHarmonicsGenerator(ZSerializer{0, preset});
  LoadNamedSample();
  // The order matters: the settings bring the path, the path brings the sample, and only then can
  // it be analysed. Without a sample the analysis is skipped, and the harmonics are generated from
  // the settings as read.
  if (SampleLoaded()) generator_->AnalyzeSample();
  RegenerateHarmonics(true);
  UpdateControls();
  return true;
}

void ZHarmonicsGeneratorWindow::Randomize() {
  generator_->RandomizeHarmonicsSettings(1.0);
  // The sample is dropped so that a random timbre starts without one; UpdateControls then hides
  // the graphs, the log and the analysis controls.
  generator_->analysisSample.Clear();
  RegenerateHarmonics(true);
  UpdateControls();
}
