// ZSignalGeneratorEditor: the control a definition places as "signalgeneratoreditor".
// It owns one ZSignalGenerator and shows it in two modes: Normal (basic shapes
// blended with the drawn custom shape, the step sequence and smoothing, previewed in
// the shape viewer) and Harmonics (the Level and Phase graphs of up to 256
// harmonics). Its content and handlers are the panel (ZSignalGeneratorPanel), built
// into the editor itself; the panel's tool windows are kept in the editor's four
// window fields, one of each at a time, and go with the editor at the latest.
//
//   auto* editor = new ZSignalGeneratorEditor(panel, ZString("Osc"));
//   editor->changeEvent.Connect(this, &Owner::OnShapeChanged);
//   const float* table = editor->generator->Table();
//
// Pitfalls:
//  - The knobs write the generator's pending settings in place; a change reaches the
//    rendered table with the editor's commit (ApplyChange), not before.
//  - Window state saves the generator's whole preset item under "value" of the
//    state node unless the editor is a window of its own without
//    "savesubcontrolstate".
#pragma once

#include <cstdint>
#include <memory>

#include "envelope/editor/graph_editor.h"
#include "envelope/editor/graph_grid.h"
#include "graphics/core/alpha_mask.h"
#include "graphics/core/bitmap.h"
#include "gui/window/control.h"
#include "siggen/editor/harmonics_layer.h"
#include "siggen/signal_generator.h"
#include "param/param_value.h"

class ZButton;
class ZCustomShapeWindow;
class ZEnvelopeEditor;
class ZHarmonicsGeneratorWindow;
class ZKnob;
class ZShapeViewer;
class ZSignalGeneratorAdvancedWindow;
class ZStepSequencerEditor;
class ZValueButton;

// A morph position held to multiples of 0.01, read as its shape mix.
class ZShapePositionValue : public ZSignalShapeValue {
 public:
  ZShapePositionValue() : ZSignalShapeValue(5.0, 0.0, 15.0) {
    increment = 0.01;
    maxIncrement = 0.1;
    defaultValue = 5;
  }
};

// The two harmonics layers, the graphs that show them and their shared x grid.
struct ZHarmonicsGraphs {
  ZHarmonicsGraphLayer magnitudes;
  ZHarmonicsGraphLayer phases;
  ZGraphEditor* magnitudesGraph = nullptr;
  ZGraphEditor* phasesGraph = nullptr;
  ZGraphGrid grid;
};

// The panel: the content and handlers of the editor, which is this object itself.
// Build fills the child references; each handler works on the editor's fields.
class ZSignalGeneratorPanel : public ZControl {
 public:
  void Build(bool controlsInTrackers);
  void SyncModeControls();
  void RebuildHarmonicsGrid();
  // Commits and renders at once, or, for a generator that renders in the
  // background, asks for one render however many changes come first.
  void ApplyChange();
  // The commit, render, repaint and change event of an edit in a child window, a
  // knob or the viewer.
  void OnChildWindowChange(ZEventArgs24* arg);
  void OnPresetManagerChanged(ZEventArgs24* arg);
  void OnModeButton(ZEventArgs24* arg);
  void OnConvertToHarmonics(ZEventArgs32* arg);
  void OnShapeButton(ZEventArgs32* arg);
  void OnCustomShapeButton(ZEventArgs32* arg);
  void OnStepSequencerButton(ZEventArgs32* arg);
  void OnAdvancedButton(ZEventArgs32* arg);
  void OnGeneratorButton(ZEventArgs32* arg);
  void OnPresetsButton(ZEventArgs32* arg);
  void OnRandomizerButton(ZEventArgs32* arg);
  void OnRandomHarmonics(ZEventArgs32* arg);
  void OnShapeMenu(ZEventArgs32* arg);
  void OnShapeMenuSelect(ZEventArgs24* choice);
  void OnHarmonicCountChanged(ZEventArgs24* arg);
  void OnSpectrumEdited(ZEventArgs32B* arg);
  void OnGeneratorNotification(ZEventArgs24* arg);
  void OnStepNotification(ZEventArgs32* arg);
  // The buttons' documentation hooks: each builds the window its button opens,
  // documents it into the writer the request carries, and destroys it.
  void DocumentCustomShape(ZEventArgs32* arg);
  void DocumentStepSequencer(ZEventArgs32* arg);
  void DocumentAdvancedSettings(ZEventArgs32* arg);
  void DocumentHarmonicsGenerator(ZEventArgs32* arg);
  // The repaint request: repaints, makes the knobs re-read their values, brings the
  // mode controls in line.
  void Refresh();
  // Deletes the thumbnails of the shape menu.
  void ReleaseShapeThumbnails();

  // Child references, set by Build.
  ZControl* normalPanel = nullptr;
  ZControl* harmonicsPanel = nullptr;
  ZButton* normalButton = nullptr;
  ZButton* harmonicsButton = nullptr;
  ZBitmap* shapeThumbnailCache[kBasicShapeCount] = {};
  int32_t thumbnailsDrawn = 0;  // how many thumbnails were ever drawn
  ZButton* convertButton = nullptr;
  ZShapeViewer* viewer = nullptr;
  ZAlphaMask shapeIconMasks[4];
  ZSignalGenerator* generator = nullptr;
  std::unique_ptr<ZSignalGenerator> generatorOwner;
  ZKnob* shapeKnob = nullptr;
  ZKnob* customKnob = nullptr;
  ZKnob* stepKnob = nullptr;
  ZKnob* smoothKnob = nullptr;
  ZValueButton* harmonicCountButton = nullptr;
  ZShapePositionValue shapeValue;
  ZPercentParamValue customValue{0.0, 0.0, 1.0};
  ZPercentParamValue stepValue{0.0, 0.0, 1.0};
  ZPercentParamValue smoothValue{0.0, 0.0, 1.0};
  ZHarmonicsGraphs harmonicsGraphs;
  ZSignalGeneratorAdvancedWindow* advancedWindow = nullptr;
  ZCustomShapeWindow* customShapeWindow = nullptr;
  ZStepSequencerEditor* stepSequencerWindow = nullptr;
  ZHarmonicsGeneratorWindow* harmonicsGeneratorWindow = nullptr;
  // Set by a host that renders the generator on its own (a render target): edits
  // then mark the generator and post one render request instead of rendering.
  bool deferredRendering = false;

 protected:
  ZSignalGeneratorPanel(ZControl* parent, const ZString& name);
  ~ZSignalGeneratorPanel() override;

 private:
  template <class W>
  void ReplaceWindow(W*& slot);
  template <class W>
  void DocumentWindow(ZEventArgs32* arg);
  template <class W>
  void KeepWindow(W*& slot);
};

class ZSignalGeneratorEditor final : public ZSignalGeneratorPanel {
 public:
  ZSignalGeneratorEditor(ZControl* parent, const ZString& name);
  ~ZSignalGeneratorEditor() override;

  int32_t GetResizability() override { return 3; }
  void UpdatePlacement() override;
  void InvalidateArea() override { Refresh(); }
  void GetHelpText(ZDataItem& node) override;
  bool HasOwnHelp() override { return true; }
  void ResetState() override;
  bool SaveState(ZDataItem& item) override;
  void LoadState(ZDataItem& item) override;
  // The Harmonics panel, which Normal mode hides: the shape is converted into
  // harmonics for it (the spectrum stays), then the editor is back in Normal mode.
  void OnDocumentation(ZDocWriter& writer) override;
};

// The thumbnail of basic shape i as the shape menu shows it.
void DrawShapeThumbnail(ZBitmap& bitmap, const ZStyleContext& style, int32_t index);

// The creator of "signalgeneratoreditor" and the one of "grapheditor".
void RegisterSignalGeneratorEditor();

namespace kv::siggen_internal {
extern const uint8_t* const kShapeMasks[4];
extern const int32_t kShapeMaskSizes[4];
}  // namespace kv::siggen_internal
