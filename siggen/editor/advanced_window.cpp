/*
 * Builds the dialog that edits a signal generator's settings and shape, and passes each edit on to
 * the generator. Controls are bound to addresses inside the generator, so an edit has already
 * changed its data when the change event fires. Knobs and harmonic values then reach it through
 * its per-parameter events, while switches, the fundamental and the envelope graphs go through
 * CommitSettings and Update. Most handlers also report the window itself as changed, so that its
 * opener can follow. Presets and the custom sample replace several values at once and share one
 * refresh step, which also decides which sample controls are usable.
 */
#include "siggen/editor/advanced_window.h"

#include <algorithm>
#include <string>

#include "audio/sample_buffer.h"
#include "core/exception.h"
#include "envelope/editor/envelope_editor.h"
#include "envelope/serializer.h"
#include "gui/dialogs/audio_file_dialog.h"
#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/controls/static_controls.h"
#include "gui/controls/value_controls.h"
#include "gui/factory/grid_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/presetgui/preset_bar.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/enable_switch.h"
#include "gui/window/header_button.h"
#include "gui/window/top_level_window.h"
#include "siggen/signal_generator.h"

namespace {

// The input is taken as UTF-8, which is why the error handlers below can pass an exception's
// message through ToUtf8 and show it with the same helper as the captions.
ZContentRef Text(const std::string& text) {
  ZContentRef r;
  ZContentRef::FromText(r, ZString::FromUtf8(text), 24);
  return r;
}

// A value of the family on a double of the generator: clamped into its range at
// once (marked changed when it had to be), steps of 1/4000 of the range.
template <class V>
V* Bound(double* at, double minimum, double maximum, double defaultValue) {
  auto* v = new V(0.0, minimum, maximum);
  // The value keeps the address and holds no copy, so the double must stay in place for as long as
  // the control exists. Clamp works through this pointer and so can alter the generator's data
  // while the window is merely opening: a skew of 1.5 becomes 1 and is marked changed.
  v->value = at;
  const double before = *at;
  v->Clamp();
  v->changed = *at != before;
  // For -1 to 1 the step is 2 * 0.00025 = 0.0005 and the largest step 0.005. For 0 to 10 they are
  // 0.0025 and 0.025.
  double step = (maximum - minimum) * 0.00025;
  // Written as a negated comparison so that a NaN step is caught together with zero and negative
  // ones. An empty range such as 2 to 2 gets the step 1.
  if (!(step > 0)) step = 1;
  v->increment = step;
  v->maxIncrement = step * 10;
  v->defaultValue = defaultValue;
  // The exact comparison works because callers pass the whole numbers -1 and 1. The symmetric
  // range gets 0.5, the middle of the range as a fraction; others, such as 0 to 1, get 0.
  v->centre = minimum == -1 && maximum == 1 ? 0.5 : 0;
  return v;
}

// A null help leaves the panel without a help text, as the Transformations panel does.
ZPanel* Framed(ZControl* parent, const char* id, const char* caption, const char* help) {
  auto* p = new ZPanel(parent, ZString(id), true);
  p->SetCaption(ZString(caption), 2);
  if (help) p->SetHelp(ZString(help));
  return p;
}

}  // namespace

// The generator is kept as a plain pointer, and bound values, switch flags and the Wrap button
// hold addresses inside it, so it must outlive the window. Building order matters in places: a
// layout is made before the controls added to it, and the local lambdas capture locals by
// reference, so they may be used only during construction.
ZSignalGeneratorAdvancedWindow::ZSignalGeneratorAdvancedWindow(ZControl* owner, ZSignalGenerator* generator)
    : ZControl(nullptr, ZString("SignalGenerator_AdvancedSettings")), generator_(generator) {
  ZTopLevel::CreateWindow(this, owner, ZString("Advanced settings"), 1, {0, 0}, {1, 1}, 0, 0);
  if (owner) InheritStyle(owner);
  minClientSize.x = 300;
  // What the child controls show lives in the generator, and SavePreset has the generator write
  // it.
  saveSubControlState = false;
  ZDialogRows::AddCloseButtonRow(this, ZContentRef());

  // The window is its own preset source, so saving and loading end in SavePreset and LoadPreset
  // below.
  presets_.SetSource(this, ZString("ZOscillator_AdvancedSettings"), this, ZString());
  CreateRandomButton(presets_, this, true, true);
  CreatePresetButtons(presets_, this, 1, false, true, true);
  CreateClipboardButtons(presets_, this);

  ZSignalGenerator& g = *generator_;
  // Two sets of shape values are in use. Most controls edit pendingShape through s, whereas the
  // fundamental, the two envelope graphs and their enable flags edit g.shape directly. Check which
  // one a new control needs, because it decides how the change has to be announced.
  ZShapeSettings& s = g.pendingShape;
  auto* top = new ZSideLayout(this, ZSideLayout::kTop);
  auto* leftPanel = new ZPanel(this, ZString("Left"), false);
  auto* rightPanel = new ZPanel(this, ZString("Right"), false);
  top->AddControlAndResetPlacement(leftPanel);
  top->AddControlAndResetPlacement(rightPanel);
  auto* leftTop = new ZSideLayout(leftPanel, ZSideLayout::kTop);
  auto* rightTop = new ZSideLayout(rightPanel, ZSideLayout::kTop);

  // Settings.
  ZPanel* settings = Framed(leftPanel, "Settings", "Settings",
                            "<name>Settings</name> panel contains global settings of the oscillator.");
  settings->collapse.collapsable = true;
  leftTop->AddControlAndResetPlacement(settings);
  auto* settingsGrid = new ZGridLayout(settings, 2);
  auto check = [&](const char* id, const char* caption, uint8_t* flag, const char* help, bool commit) {
    auto* box = new ZCheckBox(settings, ZString(id), Text(caption), ZBoolSource::Bind(flag));
    box->SetHelp(ZString(help));
    if (commit) box->changeEvent.Connect(this, &ZSignalGeneratorAdvancedWindow::OnSettingChange);
    settingsGrid->AddControlAndResetPlacement(box);
    return box;
  };
  check("Normalize", "Normalize", &g.normalize,
        "<name>Normalize</name> switch scales the resulting shape to the full -1..+1 range. The full range is usually "
        "wanted, also for a drawn custom shape; turn it off for custom shapes whose actual level matters.",
        true);
  ZCheckBox* invert = check("Invert", "Invert", &g.invert,
                            "<name>Invert</name> switch simply inverts the output shape vertically.", true);
  invert->changeEvent.Connect(this, &ZSignalGeneratorAdvancedWindow::OnForward);
  invert->changeEvent.Connect(&g.invertEvent, &ZEvent24::Forward);
  check("Crossfading", "Enable crossfading", &g.interpolateShapeChanges,
        "<name>Enable crossfading</name> switch smoothly crossfades from the old shape to the new one whenever the "
        "shape changes. It costs processor time and avoids zipper noise when the shape is modulated.",
        true);
  // The box is made only if the generator has a position at this moment; one that appears later
  // does not add it to an open window.
  if (g.highlightPosition >= 0) {
    // The box needs the address of a plain flag, so it works on this member copy, and
    // OnShowPosition writes the copy back to the global. It is built without the check helper
    // because it is no setting of the generator and must not trigger a commit.
    showPosition_ = g_showHighlightPosition.load();
    auto* box = new ZCheckBox(settings, ZString("Position"), Text("Show position"), ZBoolSource::Bind(&showPosition_));
    box->SetHelp(ZString("<name>Show position</name> switch makes the editor display an indicator of the current "
                         "playback position within the shape."));
    box->changeEvent.Connect(this, &ZSignalGeneratorAdvancedWindow::OnShowPosition);
    settingsGrid->AddControlAndResetPlacement(box);
  }
  check("Interpolate10", "Interpolate between 1 and 0", &g.interpolate10,
        "<name>Interpolate between 1 and 0</name> switch smooths the jump where the shape wraps from the end of one "
        "period (position 1) to the start of the next one (position 0), which is inevitable for shapes such as saw. "
        "In a high frequency oscillator this jump makes the highest frequencies and is wanted; an LFO may also want "
        "the jump in extreme cases.",
        true);

  // Custom sample.
  ZPanel* sample = Framed(leftPanel, "CustomSample", "Custom sample",
                          "<name>Custom sample</name> panel lets you load an audio sample and mix it with the other "
                          "sources. The sample is not played as a sampler but used whole as one period of the "
                          "waveform, to import a waveform or for effects. It is stored with limited precision inside "
                          "the settings, so the file is not needed later, which can make the settings large.");
  leftTop->AddControlAndResetPlacement(sample);
  auto* sampleButtons = new ZSideLayout(sample, ZSideLayout::kBottom);
  auto* load = new ZButton(sample, ZString("Load"), Text("Load sample"));
  load->SetHelp(ZString("<name>Load sample</name> button lets you choose an audio file to use as the custom sample."));
  load->buttonClickEvent.Connect(this, &ZSignalGeneratorAdvancedWindow::OnLoadSample);
  auto* clear = new ZButton(sample, ZString("Clear"), Text("Clear sample"));
  clear->SetHelp(ZString("<name>Clear sample</name> button removes the custom sample if it has been loaded."));
  clear->buttonClickEvent.Connect(this, &ZSignalGeneratorAdvancedWindow::OnClearSample);
  sampleButtons->AddControlAndResetPlacement(load);
  sampleButtons->AddControlAndResetPlacement(clear);
  ZKnob* depth = CreateKnob(sample, Text("Depth"), ZString("Depth"),
                            Bound<ZPercentParamValue>(&s.customSampleDepth, 0, 1, 0), true);
  depth->SetHelp(ZString("<name>Depth</name> controls how much of the custom sample is mixed in. At 0% the sample is "
                         "not used even when one is loaded; 100% replaces the basic shape, custom shape and step "
                         "sequencer by it, the transformations still applying."));
  // Each knob on pendingShape gets two connections: one reports the window as changed, the other
  // raises the generator's event for that parameter. No commit is connected, so without the second
  // the generator would not be told by this window that its value had moved.
  depth->changeEvent.Connect(this, &ZSignalGeneratorAdvancedWindow::OnForward);
  depth->changeEvent.Connect(&g.customSampleDepthEvent, &ZEvent24::Forward);
  // Load stays out of this list, since it must work when there is no sample yet.
  controlsNeedingSample_ = {depth, clear};

  // Shape.
  ZPanel* shape = Framed(leftPanel, "Shape", "Shape",
                         "<name>Shape</name> panel contains parameters that perform various transformations of the "
                         "signal shape. Most of them cost much processor time, so the shape should not be automated "
                         "or modulated while they are in use.");
  leftTop->AddControlAndResetPlacement(shape);
  new ZGridLayout(shape, 4);
  struct KnobRow {
    const char* id;
    const char* caption;
    double* at;
    bool phase;
    ZEvent24* event;
  };
  // Each row pairs the edited double with the event that announces it. A mismatched pair would
  // still compile, but would change one parameter and announce another.
  const KnobRow shapeKnobs[] = {{"Phase", "Phase", &s.phase, true, &g.phaseEvent},
                                {"Skew", "Skew", &s.skew, false, &g.skewEvent},
                                {"FullSkew", "Full skew", &s.fullSkew, false, &g.fullSkewEvent},
                                {"Halve", "Halve", &s.halve, false, &g.halveEvent}};
  for (const KnobRow& k : shapeKnobs) {
    // The cast gives both branches a common type; pointers to two different value classes cannot
    // otherwise meet in one conditional expression.
    ZParamValue* v = k.phase ? static_cast<ZParamValue*>(Bound<ZPhaseParamValue>(k.at, -1, 1, 0))
                             : Bound<ZPercentParamValue>(k.at, -1, 1, 0);
    ZKnob* knob = CreateKnob(shape, Text(k.caption), ZString(k.id), v, true);
    knob->changeEvent.Connect(this, &ZSignalGeneratorAdvancedWindow::OnForward);
    knob->changeEvent.Connect(k.event, &ZEvent24::Forward);
  }

  // Harmonics: F, then rows 1 to 7 for the harmonics 2 to 8.
  ZPanel* harmonics = Framed(rightPanel, "Harmonics", "Harmonics",
                             "<name>Harmonics</name> panel lets you add separate harmonics of the original signal, "
                             "each with its own level and phase. The first one, F, is the fundamental, the signal "
                             "itself, whose phase the Phase knob of the Shape panel shifts.");
  rightTop->AddControlAndResetPlacement(harmonics);
  auto* hgrid = new ZGridLayout(harmonics, 3);
  // This value lies in g.shape, not in pendingShape, and has no event of its own here, hence the
  // connection to OnSettingChange. Its default is 1, the signal at full level, where the added
  // harmonics default to 0.
  auto* fundamental =
      new ZValueButton(harmonics, ZString("F"), Bound<ZPercentParamValue>(&g.shape.fundamental, -1, 1, 1), true);
  CreateCaptionLabel(harmonics, Text("F"), fundamental);
  fundamental->changeEvent.Connect(this, &ZSignalGeneratorAdvancedWindow::OnForward);
  fundamental->changeEvent.Connect(this, &ZSignalGeneratorAdvancedWindow::OnSettingChange);
  // The fundamental has no phase control in this panel, so the cell that holds the phase in the
  // rows below is left empty.
  hgrid->SkipCell();
  for (int32_t i = 0; i < 7; ++i) {
    const std::string n = std::to_string(i + 1);
    auto* level = new ZValueButton(harmonics, ZString::FromUtf8(n),
                                   Bound<ZPercentParamValue>(&s.harmonics[i], -1, 1, 0), true);
    // The tag packs row and kind into one number, even for a level and odd for a phase. The row
    // captioned 3 has i = 2 and the tags 4 and 5, which OnHarmonicChange takes apart again.
    tags_[level] = 2 * i;
    CreateCaptionLabel(harmonics, Text(n), level);
    auto* phase = new ZValueButton(harmonics, ZString::FromUtf8(n + "phase"),
                                   Bound<ZPhaseParamValue>(&s.harmonicPhases[i], 0, 1, 0), true);
    tags_[phase] = 2 * i + 1;
    hgrid->AddControlAndResetPlacement(phase);
    for (ZValueButton* b : {level, phase}) {
      b->changeEvent.Connect(this, &ZSignalGeneratorAdvancedWindow::OnForward);
      b->changeEvent.Connect(this, &ZSignalGeneratorAdvancedWindow::OnHarmonicChange);
    }
  }

  // Post-processing.
  ZPanel* post = Framed(rightPanel, "PostProcessing", "Post-processing",
                        "<name>Post-processing</name> panel lets you offset and scale the final shape after all the "
                        "other processing. The Wrap switch makes values beyond the range wrap around to its other "
                        "end.");
  rightTop->AddControlAndResetPlacement(post);
  {
    auto* wrap = new ZHeaderButton();
    wrap->name = ZString("Wrap");
    wrap->help = ZString("Wrap");
    wrap->moreFlags |= ZHeaderButton::kToggle;
    wrap->state.value = s.postWrap ? 1 : 0;
    ZContentRef::FromText(wrap->icon, ZString("Wrap"), 24);
    uint8_t* flag = &s.postWrap;
    // The new flag is derived from the state shown, and the state is then set from the flag, so
    // both end as the same 0 or 1. Shown off (0), a click stores 1 in the flag and shows 1.
    wrap->onClick = [this, wrap, flag] {
      *flag = wrap->state.value ? 0 : 1;
      wrap->state.value = *flag;
      OnHeaderSwitch();
    };
    post->AddHeaderButton(wrap);
  }
  // Off, the panel's contents are disabled and its header stays usable.
  auto enableSwitch = [&](ZControl* on, uint8_t* flag) {
    // Used for the post-processing panel and for both envelope editors, whose flags lie in
    // pendingShape and in g.shape respectively. Both kinds end in OnHeaderSwitch, as the Wrap
    // button does.
    auto* b = new ZEnableSwitch(flag, on, true);
    b->help = ZString("Enable");
    b->changeEvent.Connect(this, &ZSignalGeneratorAdvancedWindow::OnEnableSwitch);
    on->AddHeaderButton(b);
  };
  enableSwitch(post, &s.postEnable);
  new ZGridLayout(post, 4);
  ZKnob* offset =
      CreateKnob(post, Text("Offset"), ZString("Offset"), Bound<ZPercentParamValue>(&s.postAdd, -1, 1, 0), true);
  offset->changeEvent.Connect(this, &ZSignalGeneratorAdvancedWindow::OnForward);
  offset->changeEvent.Connect(&g.postAddEvent, &ZEvent24::Forward);
  // The range starts at 0, so scaling can silence the shape or amplify it up to tenfold but cannot
  // turn it over; 1 leaves the level as it is.
  auto* scale = Bound<ZPercentParamValue>(&s.postScale, 0, 10, 1);
  scale->centre = 0;
  ZKnob* scaleKnob = CreateKnob(post, Text("Scale"), ZString("Scale"), scale, true);
  scaleKnob->changeEvent.Connect(this, &ZSignalGeneratorAdvancedWindow::OnForward);
  scaleKnob->changeEvent.Connect(&g.postScaleEvent, &ZEvent24::Forward);

  // Transformations.
  ZPanel* transformations = Framed(this, "Transformations", "Transformations", nullptr);
  transformations->collapse.collapsable = true;
  SetClientControl(transformations);
  auto* side = new ZObjectLayout(transformations, 0);
  auto envelopeEditor = [&](const char* id, const char* caption, ZEnvelope* envelope, uint8_t* enable,
                            const char* help) {
    auto* e = new ZEnvelopeEditor(transformations, ZString(id), envelope, ZString(caption), 220, 0);
    e->SetHelp(ZString(help));
    if (e->GraphEditor()) e->GraphEditor()->minClientSize = {220, 220};
    // The graphs edit envelopes inside g.shape directly, so besides reporting the change they need
    // OnSettingChange to commit and update.
    e->changeEvent.Connect(this, &ZSignalGeneratorAdvancedWindow::OnForward);
    e->changeEvent.Connect(this, &ZSignalGeneratorAdvancedWindow::OnSettingChange);
    enableSwitch(e, enable);
    side->AddControlAndResetPlacement(e);
    return e;
  };
  transformEditor_ = envelopeEditor("Transform", "Shape", &g.shape.transform, &g.shape.transformEnable,
                                    "<name>Shape</name> transformation graph lets you modify the signal shape "
                                    "arbitrarily \"in time\". The X axis is the position in the resulting signal, the "
                                    "Y axis the position in the source signal used there.");
  amplitudeEditor_ = envelopeEditor(
      "AmplitudeTransform", "Amplitude", &g.shape.amplitudeTransform, &g.shape.amplitudeTransformEnable,
      "<name>Amplitude</name> transformation graph lets you modify the level of the signal shape arbitrarily, i.e. "
      "its vertical axis. The X axis holds the input values, the Y axis the resulting values.");
  // The panel starts collapsed only when neither transformation is enabled; one enabled graph is
  // enough to keep it open. This is decided once, at opening.
  if (!g.shape.transformEnable && !g.shape.amplitudeTransformEnable) {
    ZCollapsedState collapsed;
    collapsed.takeValue = true;
    collapsed.value = 1;
    transformations->SetCollapsed(collapsed);
  }

  // This is the one connection to OnForward whose sender is the generator, and OnForward tells it
  // apart by that.
  generator_->tableUpdated.Connect(this, &ZSignalGeneratorAdvancedWindow::OnForward);
  for (ZControl* c : controlsNeedingSample_) c->SetEnabled(g.shape.customSamplePresent != 0);
}

// The generator lives on after the window, and its tableUpdated event would otherwise still call
// into the destroyed object.
ZSignalGeneratorAdvancedWindow::~ZSignalGeneratorAdvancedWindow() { DisconnectAll(); }

// The argument is not read, so OnHeaderSwitch may pass null. The commit comes first so that Update
// works with the settings just committed.
void ZSignalGeneratorAdvancedWindow::OnSettingChange(ZEventArgs24*) {
  generator_->CommitSettings();
  generator_->Update();
}

void ZSignalGeneratorAdvancedWindow::OnForward(ZEventArgs24* arg) {
  // A rebuilt table is the result of an edit and not a new one, so it only repaints. Reporting it
  // as well would tell the opener of a change the user did not make. A null argument counts as an
  // edit.
  if (arg && arg->sender == generator_) {
    Invalidate();
    return;
  }
  ExecuteOnChange(this);
}

// Only the shared display flag is written: the shape is untouched, so there is no commit and no
// change report.
void ZSignalGeneratorAdvancedWindow::OnShowPosition(ZEventArgs24*) { g_showHighlightPosition = showPosition_; }

void ZSignalGeneratorAdvancedWindow::OnEnableSwitch(ZEventArgs24*) { OnHeaderSwitch(); }

// Header buttons are not connected to OnForward, so committing, reporting the change and
// repainting are all done here.
void ZSignalGeneratorAdvancedWindow::OnHeaderSwitch() {
  OnSettingChange(nullptr);
  ExecuteOnChange(this);
  Invalidate();
}

// A sender without a tag is ignored. The fundamental has none and is not connected here; it takes
// the commit path instead.
void ZSignalGeneratorAdvancedWindow::OnHarmonicChange(ZEventArgs24* arg) {
  auto it = tags_.find(static_cast<ZControl*>(GetEventSender(*arg)));
  if (it == tags_.end()) return;
  const int32_t row = it->second / 2;
  // The event carries the row counted from 0, one less than the caption. Tag 5 gives row 5 / 2 = 2
  // and an odd remainder, so harmonicPhaseEvent is raised with 2, for the row captioned 3.
  ZEventArgs32 relayed{nullptr, this, 0, row};
  ((it->second & 1) ? generator_->harmonicPhaseEvent : generator_->harmonicLevelEvent).ExecuteImmediately(&relayed);
}

// Shared by loading a sample, clearing it and loading a preset. The sample controls are set after
// the commit and update, from the presence flag as it stands then.
void ZSignalGeneratorAdvancedWindow::RefreshAfterSampleChange() {
  generator_->CommitSettings();
  generator_->Update();
  for (ZControl* c : controlsNeedingSample_) c->SetEnabled(generator_->shape.customSamplePresent != 0);
  UpdateLayout(this);
  ZEventArgs24 arg{nullptr, this, 0};
  // The change is posted to the main queue and not run at once as in the other handlers, so
  // listeners hear of it after this method has moved on.
  changeEvent.Post(&g_mainEventQueue, arg);
}

void ZSignalGeneratorAdvancedWindow::OnLoadSample(ZEventArgs32*) {
  ZSampleBuffer buffer;
  try {
    // When the dialog yields no file the method leaves before touching the generator, so the
    // present sample stays.
    if (!LoadAudioFileWithDialog(this, buffer, ZString("Load a custom sample"), ZString("AudioFileAnalysis"), nullptr,
                                 0))
      return;
    // If this throws, the refresh is skipped: nothing is committed here and no change is posted.
    // The catch keeps a ZException from leaving the event handler and shows its message;
    // exceptions of other types pass through.
    generator_->SetCustomSample(buffer);
    RefreshAfterSampleChange();
  } catch (const ZException& e) {
    ShowErrorMessage(this, Text(e.message.ToUtf8()), ZString("Error"));
  }
}

void ZSignalGeneratorAdvancedWindow::OnClearSample(ZEventArgs32*) {
  try {
    generator_->ClearCustomSample();
    RefreshAfterSampleChange();
  } catch (const ZException& e) {
    ShowErrorMessage(this, Text(e.message.ToUtf8()), ZString("Error"));
  }
}

bool ZSignalGeneratorAdvancedWindow::SavePreset(ZDataItem& preset, int32_t index, void* parentControl, bool quick,
                                                const ZString& name) {
  // The base class goes first and may refuse; the generator then writes nothing into the preset.
  if (!ZPresetable::SavePreset(preset, index, parentControl, quick, name)) return false;
  generator_->SerializeShapeOperations(ZSerializer{kSerializeWrite, preset});
  return true;
}

// Reads with mode 0 what SavePreset wrote with kSerializeWrite. The values change behind the
// controls, so the refresh must follow to commit them, set Depth and Clear to match the sample
// flag and announce the change. A failure can only show as an exception, since the result is
// otherwise true.
bool ZSignalGeneratorAdvancedWindow::LoadPreset(ZDataItem& preset, void*) {
  generator_->SerializeShapeOperations(ZSerializer{0, preset});
  RefreshAfterSampleChange();
  return true;
}
