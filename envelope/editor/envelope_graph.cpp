// The envelope graph layer: binding, the transform, the handle geometry and hit tests,
// the grids, presets, saved state, help and the change announcements.
#include "envelope/editor/envelope_graph.h"

#include <algorithm>
#include <cmath>

#include "data/data_item.h"
#include "envelope/editor/envelope_graph_p.h"
#include "envelope/editor/envelope_menu.h"
#include "gui/window/gui_settings.h"

using namespace kv::envelope_internal;

// ShowMenu opens the context menu through the hook held here; while the slot is empty, ShowMenu
// does nothing.
ZSlot<ZEnvelopeGraphMenuHook> g_envelopeGraphMenuSlot;

// The result is a set of kMode bits that decides whether a segment has a draggable handle and how
// its position is found. A mode outside the table yields 0, so HitCurvatureHandle skips that
// segment.
uint8_t EnvelopeModeHandles(int32_t mode) {
  static constexpr uint8_t kTable[kCurveModeCount] = {6, 6, 6, 3, 6, 6, 4, 4, 2, 2, 2, 2, 2};
  return mode >= 0 && mode < kCurveModeCount ? kTable[mode] : 0;
}

// Finds the farthest x the smoothing of point i can reach on each side. With points at 0, 0.4 and
// 1, the middle one gets 0.2 and 0.7, halfway to each neighbour. With kPointProportional the
// nearer neighbour sets both sides, giving 0.2 and 0.6. Bells ignore the neighbours and take a
// fifth of the x range each way.
void GetSmoothingLimits(const ZEnvelope& e, int32_t i, double& left, double& right) {
  const int32_t n = e.Count();
  const double x = e.Point(i).x;
  if (e.drawingMode == kEnvelopeBells) {
    const double w = (e.maxX - e.minX) * 0.2;
    left = x - w, right = x + w;
    return;
  }
  const bool hasLeft = i > 0, hasRight = i + 1 < n;
  if (!(e.Point(i).flags & kPointProportional)) {
    left = hasLeft ? (e.Point(i - 1).x + x) / 2 : x;
    right = hasRight ? (e.Point(i + 1).x + x) / 2 : x;
    // The lone side mirrors the other one.
    if (!hasLeft) left = x - (right - x);
    // A last point at 1 with its neighbour at 0.4 has left 0.7 and so right 1.3, beyond the
    // envelope. A single point ends with both limits at its own x.
    if (!hasRight) right = x + (x - left);
    return;
  }
  // Starts at a huge width that a neighbour must bring down, so this branch needs at least two
  // points; HitSmoothingRod returns earlier when there are fewer.
  double w = 1.7e308;
  if (hasLeft) w = std::min(w, (x - e.Point(i - 1).x) / 2);
  if (hasRight) w = std::min(w, (e.Point(i + 1).x - x) / 2);
  left = x - w, right = x + w;
}

// Bright colors give black and black gives white. Other dark colors are scaled until their largest
// channel is 255, which keeps the hue: (60, 30, 0) becomes (255, 127, 0). Alpha is kept
// throughout.
ZColor ContrastColor(const ZColor& c) {
  const int32_t m = std::max({c.R(), c.G(), c.B()});
  // Has to come before the scaling below, which divides by m.
  if (m == 0) return ZColor::FromBytes(255, 255, 255, c.A());
  if (m >= 128) return ZColor::FromBytes(0, 0, 0, c.A());
  return ZColor::FromBytes(static_cast<uint8_t>(c.R() * 255 / m), static_cast<uint8_t>(c.G() * 255 / m),
                           static_cast<uint8_t>(c.B() * 255 / m), c.A());
}

// --- construction and binding ---

ZEnvelopeGraph::ZEnvelopeGraph() {
  xSnapGrid.SetNumberLines(0, 10, 1);
  ySnapGrid.SetNumberLines(0, 10, 1);
  CreateOwnEnvelope();
  envelope_->BuildSegments(evaluator, true, false);
}

ZEnvelopeGraph::~ZEnvelopeGraph() { DeleteOwnEnvelope(); }

// Deletes the envelope only if the layer owns it; a lent one is merely forgotten. kOwnEnvelope is
// left as it was, so a caller that binds another envelope must set or clear it afterwards.
void ZEnvelopeGraph::DeleteOwnEnvelope() {
  if (envelope_ && (graphFlags & kOwnEnvelope)) delete envelope_;
  envelope_ = nullptr;
}

// Passing the current envelope again keeps it alive and only changes who owns it. Otherwise the
// old one must go before graphFlags is updated, because until then kOwnEnvelope describes the old
// envelope.
void ZEnvelopeGraph::SetEnvelope(ZEnvelope* envelope, bool owned) {
  if (envelope != envelope_) DeleteOwnEnvelope();
  envelope_ = envelope;
  graphFlags = owned ? (graphFlags | kOwnEnvelope) : (graphFlags & ~kOwnEnvelope);
  // The records hold point indices, which mean nothing in another envelope.
  for (ZEnvelopeGraphPointer& r : pointers) r.Reset(0, 0);
}

void ZEnvelopeGraph::CreateOwnEnvelope() {
  DeleteOwnEnvelope();
  envelope_ = new ZEnvelope();
  graphFlags |= kOwnEnvelope;
}

void ZEnvelopeGraph::GetRange(double& a, double& b, double& c, double& d) const {
  if (!envelope_) {
    a = 0, b = 1, c = 0, d = 1;
    return;
  }
  a = envelope_->minX, b = envelope_->maxX, c = envelope_->minY, d = envelope_->maxY;
}

// --- transform ---

void ZEnvelopeGraph::OnViewChanged(ZGraphEditor& editor) {
  UpdateTransform(editor);
  UpdateGrids(editor);
}

// Derives the factors that turn envelope values into pixels and back. With an x range of 0 to 1, a
// view from 0.5 to 1 and a plot from column 100 to 300, xOffset is -0.5 and xScale 400, so column
// 100 stands for 0.5 and column 200 for 0.75. It must run again after a change of range, view or
// plot.
void ZEnvelopeGraph::UpdateTransform(ZGraphEditor& editor) {
  editor.Invalidate();
  // Snapping works from this copy, so it stays consistent with the scales until the next update
  // even if the envelope's range changes meanwhile.
  GetRange(rangeCopy[0], rangeCopy[1], rangeCopy[2], rangeCopy[3]);
  const double minX = rangeCopy[0], maxX = rangeCopy[1], minY = rangeCopy[2], maxY = rangeCopy[3];
  double vx0 = minX, vx1 = maxX, vy0 = minY, vy1 = maxY;
  if (flags & kXFollowsView) {
    vx0 = minX + editor.viewXStart.Get() * (maxX - minX);
    vx1 = minX + editor.viewXEnd.Get() * (maxX - minX);
  }
  if (flags & kYFollowsView) {
    vy0 = minY + editor.viewYStart.Get() * (maxY - minY);
    vy1 = minY + editor.viewYEnd.Get() * (maxY - minY);
  }
  const ZRect& plot = editor.PlotArea();
  // A view or plot that has shrunk to nothing keeps finite scales.
  const double ex = Floored(vx1 - vx0, ZGraphEditor::kMinSpan), ey = Floored(vy1 - vy0, ZGraphEditor::kMinSpan);
  // Widening to double before subtracting keeps extreme plot coordinates from overflowing an
  // integer.
  const double w = Floored(static_cast<double>(plot.right) - plot.left, 1);
  const double h = Floored(static_cast<double>(plot.bottom) - plot.top, 1);
  xOffset = -vx0;
  xOrigin = plot.left;
  xScale = w / ex;
  xInverseScale = ex / w;
  yOffset = -vy0;
  yOrigin = plot.bottom;
  // Rows grow downwards while values grow upwards, so y is measured from the plot's bottom with a
  // negative scale.
  yScale = -h / ey;
  yInverseScale = -ey / h;
  xRangeInverse = 1 / Floored(maxX - minX, ZGraphEditor::kMinSpan);
  yRangeInverse = 1 / Floored(maxY - minY, ZGraphEditor::kMinSpan);
}

// Snapping takes place in fractions of the whole range, not of the visible part. In a range of -1
// to 1, x = 0.3 is the fraction 0.65; if the editor snaps that to 0.7, the result is 0.4.
double ZEnvelopeGraph::PixelToX(ZGraphEditor& editor, double pixel, bool snap) const {
  const double x = (pixel - xOrigin) * xInverseScale - xOffset;
  if (!snap) return x;
  const double f = editor.SnapX((x - rangeCopy[0]) * xRangeInverse);
  return rangeCopy[0] + f * (rangeCopy[1] - rangeCopy[0]);
}

// Works like PixelToX; yInverseScale is negative, so a smaller row gives a larger value.
double ZEnvelopeGraph::PixelToY(ZGraphEditor& editor, double pixel, bool snap) const {
  const double y = (pixel - yOrigin) * yInverseScale - yOffset;
  if (!snap) return y;
  const double f = editor.SnapY((y - rangeCopy[2]) * yRangeInverse);
  return rangeCopy[2] + f * (rangeCopy[3] - rangeCopy[2]);
}

// Reads the range from the envelope itself rather than from rangeCopy and applies no minimum span,
// so a collapsed view gives equal limits here although UpdateTransform still has finite scales.
void ZEnvelopeGraph::GetVisibleRange(ZGraphEditor& editor, double& x0, double& x1, double& y0, double& y1) const {
  double minX, maxX, minY, maxY;
  GetRange(minX, maxX, minY, maxY);
  x0 = minX, x1 = maxX, y0 = minY, y1 = maxY;
  if (flags & kXFollowsView) {
    x0 = minX + editor.viewXStart.Get() * (maxX - minX);
    x1 = minX + editor.viewXEnd.Get() * (maxX - minX);
  }
  if (flags & kYFollowsView) {
    y0 = minY + editor.viewYStart.Get() * (maxY - minY);
    y1 = minY + editor.viewYEnd.Get() * (maxY - minY);
  }
}

void ZEnvelopeGraph::UpdateGrids(ZGraphEditor& editor) {
  // The first layer to get here lends its lock to an editor that has none, and layers that come
  // later use the same one. The editor keeps plain pointers to this lock and to the snap grids, so
  // the layer must live as long as they are in use.
  if (!editor.gridLock) editor.gridLock = &gridLock;
  if (!envelope_) return;
  ZLockGuard hold(editor.gridLock);
  const int32_t nx = envelope_->gridDivisionsX, ny = envelope_->gridDivisionsY;
  // Only 3 to 100 divisions give a grid: 8 sets one up, while 2 or 101 removes the layer's grid
  // from the editor.
  if (nx >= 3 && nx <= 100) {
    xSnapGrid.SetNumberLines(1, nx, 1);
    editor.layerXGrid = &xSnapGrid;
  } else {
    editor.layerXGrid = nullptr;
  }
  if (ny >= 3 && ny <= 100) {
    ySnapGrid.SetNumberLines(1, ny, 1);
    editor.layerYGrid = &ySnapGrid;
  } else {
    editor.layerYGrid = nullptr;
  }
}

// --- handles and hit tests ---

void ZEnvelopeGraph::RebuildSegments() {
  if (envelope_) envelope_->BuildSegments(evaluator, true, false);
}

// Needs a point after i. In relative modes the handle lies on the curve at the segment's middle,
// so the evaluator must have been built from the envelope's present points. In the others cx and c
// place it between the end points: -1 is the left point, 0 the middle and 1 the right. With ends
// at x 0 and 1, a cx of 0.5 gives 0.75.
void ZEnvelopeGraph::GetCurvatureHandle(const ZEnvelope& e, ZEnvelopeEvaluator& evaluator, int32_t i, double& x,
                                        double& y) {
  const ZEnvelopePoint& a = e.Point(i);
  const ZEnvelopePoint& b = e.Point(i + 1);
  if (EnvelopeModeHandles(a.type) & kModeRelative) {
    // On a nearly vertical segment one x covers the whole height, so the evaluator could not give
    // a useful middle; the mean of both ends is used instead.
    if (std::fabs(a.x - b.x) < 1e-5) {
      x = a.x, y = (a.y + b.y) / 2;
      return;
    }
    x = (a.x + b.x) / 2;
    y = evaluator.SegmentCount() > 0 ? evaluator.ValueAt(x) : (a.y + b.y) / 2;
    return;
  }
  x = ((a.cx + 1) * b.x + (1 - a.cx) * a.x) / 2;
  y = ((a.c + 1) * b.y + (1 - a.c) * a.y) / 2;
}

// Returns the first point whose square around the pixel position holds x and y, so among
// overlapping points the lowest index wins. Touch doubles the reach: 5 pixels become 10.
int32_t ZEnvelopeGraph::HitPoint(ZGraphEditor& editor, bool touch, int32_t x, int32_t y) {
  if (!envelope_) return -1;
  const int32_t tol = Metric(editor, 6) * (touch ? 2 : 1);
  ZLockGuard guard(envelope_->lock, true, ZLockable::kExclusive);
  for (int32_t i = 0; i < envelope_->Count(); ++i) {
    const ZEnvelopePoint& pt = envelope_->Point(i);
    // The differences are taken in 64 bits, as a point far outside the plot could overflow a
    // 32-bit subtraction.
    const int64_t dx = int64_t{Truncated(ToPixelX(pt.x))} - x, dy = int64_t{Truncated(ToPixelY(pt.y))} - y;
    if (std::abs(dx) <= tol && std::abs(dy) <= tol) return i;
  }
  return -1;
}

int32_t ZEnvelopeGraph::HitCurvatureHandle(ZGraphEditor& editor, bool touch, int32_t x, int32_t y) {
  if (!envelope_) return -1;
  const int32_t tol = Metric(editor, 4) * (touch ? 2 : 1);
  ZLockGuard guard(envelope_->lock, true, ZLockable::kExclusive);
  // Relative handles are read off the evaluated curve, so the segments must match the points under
  // this same lock.
  RebuildSegments();
  for (int32_t i = 0; i + 1 < envelope_->Count(); ++i) {
    if (!(EnvelopeModeHandles(envelope_->Point(i).type) & (kModeHasX | kModeHasCurvature))) continue;
    double hx, hy;
    GetCurvatureHandle(*envelope_, evaluator, i, hx, hy);
    const int64_t dx = int64_t{Truncated(ToPixelX(hx))} - x, dy = int64_t{Truncated(ToPixelY(hy))} - y;
    if (std::abs(dx) <= tol && std::abs(dy) <= tol) return i;
  }
  return -1;
}

// Compares only rows, at the x under the cursor, and returns the index of the segment's left
// point.
int32_t ZEnvelopeGraph::HitLine(ZGraphEditor& editor, bool touch, int32_t x, int32_t y) {
  if (!envelope_) return -1;
  const int32_t tol = Metric(editor, 2) * (touch ? 2 : 1);
  ZLockGuard guard(envelope_->lock, true, ZLockable::kExclusive);
  const int32_t n = envelope_->Count();
  if (n < 2) return -1;
  RebuildSegments();
  if (evaluator.SegmentCount() == 0) return -1;
  const double vx = PixelToX(editor, x, false);
  const int64_t row = Truncated(ToPixelY(evaluator.ValueAt(vx)));
  if (std::abs(row - y) > tol) return -1;
  int32_t last = -1;
  // Relies on points sorted by x. With points at 0, 0.5 and 1, vx = 0.6 ends at index 1. Before
  // the first point last stays -1, and from the last point on there is no segment to the right, so
  // both give -1.
  for (int32_t i = 0; i < n && envelope_->Point(i).x <= vx; ++i) last = i;
  return last >= 0 && last < n - 1 ? last : -1;
}

// A rod runs horizontally through its point, so the row is checked first and then the column,
// either near the point or between the rod's ends. leftSide tells which half was hit; the point's
// own column counts as right.
int32_t ZEnvelopeGraph::HitSmoothingRod(ZGraphEditor& editor, bool touch, int32_t x, int32_t y, bool& leftSide) {
  leftSide = false;
  if (!envelope_) return -1;
  const int32_t k = touch ? 2 : 1;
  const int32_t vtol = Metric(editor, 6) * k, htol = Metric(editor, 8) * k;
  ZLockGuard guard(envelope_->lock, true, ZLockable::kExclusive);
  const int32_t n = envelope_->Count();
  if (n < 2) return -1;
  for (int32_t i = 0; i < n; ++i) {
    const ZEnvelopePoint& pt = envelope_->Point(i);
    const int64_t row = Truncated(ToPixelY(pt.y)), col = Truncated(ToPixelX(pt.x));
    if (std::abs(row - y) > vtol) continue;
    // Keeps a rod of zero length reachable, since its two ends then fall on the point itself.
    bool hit = std::abs(col - x) <= htol;
    if (!hit) {
      double left, right;
      GetSmoothingLimits(*envelope_, i, left, right);
      // Bells and points with locked sides use the left smoothing for both sides, so smoothX2 has
      // no effect on them.
      const double s2 = (envelope_->drawingMode == kEnvelopeBells || (pt.flags & kPointLockSides)) ? pt.smoothX1
                                                                                                   : pt.smoothX2;
      // Smoothing of 0 leaves the end at the point and 1 puts it at the limit: a point at 0.4 with
      // left limit 0.2 and smoothX1 of 0.5 has its left end at 0.3.
      const double l = (1 - pt.smoothX1) * pt.x + pt.smoothX1 * left, r = (1 - s2) * pt.x + s2 * right;
      hit = x >= Truncated(ToPixelX(l)) && x <= Truncated(ToPixelX(r));
    }
    if (hit) {
      leftSide = x < col;
      return i;
    }
  }
  return -1;
}

// True only when this layer is visible and no other layer of the editor is.
bool ZEnvelopeGraph::IsActiveInEditor(ZGraphEditor& editor) const {
  for (int32_t i = 0; i < editor.LayerCount(); ++i) {
    const ZGraphLayer* other = editor.Layer(i);
    if (other != this && (other->flags & kVisible)) return false;
  }
  return (flags & kVisible) != 0;
}

// An empty selection stands for the whole envelope, so the list is empty only when there are no
// points or no envelope. Indices come out in ascending order. No lock is taken here.
void ZEnvelopeGraph::CollectEditedPoints(std::vector<int32_t>& out) const {
  out.clear();
  if (!envelope_) return;
  for (int32_t i = 0; i < envelope_->Count(); ++i)
    if (envelope_->Point(i).flags & kPointSelected) out.push_back(i);
  if (out.empty())
    for (int32_t i = 0; i < envelope_->Count(); ++i) out.push_back(i);
}

void ZEnvelopeGraph::ShowMenu(ZGraphEditor& editor, ZPoint click, std::vector<int32_t>& points, bool insert) {
  if (ZEnvelopeGraphMenuHook* hook = g_envelopeGraphMenuSlot.Get()) hook->ShowMenu(editor, *this, click, points, insert);
}

// --- announcements ---

void ZEnvelopeGraph::NotifyPointChanged(int64_t index) {
  if (!envelope_) return;
  // Raised before the events go out, so a receiver that reads the counter already sees the new
  // value.
  envelope_->BumpChangeCounter();
  ZEventArgs32B changed{nullptr, this, 0, index};
  envelope_->changed.ExecuteImmediately(&changed);
  ZEventArgs24 posted{nullptr, this, 0};
  // Only this event goes through the main queue and is handled later; changed and immediate run
  // their receivers here, before the method returns.
  envelope_->posted.Post(&g_mainEventQueue, posted);
  ZEventArgs24 plain{nullptr, nullptr, 0};
  envelope_->immediate.ExecuteImmediately(&plain);
}

// Index -1 stands for no particular point.
void ZEnvelopeGraph::NotifyChanged() { NotifyPointChanged(-1); }

// Without kImmediateNotify only the change counter moves, and the record is marked so that the
// events can be sent later through DeferredNotify.
void ZEnvelopeGraph::NotifyEdit(ZEnvelopeGraphPointer& record) {
  if (!envelope_) return;
  if (!(graphFlags & kImmediateNotify)) {
    envelope_->BumpChangeCounter();
    record.deferredNotify = 1;
    return;
  }
  // Dragging a line moves the points at both its ends, so two announcements follow. With fewer
  // than two selected points only the record's own point is announced.
  if (record.kind == kDragMoveLine || envelope_->CountSelected() < 2) {
    NotifyPointChanged(record.index);
    if (record.kind == kDragMoveLine) NotifyPointChanged(record.index + 1);
    return;
  }
  // The indices are gathered before the first announcement because receivers run inside
  // NotifyPointChanged; one that alters the selection cannot change which points are announced.
  std::vector<int32_t> selected;
  for (int32_t i = 0; i < envelope_->Count(); ++i)
    if (envelope_->Point(i).flags & kPointSelected) selected.push_back(i);
  for (int32_t i : selected) NotifyPointChanged(i);
}

// Announces just the record's point, raising the change counter once more, and leaves
// deferredNotify as it is.
void ZEnvelopeGraph::DeferredNotify(ZEnvelopeGraphPointer& record) { NotifyPointChanged(record.index); }

// --- presets, state, help ---

bool ZEnvelopeGraph::SavePreset(ZDataItem& preset, int32_t, void*, bool, const ZString&) {
  if (!envelope_) return true;
  envelope_->SerializePreset(kSerializeWrite, preset, false);
  // The shared lock covers only the reading of the four limits; SerializePreset has already
  // returned by then.
  ZLockGuard guard(envelope_->lock, true, ZLockable::kShared);
  preset.SetAttribute(ZHashedKey("minx"), ZVariant(envelope_->minX));
  preset.SetAttribute(ZHashedKey("maxx"), ZVariant(envelope_->maxX));
  preset.SetAttribute(ZHashedKey("miny"), ZVariant(envelope_->minY));
  preset.SetAttribute(ZHashedKey("maxy"), ZVariant(envelope_->maxY));
  return true;
}

// The announcement follows the loading, so receivers find the new points. Without an envelope it
// still reports success and sends nothing.
bool ZEnvelopeGraph::LoadPreset(ZDataItem& preset, void*) {
  if (!envelope_) return true;
  envelope_->SerializePreset(0, preset, true);
  NotifyChanged();
  return true;
}

bool ZEnvelopeGraph::SaveState(ZDataItem& item) {
  if (envelope_) envelope_->SerializePreset(kSerializeWrite, item, false);
  return true;
}

// Reads the points the same way as LoadPreset but sends no events.
void ZEnvelopeGraph::LoadState(ZDataItem& item) {
  if (envelope_) envelope_->SerializePreset(0, item, true);
}

void ZEnvelopeGraph::GetHelpText(ZDataItem& item, int32_t) {
  // A layer that cannot be edited adds no help, since the texts describe mouse and keyboard
  // editing.
  if (!IsInteractive()) return;
  item.SetAttribute(ZHashedKey("controlname"), ZVariant(ZString("Envelope graph")));
  item.SetAttribute(
      ZHashedKey("control"),
      ZVariant(ZString(
          "Envelope graph provides an extremely advanced way to edit any kind of shape that you can imagine. An "
          "envelope has a potentially unlimited number of points, connected by several types of curves with "
          "adjustable curvature (drag the dot in the middle of each arc) and the surroundings of each point can "
          "also be automatically smoothed using the smoothness (horizontal pull rod) control. You can also "
          "literally draw the shape in drawing mode (available via the main context menu).")));
  static const char* const kItems[] = {
      "<control>Left mouse button</control> can be used to select points. If there is a <i>point</i>, you can "
      "move it (or the entire selection) by dragging it. If there is a <i>curvature circle</i>, you can set up its "
      "tension by dragging it. If there is a <i>line</i>, you can drag both edge points of it. If there is a "
      "<i>smoothing controller</i>, you can drag its size. Hold <control>Shift</control> to drag more precisely. "
      "Hold <control>Ctrl</control> to create a new point and to remove any points above or below.",
      "<control>Left mouse button double click</control> can be used to create a new point. If there is a "
      "<i>point</i>, it will be removed instead. If there is a <i>curvature circle</i>, zero tension will be set. "
      "If there is a <i>smoothing controller</i>, zero size will be set.",
      "<control>Right mouse button</control> shows a context menu relevant to the object under the cursor or to "
      "the entire selection. Hold <control>Ctrl</control> to create or remove any points above or below.",
      "<control>Middle mouse button</control> drag creates a new point and removes any points above or below. It "
      "is the same as holding Ctrl and dragging using left mouse button.",
      "<control>Mouse wheel</control> over a point modifies its smoothing controller. If no point is selected, "
      "then all points are modified.",
      "<control>Ctrl+A</control> selects all points. <control>Delete</control> deletes all selected points.",
  };
  // Each text becomes a sub-item of its own, in the order of the array.
  for (const char* text : kItems) item.AddSubItem(ZString("controlitem"))->Value() = ZVariant(ZString(text));
}

// Builds the context menu just to have it documented, for the selected points or, without a
// selection, for all of them.
void ZEnvelopeGraph::AddDocumentationWindows(ZGraphEditor& editor, ZDocWriter& writer) {
  if (g_guiSettings.doc == 2) return;
  std::vector<int32_t> points;
  CollectEditedPoints(points);
  auto* menu = new ZEnvelopeGraphMenu(editor, *this, points, ZPoint{-1, -1}, true);
  // The menu has to be destroyed when documenting it throws as well; the exception then goes on to
  // the caller.
  try {
    menu->DocumentWindow(writer, ZString(), -1);
  } catch (...) {
    ZControl::Destroy(menu);
    throw;
  }
  ZControl::Destroy(menu);
}
