/*
 * Creates the editor around one generator, takes both down in a fixed order, and carries the
 * generator's settings into and out of saved state. The controls edit the generator's pending
 * settings, while a load commits and updates it at once. Placement and documentation both bring
 * the controls in line with the generator's mode before the layout. The registration at the end
 * makes the editor and the graph editor available by name.
 */
#include "siggen/editor/signal_generator_editor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/module.h"
#include "core/lock.h"
#include "core/number_text.h"
#include "envelope/editor/envelope_editor.h"
#include "envelope/serializer.h"
#include "gui/dialogs/documentation.h"
#include "gui/factory/element_registry.h"
#include "gui/window/gui_settings.h"
#include "siggen/editor/advanced_window.h"
#include "siggen/editor/custom_shape_window.h"
#include "siggen/editor/harmonics_generator_window.h"
#include "siggen/editor/step_sequencer_window.h"

ZSignalGeneratorPanel::ZSignalGeneratorPanel(ZControl* parent, const ZString& name) : ZControl(parent, name) {}

ZSignalGeneratorPanel::~ZSignalGeneratorPanel() = default;

ZSignalGeneratorEditor::ZSignalGeneratorEditor(ZControl* parent, const ZString& name)
    : ZSignalGeneratorPanel(parent, name) {
  SetControlType(ZControlType::kDisplay);
  auto fresh = std::make_unique<ZSignalGenerator>();
  generator = fresh.get();
  // If Build throws, the editor's own destructor does not run, and fresh would die before the base
  // classes do; handing it over keeps the generator until the panel's members go.
  try {
    Build(false);
  } catch (...) {
    // The children go with the control base; the generator with its owner.
    generatorOwner = std::move(fresh);
    throw;
  }
  generatorOwner = std::move(fresh);
}

ZSignalGeneratorEditor::~ZSignalGeneratorEditor() {
  // Connections go first, so that closing the windows below cannot call back into an editor that
  // is being taken apart.
  DisconnectAll();
  auto drop = [](auto*& window) {
    if (!window) return;
    auto* w = window;
    // Cleared before the close, so anything that runs during it finds no window in the slot.
    window = nullptr;
    w->CloseIfOpen();
    ZControl::Destroy(w);
  };
  drop(harmonicsGeneratorWindow);
  drop(stepSequencerWindow);
  drop(customShapeWindow);
  drop(advancedWindow);
  // The graphs (children) still point at the grid and the layers: they go first.
  for (ZGraphEditor* g : {harmonicsGraphs.magnitudesGraph, harmonicsGraphs.phasesGraph})
    if (g) g->xGrid = nullptr;
  {
    ZLockGuard guard(harmonicsGraphs.grid.Lock());
    harmonicsGraphs.grid.ClearLines();
  }
  // Knobs and the viewer read the generator while the children are taken apart.
  DeleteChildren(0);
  ReleaseShapeThumbnails();
}

void ZSignalGeneratorPanel::ReleaseShapeThumbnails() {
  for (int32_t i = kBasicShapeCount - 1; i >= 0; --i) {
    // An empty slot is null, which delete accepts; clearing each slot lets this run again.
    delete shapeThumbnailCache[i];
    shapeThumbnailCache[i] = nullptr;
  }
}

void ZSignalGeneratorEditor::UpdatePlacement() {
  // The controls are set to the mode before the base lays them out.
  SyncModeControls();
  generator->presets.UpdatePresetButton();
  ZControl::UpdatePlacement();
  Refresh();
}

void ZSignalGeneratorEditor::GetHelpText(ZDataItem& node) {
  ZString text = help.text;
  // The module's text only extends a help text of the editor's own; without one, "info" stays
  // empty.
  if (!text.IsEmpty()) text.Append(ModuleTextTable().GetText(ZString("F_SignalGenerator")));
  node.SetAttribute(ZHashedKey("info"), ZVariant(text));
}

void ZSignalGeneratorEditor::ResetState() {
  ZControl::ResetState();
  generator->Reset(true);
  // Set after Reset so that these values are the ones that stay; they reach the rendered table
  // only with a commit.
  generator->pendingShape.envelopeDepth = 0.25;
  generator->pendingShape.stepDepth = 0.25;
  generator->pendingShape.smoothness = 0.5;
}

namespace {

bool SavesGeneratorState(ZControl& c) {
  return !c.IsWindow() || c.saveSubControlState;
}

// Adds the item when it is absent, so loading from a node without it reads an empty item and
// leaves one behind.
ZDataItem& ValueItem(ZDataItem& node) { return *node.GetOrAddSubItem(ZString("value")); }

}  // namespace

bool ZSignalGeneratorEditor::SaveState(ZDataItem& item) {
  ZControl::SaveState(item);
  if (SavesGeneratorState(*this)) generator->SerializeSettings(ZSerializer{kSerializeWrite, ValueItem(item)});
  return true;
}

void ZSignalGeneratorEditor::LoadState(ZDataItem& item) {
  ZControl::LoadState(item);
  if (!SavesGeneratorState(*this)) return;
  generator->SerializeSettings(ZSerializer{0, ValueItem(item)});
  // Commit comes before Update, as only committed settings reach the rendered table.
  generator->CommitSettings();
  generator->Update();
}

void ZSignalGeneratorEditor::OnDocumentation(ZDocWriter& writer) {
  ZSignalGeneratorPanel::OnDocumentation(writer);
  if (g_guiSettings.doc == 0 || !harmonicsPanel) return;
  generator->ConvertToHarmonics();
  Refresh();
  UpdateLayout(this);
  // Restores on each way out, also when documenting throws, and sets shape mode whichever mode was
  // active before.
  struct Back {
    ZSignalGeneratorEditor* editor;
    ~Back() {
      editor->generator->mode = ZSignalGenerator::kShapeMode;
      editor->Refresh();
      ZControl::UpdateLayout(editor);
    }
  } back{this};
  writer.DocumentWindow(harmonicsPanel, ZString("#"), 1, false);
}

// --- creators ---

namespace {

ZControl* MakeSignalGeneratorEditor(ZControl* parent) {
  return new ZSignalGeneratorEditor(parent, ZString());
}

ZControl* MakeGraphEditor(ZControl* parent) {
  return CreateEnvelopeEditor(parent, ZString(), 0, 0);
}

}  // namespace

void RegisterSignalGeneratorEditor() {
  // Static, so the rows outlive this call.
  static const ZElementCreatorRow rows[] = {
      {"signalgeneratoreditor", &MakeCreator<&MakeSignalGeneratorEditor>},
      {"grapheditor", &MakeCreator<&MakeGraphEditor>},
  };
  SupplyElementCreators(rows);
}
