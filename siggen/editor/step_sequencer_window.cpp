/*
 * Edits a caller's step count and 32 values in place, through a bar graph, knobs, buttons and
 * presets. The constructor holds the count to 2..32, copies what Cancel will put back and builds
 * the controls; a generator adds quantization, shape types and the random buttons. Count changes,
 * random draws, preset loads and Cancel write the storage first and then run CommitAndNotify,
 * which commits the generator and tells the listeners. RebuildGrids derives both axes from the
 * count, the quantization and the base. Dragged bars take a shorter path, where OnLayerEdited
 * relays events. The envelope use runs the same window modally without a generator.
 */
#include "siggen/editor/step_sequencer_window.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/random.h"
#include "envelope/editor/graph_editor.h"
#include "envelope/editor/step_sequence_editing.h"
#include "envelope/serializer.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "gui/content/name_tables.h"
#include "gui/controls/button.h"
#include "gui/controls/value_controls.h"
#include "gui/factory/corner_layout.h"
#include "gui/factory/grid_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/presetgui/preset_bar.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/header_button.h"
#include "gui/window/top_level_window.h"
#include "siggen/preset_format.h"
#include "siggen/signal_generator.h"

// --- ZSpecialParamValue ---

ZString ZSpecialParamValue::FormatValue() {
  return *value == specialValue ? specialText : ZIntParamValue::FormatValue();
}

// The position becomes a value first, so the text depends on the value and not on its place in the
// list. With the range 1..100 and special value 1, position 0 reads "Off" and the next entry "2".
ZString ZSpecialParamValue::FormatPosition(double position) {
  return PositionToValue(position) == specialValue ? specialText : ZIntParamValue::FormatPosition(position);
}

// --- ZStepSequencerEditor ---

namespace {

constexpr int32_t kMinSteps = 2;

const char kGeneratorHelp[] =
    "<name>Step sequencer</name> window lets you edit the step sequencer shape. Choose the number of steps; "
    "each step has its own value and its own shape. The classic rectangular shape gives a rough output, "
    "which "
    "the <reference>Smooth</reference> knob of the generator can smooth out. Smoothing costs a little "
    "processing time, which only matters when the generator's parameters are modulated.";

ZContentRef Text(const char* text, uint8_t alignment = 24) {
  ZContentRef r;
  ZContentRef::FromText(r, ZString(text), alignment);
  return r;
}

// The increment is 1/4000 of the range but at least 1, since the value is an integer and a zero
// increment would never move it. For 2..32 it is 30 * 0.00025 = 0.0075, cut to 0 and raised to 1,
// which makes maxIncrement 10.
void SetSteps(ZIntParamValue& v) {
  v.increment = std::max<int32_t>(1, static_cast<int32_t>((v.maximum - v.minimum) * 0.00025));
  v.maxIncrement = v.increment * 10;
}

}  // namespace

// The count is edited in shape but the values in pendingShape, so new values reach the generator's
// active settings by way of CommitSettings in CommitAndNotify.
ZStepSequencerEditor::ZStepSequencerEditor(ZControl* owner, ZSignalGenerator* generator)
    : ZStepSequencerEditor(owner, ZString("SignalGenerator_StepSequencer"), ZString("Step sequencer"),
                           &generator->shape.stepItemCount, generator->pendingShape.stepValues, generator) {
  SetHelp(ZString(kGeneratorHelp));
}

ZStepSequencerEditor::ZStepSequencerEditor(ZControl* owner, const ZString& windowName, const ZString& caption,
                                           int32_t* count, double* values, ZSignalGenerator* generator,
                                           ZControl* ownerPanel)
    : ZControl(nullptr, windowName),
      count_(count),
      values_(values),
      generator_(generator),
      ownerPanel_(ownerPanel) {
  ZTopLevel::CreateWindow(this, owner, caption, 0, {100, 100}, {480, 360}, 0, 0);
  SetCaptionType(2);
  help.showHelp = true;

  // The storage holds 32 steps: the count is brought into range, the knob's default
  // remembers what it was.
  const int32_t found = *count_;
  *count_ = std::clamp(*count_, kMinSteps, kMaxSteps);
  // Made after the clamp, so the value starts inside its own range. The default may still lie
  // outside it: a stored count of 40 gives the value 32 and the default 40.
  countValue_ = std::make_unique<ZIntParamValue>(count_, kMinSteps, kMaxSteps);
  countValue_->defaultValue = found;
  SetSteps(*countValue_);

  stepGrid_.SetStepLines(0, 10, 1);
  percentGrid_.SetPercentLines(0, 100, 20);

  // Starts on the window's own variable. Without a generator it stays there at 1, so RebuildGrids
  // and OnRandomValues can read *quantization_->value without a test for the generator.
  ownQuantization_ = 1;
  quantization_ = std::make_unique<ZSpecialParamValue>(&ownQuantization_, 1, 100, 1, ZString("Off"));
  quantization_->defaultValue = 1;
  SetSteps(*quantization_);

  // The range of the generator use. The envelope use replaces minimum, maximum and baseValue after
  // construction.
  layer_.minimum = -1;
  layer_.maximum = 1;
  layer_.baseValue = 0;
  layer_.levelCount = 1;
  layer_.colourIndex = 1;
  layer_.barOpacity = 220;
  layer_.selectedType = -1;
  layer_.editEvent.Connect(this, &ZStepSequencerEditor::OnLayerEdited);
  if (generator_) generator_->changeEvent.Connect(this, &ZStepSequencerEditor::OnGeneratorChanged);
  layer_.values = values_;
  layer_.count = count_;
  layer_.generator = generator_;
  // All 32 values are copied, not just the steps in use, because the count can grow while the
  // window is open. The copied count is the clamped one, so Cancel gives back 32 for a stored 40.
  std::copy(values_, values_ + kMaxSteps, cancelValues_);
  cancelCount_ = *count_;
  if (generator_)
    std::copy(std::begin(generator_->shape.stepTypes), std::end(generator_->shape.stepTypes), cancelTypes_);

  // "Base on 0%" is kept in the generator's shape, so the toggle has nothing to act on in the
  // envelope use and is left out.
  if (generator_) {
    auto* base = new ZHeaderButton();
    base->name = ZString("StepBaseLowest");
    base->help = ZString("Base on 0%");
    base->moreFlags |= ZHeaderButton::kToggle;
    base->state.value = generator_->shape.stepBaseLowest ? 1 : 0;
    ZContentRef::FromText(base->icon, ZString("Base on 0%"), 24);
    base->onClick = [this] { OnBaseToggled(); };
    AddHeaderButton(base);
  }

  graph_ = new ZGraphEditor(this, ZString("graph"));
  SetClientControl(graph_);
  graph_->AddLayer(&layer_, true);
  graph_->minClientSize = {300, 200};
  // Both zoom flags are cleared, one axis at a time with the plot area updated after each, so the
  // graph keeps showing the full sequence.
  graph_->flags &= ~ZGraphEditor::kZoomX;
  graph_->UpdatePlotArea();
  graph_->flags &= ~ZGraphEditor::kZoomY;
  graph_->UpdatePlotArea();
  graph_->xSubdivisions = 0;

  // OnCancel is attached in addition to what the dialog row does itself. It is what restores the
  // storage, because edits go straight to the caller's data and nothing is held back until Ok.
  ZDialogButton* cancel = ZDialogRows::AddOkCancelButtonRow(this, 0, nullptr, ZContentRef(), ZContentRef());
  if (cancel)
    if (auto* button = dynamic_cast<ZButton*>(cancel->Control()))
      button->buttonClickEvent.Connect(this, &ZStepSequencerEditor::OnCancel);

  // The one manager serves the random, preset and clipboard buttons, with this window as its
  // source. It has to be set up before the buttons are made on it.
  presets_.SetSource(this, ZString("ZStepSequence"), this, ZString());
  CreateRandomButton(presets_, this, false, true);
  CreatePresetButtons(presets_, this, 1, false, true, true);
  CreateClipboardButtons(presets_, this);

  // The icons come first because BuildTypes puts the address of each bitmap into its button.
  if (generator_) {
    BuildIcons();
    BuildTypes();
  }
  // Four columns leave room for the generator's extra controls. The envelope use has just the
  // count knob and takes two.
  new ZGridLayout(this, generator_ ? 4 : 2);
  countKnob_ = CreateKnob(this, Text("Number of steps"), ZString("Count"), countValue_.get(), false);
  countKnob_->changeEvent.Connect(this, &ZStepSequencerEditor::OnStructureChanged);
  if (generator_) {
    // From here the quantization is the generator's own field. Clamp then brings a stored value
    // into 1..100 before the knob shows it and RebuildGrids makes level lines from it.
    quantization_->value = &generator_->shape.stepQuantization;
    quantization_->Clamp();
    quantizationKnob_ =
        CreateKnob(this, Text("Quantization"), ZString("Quantization"), quantization_.get(), false);
    quantizationKnob_->changeEvent.Connect(this, &ZStepSequencerEditor::OnQuantizationChanged);
    new ZRectLayout(this, 0, 8, 0, 0);
    auto* top = new ZSideLayout(this, ZSideLayout::kTop);
    const int32_t randomize = StdIconNames().Find(ZString("randomize"));
    using Handler = void (ZStepSequencerEditor::*)(ZEventArgs32*);
    // Captures locals by reference, which holds because it is called only within this constructor.
    // The handler is a member function pointer, so both buttons share the code and differ in text
    // and target.
    auto addRandom = [&](const char* id, const char* text, const char* help, Handler handler) {
      ZContentRef content;
      ZContentRef::FromTextAndIcon(content, text, randomize, 24);
      auto* b = new ZButton(this, ZString(id), content);
      b->SetHelp(ZString(help));
      top->AddControlAndResetPlacement(b);
      b->buttonClickEvent.Connect(this, handler);
    };
    addRandom(
        "RandomValues", "Random values",
        "<name><img icon=randomize> Random values</name> button generates a random sequence of values, but "
        "keeps the shape of each step.",
        &ZStepSequencerEditor::OnRandomValues);
    addRandom(
        "RandomShapes", "Random shapes",
        "<name><img icon=randomize> Random shapes</name> button generates a random sequence of shapes, but "
        "keeps the value of each step.",
        &ZStepSequencerEditor::OnRandomShapes);
  }
  // Runs last, since it needs graph_ and the final target of quantization_.
  RebuildGrids();
}

// Events are cut before any member is destroyed. The constructor connected this window to the
// generator's changeEvent, and the generator can live longer than the window.
ZStepSequencerEditor::~ZStepSequencerEditor() {
  DisconnectAll();
  // The layer goes with the members; the graph (a child) goes with the base after.
}

// Draws each shape as a filled curve, 32 by 32 pixels, in a style colour with a contrasting fill,
// on a transparent ground. Called once from the constructor, so the icons keep the colours the
// style had then.
void ZStepSequencerEditor::BuildIcons() {
  ZColor c;
  {
    // A drawer is needed to ask for a style colour, so a one-pixel bitmap serves as its target and
    // is dropped at the end of the block.
    ZBitmap probe(1, 1);
    ZDrawerToZBitmap style(probe, MakeStyleContext());
    style.GetStyleColor(c, 1);
  }
  const uint32_t m = std::max({c.R(), c.G(), c.B()});
  ZColor fill;
  // A dark colour is scaled until its largest channel is 255, which keeps the hue: (64, 32, 0)
  // becomes (255, 127, 0). Black has no channel to scale and becomes white, which also avoids a
  // division by 0. A colour with a channel of 128 or more gets a black fill. The alpha is kept in
  // each case.
  if (m < 128) {
    auto up = [&](uint8_t v) { return static_cast<uint8_t>(m == 0 ? 255 : v * 255u / m); };
    fill = ZColor::FromBytes(up(c.R()), up(c.G()), up(c.B()), c.A());
  } else {
    fill = ZColor::FromBytes(0, 0, 0, c.A());
  }
  ZColor line = c;
  line.SetA(255);
  for (int32_t t = 0; t < kTypeCount; ++t) {
    ZBitmap& icon = icons_[t];
    icon.SetSize(32, 32);
    ZDrawerToZBitmap d(icon, MakeStyleContext());
    ZColor clear = c;
    clear.SetA(0);
    // Copy mode writes the zero alpha into the pixels. Blending a fully transparent colour would
    // leave them as they were.
    d.FillRectangle({0, 0, 31, 31}, clear, zmode::kCopy);
    const float* shape = StepShape(t);
    std::vector<ZPointF> points;
    // Takes every 32nd sample, so column 31 reads index 992 of the shape. A sample of 0.5 gives v
    // = 15.5 and row 31 - 15 = 16, and the column is filled from row 16 down to 31. The min and
    // max keep top above bottom if a sample is below 0.
    for (int32_t j = 0; j < 32; ++j) {
      const float v = 31.0f * shape[32 * j];
      const int32_t row = 31 - static_cast<int32_t>(std::trunc(v));
      d.FillRectangle({j, std::min(row, 31), j, std::max(row, 31)}, fill, zmode::kOverlay);
      points.push_back({double(j), 31.0 - v});
    }
    // Ends the outline at the bottom right corner, so the line drops to the base after the last
    // sample.
    points.push_back({31, 31});
    ZPen pen;
    pen.colour = line;
    pen.width = 1;
    pen.mode = zmode::kOverlay;
    d.PolyLineF(points, pen, {0, 0});
  }
}

// Makes one switch button per shape type, all bound to layer_.selectedType, where -1 means that no
// type is chosen. The first type sits alone at the top and the others fill a grid of four columns,
// so 37 types make 1 + 36 buttons, or nine full rows.
void ZStepSequencerEditor::BuildTypes() {
  auto* left = new ZSideLayout(this, ZSideLayout::kLeft);
  auto* panel = new ZControl(this, ZString("Types"));
  panel->SetControlType(ZControlType::kNoBackground);  // transparent container
  left->AddControlAndResetPlacement(panel);
  auto* top = new ZSideLayout(panel, ZSideLayout::kTop);
  ZGridLayout* grid = nullptr;
  ZButton* first = nullptr;
  ZButton* previous = nullptr;
  for (int32_t t = 0; t < kTypeCount; ++t) {
    ZContentRef content;
    ZContentRef::FromBitmap(content, &icons_[t], 0);
    auto* b = new ZButton(panel, ZString::FromUtf8("Type" + std::to_string(t)), content, nullptr);
    b->state |= ZButton::kSwitchable;
    b->state |= ZButton::kUnswitchable;  // a second click switches it off
    b->SetSwitchedValue(t);
    b->SetUnswitchedValue(-1);
    b->SetSwitchGroup(&layer_.selectedType);
    b->SetHelp(ZString(StepShapeName(t)));
    b->buttonClickEvent.Connect(this, &ZStepSequencerEditor::OnTypeClicked);
    if (previous) previous->nextInGroup = b;
    if (!first) first = b;
    previous = b;
    // Type 0 also creates the grid, so it exists before any later type is added to it.
    if (t == 0) {
      top->AddControlAndResetPlacement(b);
      grid = new ZGridLayout(panel, 4);
    } else {
      grid->AddControlAndResetPlacement(b);
    }
  }
  // Closes the buttons into a ring, so that the whole group can be reached from any of them.
  if (previous) previous->nextInGroup = first;
}

void ZStepSequencerEditor::RebuildGrids() {
  const int32_t n = std::clamp(*count_, kMinSteps, kMaxSteps);
  // The grid is taken off the graph while its lines are replaced, and put back when it is
  // complete. The y grid is handled the same way.
  graph_->xGrid = nullptr;
  // n steps have n + 1 edges: 4 steps run from 1 to 5, and each number stands at the left edge of
  // its step.
  stepGrid_.SetStepLines(1, n + 1, 1);
  graph_->xGrid = &stepGrid_;
  graph_->yGrid = nullptr;
  layer_.baseValue = 0;
  graph_->yMin = generator_ && generator_->shape.stepBaseLowest ? 0 : -1;
  graph_->yMax = 1;
  layer_.levelCount = *quantization_->value;
  // A quantization of 1 means Off and gets the percent axis. The other branch therefore has at
  // least two levels, and its division by levels - 1 cannot be by 0.
  if (layer_.levelCount <= 1) {
    percentGrid_.SetPercentLines(generator_ && generator_->shape.stepBaseLowest ? 0 : -100, 100, 20);
    graph_->yGrid = &percentGrid_;
  } else {
    {
      ZLockGuard guard(levelGrid_.Lock());
      levelGrid_.ClearLines();
    }
    const int32_t levels = layer_.levelCount;
    // Levels are spread evenly over the axis from 0 to 1, whatever the value range: 5 levels lie
    // at 0, 0.25, 0.5, 0.75 and 1. The labels count from 0, so the top one reads 4.
    for (int32_t i = 0; i < levels; ++i) {
      ZContentRef label;
      ZContentRef::FromText(label, ZString::FromUtf8(std::to_string(i)), 24);
      ZLockGuard guard(levelGrid_.Lock());
      levelGrid_.AddLine(new ZGraphGridLine(double(i) / (levels - 1), label, 0));
    }
    graph_->yGrid = &levelGrid_;
  }
  graph_->Invalidate();
}

// Called after the storage has been changed. The generator commits and updates first, so listeners
// to the step events and to the window's changeEvent find the new settings in place.
void ZStepSequencerEditor::CommitAndNotify() {
  if (generator_) {
    generator_->CommitSettings();
    generator_->Update();
    // Sends a value and a shape event for each step in use, with its index as the last argument,
    // because a preset or a random draw can change them all at once.
    for (int32_t i = 0; i < *count_; ++i) {
      ZEventArgs32 arg{nullptr, this, 0, i};
      generator_->stepValueEvent.ExecuteImmediately(&arg);
      generator_->stepShapeEvent.ExecuteImmediately(&arg);
    }
  }
  ExecuteOnChange(this);
  graph_->Invalidate();
}

// The grids come first, so the graph already fits the new count or base when listeners run.
void ZStepSequencerEditor::OnStructureChanged(ZEventArgs24*) {
  RebuildGrids();
  CommitAndNotify();
}

void ZStepSequencerEditor::OnBaseToggled() {
  if (!generator_) return;
  generator_->shape.stepBaseLowest = generator_->shape.stepBaseLowest ? 0 : 1;
  OnStructureChanged(nullptr);
}

// Changes the axis and the level count alone. Values already set are not rounded to the new
// levels, and there is no commit or change event from here.
void ZStepSequencerEditor::OnQuantizationChanged(ZEventArgs24*) {
  RebuildGrids();
  graph_->Invalidate();
}

// Draws new values for the steps in use and leaves those past the count alone, so raising the
// count later brings the old ones back.
void ZStepSequencerEditor::OnRandomValues(ZEventArgs32*) {
  const int32_t q = *quantization_->value;
  for (int32_t i = 0; i < *count_; ++i) {
    const double u = zrandom::NextUnit();
    if (q >= 2) {
      // Rounds to one of q levels and maps them to -1..1. With q = 5 and u = 0.6, 2.4 rounds to k
      // = 2 and the value is 2 * 2 / 4 - 1 = 0. The lowest and highest level each take half as
      // wide a part of u as the inner ones.
      const double k = std::nearbyint(u * (q - 1));
      values_[i] = static_cast<float>(2 * k / (q - 1)) - 1.0f;
    } else {
      values_[i] = static_cast<float>(2 * u - 1);
    }
  }
  CommitAndNotify();
}

// The unsigned remainder is within 0..36, so it is a valid index for a shape type. Values and the
// types past the count stay.
void ZStepSequencerEditor::OnRandomShapes(ZEventArgs32*) {
  if (!generator_) return;
  for (int32_t i = 0; i < *count_; ++i)
    generator_->shape.stepTypes[i] = static_cast<int32_t>(zrandom::Next32() % 37u);
  CommitAndNotify();
}

void ZStepSequencerEditor::OnCancel(ZEventArgs32*) {
  // Writes back all 32 values and types, whatever the count is now, and then commits, so the
  // generator and the listeners return to the old state too.
  std::copy(cancelValues_, cancelValues_ + kMaxSteps, values_);
  *count_ = cancelCount_;
  if (generator_) std::copy(cancelTypes_, cancelTypes_ + kMaxSteps, generator_->shape.stepTypes);
  CommitAndNotify();
}

// An edited bar is already in the storage. The generator's listeners hear of it first, then the
// window's own, whose smaller event carries no value2.
void ZStepSequencerEditor::OnLayerEdited(ZEventArgs32B* arg) {
  if (generator_) {
    ZEventArgs32 relayed{nullptr, arg->sender, arg->value, arg->value2};
    generator_->stepValueEvent.ExecuteImmediately(&relayed);
  }
  ZEventArgs24 relayed{nullptr, arg->sender, arg->value};
  changeEvent.ExecuteImmediately(&relayed);
}

void ZStepSequencerEditor::OnGeneratorChanged(ZEventArgs24*) {
  Invalidate();
}

void ZStepSequencerEditor::OnTypeClicked(ZEventArgs32*) {
  Invalidate();
}

// The base class goes first, and if it refuses, no step keys are written.
bool ZStepSequencerEditor::SavePreset(ZDataItem& preset, int32_t index, void* parentControl, bool quick,
                                      const ZString& name) {
  if (!ZControl::SavePreset(preset, index, parentControl, quick, name)) return false;
  ZSerializer s{kSerializeWrite, preset};
  preset.SetAttribute(ZHashedKey("Count"), ZVariant(*count_));
  // Off is left out of the preset, which works because ReadStepSequencePreset takes a missing key
  // as 1.
  if (*quantization_->value != 1)
    preset.SetAttribute(ZHashedKey("Quantization"), ZVariant(*quantization_->value));
  // All 32 values are saved but only the types of the steps in use: a count of 7 gives Item0 to
  // Item31 and Types0 to Types6.
  SerializeDoubleArray32(s, values_, ZString("Item"), 0);
  if (generator_) SerializeIntArray(s, generator_->shape.stepTypes, *count_, ZString("Types"), 0, 0);
  return true;
}

void ReadStepSequencePreset(ZDataItem& preset, int32_t& count, double* values, int32_t& quantization,
                            int32_t* types) {
  // Returns false and leaves out untouched when the key is missing, so each caller decides what a
  // missing key means.
  auto readInt = [&](const char* key, int32_t& out) {
    const ZVariant* v = preset.FindAttribute(ZHashedKey(key));
    if (!v) return false;
    // Held to 32 bits first: a huge number is taken as the nearest end, no number as 0.
    const double d = v->AsDouble();
    // The finite test is needed because NaN passes through std::clamp, and converting it to an
    // integer is undefined. 1e9 fits and stays as it is, to be cut to 100 later as a quantization.
    out = std::isfinite(d) ? static_cast<int32_t>(std::clamp(d, -2147483648.0, 2147483647.0)) : 0;
    return true;
  };
  // Read into copies, so that a read that throws changes nothing.
  int32_t n = count;
  if (readInt("Count", n)) n = std::clamp(n, kMinSteps, kMaxSteps);
  int32_t q = 1;
  // A quantization above 100 would make one grid line per level.
  q = readInt("Quantization", q) ? std::clamp(q, 1, 100) : 1;
  double v[kMaxSteps];
  std::copy(values, values + kMaxSteps, v);
  int32_t t[kMaxSteps] = {};
  const ZSerializer s{0, preset};
  SerializeDoubleArray32(s, v, ZString("Item"), 0);
  if (types) {
    std::copy(types, types + kMaxSteps, t);
    // A count kept from the caller has not been held to 2..32, so n is limited here to what the
    // array can hold.
    SerializeIntArray(s, t, std::clamp(n, 0, kMaxSteps), ZString("Types"), 0, 0);
    // Covers all 32 entries, so a bad type already stored past the count is set to 0 as well.
    for (int32_t& type : t)
      if (type < 0 || type >= kStepShapeCount) type = 0;
    std::copy(t, t + kMaxSteps, types);
  }
  count = n;
  quantization = q;
  std::copy(v, v + kMaxSteps, values);
}

// The reader writes straight into the live count, values, quantization and types, past the knobs.
// The axes therefore have to be rebuilt and the count knob redrawn afterwards.
bool ZStepSequencerEditor::LoadPreset(ZDataItem& preset, void*) {
  ReadStepSequencePreset(preset, *count_, values_, *quantization_->value,
                         generator_ ? generator_->shape.stepTypes : nullptr);
  CommitAndNotify();
  RebuildGrids();
  countKnob_->Invalidate();
  return true;
}

// --- the envelope use through envelope/'s slot ---

namespace {

class EnvelopeStepEditing final : public ZStepSequenceEditing {
 public:
  // Blocks until the modal window ends and returns true only for Ok. The caller's count and values
  // change while it is open, so they have to stay alive throughout.
  bool EditSteps(ZControl* owner, int32_t* count, double* values, double yMin, double yMax,
                 double baseValue) override {
    auto* window = new ZStepSequencerEditor(owner, ZString("EnvelopeStepSequencerEditor"),
                                            ZString("Step sequencer"), count, values, nullptr);
    // Set after construction, because the constructor gives the layer the range -1..1 and base 0.
    window->Layer().minimum = yMin;
    window->Layer().maximum = yMax;
    window->Layer().baseValue = baseValue;
    const int32_t result = ZTopLevel::ShowModal(window);
    ZControl::Destroy(window);
    return result == zmodal::kOk;
  }
};

}  // namespace

// The slot is given a pointer, so the object is static and lasts as long as the program. A second
// call sets the same object again.
void RegisterStepSequencer() {
  static EnvelopeStepEditing editing;
  g_stepSequenceEditingSlot.Set(&editing);
}
