// ZEnvelopeGraphMenu: the window a right click on an envelope graph opens ("EnvelopeMenu"):
// the drawing mode, locking, snapping and grid divisions, point commands (insert, step
// sequencer, clear, distribute, randomize, mirror), CSV export and import, the expression
// evaluator, the audio level analyzer, and the curvature and smoothing of the targets.
//
//   RegisterEnvelopeGraphMenu();            // at start-up: the layer's right click opens it
//   ZEnvelopeGraphMenu menu(editor, layer, targets, click, true);
//   ZTopLevel::ShowModal(&menu);            // 1 after a command that changed the point set
//
// Every change goes straight to the envelope under its lock and is announced after the
// lock is released (ApplyAndNotify); nothing is undone when the menu closes.
//
// Pitfalls:
//  - The targets are point indices as the menu opened (or as the last rebuild found
//    them); commands that sort rebuild them.
//  - The modal windows it opens (step sequencer, expression, analyzer, file windows)
//    run inside its loop; none of them may be opened with the envelope's lock held.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "envelope/editor/envelope_graph.h"
#include "envelope/envelope_names.h"
#include "graphics/core/alpha_mask.h"
#include "gui/window/control.h"
#include "param/param_value.h"
#include "presets/preset_manager.h"

class ZButton;
class ZContextMenu;
class ZCheckBox;
class ZHeaderButton;
class ZPanel;
class ZSelector;
class ZLayout;

namespace kv::envelope_internal {
struct MenuRelay;
}

// The drawing mode as a selector value: "Normal", "Drawing", "Bells".
using ZEnvelopeModeValue = ZEnumValue<3, EnvelopeModeNames, 0>;

// A button whose face is the title in bold over the description, left and centred.
ZButton* CreateRichTextButton(ZControl* parent, const ZString& name, const ZString& title,
                              const ZString& description);

// Anti-aliased drawing into a mask's coverage bytes, inside its clip rectangle only;
// coverage adds up and saturates at 255.
void AddMaskLine(ZAlphaMask& mask, ZPointF from, ZPointF to, uint8_t intensity);
void AddMaskDisc(ZAlphaMask& mask, ZPoint centre, int32_t radius, uint8_t intensity);
// The 48 x 48 preview of a curvature mode (0..12) as the Curvature selector shows it.
void DrawCurvePreview(ZAlphaMask& mask, int32_t mode);

class ZEnvelopeGraphMenu : public ZControl {
 public:
  ZEnvelopeGraphMenu(ZGraphEditor& editor, ZEnvelopeGraph& layer, const std::vector<int32_t>& points, ZPoint click,
                     bool insert);
  ~ZEnvelopeGraphMenu() override;

  // --- handlers (reached through the controls' events) ----------------------------------
  void OnGlobalChange();
  void OnLockChange();
  void OnGridButton(int32_t axis);
  void OnGridButtonX() { OnGridButton(0); }
  void OnGridButtonY() { OnGridButton(1); }
  void OnGridDivisionChosen(int64_t value);
  void OnInsertPoints();
  void OnStepSequencer();
  void OnClearPoints();
  void OnDistribute();
  void OnRandomize();
  void OnInvertX();
  void OnInvertY();
  void OnExportCsv();
  void OnImportCsv();
  void OnExpression();
  void OnAnalyseAudio();
  void OnCurvatureChange();
  void OnClearCurvature();
  void OnIntegralCurvature();
  void OnLockSidesChange();
  void OnProportionalChange();
  void OnSmoothnessCheckChange();
  void OnClearSmoothing();
  // The common tail of the point commands: the snap switches into the envelope, the
  // counter bumped, the envelope's three events, a repaint.
  void ApplyAndNotify();

  ZEnvelopeGraph& Layer() { return layer_; }
  const std::vector<int32_t>& Targets() const { return points_; }
  const ZAlphaMask& TypeIcon(int32_t mode) const { return typeIcons_[mode]; }
  const std::vector<ZPanel*>& SectionPanels() const { return sectionPanels_; }
  ZSelector* ModeSelector() const { return mode_; }
  ZPresetManager& Presets() { return presets_; }
  // The popup axis of the open grid-division popup (0 x, 1 y).
  int32_t PopupAxis() const { return popupAxis_; }

 private:
  // The frame of a point command: the change under the lock, the announcement after.
  template <typename Change>
  void PointCommand(Change change);
  void PropertyCommand(int32_t property, uint32_t flag, int32_t value);
  void EnableSections();
  ZButton* AddButton(ZControl* parent, ZLayout* group, const char* name, const char* text, const ZString& help,
                     void (ZEnvelopeGraphMenu::*handler)());
  ZHeaderButton* AddSwitch(ZPanel* panel, const char* name, const char* caption, const char* help, bool on,
                           void (ZEnvelopeGraphMenu::*handler)());
  void Build(bool insert);
  void RebuildTargets();
  void OnWindowChanged(ZEventArgs24* arg);

  ZGraphEditor& editor_;
  ZEnvelopeGraph& layer_;
  std::vector<int32_t> points_;
  ZPoint click_;
  ZCheckBox* locked_ = nullptr;
  ZCheckBox* snapX_ = nullptr;
  ZCheckBox* snapY_ = nullptr;
  ZCheckBox* showPoints_ = nullptr;
  ZSelector* mode_ = nullptr;
  ZSelector* curvature_ = nullptr;
  ZHeaderButton* integral_ = nullptr;
  ZHeaderButton* lockSides_ = nullptr;
  ZHeaderButton* proportional_ = nullptr;
  ZHeaderButton* faster_ = nullptr;
  std::vector<ZPanel*> sectionPanels_;
  int32_t popupAxis_ = 0;
  ZContextMenu* popup_ = nullptr;
  ZAlphaMask typeIcons_[kCurveModeCount];
  ZPresetManager presets_;
  std::vector<std::unique_ptr<kv::envelope_internal::MenuRelay>> relays_;
};

// The CSV files of the menu's Export and Import: the export goes through the safe
// replace (a failed one keeps the old file whole); the import reads at most maxPoints
// in all, and replaces or adds to the points only once the file was read. Both take
// the envelope's lock and throw ZException for file errors; Import returns the count
// of points taken.
void ExportEnvelopeCsv(ZEnvelope& envelope, const ZString& path);
int32_t ImportEnvelopeCsv(ZEnvelope& envelope, const ZString& path, bool replace, int32_t maxPoints);

// Fills the envelope graph layer's menu slot: a right click opens the menu modally.
void RegisterEnvelopeGraphMenu();
