/*
 * Carries out the commands of the envelope graph's menu on the layer's envelope and has the graph
 * redrawn after a change. Most point commands run through PointCommand, which holds the exclusive
 * lock for the change and calls ApplyAndNotify once it is released. The step sequencer and the
 * file windows run with no lock held. The handlers share points_, a list of indices that goes
 * stale when points are added, removed or reordered, so RebuildTargets has to follow such a change
 * unless the menu closes. The CSV functions take their own locks and report errors as exceptions,
 * which the handlers show as messages.
 */
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "core/exception.h"
#include "core/file_filter.h"
#include "envelope/envelope_commands.h"
#include "envelope/editor/envelope_menu.h"
#include "envelope/editor/expression_window.h"
#include "envelope/editor/level_analyzer.h"
#include "envelope/editor/step_sequence_editing.h"
#include "gui/controls/check_box.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/lists/popup_menu.h"
#include "gui/controls/selector.h"
#include "gui/controls/static_controls.h"
#include "gui/factory/object_layout.h"
#include "gui/lists/list_item.h"
#include "gui/dialogs/selection_windows.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/header_button.h"
#include "gui/window/top_level_window.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "io/outside_file.h"
#include "text/formatter.h"

namespace {

constexpr uint16_t kCsvWindowOptions = 62;

ZContentRef Text(const ZString& text) {
  ZContentRef r;
  ZContentRef::FromText(r, text, 24);
  return r;
}

// A box that was not built counts as off. Callers that must leave a setting alone in that case
// test the pointer first, as ApplyAndNotify does.
bool Checked(ZCheckBox* box) { return box && box->GetState() != 0; }

}  // namespace

// Without an envelope the guarded step does nothing yet still counts as done, so ApplyAndNotify
// runs and only repaints. The change runs with the exclusive lock held, so it must not open a
// window or announce anything itself.
template <typename Change>
void ZEnvelopeGraphMenu::PointCommand(Change change) {
  ZEnvelope* env = layer_.Envelope();
  const bool changed = ZGuardedCall("ZEnvelopeGraphMenu", [&] {
    if (!env) return;
    ZLockGuard guard(env->lock, true, ZLockable::kExclusive);
    change(*env);
  });
  // The announcement is its own step, after the lock: a failed change skips it.
  if (changed) ZGuardedCall("ZEnvelopeGraphMenu", [&] { ApplyAndNotify(); });
}

void ZEnvelopeGraphMenu::ApplyAndNotify() {
  ZEnvelope* env = layer_.Envelope();
  if (env) {
    if (snapX_) env->snapToGridX = Checked(snapX_) ? 1 : 0;
    if (snapY_) env->snapToGridY = Checked(snapY_) ? 1 : 0;
    layer_.NotifyPointChanged(-1);
  }
  editor_.Invalidate();
}

void ZEnvelopeGraphMenu::RebuildTargets() { layer_.CollectEditedPoints(points_); }

// OnInvertX also uses this to refresh the targets and the sections. It raises the change counter
// itself and does not go through NotifyPointChanged, so a command that moved points still needs
// ApplyAndNotify after it.
void ZEnvelopeGraphMenu::OnGlobalChange() {
  ZEnvelope* env = layer_.Envelope();
  if (!env) return;
  if (snapX_) env->snapToGridX = Checked(snapX_) ? 1 : 0;
  if (snapY_) env->snapToGridY = Checked(snapY_) ? 1 : 0;
  if (showPoints_) env->showPoints = Checked(showPoints_) ? 1 : 0;
  env->BumpChangeCounter();
  ZGuardedCall("ZEnvelopeGraphMenu::OnGlobalChange", [&] {
    RebuildTargets();
    EnableSections();
    editor_.Invalidate();
  });
}

void ZEnvelopeGraphMenu::OnLockChange() {
  const bool on = Checked(locked_);
  PointCommand([&](ZEnvelope& env) { SetPointsLocked(env, points_, on); });
}

// Only the kFlag callers pass a flag bit, with value 1 or 0 for on or off; the others pass flag 0
// and either a type number or 0.
void ZEnvelopeGraphMenu::PropertyCommand(int32_t property, uint32_t flag, int32_t value) {
  PointCommand([&](ZEnvelope& env) {
    SetPointProperty(env, points_, static_cast<ZPointProperty>(property), flag, value);
  });
}

void ZEnvelopeGraphMenu::OnCurvatureChange() {
  // The selector's index is passed on unchanged as the curve type, so its rows must stay in the
  // order of the curve types. Without a selector the type is 0.
  PropertyCommand(static_cast<int32_t>(ZPointProperty::kCurveType), 0, curvature_ ? curvature_->SelectedIndex() : 0);
}
void ZEnvelopeGraphMenu::OnClearCurvature() {
  PropertyCommand(static_cast<int32_t>(ZPointProperty::kClearCurvature), 0, 0);
}
void ZEnvelopeGraphMenu::OnClearSmoothing() {
  PropertyCommand(static_cast<int32_t>(ZPointProperty::kClearSmoothing), 0, 0);
}
void ZEnvelopeGraphMenu::OnIntegralCurvature() {
  PropertyCommand(static_cast<int32_t>(ZPointProperty::kFlag), kPointIntegralCurvature,
                  integral_ && integral_->state.value ? 1 : 0);
}
void ZEnvelopeGraphMenu::OnLockSidesChange() {
  PropertyCommand(static_cast<int32_t>(ZPointProperty::kFlag), kPointLockSides,
                  lockSides_ && lockSides_->state.value ? 1 : 0);
}
void ZEnvelopeGraphMenu::OnProportionalChange() {
  PropertyCommand(static_cast<int32_t>(ZPointProperty::kFlag), kPointProportional,
                  proportional_ && proportional_->state.value ? 1 : 0);
}
void ZEnvelopeGraphMenu::OnSmoothnessCheckChange() {
  PropertyCommand(static_cast<int32_t>(ZPointProperty::kSmoothingType), 0, faster_ && faster_->state.value ? 1 : 0);
}

void ZEnvelopeGraphMenu::OnDistribute() {
  // With fewer than three targets nothing lies between the first and the last, so this returns
  // without taking the lock or announcing a change.
  if (points_.size() < 3) return;
  PointCommand([&](ZEnvelope& env) { DistributePoints(env, points_); });
}

void ZEnvelopeGraphMenu::OnRandomize() {
  PointCommand([&](ZEnvelope& env) { RandomizePoints(env); });
}

// Mirroring in x can reverse the order of the points, after which the indices in points_ name
// other points. PointCommand would announce the change at once; here OnGlobalChange comes first
// and rebuilds the targets, with the lock already released.
void ZEnvelopeGraphMenu::OnInvertX() {
  ZEnvelope* env = layer_.Envelope();
  const bool changed = ZGuardedCall("ZEnvelopeGraphMenu", [&] {
    if (!env) return;
    ZLockGuard guard(env->lock, true, ZLockable::kExclusive);
    MirrorPointsX(*env, points_);
  });
  if (!changed) return;
  OnGlobalChange();
  ZGuardedCall("ZEnvelopeGraphMenu", [&] { ApplyAndNotify(); });
}

void ZEnvelopeGraphMenu::OnInvertY() {
  PointCommand([&](ZEnvelope& env) { MirrorPointsY(env, points_); });
}

void ZEnvelopeGraphMenu::OnClearPoints() {
  if (ZEnvelope* env = layer_.Envelope()) {
    ZLockGuard guard(env->lock, true, ZLockable::kExclusive);
    ClearPoints(*env, points_, layer_.minPoints);
  }
  ApplyAndNotify();
  ZTopLevel::EndModal(this, 1);
}

void ZEnvelopeGraphMenu::OnInsertPoints() {
  // click_ is the place of the click that opened the menu, so where the mouse is when the command
  // is chosen does not matter.
  layer_.InsertPoint(editor_, 0, click_.x, click_.y, 0, false);
  layer_.pointers[0].Reset(0, 0);
  ApplyAndNotify();
  ZTopLevel::EndModal(this, 1);
}

void ZEnvelopeGraphMenu::OnStepSequencer() {
  ZEnvelope* env = layer_.Envelope();
  ZStepSequenceEditing* editing = g_stepSequenceEditingSlot.Get();
  if (!env || !editing) return;
  // A negative count marks a layer without steps: it gets 8, all at the base value. Count and
  // levels live in the layer, not in the menu, so a later opening finds them again. Cancelling the
  // window does not make the count negative again.
  if (layer_.stepCount < 0) {
    layer_.stepCount = 8;
    std::fill(std::begin(layer_.stepLevels), std::end(layer_.stepLevels),
              static_cast<double>(static_cast<float>(env->baseValue)));
  }
  if (!editing->EditSteps(this, &layer_.stepCount, layer_.stepLevels, env->minY, env->maxY, env->baseValue)) return;
  {
    ZLockGuard guard(env->lock, true, ZLockable::kExclusive);
    ReplaceWithSteps(*env, layer_.stepCount, layer_.stepLevels);
  }
  ApplyAndNotify();
  ZTopLevel::EndModal(this, 1);
}

void ZEnvelopeGraphMenu::OnGridButton(int32_t axis) {
  ZEnvelope* env = layer_.Envelope();
  if (!env) return;
  // The choice comes back through a callback that carries only the value, so the axis is kept here
  // for OnGridDivisionChosen.
  popupAxis_ = axis;
  const int32_t current = axis == 0 ? env->gridDivisionsX : env->gridDivisionsY;
  auto* menu = new ZPopupMenu(this, ZString("Menu"));
  ZDialogRows::ReplaceContextMenu(menu);
  popup_ = menu;
  auto add = [&](const ZString& text, int32_t value) {
    ZListItem* item = menu->AddItem(text, -1, value);
    // Counts from 3 to 16 tick their own row; 0, 1 and 2 tick "Disable", as fewer than 3 divisions
    // count as no grid.
    if (value == current || (value == 0 && current < 3)) item->SetCheck(1);
  };
  add(ZString("Disable"), 0);
  for (int32_t n = 3; n <= 16; ++n) add(ZString::FromUtf8(std::to_string(n)), n);
  menu->OnChoice([this](int64_t value) { OnGridDivisionChosen(value); });
  menu->PositionAtMouse();
  menu->Show();
}

void ZEnvelopeGraphMenu::OnGridDivisionChosen(int64_t value) {
  ZEnvelope* env = layer_.Envelope();
  if (!env) return;
  // Values outside 3..16 turn the grid off: 2 and 17 both become 0, while 8 stays 8. The range is
  // tested before narrowing, so a huge value cannot wrap into a valid count.
  const int32_t count = value < 3 || value > 16 ? 0 : static_cast<int32_t>(value);
  (popupAxis_ == 0 ? env->gridDivisionsX : env->gridDivisionsY) = count;
  layer_.UpdateGrids(editor_);
  layer_.UpdateTransform(editor_);
  editor_.Invalidate();
}

// --- CSV ---

void ZEnvelopeGraphMenu::OnExportCsv() {
  ZEnvelope* env = layer_.Envelope();
  if (!env) return;
  ZFileFilterList filters;
  filters.Add("CSV files", "csv");
  auto* w = new ZFileSelectionWindow(this, ZString("ImportCSV"), true, ZString("Export a CSV file"), &filters,
                                     ZString(), kCsvWindowOptions);
  const bool ok = w->ShowModal() == 1;
  const ZString path = ok ? w->GetChosenPath() : ZString();
  ZControl::Destroy(w);
  if (path.IsEmpty()) return;
  try {
    ExportEnvelopeCsv(*env, path);
  } catch (const ZException& e) {
    ShowErrorMessage(this, Text(e.message), ZString());
  }
}

void ZEnvelopeGraphMenu::OnImportCsv() {
  ZEnvelope* env = layer_.Envelope();
  if (!env) return;
  ZFileFilterList filters;
  filters.Add("CSV files", "csv;txt");
  auto* w = new ZFileSelectionWindow(this, ZString("ImportCSV"), false, ZString("Import a CSV file"), &filters,
                                     ZString(), kCsvWindowOptions);
  auto* replace = new ZCheckBox(w->customPanel, ZString("Replace"), Text(ZString("Replace existing points")),
                                ZBoolSource::Value(1));
  replace->SetHelp(ZString(
      "<name>Replace existing points</name> option makes the import replace the existing points. If you switch "
      "this off, the new points will be added to the current set of points."));
  (new ZSideLayout(w->customPanel, ZSideLayout::kTop))->AddControlAndResetPlacement(replace);
  const bool ok = w->ShowModal() == 1;
  const ZString path = ok ? w->GetChosenPath() : ZString();
  // The box sits in the window's panel, so its state is read before the window is destroyed.
  const bool replacing = replace->GetState() != 0;
  ZControl::Destroy(w);
  if (path.IsEmpty()) return;
  int32_t taken = 0;
  try {
    taken = ImportEnvelopeCsv(*env, path, replacing, layer_.maxPoints);
    ApplyAndNotify();
  } catch (const ZException& e) {
    ShowErrorMessage(this, Text(e.message), ZString());
    return;
  }
  // Even when the old points are kept, the import sorts new ones in among them, which shifts the
  // indices.
  RebuildTargets();
  ShowInformation(this, Text(ZFormatter("{0} points have been imported.").ArgInt(taken).Result()), ZString());
}

void ExportEnvelopeCsv(ZEnvelope& envelope, const ZString& path) {
  std::string text;
  {
    // A shared lock is enough for reading the points. It is released before the file is written,
    // so a slow disk does not keep the envelope locked.
    ZLockGuard guard(envelope.lock, true, ZLockable::kShared);
    text = FormatEnvelopeCsv(envelope);
  }
  // Written aside and put in place whole: a failed export keeps the old file.
  ZFile::WriteFileSafely(path, [&](ZFileStream& out) { out.Write(text.data(), static_cast<int64_t>(text.size())); });
}

// Some 400 000 points; the text and its points then take well under 100 MB.
constexpr int64_t kMaxEnvelopeCsvSize = int64_t(16) << 20;

int32_t ImportEnvelopeCsv(ZEnvelope& envelope, const ZString& path, bool replace, int32_t maxPoints) {
  ZString text;
  {
    std::vector<uint8_t> bytes;
    ReadOutsideFile(path, kMaxEnvelopeCsvSize, bytes);
    ZMemoryStream in;
    in.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    in.ReadAllTextUtf8(text, true);
  }
  // The new points are made before the old ones go: a failure leaves the envelope whole.
  std::vector<ZEnvelopePoint> pairs =
      ParseEnvelopeCsv(text.ToUtf8(), envelope.minX, envelope.maxX, envelope.minY, envelope.maxY, maxPoints);
  ZLockGuard guard(envelope.lock, true, ZLockable::kExclusive);
  // With maxPoints 100 and 90 points present, adding leaves room for 10, so 25 parsed points are
  // cut to the first 10; replacing leaves room for 100. The lower bound of 0 matters when the
  // envelope already exceeds the limit: a negative room would turn into a huge size_t and cut
  // nothing.
  const int64_t room = std::max<int64_t>(0, int64_t{maxPoints} - (replace ? 0 : envelope.Count()));
  pairs.resize(std::min<size_t>(pairs.size(), static_cast<size_t>(room)));
  if (replace) {
    ReplacePoints(envelope, pairs);
  } else {
    for (const ZEnvelopePoint& p : pairs) envelope.AddPoint(p);
    envelope.SortPoints();
    envelope.Commit();
    envelope.BumpChangeCounter();
  }
  return static_cast<int32_t>(pairs.size());
}

// --- windows run from the menu ---

void ZEnvelopeGraphMenu::OnExpression() {
  try {
    auto* w = new ZExpressionWindow(this, layer_);
    // Every change in the window is also a change of the menu.
    w->changeEvent.Connect(this, &ZEnvelopeGraphMenu::OnWindowChanged);
    ZTopLevel::ShowModal(w);
    ZControl::Destroy(w);
  } catch (const ZException& e) {
    ShowErrorMessage(this, Text(e.message), ZString());
  }
  // The window may have changed the set of points before it closed or failed, so the targets are
  // rebuilt after an error message too.
  RebuildTargets();
}

void ZEnvelopeGraphMenu::OnAnalyseAudio() {
  try {
    auto* w = new ZSampleLevelAnalyzer(this, layer_);
    w->changeEvent.Connect(this, &ZEnvelopeGraphMenu::OnWindowChanged);
    ZTopLevel::ShowModal(w);
    ZControl::Destroy(w);
  } catch (const ZException& e) {
    ShowErrorMessage(this, Text(e.message), ZString());
  }
  RebuildTargets();
}

void ZEnvelopeGraphMenu::OnWindowChanged(ZEventArgs24*) {
  // The graph follows the window as the user works in it.
  editor_.Invalidate();
  // The event carries the menu, not the window that made the change, and is posted to the main
  // queue.
  ZEventArgs24 arg{nullptr, this, 0};
  changeEvent.Post(&g_mainEventQueue, arg);
}
