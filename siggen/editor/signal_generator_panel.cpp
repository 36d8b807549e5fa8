// The content of the signal generator editor: its controls and their handlers.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/module.h"
#include "core/lock.h"
#include "core/number_text.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "gui/content/name_tables.h"
#include "gui/controls/button.h"
#include "gui/lists/popup_menu.h"
#include "gui/controls/static_controls.h"
#include "gui/controls/value_controls.h"
#include "gui/controls/zoomer.h"
#include "gui/factory/object_layout.h"
#include "gui/lists/list_item.h"
#include "gui/presetgui/preset_bar.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/gui_settings.h"
#include "gui/window/native_window_system.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "siggen/editor/advanced_window.h"
#include "siggen/editor/custom_shape_window.h"
#include "siggen/editor/harmonics_generator_window.h"
#include "siggen/editor/shape_viewer.h"
#include "siggen/editor/signal_generator_editor.h"
#include "siggen/editor/step_sequencer_window.h"

namespace {

// Returns the finished content by value, as the two builders below do, so that a caption can be
// written inline in a constructor call or an AddControl line.
ZContentRef Text(const char* text) {
  ZContentRef r;
  ZContentRef::FromText(r, ZString(text), 24);
  return r;
}

// The name is resolved to a table index while the button is being built, so the icon strings
// passed in by Build have to match entries of StdIconNames.
ZContentRef Icon(const char* name) {
  ZContentRef r;
  ZContentRef::FromIcon(r, StdIconNames().Find(ZString(name)), 0);
  return r;
}

ZContentRef TextAndIcon(const char* text, const char* icon) {
  ZContentRef r;
  ZContentRef::FromTextAndIcon(r, text, StdIconNames().Find(ZString(icon)), 24);
  return r;
}

// A grouping panel that draws no background of its own. Build nests these to give a set of
// controls a common layout, a common help text or a common visibility switch.
ZControl* Transparent(ZControl* parent, const char* id) {
  auto* p = new ZPanel(parent, ZString(id), false);
  p->SetControlType(ZControlType::kNoBackground);
  return p;
}

ZButton* Button(ZControl* parent, const char* id, const ZContentRef& content, const char* help = nullptr) {
  auto* b = new ZButton(parent, ZString(id), content);
  if (help) b->SetHelp(ZString(help));
  return b;
}

// The value a button stands for.
int32_t TagOf(void* sender) {
  // Neither cast checks the type, so a handler that calls TagOf may be connected to events of
  // ZButton objects only. A null sender yields 0, which a caller cannot tell from a button whose
  // switchedValue is 0.
  auto* b = static_cast<ZButton*>(static_cast<ZControl*>(sender));
  return b ? b->switchedValue : 0;
}

// With doc at 2 the Edit, Advanced and Generator buttons get no documentation handlers. The
// setting is read while Build runs, so a later change does not reach a panel that is already
// built.
bool DocumentationHooksOn() { return g_guiSettings.doc != 2; }

const char kShapeHelp[] =
    "<name>Shape</name> controls the main shape used by the signal generator. There are 16 predefined shapes: "
    "exponential, triangle, sine power 8, sine power 4, sine square, sine, harmonics, more harmonics, "
    "disharmonics, sine square root, sine 4-root, rectangle, rect-saw, saw, noise and mess. You can choose any of "
    "them or interpolate any two adjacent shapes with this control. The buttons next to it select the sine, "
    "triangle, rectangle or saw shape directly.";

}  // namespace

// --- Build ---

void ZSignalGeneratorPanel::Build(bool controlsInTrackers) {
  flags.tabStop = false;
  // The four shape buttons further down are given the addresses of these masks, so the masks are
  // loaded before any button is made and must live as long as the buttons.
  for (int32_t i = 0; i < 4; ++i)
    shapeIconMasks[i].Load(kv::siggen_internal::kShapeMasks[i], kv::siggen_internal::kShapeMaskSizes[i], true);

  ZPresetManager& presets = generator->presets;
  CreateRandomButton(presets, this, true, true);
  CreatePresetButtons(presets, this, 1, false, true, true);
  CreateClipboardButtons(presets, this);
  // The callback holds a plain pointer to this panel, so it must not be called once the panel is
  // gone. The argument is filled in only to fit the handler's signature; OnPresetManagerChanged
  // reads none of it.
  presets.changed = [this](ZPresetManager&) {
    ZEventArgs24 arg{nullptr, this, 0};
    OnPresetManagerChanged(&arg);
  };

  // The mode strip.
  auto* strip = new ZSideLayout(this, ZSideLayout::kLeft);
  normalButton = Button(this, "ModeShape", Text("Normal"),
                        "<name>Normal</name> button switches the generator into the normal mode, which lets you edit "
                        "the shape of the oscillator directly. This suits low-frequency oscillators (LFOs), where the "
                        "shape itself matters.");
  convertButton = Button(this, "ConvertToHarmonics", Icon("down"),
                         "<name><img icon=down> Convert</name> button converts the current shape into harmonics and "
                         "switches the generator into the harmonics mode. Since the number of harmonics is limited, "
                         "the result does not exactly match the shape.");
  convertButton->layoutRatio.y = 0;
  harmonicsButton = Button(this, "ModeHarmonics", Text("Harmonics"),
                           "<name>Harmonics</name> button switches the generator into the harmonics mode, which lets "
                           "you edit the levels and phases of individual harmonics. This suits high-frequency "
                           "oscillators, that is sound generators.");
  // Both mode buttons share one handler, which learns the wanted mode from the switchedValue set
  // below. Convert stays out of this loop: it is a one-time action, not a state that can remain
  // pressed.
  for (ZButton* b : {normalButton, harmonicsButton}) {
    b->state |= ZButton::kSwitchable;
    // A font name that is not in the table must not become a negative index; max turns it into 0,
    // the first font.
    b->fontIndex = std::max(0, FontNames().Find(ZString("bold")));
    b->changeEvent.Connect(this, &ZSignalGeneratorPanel::OnModeButton);
  }
  normalButton->switchedValue = ZSignalGenerator::kShapeMode;
  harmonicsButton->switchedValue = ZSignalGenerator::kHarmonicsMode;
  convertButton->buttonClickEvent.Connect(this, &ZSignalGeneratorPanel::OnConvertToHarmonics);
  strip->AddControlAndResetPlacement(normalButton);
  strip->AddControlAndResetPlacement(convertButton);
  strip->AddControlAndResetPlacement(harmonicsButton);

  // Both mode panels go into one overlay and so share the same area. Nothing here picks the
  // visible one; the SyncModeControls call at the end of Build does that from the generator's
  // mode.
  auto* overlay = new ZOverlayLayout(this);
  normalPanel = Transparent(this, "ModeNormal");
  harmonicsPanel = Transparent(this, "ModeHarmonics");
  overlay->AddControlAndResetPlacement(normalPanel);
  overlay->AddControlAndResetPlacement(harmonicsPanel);

  // The values edit the pending settings in place.
  ZShapeSettings& pending = generator->pendingShape;
  // The pointer is set before Clamp because Clamp works on the value pointed at. A pending setting
  // outside its range is therefore corrected inside the generator as soon as the panel is built,
  // before any knob is touched.
  auto bind = [](ZRangedParamValue<double>& v, double* at) {
    v.value = at;
    v.changed = true;
    v.Clamp();
  };
  bind(shapeValue, &pending.position);
  bind(customValue, &pending.envelopeDepth);
  bind(stepValue, &pending.stepDepth);
  bind(smoothValue, &pending.smoothness);

  // Normal panel.
  normalPanel->SetHelp(ModuleTextTable().GetText(ZString("F_SignalGenerator_Normal")));
  auto* normalTop = new ZSideLayout(normalPanel, ZSideLayout::kTop);
  ZControl* trackers = Transparent(normalPanel, "Trackers");
  normalTop->AddControlAndResetPlacement(trackers);
  auto* trackersTop = new ZSideLayout(trackers, ZSideLayout::kTop);
  ZControl* shapePanel = Transparent(trackers, "Shape");
  trackersTop->AddControlAndResetPlacement(shapePanel);
  auto* shapeButtons = new ZSideLayout(shapePanel, ZSideLayout::kBottom);
  shapeKnob = new ZKnob(shapePanel, ZString("Shape"), ZString("Shape"), &shapeValue, false);
  shapeKnob->SetHelp(ZString(kShapeHelp));
  shapeKnob->moreFlags &= ~ZValueControl::kParameterMenu;  // its right click opens the shape menu
  shapePanel->SetClientControl(shapeKnob);
  // The ids, the tags and shapeIconMasks run in parallel, so a reordering has to cover all three.
  // A tag is a basic shape index, counted from 0 in the order of the help text: triangle 1, sine
  // 5, rectangle 11, saw 13.
  static const char* const kShapeIds[4] = {"sin", "tri", "rect", "saw"};
  static const int32_t kShapeTags[4] = {5, 1, 11, 13};
  for (int32_t i = 0; i < 4; ++i) {
    ZContentRef content;
    // The content starts with no bitmap of its own; the picture comes from the mask set on the
    // writable copy in the next step.
    ZContentRef::FromBitmap(content, nullptr, 0);
    content.MakeWritable().SetMaskBitmap(&shapeIconMasks[i]);
    ZButton* b = Button(shapePanel, kShapeIds[i], content);
    b->switchedValue = kShapeTags[i];
    b->buttonClickEvent.Connect(this, &ZSignalGeneratorPanel::OnShapeButton);
    shapeButtons->AddControlAndResetPlacement(b);
  }

  // row and rowLayout must change together, since the layout has to belong to the panel that is
  // the parent of the knobs. With controlsInTrackers the knobs sit directly in the tracker panel
  // beside the shape panel; otherwise they get a panel and a layout of their own beneath it.
  ZControl* row = trackers;
  ZLayout* rowLayout = trackersTop;
  if (!controlsInTrackers) {
    row = Transparent(trackers, "");
    row->layoutRatio.x = 0;
    trackersTop->AddControlAndResetPlacement(row);
    rowLayout = new ZSideLayout(row, ZSideLayout::kTop);
  }
  // Builds one panel with a knob filling it and an Edit button below. The knob comes back through
  // the reference parameter and the button as the result, so the caller connects the click
  // handler. row and rowLayout are captured by reference and read at the time of the call, after
  // the choice above has been made.
  auto knobWithEdit = [&](const char* panelId, const char* knobId, const char* label, ZParamValue* value,
                          const char* icon, const char* knobHelp, const char* editHelp, ZKnob*& knob) {
    ZControl* p = Transparent(row, panelId);
    rowLayout->AddControlAndResetPlacement(p);
    auto* below = new ZSideLayout(p, ZSideLayout::kBottom);
    knob = new ZKnob(p, ZString(knobId), ZString(label), value, false);
    knob->SetHelp(ZString(knobHelp));
    p->SetClientControl(knob);
    ZButton* edit = Button(p, "edit", TextAndIcon("Edit", icon), editHelp);
    below->AddControlAndResetPlacement(edit);
    return edit;
  };
  ZButton* customEdit =
      knobWithEdit("Custom", "CustomShapeDepth", "Custom", &customValue, "graph",
                   "<name>Custom</name> controls the amount of the custom shape that is blended into the main shape.",
                   "<name><img icon=graph> Edit</name> button shows the custom shape editor.", customKnob);
  customEdit->buttonClickEvent.Connect(this, &ZSignalGeneratorPanel::OnCustomShapeButton);
  // The documentation handler hangs on the same button that opens the window, so a documentation
  // run can describe the window without a click and without leaving it on screen.
  if (DocumentationHooksOn()) customEdit->documentationEvent.Connect(this, &ZSignalGeneratorPanel::DocumentCustomShape);
  ZButton* stepEdit = knobWithEdit(
      "Step", "StepDepth", "Step", &stepValue, "stepsequencer",
      "<name>Step</name> controls the amount of the step sequencer shape that is blended into the main shape "
      "(which has already been blended with the custom shape).",
      "<name><img icon=stepsequencer> Edit</name> button shows the step sequencer editor.", stepKnob);
  stepEdit->buttonClickEvent.Connect(this, &ZSignalGeneratorPanel::OnStepSequencerButton);
  if (DocumentationHooksOn())
    stepEdit->documentationEvent.Connect(this, &ZSignalGeneratorPanel::DocumentStepSequencer);
  // Smoothing has no editor window behind it, so this knob goes straight into the row without the
  // panel and Edit button of its neighbours.
  smoothKnob = new ZKnob(row, ZString("Smooth"), ZString("Smooth"), &smoothValue, false);
  smoothKnob->SetHelp(
      ZString("<name>Smooth</name> controls the amount of smoothing. Many shapes, especially step sequencer shapes, "
              "have rough edges that may cause clicks or other artifacts when they modulate parameters; smoothing "
              "the whole shape removes them."));
  rowLayout->AddControlAndResetPlacement(smoothKnob);
  ZControl* advanced = Transparent(row, "Advanced");
  rowLayout->AddControlAndResetPlacement(advanced);
  auto* advancedBelow = new ZSideLayout(advanced, ZSideLayout::kBottom);
  ZButton* advancedButton = Button(
      advanced, "Advanced", Text("Advanced"),
      "<name>Advanced</name> button displays an additional window with more advanced settings for post-processing "
      "the signal shape, such as harmonics or custom transformations.");
  advanced->SetClientControl(advancedButton);
  advancedButton->buttonClickEvent.Connect(this, &ZSignalGeneratorPanel::OnAdvancedButton);
  if (DocumentationHooksOn())
    advancedButton->documentationEvent.Connect(this, &ZSignalGeneratorPanel::DocumentAdvancedSettings);
  // Used once for each mode panel. Both pairs call the same handlers and act on the same preset
  // manager, which is why presets stay within reach whichever mode is showing. The layout passed
  // in must belong to the given parent.
  auto presetPair = [&](ZControl* parent, ZLayout* layout) {
    ZButton* p = Button(parent, "Presets", Icon("presets"));
    ZButton* r = Button(parent, "Randomize", Icon("randomize"));
    p->buttonClickEvent.Connect(this, &ZSignalGeneratorPanel::OnPresetsButton);
    r->buttonClickEvent.Connect(this, &ZSignalGeneratorPanel::OnRandomizerButton);
    layout->AddControlAndResetPlacement(p);
    layout->AddControlAndResetPlacement(r);
  };
  presetPair(advanced, advancedBelow);
  // The knobs write into pendingShape by themselves; this connection is what makes the generator
  // take the new value over. A knob added to the panel without it would move and change nothing in
  // the sound until some other control commits.
  for (ZKnob* k : {shapeKnob, customKnob, stepKnob, smoothKnob})
    k->changeEvent.Connect(this, &ZSignalGeneratorPanel::OnChildWindowChange);
  // The generator's listeners hear every edit of its settings.
  const std::pair<ZKnob*, ZEvent24*> knobEvents[] = {{shapeKnob, &generator->shapePositionEvent},
                                                     {customKnob, &generator->envelopeDepthEvent},
                                                     {stepKnob, &generator->stepDepthEvent},
                                                     {smoothKnob, &generator->smoothnessEvent}};
  // Passes the knob's own event on, so a listener of the generator receives the same argument as
  // the panel, with the knob as sender.
  for (const auto& [knob, event] : knobEvents) knob->changeEvent.Connect(event, &ZEvent24::Forward);
  shapeKnob->rightClickEvent.Connect(this, &ZSignalGeneratorPanel::OnShapeMenu);

  viewer = new ZShapeViewer(normalPanel, generator);
  viewer->SetId(ZString("Viewer"));
  // The viewer changes the phase directly in the pending settings, much as a knob does through its
  // value. That is why its change event gets the same two connections: one to apply the edit and
  // one to tell listeners of the phase.
  viewer->phase = &pending.phase;
  normalPanel->SetClientControl(viewer);
  viewer->changeEvent.Connect(this, &ZSignalGeneratorPanel::OnChildWindowChange);
  viewer->changeEvent.Connect(&generator->phaseEvent, &ZEvent24::Forward);
  viewer->rightClickEvent.Connect(this, &ZSignalGeneratorPanel::OnShapeMenu);

  // Harmonics panel.
  harmonicsPanel->SetHelp(ModuleTextTable().GetText(ZString("F_SignalGenerator_Harmonics")));
  auto* left = new ZSideLayout(harmonicsPanel, ZSideLayout::kLeft);
  // Built here and owned by its button; binding holds the count to 1..256 at once.
  auto* count = new ZIntParamValue(32, 1, kHarmonicCount);
  count->increment = 1;
  count->maxIncrement = 10;
  count->defaultValue = 32;
  // The count is edited in the generator itself and not in a pending copy, so it is already new
  // when OnHarmonicCountChanged runs.
  count->value = &generator->harmonicCount;
  count->Clamp();
  // The last argument hands the value object over to the button; it must not be deleted here or
  // shared with a second control.
  harmonicCountButton = new ZValueButton(harmonicsPanel, ZString("Harmonics"), count, true);
  harmonicCountButton->layoutRatio.x = 100;
  ZLabel* label = nullptr;
  {
    // The caption label goes into the strip above its button.
    label = new ZLabel(harmonicsPanel, ZString("HarmonicsLabel"), Text("Harmonics"));
    label->layoutRatio.x = 100;
  }
  left->AddControlAndResetPlacement(label);
  left->AddControlAndResetPlacement(harmonicCountButton);
  harmonicCountButton->changeEvent.Connect(this, &ZSignalGeneratorPanel::OnHarmonicCountChanged);
  auto* spacer = new ZControl(harmonicsPanel, ZString());
  spacer->SetControlType(1);  // "nobackground": space, not a box
  spacer->minClientSize = {8, 8};
  spacer->layoutRatio = {0, 0};
  left->AddControlAndResetPlacement(spacer);
  ZButton* generatorButton = Button(
      harmonicsPanel, "Generator", Text("Generator"),
      "<name>Generator</name> button opens the harmonics generator, which can create an unlimited number of various "
      "timbres and even analyze a sample and extract harmonics from it.");
  generatorButton->minClientSize.x = 32;
  generatorButton->buttonClickEvent.Connect(this, &ZSignalGeneratorPanel::OnGeneratorButton);
  if (DocumentationHooksOn())
    generatorButton->documentationEvent.Connect(this, &ZSignalGeneratorPanel::DocumentHarmonicsGenerator);
  left->AddControlAndResetPlacement(generatorButton);
  ZButton* random = Button(
      harmonicsPanel, "Random", Icon("randomize"),
      "<name><img icon=randomize> Randomize</name> button selects random parameters for the harmonics generator, so "
      "you can use it to get a random sound character instantly. Holding Ctrl only slightly modifies the existing "
      "generator settings.");
  random->buttonClickEvent.Connect(this, &ZSignalGeneratorPanel::OnRandomHarmonics);
  left->AddControlAndResetPlacement(random);
  ZControl* pair = Transparent(harmonicsPanel, "");
  pair->layoutRatio.y = 0;
  left->AddControlAndResetPlacement(pair);
  presetPair(pair, new ZSideLayout(pair, ZSideLayout::kTop));

  auto* graphs = new ZObjectLayout(harmonicsPanel, 1);
  // Builds one of the two harmonic graphs. The layer edits the given array in place, reads the
  // number of bars through a pointer to harmonicCount, and so follows a changed count without
  // being set up again. The layer belongs to the panel and is passed by reference, since the graph
  // refers to it afterwards.
  auto makeGraph = [&](const char* id, const char* tag, ZHarmonicsGraphLayer& layer, float* data,
                       ZEvent32B& generatorEvent, const char* graphHelp) {
    auto* g = new ZGraphEditor(harmonicsPanel, ZString(id));
    // The plot area depends on which zoomers and labels are present, so it is worked out again
    // after each change of these flags. The result is a graph that zooms along the harmonics but
    // not along the level, and has no labels on the x axis.
    g->flags |= ZGraphEditor::kZoomX;
    g->UpdatePlotArea();
    g->flags &= ~ZGraphEditor::kZoomY;
    g->UpdatePlotArea();
    g->flags &= ~ZGraphEditor::kLabelsX;
    g->UpdatePlotArea();
    // The bounds and the zoomer positions live in the generator's view, not in the graph. Both
    // graphs point at the same fields, and a panel built later for the same generator starts from
    // the view that was left there.
    ZGraphEditorView& view = generator->view;
    g->viewXStart.at = &view.minX;
    g->viewXEnd.at = &view.maxX;
    g->viewYStart.at = &view.minY;
    g->viewYEnd.at = &view.maxY;
    g->ZoomerX()->SetValue(false, &view.lx, false, false);
    g->ZoomerY()->SetValue(false, &view.ly, false, false);
    g->SetControlType(ZControlType::kNoBackground);
    layer.levels = data;
    layer.count = &generator->harmonicCount;
    g->AddLayer(&layer, true);
    // An edit takes two ways: the panel commits the changed spectrum, and listeners of this
    // particular array hear about it through the generator's own event.
    layer.editEvent.Connect(this, &ZSignalGeneratorPanel::OnSpectrumEdited);
    layer.editEvent.Connect(&generatorEvent, &ZEvent32B::Forward);
    auto* nameSide = new ZSideLayout(g, ZSideLayout::kLeft);
    nameSide->AddControlAndResetPlacement(new ZStatic(g, ZString("GraphName"), Text(tag), false));
    g->SetHelp(ZString(graphHelp));
    graphs->AddControlAndResetPlacement(g);
    return g;
  };
  harmonicsGraphs.magnitudesGraph =
      makeGraph("Magnitudes", "Level", harmonicsGraphs.magnitudes, generator->pendingHarmonics.magnitudes,
                generator->magnitudesEvent,
                "<name>Level</name> graph contains the levels of the individual harmonics, which you can edit by "
                "dragging. The highlighted bars are octaves, i.e. the 1st, 2nd, 4th, 8th harmonic etc.");
  // Only the level graph hides its horizontal zoomer. The phase graph keeps its own, and as the
  // two are linked below, that one bar moves both.
  harmonicsGraphs.magnitudesGraph->flags &= ~ZGraphEditor::kShowZoomerX;
  harmonicsGraphs.magnitudesGraph->UpdatePlotArea();
  harmonicsGraphs.phasesGraph =
      makeGraph("Phases", "Phase", harmonicsGraphs.phases, generator->pendingHarmonics.phases, generator->phasesEvent,
                "<name>Phase</name> graph contains the phases of the individual harmonics, which you can edit by "
                "dragging. The highlighted bars are octaves, i.e. the 1st, 2nd, 4th, 8th harmonic etc.");
  // One view for both: the zoomers share position, page and lock, and a view change of
  // either graph brings the other's layers (their pixel mapping) up to date.
  ZGraphEditor* level = harmonicsGraphs.magnitudesGraph;
  ZGraphEditor* phase = harmonicsGraphs.phasesGraph;
  ZZoomer::Link(phase->ZoomerX(), level->ZoomerX());
  ZZoomer::Link(phase->ZoomerY(), level->ZoomerY());
  level->viewChangedEvent.Connect(phase, &ZGraphEditor::OnZoomersChanged);
  phase->viewChangedEvent.Connect(level, &ZGraphEditor::OnZoomersChanged);

  // Needs both graphs to exist, because it hands the finished grid to each of them.
  RebuildHarmonicsGrid();
  // Edits made elsewhere (the tool windows, a host) show in the panel.
  generator->tableUpdated.Connect(this, &ZSignalGeneratorPanel::OnGeneratorNotification);
  // These handlers repaint and bring the mode controls into line; they commit nothing. An edit
  // made by this panel may come back through them without starting another round of changes.
  generator->changeEvent.Connect(this, &ZSignalGeneratorPanel::OnGeneratorNotification);
  ZShapePart& part = generator->shape;
  for (ZEnvelope* envelope : {&part.customShape, &part.transform, &part.amplitudeTransform})
    envelope->posted.Connect(this, &ZSignalGeneratorPanel::OnGeneratorNotification);
  generator->stepValueEvent.Connect(this, &ZSignalGeneratorPanel::OnStepNotification);
  generator->stepShapeEvent.Connect(this, &ZSignalGeneratorPanel::OnStepNotification);
  // Comes last because it shows, hides and switches controls created throughout this method.
  SyncModeControls();
}

// --- actions ---

void ZSignalGeneratorPanel::SyncModeControls() {
  // Any mode other than kShapeMode is treated as harmonics. The null checks let this run while
  // some of the controls do not exist yet.
  const bool normal = generator->mode == ZSignalGenerator::kShapeMode;
  if (normalButton) normalButton->SetSwitched(normal);
  if (normalPanel) normalPanel->SetVisible(normal);
  if (harmonicsButton) harmonicsButton->SetSwitched(!normal);
  if (harmonicsPanel) harmonicsPanel->SetVisible(!normal);
  // Converting starts from the shape, so the button is of use in the normal mode alone.
  if (convertButton) convertButton->SetEnabled(normal);
}

void ZSignalGeneratorPanel::ApplyChange() {
  // Takes the pending settings over in one of two ways. With deferredRendering on and an
  // assignable generator it sets flags and posts a request, leaving the settings pending; in the
  // other cases it commits and recalculates before it returns. Callers must not count on fresh
  // tables right after this call.
  ZSignalGenerator& g = *generator;
  if (deferredRendering && g.assignable) {
    // Rendered elsewhere: mark it and let one posted request cover every change
    // made before the render runs.
    g.reRenderNeeded = 1;
    g.regenerateHarmonics = 0;
    g.PostChange();
    return;
  }
  g.CommitSettings();
  g.Update();
}

void ZSignalGeneratorPanel::OnChildWindowChange(ZEventArgs24*) {
  // Shared by the knobs, the viewer and the tool windows. All of them have already written their
  // value into the generator, so the argument is not needed; what remains is to apply, repaint and
  // tell the panel's own listeners.
  ApplyChange();
  Invalidate();
  ExecuteOnChange(this);
}

void ZSignalGeneratorPanel::OnPresetManagerChanged(ZEventArgs24*) {
  // Nothing is committed here: the handler lays the panel out again and reports the change to the
  // panel's listeners.
  UpdateLayout(this);
  ExecuteOnChange(this);
}

void ZSignalGeneratorPanel::OnModeButton(ZEventArgs24* arg) {
  // The mode goes directly into the generator and is committed at once, without the deferred way
  // of ApplyChange. The visibility is switched before the layout is updated, so that the layout
  // sees the panel that is now showing.
  generator->mode = TagOf(arg->sender);
  generator->CommitSettings();
  generator->Update();
  SyncModeControls();
  UpdateLayout(this);
  ExecuteOnChange(this);
}

void ZSignalGeneratorPanel::OnConvertToHarmonics(ZEventArgs32*) {
  // The generator does the conversion and may change its own mode; the controls are then set from
  // whatever mode it is in, rather than from an assumption made here.
  generator->ConvertToHarmonics();
  SyncModeControls();
  UpdateLayout(this);
  ExecuteOnChange(this);
}

void ZSignalGeneratorPanel::OnShapeButton(ZEventArgs32* arg) {
  // A whole number selects one basic shape with no blend of its neighbour: the rect button gives
  // 11.0, whereas a knob position of 11.5 lies halfway between shapes 11 and 12. The knob needs no
  // separate update, since shapeValue points at this same field.
  generator->pendingShape.position = double(TagOf(arg->sender));
  generator->CommitSettings();
  generator->Update();
  Invalidate();
  // The click arrives with another argument type than shapePositionEvent takes, so a new argument
  // is made that keeps the button as sender and passes on the click's value.
  ZEventArgs24 relayed{nullptr, arg->sender, arg->value};
  generator->shapePositionEvent.ExecuteImmediately(&relayed);
  ExecuteOnChange(this);
}

namespace {

bool ShownWithSize(ZControl* w) {
  // Every condition has to hold, down to the native window itself being visible. A window the user
  // has closed still exists as an object but fails here, and without a window system nothing
  // counts as shown.
  ZWindows* windows = ZWindows::Get();
  ZNativeWindowSystemCore* ws = windows ? windows->WindowSystem() : nullptr;
  return w->IsWindow() && w->placement.size.x > 0 && w->placement.size.y > 0 && w->IsVisibleInTree(true) && ws &&
         ws->IsNativeWindowVisible(w);
}

}  // namespace

// A click closes a shown window for good; otherwise a fresh window replaces one
// that was hidden.
template <class W>
void ZSignalGeneratorPanel::ReplaceWindow(W*& slot) {
  if (slot) {
    // The order matters: whether the window is shown must be found out before it is torn down, as
    // afterwards the answer would be no. The slot is emptied first, so code that runs during the
    // teardown does not find a half-destroyed window in it.
    W* w = slot;
    const bool shown = ShownWithSize(w);
    slot = nullptr;
    ZTopLevel::DestroyWindow(w);
    w->CloseIfOpen();
    ZControl::Destroy(w);
    if (shown) return;
  }
  // Reached with an empty slot or after a hidden window was removed. The new object reads the
  // generator's present settings and needs its own change connection, as the old one went with the
  // old object.
  W* w = new W(this, generator);
  slot = w;
  w->changeEvent.Connect(this, &ZSignalGeneratorPanel::OnChildWindowChange);
  ZTopLevel::ShowWindow(w);
}

// A click hides a shown window and shows it again; the object lives as long as the
// editor.
template <class W>
void ZSignalGeneratorPanel::KeepWindow(W*& slot) {
  if (slot) {
    // The native window is only hidden: the same object shows again.
    if (ShownWithSize(slot))
      ZTopLevel::DestroyWindow(slot);
    else
      ZTopLevel::ShowWindow(slot);
    return;
  }
  // Runs only for the first click, so the change connection is made once and later showings do not
  // add another.
  W* w = new W(this, generator);
  slot = w;
  w->changeEvent.Connect(this, &ZSignalGeneratorPanel::OnChildWindowChange);
  ZTopLevel::ShowWindow(w);
}

// The custom shape and step sequencer editors are rebuilt for each opening, while the advanced and
// harmonics generator windows keep their object, and with it their state, between openings.
void ZSignalGeneratorPanel::OnCustomShapeButton(ZEventArgs32*) { ReplaceWindow(customShapeWindow); }
void ZSignalGeneratorPanel::OnStepSequencerButton(ZEventArgs32*) { ReplaceWindow(stepSequencerWindow); }
void ZSignalGeneratorPanel::OnAdvancedButton(ZEventArgs32*) { KeepWindow(advancedWindow); }
void ZSignalGeneratorPanel::OnGeneratorButton(ZEventArgs32*) { KeepWindow(harmonicsGeneratorWindow); }

// The documentation's view of a window the button opens: built for the moment,
// documented into the request's writer, never kept nor connected.
template <class W>
void ZSignalGeneratorPanel::DocumentWindow(ZEventArgs32* arg) {
  // The request carries the writer's address in its integer value; 0 means there is nowhere to
  // write and no window is built.
  auto* writer = reinterpret_cast<ZDocWriter*>(arg->value);
  if (!writer) return;
  ZControl* window = new W(this, generator);
  // The temporary window must go on both ways out. After a failure it is destroyed and the same
  // exception travels on to whoever asked for the documentation.
  try {
    window->DocumentWindow(*writer, ZString(), -1);
  } catch (...) {
    ZControl::Destroy(window);
    throw;
  }
  ZControl::Destroy(window);
}

void ZSignalGeneratorPanel::DocumentCustomShape(ZEventArgs32* arg) { DocumentWindow<ZCustomShapeWindow>(arg); }

void ZSignalGeneratorPanel::DocumentStepSequencer(ZEventArgs32* arg) {
  DocumentWindow<ZStepSequencerEditor>(arg);
}

void ZSignalGeneratorPanel::DocumentAdvancedSettings(ZEventArgs32* arg) {
  DocumentWindow<ZSignalGeneratorAdvancedWindow>(arg);
}

void ZSignalGeneratorPanel::DocumentHarmonicsGenerator(ZEventArgs32* arg) {
  DocumentWindow<ZHarmonicsGeneratorWindow>(arg);
}

void ZSignalGeneratorPanel::OnPresetsButton(ZEventArgs32* arg) {
  ZPresetManager& presets = generator->presets;
  // A manager that is not bound has nothing to list, so the click is ignored. Otherwise Ctrl goes
  // directly to loading a preset, and a plain click toggles the preset window at the button.
  if (!presets.IsBound()) return;
  auto* button = static_cast<ZControl*>(arg->sender);
  if (button && (button->GetKeyModifiers() & zinput::kCtrl)) {
    presets.LoadPreset(button);
    return;
  }
  ::ToggleWindow(presets, button, false);
}

void ZSignalGeneratorPanel::OnRandomizerButton(ZEventArgs32*) { generator->presets.BuildRandomSetting(); }

void ZSignalGeneratorPanel::OnRandomHarmonics(ZEventArgs32* arg) {
  auto* button = static_cast<ZControl*>(arg->sender);
  const bool small = button && (button->GetKeyModifiers() & zinput::kCtrl);
  // Three steps that depend on each other: draw new parameters, compute the harmonics from them
  // into the pending spectrum, then commit that spectrum. Ctrl lowers the strength from 1.0 to
  // 0.1. Committing before GenerateHarmonics would take over the old bars.
  generator->RandomizeHarmonicsSettings(small ? 0.1 : 1.0);
  generator->GenerateHarmonics(generator->pendingHarmonics);
  generator->CommitSettings();
  generator->Update();
  Invalidate();
  ExecuteOnChange(this);
}

void ZSignalGeneratorPanel::OnShapeMenu(ZEventArgs32*) {
  // A right click on the shape knob or the viewer ends here. With Ctrl held it sets the phase back
  // to 0 and opens no menu; the phase event goes out with a null sender, so its listeners cannot
  // rely on one.
  if (GetKeyModifiers() & zinput::kCtrl) {
    generator->pendingShape.phase = 0;
    ZEventArgs24 empty{nullptr, nullptr, 0};
    generator->phaseEvent.ExecuteImmediately(&empty);
    generator->CommitSettings();
    generator->Update();
    Invalidate();
    ExecuteOnChange(this);
    return;
  }
  auto* menu = new ZPopupMenu(this, ZString("Menu"));
  ZDialogRows::ReplaceContextMenu(menu);
  menu->columnCount = 4;
  const ZStyleContext style = MakeStyleContext();
  for (int32_t i = 0; i < kBasicShapeCount; ++i) {
    // A thumbnail is drawn the first time the menu needs it, in the style of that moment, and
    // reused by later menus. thumbnailsDrawn therefore counts drawings, not openings of the menu.
    if (!shapeThumbnailCache[i]) {
      auto* bitmap = new ZBitmap();
      DrawShapeThumbnail(*bitmap, style, i);
      shapeThumbnailCache[i] = bitmap;
      ++thumbnailsDrawn;
    }
    ZContentRef content;
    ZContentRef::FromText(content, ZString(BasicShapeName(i)), 25);
    ZContent& c = content.MakeWritable();
    c.SetIconBitmap(shapeThumbnailCache[i]);
    c.iconPosition = 3;
    c.SetBorders(8, 8);
    // The item's value is the shape index, which comes back as choice->value in OnShapeMenuSelect.
    auto* item = new ZListItem(content, i);
    menu->AddItem(item);
  }
  menu->choiceEvent.Connect(this, &ZSignalGeneratorPanel::OnShapeMenuSelect);
  // Position is called on both sides of ComputeMinimalSize: the second call places the menu with
  // the size that was computed in between.
  menu->Position(this);
  menu->ComputeMinimalSize();
  menu->Position(this);
  // No entry starts out selected, and none is reported as chosen by this call.
  menu->SetSelected(-1, false);
  ZTopLevel::Show(menu);
  menu->UpdateWindowNow();
}

void ZSignalGeneratorPanel::OnShapeMenuSelect(ZEventArgs24* choice) {
  // A negative value means that no shape was chosen and is dropped, as is anything above 99. The
  // menu itself offers 0 to kBasicShapeCount - 1.
  const int64_t i = choice->value;
  if (i < 0 || i > 99) return;
  *shapeValue.value = double(i);
  shapeValue.changed = true;
  shapeValue.Clamp();
  if (shapeKnob) shapeKnob->InvalidateArea();
  generator->pendingShape.position = double(i);
  // Listeners hear of the new position first and of a general change second, both with the panel
  // as sender. Both events go out before ApplyChange, so a listener finds the choice in
  // pendingShape and not yet necessarily in the committed settings.
  ZEventArgs24 record{nullptr, this, 0};
  generator->shapePositionEvent.ExecuteImmediately(&record);
  generator->changeEvent.ExecuteImmediately(&record);
  ApplyChange();
  Invalidate();
  ExecuteOnChange(this);
}

void ZSignalGeneratorPanel::OnHarmonicCountChanged(ZEventArgs24*) {
  // The grid has one line per harmonic and must be rebuilt for the new count, unlike after an edit
  // of single bars, where OnSpectrumEdited leaves it alone.
  generator->CommitSettings();
  generator->Update();
  RebuildHarmonicsGrid();
  Invalidate();
  ExecuteOnChange(this);
}

void ZSignalGeneratorPanel::OnSpectrumEdited(ZEventArgs32B*) {
  generator->CommitSettings();
  generator->Update();
  Invalidate();
  ExecuteOnChange(this);
}

void ZSignalGeneratorPanel::OnGeneratorNotification(ZEventArgs24*) { Refresh(); }
void ZSignalGeneratorPanel::OnStepNotification(ZEventArgs32*) { Refresh(); }

void ZSignalGeneratorPanel::RebuildHarmonicsGrid() {
  // The grid is taken away from both graphs before its lines are cleared and given back when it is
  // complete, so neither graph draws from lines that are being replaced. Either pointer may still
  // be null.
  ZGraphEditor* graphs[2] = {harmonicsGraphs.magnitudesGraph, harmonicsGraphs.phasesGraph};
  for (ZGraphEditor* g : graphs)
    if (g) g->xGrid = nullptr;
  ZGraphGrid& grid = harmonicsGraphs.grid;
  {
    ZLockGuard guard(grid.Lock());
    grid.ClearLines();
    // A preset may bring a count of 0, which the value button keeps out: no lines.
    const int32_t n = generator->harmonicCount;
    // Gives n + 1 lines on an axis from 0 to 1. For n = 4 they stand at 0, 0.25, 0.5, 0.75 and 1,
    // labelled 0 to 4. Testing n > 0 first also keeps the division below from ever seeing 0.
    for (int32_t i = 0; n > 0 && i <= n; ++i) {
      ZContentRef label;
      ZContentRef::FromText(label, IntToString(i), 24);
      grid.AddLine(new ZGraphGridLine(double(i) / n, label, 0));
    }
  }
  for (ZGraphEditor* g : graphs)
    if (g) g->xGrid = &grid;
  Invalidate();
}

void ZSignalGeneratorPanel::Refresh() {
  // Brings the display up to date with the generator and writes no settings, which makes it fit to
  // be called from the generator's own notifications.
  Invalidate();
  for (ZKnob* k : {shapeKnob, customKnob, stepKnob, smoothKnob})
    if (k) k->InvalidateArea();
  Invalidate();
  SyncModeControls();
}

// --- thumbnails ---

void DrawShapeThumbnail(ZBitmap& bitmap, const ZStyleContext& style, int32_t index) {
  // Setting the lowest bit makes both sizes odd, so there is an exact middle row. At a scale of 1
  // this gives 61 by 41 pixels.
  const int32_t w = style.ScaleX(60) | 1;
  const int32_t h = style.ScaleY(40) | 1;
  bitmap.SetSize(w, h);
  ZDrawerToZBitmap d(bitmap, style);
  ZColor c;
  d.GetStyleColor(c, 1);
  const uint32_t alpha = c.A();
  // Copy mode replaces the pixels instead of blending, which leaves the whole bitmap transparent.
  // The corners are inclusive, hence w - 1 and h - 1.
  ZColor clear = c;
  clear.SetA(0);
  d.FillRectangle({0, 0, w - 1, h - 1}, clear, zmode::kCopy);
  const float* table = BasicShape(index);
  const double half = (h - 1) / 2.0;
  // Maps a table value to a row with the top at 0. With h = 41, half is 20: the value 1 lands on
  // row 0, 0 on row 20 and -1 on row 40.
  auto y = [&](int32_t entry) { return half - table[entry] * half; };
  const int32_t yc = static_cast<int32_t>(half);
  ZColor fill = c;
  // The fill gets about a quarter of the style colour's opacity: 255 becomes 64.
  fill.SetA(static_cast<uint8_t>((alpha + 1) / 4));
  std::vector<ZPointF> points;
  // The outline starts from the last table entry and ends on the first one, as the shape repeats.
  // A shape whose ends differ thus shows its jump as a vertical stroke at the edge.
  points.push_back({0, y(kShapePoints - 1)});
  for (int32_t x = 0; x < w; ++x) {
    // Spreads the table over the width. The remainder brings an index that was rounded up to
    // kShapePoints back to 0, inside the table.
    const int32_t entry = static_cast<int32_t>(std::nearbyint(double(x) * kShapePoints / w)) % kShapePoints;
    const double py = y(entry);
    points.push_back({double(x), py});
    const int32_t row = static_cast<int32_t>(std::nearbyint(py));
    // One column of the fill, from the middle row to the curve. min and max put the ends in order,
    // as the curve may lie on either side.
    d.FillRectangle({x, std::min(yc, row), x, std::max(yc, row)}, fill, zmode::kOverlay);
  }
  points.push_back({double(w), y(0)});
  ZPen pen;
  // The line is drawn fully opaque whatever the style's alpha, and last, so that it stands out
  // against the fill.
  pen.colour = c;
  pen.colour.SetA(255);
  pen.width = 1;
  pen.mode = zmode::kOverlay;
  d.PolyLineF(points, pen, {0, 0});
}
